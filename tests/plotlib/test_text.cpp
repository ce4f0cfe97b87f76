// Texts at a point: coloured, black and at the user origin, and the
// refusal of positions far off the page. The plain graph maps a user point
// to the page point (x + 100, y + 60).
#include <algorithm>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

using TextTest = GraphTest;

TEST_F(TextTest, PswricWritesAColouredTextEvenOutsideTheFrame) {
    const std::size_t mark = open_plain_graph();
    graph.pswric(50.0f, 20.0f, "XMCD", 0.0f, 0.0f, 1.0f);
    graph.pswric(-50.0f, 20.0f, "left", 1.0f, 0.0f, 0.0f);
    const std::vector<std::string> expected = {" 0.00 0.00 1.00 setrgbcolor  150.00   80.00 m (XMCD) show",
                                               " 1.00 0.00 0.00 setrgbcolor   50.00   80.00 m (left) show"};
    EXPECT_EQ(lines_after(mark), expected);
    EXPECT_EQ(console_text(), "");
}

TEST_F(TextTest, PswricRefusesFarPositionsAndCountsEachDirection) {
    const std::size_t mark = open_plain_graph();
    graph.pswric(9900.0f, -1060.0f, "far", 0.0f, 0.0f, 0.0f);  // page (10000, -1000)
    EXPECT_EQ(console_text(), "  wri outside frame x   9900.0000    \n  wri outside frame y  -1060.0000    \n");
    console.clear();
    for (int k = 0; k < 5; ++k) graph.pswric(9900.0f, 0.0f, "far", 0.0f, 0.0f, 0.0f);
    // the x counter reaches six: its sixth refusal is silent
    EXPECT_EQ(std::ranges::count(console_text(), '\n'), 4);
    console.clear();
    graph.pswri(9900.0f, 0.0f, "other");
    EXPECT_EQ(console_text(), "  wri outside frame x   9900.0000    \n");
    EXPECT_TRUE(lines_after(mark).empty());
}

TEST_F(TextTest, PswriWritesBlackAsCmyk) {
    const std::size_t mark = open_plain_graph();
    graph.pswri(10.0f, 30.0f, "abc ");
    EXPECT_EQ(lines_after(mark),
              std::vector<std::string>{" 0 0 0 1  setcmykcolor  110.00   90.00 m (abc ) show"});
}

TEST_F(TextTest, Pswri0ShowsTheStringOperandAtTheOrigin) {
    const std::size_t mark = open_plain_graph();
    graph.pswri0("(0)");
    EXPECT_EQ(lines_after(mark), std::vector<std::string>{"  100.00   60.00 m(0) show"});
}

TEST_F(TextTest, Pswri0RefusesAnOriginOffThePage) {
    const std::size_t mark = open_plain_graph();
    graph.bgraph.xlo = 1000.0f;  // origin at page x -900: accepted
    graph.pswri0("(a)");
    graph.bgraph.xlo = -2000.0f;  // page (2100, 60): scaled back (999.99, 126.00) fits
    graph.pswri0("(b)");
    graph.bgraph.xlo = 0.0f;
    graph.bgraph.ylo = -1000.0f;  // page (100, 1060)
    graph.pswri0("(c)");
    graph.bgraph.xlo = -3000.0f;
    graph.bgraph.ylo = -2000.0f;  // page (3100, 2060): scaled back (999.99, 6386.06)
    graph.pswri0("(d)");
    EXPECT_EQ(lines_after(mark), std::vector<std::string>{" -900.00   60.00 m(a) show"});
    EXPECT_EQ(console_text(),
              " wri outside frame X        2100.00          60.00\n"
              " wri outside frame Y         100.00        1060.00\n"
              " wri outside frame X        3100.00        2060.00\n"
              " wri outside frame y         999.99        6386.06\n");
}

}  // namespace
}  // namespace qv::testing
