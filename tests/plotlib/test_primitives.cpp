// Path primitives: the page guard and thinning of psmoveto and pslineto,
// psshow, closepath and stroke, and the clipping pen of border and psline2.
// The plain graph maps a user point to the page point (x + 100, y + 60).
#include "graph_fixture.h"

namespace qv::testing {
namespace {

using PrimitivesTest = GraphTest;

// The distance is taken from the last line end written, not from the last one asked for. (10.4,
// 10.4) is 0.4 away in both directions and is dropped, while (10.6, 10.0) is 0.6 away in x from
// (10, 10) and is written, although it is just 0.2 in x from the dropped point. More than half a
// point in one direction is enough.
TEST_F(PrimitivesTest, LineEndsWithinHalfAPointAreDropped) {
    const std::size_t mark = open_plain_graph();
    graph.pslineto(10.0f, 10.0f);
    graph.pslineto(10.0f, 10.0f);
    graph.pslineto(10.4f, 10.4f);
    graph.pslineto(10.6f, 10.0f);
    graph.pslineto(10.6f, 10.6f);
    const std::vector<std::string> expected = {"  110.00   70.00 l", "  110.60   70.00 l", "  110.60   70.60 l"};
    EXPECT_EQ(lines_after(mark), expected);
}

// The page point is (-3, -3), from 100 - 103 and 60 - 63. The empty console matters here: a line
// end refused by the page guard would be reported.
TEST_F(PrimitivesTest, FirstLineEndAtMinusThreeIsDropped) {
    const std::size_t mark = open_plain_graph();
    graph.pslineto(-103.0f, -63.0f);
    EXPECT_TRUE(lines_after(mark).empty());
    EXPECT_EQ(console_text(), "");
}

// Line ends are compared with the last line end written, and psmoveto leaves that point alone. The
// second (10, 10) is therefore dropped although the current point is now (150, 110).
TEST_F(PrimitivesTest, MovesDoNotResetTheThinningOfLineEnds) {
    const std::size_t mark = open_plain_graph();
    graph.pslineto(10.0f, 10.0f);
    graph.psmoveto(50.0f, 50.0f);
    graph.pslineto(10.0f, 10.0f);
    const std::vector<std::string> expected = {"  110.00   70.00 l", "  150.00  110.00 m"};
    EXPECT_EQ(lines_after(mark), expected);
}

// Each refused move writes two records, first the unclamped page point as a PostScript comment and
// then the move clamped to the frame: x goes from -300 to the left edge at 100, and y stays 110.
TEST_F(PrimitivesTest, MoveOffThePageIsMarkedReportedAndPulledOntoTheFrame) {
    const std::size_t mark = open_plain_graph();
    for (int k = 0; k < 6; ++k) graph.psmoveto(-400.0f, 50.0f);
    const auto body = lines_after(mark);
    ASSERT_EQ(body.size(), 12u);
    for (std::size_t k = 0; k < 12; k += 2) {
        EXPECT_EQ(body[k], "%  -300.00   110.00 m % out of bounds");
        EXPECT_EQ(body[k + 1], "  100.00  110.00 m % out of bounds");
    }
    // Six moves but five messages: the console report stops after the fifth, while the records in
    // the graph file go on. A message gives the page point first and then the user point.
    std::string five;
    for (int k = 0; k < 5; ++k) five += " move outside frame        -300.00         110.00  -4.00E+02   5.00E+01\n";
    EXPECT_EQ(console_text(), five);
}

TEST_F(PrimitivesTest, MoveBeyondTheUpperRightIsPulledToTheCorner) {
    const std::size_t mark = open_plain_graph();
    graph.psmoveto(150.0f, 150.0f);
    const std::vector<std::string> expected = {"%   250.00   210.00 m % out of bounds",
                                               "  200.00  160.00 m % out of bounds"};
    EXPECT_EQ(lines_after(mark), expected);
}

// The guard works with wider limits than the frame. x = 205 is past the right edge at 200 and y =
// 40 is below the bottom at 60, yet the move is written unmarked and unclamped.
TEST_F(PrimitivesTest, MoveOnThePageButOutsideTheFrameIsNotClamped) {
    const std::size_t mark = open_plain_graph();
    graph.psmoveto(105.0f, -20.0f);
    EXPECT_EQ(lines_after(mark), std::vector<std::string>{"  205.00   40.00 m"});
    EXPECT_EQ(console_text(), "");
}

TEST_F(PrimitivesTest, LineOffThePageIsReportedAndNotDrawn) {
    const std::size_t mark = open_plain_graph();
    graph.pslineto(10.0f, 10.0f);
    graph.pslineto(10.0f, 120.0f);
    // 0.2 from the last written line end (110, 70), so it is dropped. Had the refused point (110,
    // 180) been remembered instead, this line would be written.
    graph.pslineto(10.2f, 10.0f);
    EXPECT_EQ(lines_after(mark), std::vector<std::string>{"  110.00   70.00 l"});
    EXPECT_EQ(console_text(), " line outside frame         110.00         180.00   1.00E+01   1.20E+02\n");
}

TEST_F(PrimitivesTest, ShowCloseAndStroke) {
    const std::size_t mark = open_plain_graph();
    // The third and fourth arguments shift the text from its point: x = 10 + 100 - 5 = 105 and y =
    // 20 + 60 + 3 = 83. The string brings its own parentheses.
    graph.psshow(10.0f, 20.0f, -5.0f, 3.0f, "(abc)");
    graph.psclosepath(graph.bgraph.lun);
    graph.psstroke(graph.bgraph.lun);
    const std::vector<std::string> expected = {"  105.00   83.00 m (abc) show", "closepath", "stroke"};
    EXPECT_EQ(lines_after(mark), expected);
}

struct BorderCase {
    float xt, yt;  // tested point; the anchor is (50, 50) in the frame 0..100
    // Expected cut point, or the tested point itself when it lies inside the frame.
    float xc, yc;
    // Edge that cut the segment: 1 left, 2 bottom, 4 right, 8 top, and 0 for a point inside.
    int code;
};

void PrintTo(const BorderCase& c, std::ostream* os) { *os << "tested (" << c.xt << "," << c.yt << ")"; }

class BorderTest : public GraphTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderTest, CutsAtTheFirstViolatedEdge) {
    const BorderCase& c = GetParam();
    // No graph is opened here, so the frame that border reads has to be set by hand.
    graph.bgraph.xlo = graph.bgraph.ylo = 0.0f;
    graph.bgraph.xhi = graph.bgraph.yhi = 100.0f;
    float xc = -1.0f, yc = -1.0f;
    // The starting value 16 shares no bit with the edge codes, so the check shows that border adds
    // its code to kode and does not overwrite it.
    int kode = 16;
    graph.border(xc, yc, 50.0f, 50.0f, c.xt, c.yt, kode);
    EXPECT_EQ(xc, c.xc);
    EXPECT_EQ(yc, c.yc);
    EXPECT_EQ(kode, 16 + c.code);
}

// The cut is not clipped a second time. From (50, 50) to (-50, -100) the left edge is met halfway,
// at y = 50 - 75 = -25, which is still below the frame. For (150, 150) right and top are both
// violated and the code is 4, not 12.
INSTANTIATE_TEST_SUITE_P(Edges, BorderTest,
                         ::testing::Values(BorderCase{-50, -100, 0, -25, 1},  // left wins over bottom
                                           BorderCase{50, -50, 50, 0, 2}, BorderCase{150, 70, 100, 60, 4},
                                           BorderCase{150, 150, 100, 100, 4}, BorderCase{25, 150, 37.5f, 100, 8},
                                           BorderCase{30, 40, 30, 40, 0}));

TEST_F(PrimitivesTest, PenDrawsLeavesWaitsOutsideAndReenters) {
    const std::size_t mark = open_plain_graph();
    // The caller keeps the pen state between calls: -1 before the first inside point, 0 while
    // drawing, and otherwise the code of the edge the path left through.
    int kpen = -1;
    graph.psline2(10.0f, 10.0f, kpen);
    EXPECT_EQ(kpen, 0);
    graph.psline2(20.0f, 10.0f, kpen);
    EXPECT_EQ(kpen, 0);
    graph.psline2(150.0f, 10.0f, kpen);  // leaves through the right edge
    EXPECT_EQ(kpen, 4);
    graph.psline2(150.0f, 150.0f, kpen);  // still outside, beyond the upper right
    EXPECT_EQ(kpen, 4);
    // The crossing is taken from the latest outside point (150, 150), which gives the corner (100,
    // 100). From the earlier (150, 10) it would be (100, 30), so points that draw nothing must
    // still be remembered.
    graph.psline2(50.0f, 50.0f, kpen);  // back: starts at the upper-right corner
    EXPECT_EQ(kpen, 0);
    graph.psline2(50.0f, 50.0f, kpen);
    EXPECT_EQ(kpen, 0);
    const std::vector<std::string> expected = {
        "  110.00   70.00 m %d -1  0   0.0000   0.0000  10.0000  10.0000",
        "  120.00   70.00 l",
        "  200.00   70.00 l",
        "  200.00  160.00 m",
        "  150.00  110.00 l",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// The first inside point starts the path where it lies, at page (130, 100), with no entry cut from
// the outside point before it. The trailing comment of the move shows the pen state before and
// after, then the previous and the new user point.
TEST_F(PrimitivesTest, PenWaitsForItsFirstInsidePoint) {
    const std::size_t mark = open_plain_graph();
    int kpen = -1;
    graph.psline2(-50.0f, 50.0f, kpen);
    EXPECT_EQ(kpen, -1);
    graph.psline2(-20.0f, 150.0f, kpen);
    EXPECT_EQ(kpen, -1);
    graph.psline2(30.0f, 40.0f, kpen);
    EXPECT_EQ(kpen, 0);
    EXPECT_EQ(lines_after(mark),
              std::vector<std::string>{"  130.00  100.00 m %d -1  0 -20.0000 150.0000  30.0000  40.0000"});
}

}  // namespace
}  // namespace qv::testing
