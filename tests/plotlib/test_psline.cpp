// The clipped polyline. The plain graph maps a user point to the page
// point (x + 100, y + 60) with the frame 0..100 in both directions, so the
// expected records follow from hand-clipping the segments.
#include <unistd.h>

#include <limits>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

using PslineTest = GraphTest;

std::vector<std::string> draw(GraphTest& t, Graph& graph, std::size_t mark, std::vector<float> xs,
                              std::vector<float> ys, int n) {
    int inew = 1;
    graph.psline(n, xs, ys, inew);
    EXPECT_EQ(inew, 0);
    return t.lines_after(mark);
}

struct PathCase {
    const char* name;
    std::vector<float> xs, ys;
    int n;
    std::vector<std::string> records;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PslinePathTest : public GraphTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PslinePathTest, WritesTheClippedThinnedPath) {
    const PathCase& c = GetParam();
    const std::size_t mark = open_plain_graph();
    EXPECT_EQ(draw(*this, graph, mark, c.xs, c.ys, c.n), c.records);
}

// The same path made ahead (as for drawing on another thread) and then
// written through linrgb: the records of psline and the stroke.
TEST_P(PslinePathTest, MadeAheadWritesTheSameRecords) {
    const PathCase& c = GetParam();
    const std::size_t mark = open_plain_graph();
    Graph::PreparedPath path;
    graph.prepare_path(c.n, c.xs, c.ys, path);
    EXPECT_EQ(lines_after(mark), std::vector<std::string>{});  // nothing written yet
    graph.linrgb(path, 1.0f, 0.5f, 0.0f);
    std::vector<std::string> expected = c.records;
    expected.push_back("  1.00 0.50 0.00 sc st");
    EXPECT_EQ(lines_after(mark), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PslinePathTest,
    ::testing::Values(
        PathCase{"CollinearMiddlePointDropped", {10, 20, 30}, {10, 20, 30}, 3,
                 {"n %    1    3    1", "  110.00   70.00 m", "  130.00   90.00 l"}},
        PathCase{"BendOfTwoTenthsDropped", {0, 50, 100}, {0, 0.1f, 0}, 3,
                 {"n %    1    3    1", "  100.00   60.00 m", "  200.00   60.00 l"}},
        PathCase{"BendOfOnePointKept", {0, 50, 100}, {0, 0.5f, 0}, 3,
                 {"n %    1    3    1", "  100.00   60.00 m", "  150.00   60.50 l", "  200.00   60.00 l"}},
        PathCase{"LeavesAndReentersThroughTheTop",
                 {10, 20, 30, 40, 50, 60, 70},
                 {50, 90, 120, 130, 120, 90, 50},
                 7,
                 {"n %    1    7    1", "  110.00  110.00 m", "  120.00  150.00 l", "  123.33  160.00 l %out",
                  "  156.67  160.00 l %in", "  160.00  150.00 l", "  170.00  110.00 l"}},
        PathCase{"PassesTheUpperRightCornerOnce",
                 {80, 90, 95, 130, 140, 130, 90},
                 {50, 90, 130, 130, 120, 80, 60},
                 7,
                 {"n %    1    7    1", "  180.00  110.00 m", "  190.00  150.00 l", "  191.25  160.00 l %out",
                  "  200.00  160.00 l %ex", "  200.00  125.00 l %in", "  190.00  120.00 l"}},
        // From beyond the upper-left corner onto the left edge: the first
        // point inside has no pending point before it to test or write.
        PathCase{"ReachesTheFrameOnItsBorderWithNothingPending",
                 {-20, -10, 0, 10, 20},
                 {150, 150, 50, 60, 40},
                 5,
                 {"n %    1    5    1", "  100.00  160.00 m", "  100.00  160.00 l %ex", "  100.00  110.00 l",
                  "  110.00  120.00 l", "  120.00  100.00 l"}},
        PathCase{"FirstPointOutsideStartsAtItsProjection", {-20, 50}, {-30, 50}, 2,
                 {"n %    1    2    1", "  100.00   60.00 m", "  106.25   60.00 l %in", "  150.00  110.00 l"}},
        PathCase{"ReversedOrder", {10, 50, 90}, {10, 80, 20}, -3,
                 {"n %    3    1   -1", "  190.00   80.00 m", "  150.00  140.00 l", "  110.00   70.00 l"}},
        PathCase{"SinglePoint", {10}, {10}, 1, {"n %    1    1    1", "  110.00   70.00 m"}},
        // (50, 50) to infinity in both coordinates: a point far away on
        // the diagonal, so the path leaves through the upper right corner
        // and passes it.
        PathCase{"PointAtInfinityLeavesThroughTheCorner",
                 {10, 50, std::numeric_limits<float>::infinity()},
                 {10, 50, std::numeric_limits<float>::infinity()},
                 3,
                 {"n %    1    3    1", "  110.00   70.00 m", "  200.00  160.00 l %out", "  200.00  160.00 l %ex"}},
        // A point that is not a number breaks the path: nothing is drawn to
        // it or from it, the point before it is written and the one after it
        // begins a new piece with a move.
        PathCase{"NotANumberAtTheEndEndsThePath", {10, 50}, {10, std::numeric_limits<float>::quiet_NaN()}, 2,
                 {"n %    1    2    1", "  110.00   70.00 m"}},
        PathCase{"NotANumberBreaksThePath",
                 {10, 20, std::numeric_limits<float>::quiet_NaN(), 30, 40},
                 {10, 20, 50, 30, 10},
                 5,
                 {"n %    1    5    1", "  110.00   70.00 m", "  120.00   80.00 l", "  130.00   90.00 m",
                  "  140.00   70.00 l"}},
        PathCase{"CountBeyondTheTablesIsLimitedToThem", {10, 20}, {10, 40}, 5,
                 {"n %    1    2    1", "  110.00   70.00 m", "  120.00  100.00 l"}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(PslineTest, SecondCallContinuesBackwardsAndClosesTheOutline) {
    const std::size_t mark = open_plain_graph();
    const std::vector<float> xs = {10, 50, 90};
    const std::vector<float> lower = {10, 20, 10};
    const std::vector<float> upper = {60, 80, 60};
    int flag = 1;
    graph.psline(3, xs, lower, flag);
    EXPECT_EQ(flag, 0);
    graph.psline(-3, xs, upper, flag);
    EXPECT_EQ(flag, 0);
    const std::vector<std::string> expected = {
        "n %    1    3    1", "  110.00   70.00 m", "  150.00   80.00 l", "  190.00   70.00 l",
        "% re    3    1   -1", "  190.00  120.00 l", "  150.00  140.00 l", "  110.00  120.00 l",
    };
    EXPECT_EQ(lines_after(mark), expected);
}

// A path made ahead leaves the path state psline leaves: a continuation
// after it writes what it writes after psline. The first path ends outside
// the frame, so the continuation starts from a clipped state.
TEST_F(PslineTest, ContinuationAfterAPathMadeAheadAsAfterPsline) {
    const std::vector<float> xs = {10, 50, 90, 130};
    const std::vector<float> lower = {10, 20, 10, 150};
    const std::vector<float> upper = {60, 80, 60, 170};
    const std::size_t mark = open_plain_graph();
    Graph::PreparedPath path;
    graph.prepare_path(4, xs, lower, path);
    graph.linrgb(path, 0.0f, 0.0f, 0.0f);
    int flag = 0;
    graph.psline(-4, xs, upper, flag);
    const std::size_t second = lines().size();
    graph.linrgb(4, xs, lower, 0.0f, 0.0f, 0.0f);
    flag = 0;
    graph.psline(-4, xs, upper, flag);
    const std::vector<std::string> all = lines_after(mark);
    const std::vector<std::string> ahead(all.begin(), all.begin() + static_cast<long>(second - mark));
    const std::vector<std::string> direct(all.begin() + static_cast<long>(second - mark), all.end());
    EXPECT_EQ(ahead, direct);
}

// The pending point of one path never reaches the next: a curve that ends
// with a point pending, then a new curve that reaches the frame on its
// border from outside.
TEST_F(PslineTest, NewPathTakesNothingPendingFromThePathBefore) {
    const std::size_t mark = open_plain_graph();
    int inew = 1;
    graph.psline(3, std::vector<float>{10, 20, 30}, std::vector<float>{10, 50, 10}, inew);
    const std::size_t second = lines().size();
    inew = 1;
    graph.psline(5, std::vector<float>{-20, -10, 0, 10, 20}, std::vector<float>{150, 150, 50, 60, 40}, inew);
    EXPECT_EQ(lines_after(mark).size(), second - mark + 6);
    const std::vector<std::string> expected = {"n %    1    5    1", "  100.00  160.00 m", "  100.00  160.00 l %ex",
                                               "  100.00  110.00 l", "  110.00  120.00 l", "  120.00  100.00 l"};
    EXPECT_EQ(lines_after(second), expected);
}

TEST_F(PslineTest, PathMadeAheadWithCountsZeroAndMinusOneStopsWhenWritten) {
    open_plain_graph();
    const std::vector<float> v = {1, 2, 3};
    for (const int n : {0, -1}) {
        Graph::PreparedPath path;
        graph.prepare_path(n, v, v, path);  // refused only when written
        EXPECT_EXIT(
            {
                io.capture_console(nullptr);
                dup2(STDERR_FILENO, STDOUT_FILENO);
                graph.linrgb(path, 0.0f, 0.0f, 0.0f);
            },
            ::testing::ExitedWithCode(1),
            "^Error: psline requires at least n=2, n= +" + std::to_string(n) + "\nSTOP psline\n$");
    }
}

void psline_to_stderr(Io& io, Graph& graph, int n) {
    io.capture_console(nullptr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const std::vector<float> v = {1, 2, 3};
    int inew = 1;
    graph.psline(n, v, v, inew);
}

TEST_F(PslineTest, CountsZeroAndMinusOneStop) {
    open_plain_graph();
    EXPECT_EXIT(psline_to_stderr(io, graph, 0), ::testing::ExitedWithCode(1),
                "^Error: psline requires at least n=2, n=        0\nSTOP psline\n$");
    EXPECT_EXIT(psline_to_stderr(io, graph, -1), ::testing::ExitedWithCode(1),
                "^Error: psline requires at least n=2, n=       -1\nSTOP psline\n$");
}

struct CollinearCase {
    float xn, yn, xi, yi, xp, yp;
    int keep;
};

void PrintTo(const CollinearCase& c, std::ostream* os) {
    *os << "new (" << c.xn << "," << c.yn << ") pending (" << c.xi << "," << c.yi << ") written (" << c.xp
        << "," << c.yp << ")";
}

class CollinearTest : public ::testing::TestWithParam<CollinearCase> {};

TEST_P(CollinearTest, KeepsThePendingPointOnlyWhenItBends) {
    const CollinearCase& c = GetParam();
    float xi = c.xi, yi = c.yi;
    int keep = -1;
    Graph::collinear(c.xn, c.yn, xi, yi, c.xp, c.yp, keep, 0.3f);
    EXPECT_EQ(keep, c.keep);
    EXPECT_EQ(xi, c.keep ? c.xi : c.xn);
    EXPECT_EQ(yi, c.keep ? c.yi : c.yn);
}

INSTANTIATE_TEST_SUITE_P(Bends, CollinearTest,
                         ::testing::Values(CollinearCase{100, 0, 50, 0.1f, 0, 0, 0},  // 0.2 points
                                           CollinearCase{100, 0, 50, 0.5f, 0, 0, 1},  // 1.0 point
                                           CollinearCase{0, 0, 0, 0.1f, 0, 0, 0},     // all in one place
                                           CollinearCase{0, 0, 50, 0, 0, 0, 1},       // out and back: turns
                                           CollinearCase{100, 0.1f, 150, 0, 0, 0, 1}, // beyond the new point
                                           CollinearCase{60, 0, 50, 0.35f, 0, 0, 1}));  // short side decides

}  // namespace
}  // namespace qv::testing
