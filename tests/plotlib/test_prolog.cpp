// The PostScript header written when the graph starts.
#include <fstream>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

using PrologTest = GraphTest;

TEST_F(PrologTest, HeaderRecordsInOrder) {
    // The whole file is compared, so a record added or moved shows up here. Other tests pick
    // records by position, the bounding box at index 2 and the flw definition at index 24, and
    // depend on this order.
    open_plain_graph();
    const std::vector<std::string> expected = {
        "%!PS-Adobe-3.0",
        "%%Creator: morlinde 15.9  quorvane spectrum graph",
        "%%BoundingBox:   30    6  208  172",
        "",
        "/c { 0 360 arc } def % x y r",
        "/f {fill} def",
        "/l {lineto} def",
        "/m {moveto} def",
        "/n {newpath} def",
        "/r {rmoveto} def",
        "/rl {rlineto} def",
        "/s {show} def",
        "/t {translate} def",
        "/sc {setrgbcolor} def",
        "/st {stroke} def",
        "/sf {sc f} def",
        "/ls {l stroke} def",
        "/lf {l f} def",
        "/gs {gsave} def",
        "/gr {grestore} def",
        "/c0  { 1.20 c .0 .0 .0 sf} def % x y ",
        "/cr  { c 0.8 0.0 0.0 sf} def % x y r",
        "/cb  { c 0.0 0.2 1.0 sf} def % x y r",
        "/lw {setlinewidth} def",
        "/flw { 2.00 lw} def",
        "/slw { 1.50 lw} def",
        "/LbFnt {/Helvetica findfont   18 scalefont setfont} def",
        "/SFnt {/Helvetica findfont   14 scalefont setfont} def",
        "/BFnt {/Helvetica findfont   24 scalefont setfont} def",
        "/GFnt {/Symbol findfont   18 scalefont setfont} def",
        "",
        "LbFnt flw",
        " gs",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(graph.bgraph.lun, 98);
    // The cut limits equal the upper right corner of the bounding box, 208 and 172.
    EXPECT_EQ(graph.cutxy.cutx, 208.0f);
    EXPECT_EQ(graph.cutxy.cuty, 172.0f);
}

TEST_F(PrologTest, BoundingBoxOfAFrame130By100WithFiveDigitYLabels) {
    const float tic[1] = {0.0f};
    graph.frameb(0.0f, 10.0f, 130.0f, 0, tic, tic, "i2  ", 0.0f, 1.0f, 100.0f, 0, tic, tic, "f5.1",
                 2.0f, 1.5f, "Energy", "I");
    // The page origin moves to 130, against 100 in the plain graph, while the lower left corner of
    // the box stays at (30, 6).
    EXPECT_EQ(graph.bgraph.xorg, 130.0f);
    EXPECT_EQ(graph.bbox.llx, 30);
    EXPECT_EQ(graph.bbox.lly, 6);
    EXPECT_EQ(lines().at(2), "%%BoundingBox:   30    6  506  355");
    EXPECT_EQ(graph.cutxy.cutx, 506.0f);
    EXPECT_EQ(graph.cutxy.cuty, 355.0f);
}

TEST_F(PrologTest, LineWidthTooWideForItsFieldIsAsterisks) {
    // psprolog is called directly, without opening a frame, so the lower left corner of the box is
    // set first. The width 100.00 needs six characters and its field has five, as " 2.00" shows in
    // the normal header.
    graph.bbox = {30, 6};
    graph.psprolog(18, 100.0f, 1.5f);
    EXPECT_EQ(lines().at(24), "/flw {***** lw} def");
}

TEST_F(PrologTest, ExistingGraphFileIsReplaced) {
    {
        // The old file is much longer than the 33 header records, so writing over its start
        // without emptying it would leave old lines behind. The inner block closes the stream
        // before the graph opens the file.
        std::ofstream old("graph.ps");
        for (int i = 0; i < 200; ++i) old << "old line that must disappear\n";
    }
    open_plain_graph();
    const auto all = lines();
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all.front(), "%!PS-Adobe-3.0");
    EXPECT_EQ(all.back(), " gs");
}

}  // namespace
}  // namespace qv::testing
