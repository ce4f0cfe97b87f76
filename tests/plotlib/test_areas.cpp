// Filled areas, coloured curves and the extra tick row. The plain graph
// maps a user point to the page point (x + 100, y + 60).
#include <unistd.h>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

using AreasTest = GraphTest;

// The square lies wholly inside the 0..100 frame, so clipping leaves it alone and its page corners
// run from (110, 70) to (190, 150). The first corner is not repeated at the end, and the expected
// records contain no line back to it.
const std::vector<float> square_x = {10, 90, 90, 10};
const std::vector<float> square_y = {10, 10, 90, 90};

// areargb names itself in a comment record, moves to the first corner, draws lines to the others
// and ends with a fill record. Its colours take three decimals, where linrgb and area_bc write
// two.
TEST_F(AreasTest, AreargbFillsTheClippedOutlineWithThreeDecimalColours) {
    const std::size_t mark = open_plain_graph();
    graph.areargb(4, square_x, square_y, 0.9f, 0.9f, 0.9f);
    const std::vector<std::string> expected = {
        "% areargb new",      "n %    1    4    1", "  110.00   70.00 m", "  190.00   70.00 l",
        "  190.00  150.00 l", "  110.00  150.00 l", " 0.900 0.900 0.900 sf",
    };
    EXPECT_EQ(lines_after(mark), expected);
    EXPECT_EQ(console_text(), "");
}

// A count of zero warns and writes nothing, while a count of one warns as well but still writes
// its single move and the fill record.
TEST_F(AreasTest, ShortTablesAreReported) {
    const std::size_t mark = open_plain_graph();
    graph.areargb(0, square_x, square_y, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(lines_after(mark).empty());
    EXPECT_EQ(console_text(), " warning Tabulation length !           0\n");
    // The captured text accumulates over the whole test, so it is emptied here to let the last
    // check see the second warning alone. The mark needs no such renewal, because the first call
    // added no lines to the file.
    console.clear();
    graph.areargb(1, square_x, square_y, 0.5f, 0.5f, 0.5f);
    const std::vector<std::string> expected = {"% areargb new", "n %    1    1    1", "  110.00   70.00 m",
                                               " 0.500 0.500 0.500 sf"};
    EXPECT_EQ(lines_after(mark), expected);
    EXPECT_EQ(console_text(), " warning Tabulation length !           1\n");
}

// The capital letters tell the two warnings apart: "Tabulation Length" comes from areargb and
// "tabulation LEngth" from area_c, which uses the same text for a table that is too long and one
// that is too short. Drawing goes on after the warning, so the file must have grown.
TEST_F(AreasTest, LongTablesAreReportedAndDrawn) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs(9001, 50.0f);
    graph.areargb(9001, xs, xs, 0.0f, 0.0f, 0.0f);
    graph.area_c(9001, xs, xs);
    graph.area_c(1, xs, xs);
    EXPECT_EQ(console_text(), " warning Tabulation Length !        9001\n"
                       " warning tabulation LEngth !        9001\n"
                       " warning tabulation LEngth !           1\n");
    EXPECT_FALSE(lines_after(mark).empty());
}

// Unlike areargb, linrgb writes no comment record with its name, gives the colours two decimals
// and ends by stroking the path instead of filling it.
TEST_F(AreasTest, LinrgbStrokesWithTwoDecimalColours) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs = {10, 20};
    const std::vector<float> ys = {30, 40};
    graph.linrgb(2, xs, ys, 0.0f, 0.0f, 0.0f);
    const std::vector<std::string> expected = {"n %    1    2    1", "  110.00   90.00 m", "  120.00  100.00 l",
                                               "  0.00 0.00 0.00 sc st"};
    EXPECT_EQ(lines_after(mark), expected);
}

