// Automatic tick choice: step, tick list and label descriptor.
#include <unistd.h>

#include <array>
#include <limits>
#include <vector>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

struct TicCase {
    float amin;
    float amax;
    std::vector<float> ticks;
    const char* fmt;
};

void PrintTo(const TicCase& c, std::ostream* os) { *os << c.amin << " to " << c.amax; }

class AutoticTest : public GraphTest, public ::testing::WithParamInterface<TicCase> {};

TEST_P(AutoticTest, ChoosesStepTicksAndDescriptor) {
    const TicCase& c = GetParam();
    std::array<float, 12> tics{};
    int ntic = -1;
    Text<4> fmt;
    graph.autotic(tics, ntic, fmt, c.amax, c.amin);
    ASSERT_EQ(ntic, static_cast<int>(c.ticks.size()));
    for (int k = 0; k < ntic; ++k) EXPECT_FLOAT_EQ(tics[k], c.ticks[k]) << "tick " << k;
    EXPECT_EQ(fmt.view(), c.fmt);
    EXPECT_EQ(console_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AutoticTest,
    ::testing::Values(TicCase{0.0f, 10.0f, {0, 2, 4, 6, 8}, "i2  "},
                      TicCase{700.0f, 730.0f, {700, 705, 710, 715, 720, 725}, "i3  "},
                      TicCase{-0.5f, 3.2f, {-1, 0, 1, 2, 3}, "i2  "},
                      TicCase{0.0f, 0.35f, {0, 0.1f, 0.2f, 0.3f}, "f3.1"},
                      TicCase{0.0f, 0.002f, {0, 0.0005f, 0.001f, 0.0015f}, "f6.4"},
                      TicCase{-2.0e7f, 0.0f, {-2.0e7f, -1.5e7f, -1.0e7f, -0.5e7f}, "e8.1"},
                      // a tick less than a hundredth of a step below amax is dropped
                      TicCase{0.0f, 3.005f, {0, 1, 2}, "i1  "},
                      TicCase{-12.0f, 50.0f, {-20, 0, 20, 40}, "i3  "}));

// In the dying child the console goes to standard error, where the death
// test can see it.
void autotic_to_stderr(Io& io, Graph& graph, std::span<float> tics, float amax, float amin) {
    io.capture_console(nullptr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    int ntic = 0;
    Text<4> fmt;
    graph.autotic(tics, ntic, fmt, amax, amin);
}

using AutoticStopTest = GraphTest;

TEST_F(AutoticStopTest, EmptyRangeReportsLowerEndFirstAndStopsPlainly) {
    std::array<float, 9> tics{};
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 5.0f, 5.0f), ::testing::ExitedWithCode(1),
                "^Error-autotic amin, amax  5\\.0000E\\+00  5\\.0000E\\+00\n$");
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 1.0f, 2.0f), ::testing::ExitedWithCode(1),
                "^Error-autotic amin, amax  2\\.0000E\\+00  1\\.0000E\\+00\n$");
}

TEST_F(AutoticStopTest, EmptyRangeStillComputesTicksWithTheDefaultStep) {
    std::array<float, 9> tics{};
    tics.fill(-1.0f);
    EXPECT_EXIT(
        {
            io.capture_console(nullptr);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            int ntic = -1;
            Text<4> fmt;
            // 2e7 / 1e7 rounds to 2 for both ends, and 2 - 0.51 to 1: no tick
            graph.autotic(tics, ntic, fmt, 2.0e7f, 2.0e7f);
        },
        ::testing::ExitedWithCode(1), "^Error-autotic amin, amax  2.0000E\\+07  2.0000E\\+07\n$");
}

TEST_F(AutoticStopTest, MoreTicksThanTheArrayHoldsWritesNoneAndStops) {
    std::array<float, 4> tics{};
    tics.fill(-1.0f);
    // 0..10 needs five ticks; the array holds four
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 10.0f, 0.0f), ::testing::ExitedWithCode(1),
                "^Error-autotic amin, amax  0.0000E\\+00  1.0000E\\+01\n$");
    // Only the dying child could have written; the array here is unchanged
    // either way, so check the capacity rule in this process too.
    std::array<float, 5> exact{};
    int ntic = 0;
    Text<4> fmt;
    graph.autotic(exact, ntic, fmt, 10.0f, 0.0f);
    EXPECT_EQ(ntic, 5);
}

TEST_F(AutoticStopTest, HugeRangeReportsCheckLineWithNoTicksAndStops) {
    std::array<float, 9> tics{};
    // r = 3.1e30: step 5e20, far more than nine ticks; the sum is beyond 1e30.
    // The printed values are the nearest floats of 3e30, -1e29 and 5 * 1e20.
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 3.0e30f, -1.0e29f), ::testing::ExitedWithCode(1),
                "^ CK_tick e8\\.1<<  2\\.99999989E\\+30 -1\\.00000002E\\+29 +0  5\\.00000010E\\+20\n"
                "Error-autotic amin, amax -1\\.0000E\\+29  3\\.0000E\\+30\n$");
}

// Beyond 3e21 the step stays 5e20: a range of 5e22 gives the indices 0
// and round(100 - 0.51) = 99, a hundred ticks, the longest list allowed.
TEST_F(AutoticStopTest, AHundredTicksAreTheLongestList) {
    std::array<float, Graph::max_ticks> tics{};
    int ntic = -1;
    Text<4> fmt;
    graph.autotic(tics, ntic, fmt, 5.0e22f, 0.0f);
    ASSERT_EQ(ntic, 100);
    EXPECT_FLOAT_EQ(tics[0], 0.0f);
    EXPECT_FLOAT_EQ(tics[99], 99.0f * 5.0e20f);
    EXPECT_EQ(fmt.view(), "e8.1");
}

// 5.03e22 / 5e20 - 0.51 rounds to 100: 101 ticks are too many, even for an
// array that would hold them.
TEST_F(AutoticStopTest, MoreThanAHundredTicksWritesNoneAndStops) {
    std::array<float, 2 * Graph::max_ticks> tics{};
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 5.03e22f, 0.0f), ::testing::ExitedWithCode(1),
                "^Error-autotic amin, amax  0\\.0000E\\+00  5\\.0300E\\+22\n$");
}

// 2e30 / 5e20 is 4e9, beyond the largest single-precision value below 2^31:
// no tick, whatever a 32-bit conversion of the index would give.
TEST_F(AutoticStopTest, IndexBeyondTheIntegerRangeGivesNoTicksAndStops) {
    std::array<float, Graph::max_ticks> tics{};
    EXPECT_EXIT(autotic_to_stderr(io, graph, tics, 2.000001e30f, 2.0e30f), ::testing::ExitedWithCode(1),
                "^ CK_tick e8\\.1<< +[0-9.E+]+ +[0-9.E+]+ +0  5\\.00000010E\\+20\n"
                "Error-autotic amin, amax  2\\.0000E\\+30  2\\.0000E\\+30\n$");
}

TEST_F(AutoticStopTest, NotANumberPassesTheCheckAfterTheDiagnostic) {
    std::array<float, 9> tics{};
    int ntic = -1;
    Text<4> fmt;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    graph.autotic(tics, ntic, fmt, nan, 0.0f);
    EXPECT_EQ(console_text().rfind(" CK_tick ", 0), 0u) << console;
}

}  // namespace
}  // namespace qv::testing
