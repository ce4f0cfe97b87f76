// The curves of whole runs as graph.ps draws them where the tracing meets
// the frame's border, with one thread, with two, and with every threaded
// and prepared path forced on the small table: records of the paths, and
// the independent check of the drawing against its data.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/curves/curve_check.h"
#include "tests/support/run_program.h"

namespace qv::test {
namespace {

// The environments a run is checked under: the paths traced on one thread,
// on two, and on several with the work cut into the smallest pieces.
const std::vector<std::vector<std::string>> thread_settings = {
    {"QUORVANE_THREADS=1"},
    {"QUORVANE_THREADS=2"},
    {"QUORVANE_THREADS=3", "QUORVANE_TUNING=small"},
};

std::string describe(const std::vector<std::string>& env) {
    std::string d;
    for (const std::string& e : env) d += e + " ";
    return d;
}

// The curves of graph.ps: every path from its "n %" line to the line that
// strokes it, records included.
std::vector<std::vector<std::string>> curves(const std::string& ps) {
    std::vector<std::vector<std::string>> found;
    std::vector<std::string>* open = nullptr;
    for (const std::string& line : split_lines(ps)) {
        if (line.rfind("n %", 0) == 0) open = &found.emplace_back();
        if (open == nullptr) continue;
        open->push_back(line);
        if (line.size() >= 5 && line.compare(line.size() - 5, 5, "sc st") == 0) open = nullptr;
    }
    return found;
}

// Two curves that begin above the frame, left of it, and reach it exactly
// on its left edge: neither may draw to a point that is not its own. Each
// also has its sixth point exactly on the right edge, with the next beyond
// it: that point is where the curve leaves the frame.
TEST(CurveTracing, CurveReachingTheFrameOnItsBorderStartsClean) {
    const std::string table =
        "1 10 10\n2 10 10\n3 0.5 0.6\n4 0.6 0.7\n5 0.4 0.5\n"
        "6 0.7 0.6\n7 0.5 0.4\n8 0.6 0.5\n9 0.5 0.6\n10 0.4 0.5\n";
    const std::vector<std::vector<std::string>> expected = {
        {"n %    1   10    1", "  110.00  343.46 m", "  110.00  343.46 l %ex", "  110.00  230.08 l",
         "  183.70  258.43 l", "  257.40  201.73 l", "  331.10  230.08 l", "  404.80  173.39 l",
         "  478.50  201.73 l %out", "  478.50  201.73 l", "  0.00 0.00 1.00 sc st"},
        {"n %    1   10    1", "  110.00  343.46 m", "  110.00  343.46 l %ex", "  110.00  201.73 l",
         "  183.70  230.08 l", "  257.40  173.39 l", "  331.10  258.43 l", "  404.80  201.73 l",
         "  478.50  230.08 l %out", "  478.50  173.39 l", "  1.00 0.00 0.00 sc st"},
    };
    for (const auto& env : thread_settings) {
        const RunResult run = run_program(
            {.args = {"t.dat"}, .input = "\ny\n\n3 8\n\n1 0\n", .files = {{"t.dat", table}}, .env = env});
        ASSERT_EQ(run.exit_code, 0) << describe(env) << run.err;
        EXPECT_EQ(curves(run.file("graph.ps")), expected) << describe(env);
    }
}

// A run of a two-column table "energy intensity" with the answers of the
// cases below (no background, more controls, no broadening, the energy
// limits given, a frame of 130 x 100 mm, ordinates 5 to -0.5, unless the
// case says otherwise), its curves checked against their data by the
// independent check.
struct TracingCase {
    const char* name;
    std::string rows;
    const char* limits;
    const char* frame = "130 100";
    const char* width = "0";
};

void PrintTo(const TracingCase& c, std::ostream* os) { *os << c.name; }

std::string spike_in_fine_steps() {
    std::string rows;
    char line[64];
    for (int i = 0; i < 2001; ++i) {
        std::snprintf(line, sizeof line, "%.4f %d\n", 100 + i * 0.0005, i == 1000 ? 4 : 1);
        rows += line;
    }
    return rows;
}

class CurveTracingCase : public ::testing::TestWithParam<TracingCase> {};

TEST_P(CurveTracingCase, DrawsItsDataClippedToTheFrame) {
    const TracingCase& c = GetParam();
    const std::string answers = std::string("N\ny\n") + c.width + "\n" + c.limits + "\n" + c.frame + "\n5 -0.5\n";
    for (const auto& env : thread_settings) {
        const ScratchDir points_dir;
        const std::string points = (points_dir.path() / "points").string();
        std::vector<std::string> run_env = env;
        run_env.push_back("QUORVANE_CURVE_POINTS=" + points);
        const RunResult run =
            run_program({.args = {"t.dat"}, .input = answers, .files = {{"t.dat", c.rows}}, .env = run_env});
        ASSERT_EQ(run.exit_code, 0) << describe(env) << run.err;
        std::ifstream in(points);
        const std::string point_text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const curves::CheckResult r = curves::check_curves(run.file("graph.ps"), point_text);
        EXPECT_EQ(r.paths, 1) << describe(env);
        EXPECT_TRUE(r.ok()) << describe(env) << "\n" << (r.faults.empty() ? "" : r.faults.front()) << "\n"
                            << run.file("graph.ps").substr(run.file("graph.ps").find("n %"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MinimalCases, CurveTracingCase,
    ::testing::Values(
        // A: a point on the right edge, then one beyond it.
        TracingCase{"BorderPointThenBeyond", "101 1\n102 1\n103 1\n104 2\n105 4\n106 0\n", "101 105"},
        // B: from below the frame round the lower right corner.
        TracingCase{"CornerPassedBetweenPoints", "101 1\n102 1\n103 1\n104 -3\n105 1\n106 3\n", "101 104.5"},
        // C: out through the top, back exactly onto the right edge.
        TracingCase{"ReturnOntoAnEdgeAfterAnExit", "102 1\n103 1\n103.01 6\n106 6\n105 3\n104 3\n", "101 105"},
        // D: a spike that goes back the way it came.
        TracingCase{"TurnBack", "101 1\n102 1\n103 4\n102 1\n104 1\n105 1\n", "101 105"},
        TracingCase{"SpikeInFineSteps", spike_in_fine_steps(), "", "100 100"},
        // E: the upper right corner visited twice.
        TracingCase{"CornerVisitedAgain",
                    "102 1\n103 6\n106 6\n104 6\n103 3\n103.5 6\n106 6\n105.8 2\n104 2\n103 1\n", "101 105"},
        // N: an ordinate beyond single precision, taken as infinite.
        TracingCase{"InfiniteOrdinate", "101 1\n102 -1\n103 1e39\n104 1\n105 1\n", "101 105"},
        // The rays to and from an infinite ordinate rise from their finite
        // ends, one of them a billion below the frame.
        TracingCase{"InfiniteBesideAFarPoint", "101 1\n102 -1e9\n103 1e39\n104 1\n", "101 104"},
        // From plus to minus infinity: the segment between them crosses
        // the frame halfway between their abscissae.
        TracingCase{"FromOneInfinityToTheOther", "101 1\n102 1\n103 1e39\n104 -1e39\n105 1\n106 1\n", "101 106"},
        // Infinite values broadened with sigma 1: every ordinate near them
        // is not a number, which breaks the curve.
        TracingCase{"NotANumberBreaksTheCurve",
                    "100 1\n101 1\n102 1\n103 1\n104 1\n105 1e309\n106 -1e309\n107 1\n108 1\n109 1\n110 1\n",
                    "100 110", "130 100", "1"}),
    [](const ::testing::TestParamInfo<TracingCase>& info) { return std::string(info.param.name); });

// The check itself, on records written by hand: it must see a chord that
// no data calls for, a piece of data that is not drawn, and let ink on the
// frame's border pass.
TEST(CurveCheck, FindsChordsAndMissingPiecesAndLetsTheBorderPass) {
    // Frame 0..10 in both directions on page 100..200 and 60..160.
    const std::string frame = "path 3 0 0 10 0 10 10 10 100 60\n";
    const std::string data = frame + "1 1\n5 9\n9 1\n";
    const auto check = [&](const std::string& records) {
        return curves::check_curves("n %    1    3    1\n" + records + " 0.00 0.00 1.00 sc st\n", data);
    };
    EXPECT_TRUE(check("  110.00   70.00 m\n  150.00  150.00 l\n  190.00   70.00 l\n").ok());
    EXPECT_FALSE(check("  110.00   70.00 m\n  190.00   70.00 l\n").ok()) << "the peak is missing";
    EXPECT_FALSE(check("  110.00   70.00 m\n  150.00  150.00 l\n  190.00   70.00 l\n  110.00  150.00 l\n").ok())
        << "a chord across the frame";
    // Data leaving through the top: ink along the top edge is the border.
    const std::string out = frame + "2 5\n5 20\n8 5\n";
    const std::string drawn = "n %    1    3    1\n  120.00  110.00 m\n  130.00  160.00 l %out\n"
                              "  170.00  160.00 l %in\n  180.00  110.00 l\n";
    EXPECT_TRUE(curves::check_curves(drawn, out).ok());
    // A point that is not a number breaks the data: each side is drawn, and
    // a line across the break is a chord no data calls for.
    const std::string broken = "path 4 0 0 10 0 10 10 10 100 60\n1 1\n5 9\nnan 3\n9 1\n";
    const auto check_broken = [&](const std::string& records) {
        return curves::check_curves("n %    1    4    1\n" + records + " 0.00 0.00 1.00 sc st\n", broken);
    };
    EXPECT_TRUE(check_broken("  110.00   70.00 m\n  150.00  150.00 l\n  190.00   70.00 m\n").ok());
    EXPECT_FALSE(check_broken("  110.00   70.00 m\n  150.00  150.00 l\n  190.00   70.00 l\n").ok()) << "across the break";
    EXPECT_FALSE(check_broken("  110.00   70.00 m\n  190.00   70.00 m\n").ok()) << "a piece is missing";
    // An infinite ordinate: the segments to it and from it are the vertical
    // rays from their finite ends, whatever the abscissa of the infinite
    // point.
    const std::string rays = frame + "2 5\n5 inf\n8 5\n";
    const std::string up_and_down = "n %    1    3    1\n  120.00  110.00 m\n  120.00  160.00 l %out\n"
                                    "  180.00  160.00 l %in\n  180.00  110.00 l\n";
    EXPECT_TRUE(curves::check_curves(up_and_down, rays).ok());
    const std::string slanted = "n %    1    3    1\n  120.00  110.00 m\n  125.00  160.00 l %out\n"
                                "  175.00  160.00 l %in\n  180.00  110.00 l\n";
    EXPECT_FALSE(curves::check_curves(slanted, rays).ok());
}

}  // namespace
}  // namespace qv::test