// The lower curve runs forwards and the upper one from its last point to its first, which the "%
// re" record shows as 2 to 1 in steps of -1. The upper curve starts with a line, (90, 60) becoming
// (190, 120), and not with a move, so both curves form one outline.
TEST_F(AreasTest, AreaBcJoinsTheUpperCurveBackwards) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs = {10, 90};
    const std::vector<float> bottom = {10, 20};
    const std::vector<float> top = {50, 60};
    graph.area_bc(2, xs, bottom, top, 1.0f, 0.5f, 0.25f);
    const std::vector<std::string> expected = {
        "% area_bc",          "n %    1    2    1", "  110.00   70.00 m", "  190.00   80.00 l",
        "% re    2    1   -1", "  190.00  120.00 l", "  110.00  110.00 l", " 1.00 0.50 0.25 sf",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// The upper curve begins on the frame's corner (100, 100) and leaves
// through the top: the continued path has nothing pending from the lower
// curve, so it goes from the corner along the top to where the curve comes
// back (x = 80 - 20 x 20/30), and the band is the whole pentagon (60, 20),
// (100, 40), (100, 100), (66.67, 100), (60, 90).
TEST_F(AreasTest, AreaBcContinuesWithNothingPending) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs = {60, 80, 100};
    const std::vector<float> bottom = {20, 30, 40};
    const std::vector<float> top = {90, 120, 100};
    graph.area_bc(3, xs, bottom, top, 0.5f, 0.5f, 0.5f);
    // The middle point (80, 30) of the lower curve lies exactly on the line from (60, 20) to (100,
    // 40), and no record is expected for it.
    const std::vector<std::string> expected = {
        "% area_bc",          "n %    1    3    1", "  160.00   80.00 m",     "  200.00  100.00 l",
        "% re    3    1   -1", "  200.00  160.00 l", "  166.67  160.00 l %in", "  160.00  150.00 l",
        " 0.50 0.50 0.50 sf",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// area_bc only warns about the count of one and carries on; it is psline that ends the process
// with status 1, reporting n as -1. The console is redirected inside the child, because a death
// test matches only what arrives on standard error.
TEST_F(AreasTest, AreaBcOfOnePointStopsInPsline) {
    open_plain_graph();
    EXPECT_EXIT(
        {
            io.capture_console(nullptr);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            graph.area_bc(1, square_x, square_y, square_y, 0.0f, 0.0f, 0.0f);
        },
        ::testing::ExitedWithCode(1),
        "^ warning Tabulation length ! +1\nError: psline requires at least n=2, n=       -1\nSTOP psline\n$");
}

// The band takes two calls that must come in this order: area_b saves the state, sets the colour
// and leaves the path open, then area_c adds the upper curve backwards, closes, fills and
// restores. This is why area_c takes no colour.
TEST_F(AreasTest, AreaBThenAreaCBuildsABalancedBand) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs = {10, 50, 90};
    const std::vector<float> bottom = {10, 20, 10};
    const std::vector<float> top = {60, 70, 60};
    graph.area_b(3, xs, bottom, 0.2f, 0.4f, 0.6f);
    // Between the calls wsave holds the first and last points of the lower curve in user units, so
    // 10 and 90 and not the page values 110 and 190.
    EXPECT_EQ(graph.wsave.xbeg, 10.0f);
    EXPECT_EQ(graph.wsave.ybeg, 10.0f);
    EXPECT_EQ(graph.wsave.xend, 90.0f);
    EXPECT_EQ(graph.wsave.yend, 10.0f);
    graph.area_c(3, xs, top);
    const std::vector<std::string> expected = {
        " gs",
        "newpath",
        " 0.20 0.40 0.60 sc % area_b",
        "  110.00   70.00 m",
        "  150.00   80.00 l",
        "  190.00   70.00 l",
        "  190.00  120.00 l",
        "  150.00  130.00 l",
        "  110.00  120.00 l",
        "closepath",
        "fill",
        "stroke",
        " gr",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// Of the ticks -1, 20 and 101 only 20 lies in 0..100, and it is drawn from the top edge downwards
// and from the bottom edge upwards. With length 3 the marks end at 160 - 3 = 157 and 60 + 3 = 63.
// The colour record lists the third colour argument before the second.
TEST_F(AreasTest, NolabelxtickLengthsRangeAndColourOrder) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> ticks = {-1, 20, 101};
    graph.nolabelxtick(3, ticks, 3.0f, 1.0f, 0.0f, 0.5f);
    // The span starts at the second element and so holds just the tick 20. A length of zero or
    // below selects 5 points, giving 155 and 65, hence the same block is expected twice.
    graph.nolabelxtick(1, {ticks.data() + 1, 1}, 0.0f, 0.0f, 0.0f, 0.0f);
    graph.nolabelxtick(1, {ticks.data() + 1, 1}, -1.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<std::string> three_points = {
        "% NoLabelXtick",     "n", "  120.00  160.00 m", "  120.00  157.00 l", "  120.00   60.00 m",
        "  120.00   63.00 l", " 1.00 0.50 0.00 sc st"};
    const std::vector<std::string> five_points = {
        "% NoLabelXtick",     "n", "  120.00  160.00 m", "  120.00  155.00 l", "  120.00   60.00 m",
        "  120.00   65.00 l", " 0.00 0.00 0.00 sc st"};
    std::vector<std::string> expected = three_points;
    expected.insert(expected.end(), five_points.begin(), five_points.end());
    expected.insert(expected.end(), five_points.begin(), five_points.end());
    EXPECT_EQ(lines_after(mark), expected);
}

}  // namespace
}  // namespace qv::testing
