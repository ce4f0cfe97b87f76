// The curves of whole runs as graph.ps draws them: the records of the paths
// where the tracing meets the frame's border, with one thread, with two,
// and with every threaded and prepared path forced on the small table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/run_program.h"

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
// on its left edge: neither may draw to a point that is not its own.
TEST(CurveTracing, CurveReachingTheFrameOnItsBorderStartsClean) {
    const std::string table =
        "1 10 10\n2 10 10\n3 0.5 0.6\n4 0.6 0.7\n5 0.4 0.5\n"
        "6 0.7 0.6\n7 0.5 0.4\n8 0.6 0.5\n9 0.5 0.6\n10 0.4 0.5\n";
    const std::vector<std::vector<std::string>> expected = {
        {"n %    1   10    1", "  110.00  343.46 m", "  110.00  343.46 l %ex", "  110.00  230.08 l",
         "  183.70  258.43 l", "  257.40  201.73 l", "  331.10  230.08 l", "  404.80  173.39 l",
         "  478.50  201.73 l", "  0.00 0.00 1.00 sc st"},
        {"n %    1   10    1", "  110.00  343.46 m", "  110.00  343.46 l %ex", "  110.00  201.73 l",
         "  183.70  230.08 l", "  257.40  173.39 l", "  331.10  258.43 l", "  404.80  201.73 l",
         "  478.50  173.39 l", "  1.00 0.00 0.00 sc st"},
    };
    for (const auto& env : thread_settings) {
        const RunResult run = run_program(
            {.args = {"t.dat"}, .input = "\ny\n\n3 8\n\n1 0\n", .files = {{"t.dat", table}}, .env = env});
        ASSERT_EQ(run.exit_code, 0) << describe(env) << run.err;
        EXPECT_EQ(curves(run.file("graph.ps")), expected) << describe(env);
    }
}

}  // namespace
}  // namespace qv::test
