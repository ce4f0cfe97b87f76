// The end of the frame and the page. The plain graph maps a user point to
// the page point (x + 100, y + 60) with the frame 0..100.
#include "graph_fixture.h"

namespace qv::testing {
namespace {

using EndTest = GraphTest;

// Both ticks lie outside 0..100, yet the "st" that follows the tick marks is still written before
// the frame rectangle.
TEST_F(EndTest, WithoutTicksInRangeOnlyTheFrameIsRedrawn) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> outside = {-5, 105};
    graph.endfrm(2, outside, 2, outside);
    const std::vector<std::string> expected = {
        " gr flw 0 0 0 sc n", "st", "  100.00   60.00 m", "  200.00   60.00 l", "  200.00  160.00 l",
        "  100.00  160.00 l", "closepath st", "  showpage", "%%EOF",
    };
    EXPECT_EQ(lines_after(mark), expected);
    // Reading line by line drops the line feeds, so the final one can only be checked on the raw
    // contents.
    EXPECT_TRUE(contents().ends_with("  showpage\n%%EOF\n"));
}

// The y tick at 0 equals the lower limit and is still drawn, from 200 to 195 at the right edge and
// then from 100 to 105 at the left. The x tick at 50 follows at page x 150, top edge first, also 5
// points long.
TEST_F(EndTest, YTicksComeFirstAndATickAtTheLowerEndCounts) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xtic = {50};
    const std::vector<float> ytic = {0};
    graph.endfrm(1, xtic, 1, ytic);
    const std::vector<std::string> expected = {
        " gr flw 0 0 0 sc n",
        "  200.00   60.00 m", "  195.00   60.00 l", "  100.00   60.00 m", "  105.00   60.00 l",
        "  150.00  160.00 m", "  150.00  155.00 l", "  150.00   60.00 m", "  150.00   65.00 l",
        "st",
        "  100.00   60.00 m", "  200.00   60.00 l", "  200.00  160.00 l", "  100.00  160.00 l",
        "closepath st", "  showpage", "%%EOF",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// psendframe draws neither ticks nor the frame again, and its output starts with an empty line.
TEST_F(EndTest, PsendframeOnlyEndsThePage) {
    const std::size_t mark = open_plain_graph();
    graph.psendframe();
    const std::vector<std::string> expected = {"", " gr 0 0 0 sc st", "  showpage", "%%EOF"};
    EXPECT_EQ(lines_after(mark), expected);
    EXPECT_TRUE(contents().ends_with("%%EOF\n"));
}

}  // namespace
}  // namespace qv::testing
