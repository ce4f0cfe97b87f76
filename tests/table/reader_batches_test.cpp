// The multi-column reader takes the lines after the first data line in
// batches, parsing the next batch while it takes the current one. Tables
// that end just before, at and after the edges of those batches, by the
// end of the file, by a blank line with data behind it, or with a null
// value far down, must read exactly as line-by-line reading gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/table_support.h"

namespace qv::test {
namespace {

double energy(int i) { return 0.5 * i; }
double first_value(int i) { return 1 + i % 7; }
double second_value(int i) { return 2.5 + i % 5; }

// A title line, then n data lines "energy v1 v2".
std::string table(int n) {
    std::string t = "energy and two spectra\n";
    char line[80];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%.1f %.1f %.1f\n", energy(i), first_value(i), second_value(i));
        t += line;
    }
    return t;
}

struct Ending {
    const char* name;
    std::string after;  // what follows the n data lines
};

TEST(ReaderBatches, TablesEndingAroundTheBatchEdgesReadInFull) {
    const Ending endings[] = {
        {"end of file", ""},
        {"blank line, data behind it", "\n1000000.0 99.0 99.0\n1000001.0 -99.0 -99.0\n"},
        {"text line", "end of table\n"},
    };
    // The first data line is taken alone, then a batch of 512 lines, then
    // batches of 2048.
    for (int n : {2, 512, 513, 514, 515, 2560, 2561, 2562, 2563, 4609, 4610, 6657}) {
        for (const Ending& ending : endings) {
            StageRun r("", table(n) + ending.after);
            r.read();
            const RunState& s = r.state();
            const std::string what = std::to_string(n) + " lines, " + ending.name;
            ASSERT_EQ(s.ne, n) << what;
            EXPECT_EQ(s.nt, 2) << what;
            EXPECT_EQ(s.fit.xmin, 0.0) << what;
            EXPECT_EQ(s.fit.xmax, energy(n - 1)) << what;
            EXPECT_EQ(s.x(n), energy(n - 1)) << what;
            EXPECT_EQ(s.y(n, 1), first_value(n - 1)) << what;
            EXPECT_EQ(s.y(n, 2), second_value(n - 1)) << what;
            double sum1 = 0.0;
            double sum2 = 0.0;
            for (int i = 0; i < n; ++i) {
                sum1 = sum1 + first_value(i) * first_value(i);
                sum2 = sum2 + second_value(i) * second_value(i);
            }
            EXPECT_EQ(s.sumsq[0], sum1) << what;
            EXPECT_EQ(s.sumsq[1], sum2) << what;
            EXPECT_EQ(s.ymin, 1.0) << what;
            EXPECT_EQ(s.ycmax[0], n >= 5 ? 7.0 : 3.5) << what;
            s.io.flush_all();
            const std::vector<std::string> console = r.console_lines();
            ASSERT_FALSE(console.empty()) << what;
            EXPECT_EQ(console.back(), last_line(n + 1, 0.0, energy(n - 1))) << what;
        }
    }
}

// A null value keeps the place's old value (zero in a fresh run); the line
// is still a data line.
TEST(ReaderBatches, NullValueFarDownKeepsTheOldValue) {
    std::string t = table(3000);
    t += "1500.0,,4.5\n";
    t += table(1).substr(table(0).size());  // one more line: "0.0 1.0 2.5"
    StageRun r("", t);
    r.read();
    const RunState& s = r.state();
    ASSERT_EQ(s.ne, 3002);
    EXPECT_EQ(s.x(3001), 1500.0);
    EXPECT_EQ(s.y(3001, 1), 0.0);
    EXPECT_EQ(s.y(3001, 2), 4.5);
    EXPECT_EQ(s.ymin, 0.0);
    EXPECT_EQ(s.fit.xmax, 1500.0);
    EXPECT_EQ(s.y(3002, 2), 2.5);
}

// A table as wide as the arrays and long enough that its rows are kept in
// several blocks of different sizes before they reach the columns: every
// value must arrive in its own place, and the rows after the table stay 0.
TEST(ReaderBatches, EveryValueOfAWideLongTableInItsPlace) {
    constexpr int n = 10000;
    const auto value = [](int i, int j) { return j + 0.25 * ((i * 7 + j * 13) % 97); };
    std::string t = "energy and 31 spectra\n";
    char field[32];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(field, sizeof field, "%.1f", energy(i));
        t += field;
        for (int j = 1; j <= max_spectra; ++j) {
            std::snprintf(field, sizeof field, " %.2f", value(i, j));
            t += field;
        }
        t += '\n';
    }
    StageRun r("", t);
    r.read();
    const RunState& s = r.state();
    ASSERT_EQ(s.ne, n);
    ASSERT_EQ(s.nt, max_spectra);
    for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(s.x(i), energy(i)) << "row " << i;
        for (int j = 1; j <= max_spectra; ++j) ASSERT_EQ(s.y(i, j), value(i, j)) << "row " << i << " column " << j;
    }
    for (int j = 1; j <= max_spectra; ++j) EXPECT_EQ(s.y(n + 1, j), 0.0) << "column " << j;
}

}  // namespace
}  // namespace qv::test
