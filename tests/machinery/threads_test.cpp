// The work spread over threads: the number asked for through
// QUORVANE_THREADS, and the whole program giving the same bytes whatever
// that number is, on a table large enough that every stage cuts its work
// into several chunks (reader batches and the move of its rows into the
// columns, model, resampling and broadening chunks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

namespace qv::test {
namespace {

struct SettingCase {
    const char* setting;
    int expected;
};

TEST(ThreadSetting, PositiveNumberElseAvailableProcessors) {
    const SettingCase cases[] = {
        {nullptr, 6}, {"", 6}, {"1", 1}, {"3", 3}, {"64", 64}, {"0", 6}, {"-2", 6}, {"two", 6}, {"2x", 6}, {" 2", 6},
    };
    for (const SettingCase& c : cases) {
        EXPECT_EQ(threads_from_setting(c.setting, 6), c.expected) << (c.setting ? c.setting : "(unset)");
    }
}

// Only "small" shrinks the sizes, and it shrinks every one of them below
// what the smallest table of the tests has.
TEST(TuningSetting, SmallShrinksEverySizeAnythingElseKeepsThem) {
    const Tuning normal;
    for (const char* setting : {static_cast<const char*>(nullptr), "", "SMALL", "small ", "large"}) {
        const Tuning t = tuning_from_setting(setting);
        EXPECT_EQ(t.reader_batch, normal.reader_batch) << (setting ? setting : "(unset)");
        EXPECT_EQ(t.curve_thread_points, normal.curve_thread_points);
        EXPECT_EQ(t.fixed_block_rows, 0);
    }
    const Tuning small = tuning_from_setting("small");
    for (const int size : {small.reader_first_batch, small.reader_batch, small.parse_chunk, small.fixed_block_rows,
                           small.model_chunk, small.resample_chunk, small.broadening_chunk}) {
        EXPECT_GT(size, 0);
        EXPECT_LT(size, 10);
    }
    EXPECT_LT(small.line_block_bytes, 200u);
    EXPECT_EQ(small.curve_thread_points, 0);
}

struct Scenario {
    const char* name;
    const char* answers;
    bool broadened;  // whether the run writes the broadened file
};

// L12 over three ranges (fit points in front of, between and after the
// peaks); the spectra as read or the mesh spectra; broadening sigma 0.1
// (kernel of 41 values) or by full width; then the offered plot limits.
const Scenario scenarios[] = {
    {"polynomial background, spectra as read", "L12 5 20 21 80\ny\ny\n0.1\n\n\n\n", true},
    {"polynomial background, mesh spectra", "L12 5 20 21 80\nn\ny\n-0.3\n\n\n\n", true},
    {"straight line, no broadening", "1\nn\ny\n0\n\n\n\n", false},
};

RunResult run_with_threads(const Scenario& scenario, const std::string& table, int threads) {
    return run_program({.args = {"large.dat"},
                        .input = scenario.answers,
                        .files = {{"large.dat", table}},
                        .env = {"QUORVANE_THREADS=" + std::to_string(threads)}});
}

TEST(ThreadCount, EveryByteTheSameWithOneOrSeveralThreads) {
    const std::string table = large_table();
    for (const Scenario& scenario : scenarios) {
        const RunResult one = run_with_threads(scenario, table, 1);
        ASSERT_EQ(one.exit_code, 0) << scenario.name << "\n" << one.err;
        ASSERT_TRUE(one.has_file("equi_en")) << scenario.name;
        ASSERT_EQ(one.has_file("large.dat  mod"), scenario.broadened) << scenario.name;
        // The broadened file keeps the blanks of the table's first 11 characters.
        const std::vector<std::string> files = {"equi_en", "large.dat  mod", "graph.ps"};
        for (int threads : {2, 3, 4}) {
            const RunResult many = run_with_threads(scenario, table, threads);
            const std::string what = std::string(scenario.name) + ", " + std::to_string(threads) + " threads";
            EXPECT_EQ(many.exit_code, 0) << what;
            EXPECT_EQ(many.out, one.out) << what;
            EXPECT_EQ(many.err, one.err) << what;
            for (const std::string& f : files) {
                EXPECT_EQ(many.has_file(f), one.has_file(f)) << what << ": " << f;
                EXPECT_TRUE(many.file(f) == one.file(f)) << what << ": " << f << " differs";
            }
        }
    }
}

}  // namespace
}  // namespace qv::test
