// The table readers: console lines through the real program for every
// kind of table, the counts and arrays through an in-process run of the
// reader, and bad tables that must never crash the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

namespace qv::test {
namespace {

// Lines "energy value value ..." with value(i, j) for the j-th number after
// the energy; i counts from 0.
std::string rows(int n, const std::function<double(int)>& energy, int values,
                 const std::function<double(int, int)>& value) {
    std::string t;
    char buf[64];
    for (int i = 0; i < n; ++i) {
        // Energies are written with four decimals and values with five, so a test that compares a
        // value exactly must first round its own number the same way, which is what written() is
        // for.
        std::snprintf(buf, sizeof buf, "%.4f", energy(i));
        t += buf;
        for (int j = 0; j < values; ++j) {
            std::snprintf(buf, sizeof buf, " %.5f", value(i, j));
            t += buf;
        }
        t += '\n';
    }
    return t;
}

// A block of n lines with energies first, first + 1, ... .
std::string block(int n, double first, int values, const std::function<double(int, int)>& value) {
    // The lambda captures first by value. Row i gets energy first + i, so block(3, 5.0, ...) holds
    // the energies 5, 6 and 7.
    return rows(n, [first](int i) { return first + i; }, values, value);
}

// Stays between 0.5 and 1.5, so it is never zero or negative. The j shifts the phase, which makes
// the columns of one row differ.
double wave(int i, int j) { return 1.0 + 0.5 * std::sin(0.1 * i + j); }

// The value as a table line holds it (five decimals).
double written(double v) {
    // Printing and reading back gives the very double that the five-decimal text stands for, so
    // results can be compared with EXPECT_EQ instead of a tolerance.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    return std::stod(buf);
}

// A RIXS block: energy, second energy `second`, intensity.
std::string rixs_block(int n, double first, double second) {
    // Number 0 after the energy is the second energy, the same on every line of the block. Number
    // 1 is the intensity, taken from wave with j = 0.
    return block(n, first, 2, [second](int i, int j) { return j == 0 ? second : wave(i, 0); });
}

// The line the reader writes when a RIXS block closes: the block's number, the row counter (one
// past the last row), the number of rows, and the block's second energy. A first block of 50 lines
// gives 1, 51, 50.
std::string ck_rixs(int nt, int ne, int nblock, double z) {
    return "ck_rixs" + integer(nt, 5) + integer(ne, 5) + integer(nblock, 5) + fixed(z, 12, 4);
}

// One 12.7 field for each number of the second data line, the energy first and then the
// intensities.
std::string ck_y(const std::vector<double>& values) {
    std::string s = "ck_Y";
    for (double v : values) s += fixed(v, 12, 7);
    return s;
}

// The energy and the intensities 1, 2, ..., n, short enough for 40 of
// them to fit into 240 characters.
std::string counting_line(int energy, int n) {
    // For n = 40 and a one-digit energy the line has 1 + 9 * 2 + 31 * 3 = 112 characters, so the
    // cut at 240 characters plays no part and only the limit on columns is tested.
    std::string line = std::to_string(energy);
    for (int j = 1; j <= n; ++j) line += " " + std::to_string(j);
    return line + "\n";
}

std::string repeated(const std::string& text, int times) {
    std::string r;
    for (int k = 0; k < times; ++k) r += text;
    return r;
}

// Two limits with two texts: this one is for tables whose spectra are blocks below each other, the
// next one for spectra side by side on one line.
const std::string more_spectra_ignored = "Warning: more than 31 spectra, the rest of the table is ignored";
const std::string first_31_columns = "Warning: more than 31 spectra, only the first 31 columns are used";
const std::string truncated = "Warning energy range truncated for high resolution";

// ---------------------------------------------------------------------------
// Console lines of the reader, through the program.

struct ConsoleCase {
    const char* name;
    std::string arg;  // kind word, or "t.dat" for a directly named table
    std::string table;
    std::vector<std::string> expected;  // the lines after the banner and the echo
};

// Turns a kind word into the file name its table must be stored under. xld and xmld share one
// file, and an argument that is no kind word is itself the file name.
std::string table_file(const std::string& arg) {
    if (arg == "xas") return "spect-xas.dat";
    if (arg == "rixs") return "spect-rixs.dat";
    if (arg == "ins") return "spect-ins.dat";
    if (arg == "xmcd") return "spect-xmcd.dat";
    if (arg == "xld" || arg == "xmld") return "spect-xmld.dat";
    return arg;
}

class ReaderConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ReaderConsole, WritesTheReaderLines) {
    const ConsoleCase& c = GetParam();
    const RunResult run =
        run_program({.args = {c.arg}, .input = default_answers, .files = {{table_file(c.arg), c.table}}});
    std::vector<std::string> expected = start_lines(c.arg);
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // Only the beginning of the output is compared, so whatever later stages print does not
    // matter. An unexpected line between the expected ones still fails, and so does output that
    // ends too early, because head then returns fewer lines.
    EXPECT_EQ(head(run, expected.size()), expected);
    EXPECT_EQ(run.signal, 0);
}

std::vector<ConsoleCase> console_cases() {
    std::vector<ConsoleCase> cases;
    // The row in the last line is one past the last row of the last block, here 100 + 1. The
    // energy range runs over both blocks, 1 to 200.
    cases.push_back({"XasTwoBlocks", "xas",
                     block(100, 1.0, 1, wave) + "\n" + block(100, 101.0, 1, wave),
                     {last_line(101, 1.0, 200.0)}});
    // With no data line the row stays 1, and xmin and xmax show their start values, 100000 and
    // -10, which no energy has replaced.
    cases.push_back({"XasEmptyTable", "xas", "", {last_line(1, 100000.0, -10.0)}});
    // A separator after the last block sets the row back to 1, while the range 1 to 5 found in the
    // blocks is kept.
    cases.push_back({"XasTrailingSeparators", "xas",
                     block(5, 1.0, 1, wave) + "\n" + block(4, 2.0, 1, wave) + "\n\n",
                     {last_line(1, 1.0, 5.0)}});
    // Spelled NaN and infinity are malformed: separator lines of a kind table.
    cases.push_back({"XasNanAndInfAreSeparators", "xas", "1 2\nnan 3\n4 inf\n5 6\n", {last_line(2, 1.0, 5.0)}});
    // The separator after the third block closes it too, so each block has its line and the row is
    // back at 1. The largest energy is 3 + 49 = 52.
    cases.push_back({"RixsThreeBlocks", "rixs",
                     rixs_block(50, 1.0, 7.25) + "\n" + rixs_block(50, 2.0, 8.5) + "\n" + rixs_block(50, 3.0, 9.75) + "\n",
                     {ck_rixs(1, 51, 50, 7.25), ck_rixs(2, 51, 50, 8.5), ck_rixs(3, 51, 50, 9.75),
                      last_line(1, 1.0, 52.0)}});
    // The end of the file closes the second block just as a separator would: its line still
    // appears and the row is 1 again. The largest energy comes from the longer first block.
    cases.push_back({"RixsLastBlockClosedAtEndOfFile", "rixs",
                     rixs_block(50, 1.0, 7.25) + "\n" + rixs_block(30, 2.0, 8.5),
                     {ck_rixs(1, 51, 50, 7.25), ck_rixs(2, 31, 30, 8.5), last_line(1, 1.0, 50.0)}});
    cases.push_back({"RixsWithoutSeparator", "rixs", rixs_block(20, 1.0, 3.0),
                     {ck_rixs(1, 21, 20, 3.0), last_line(1, 1.0, 20.0)}});
    // A separator before any data closes an empty block, which still takes number 1. It shows row
    // 1, no rows and a second energy of 0, and the real block becomes number 2.
    cases.push_back({"RixsEmptyBlockShowsZero", "rixs", "\n" + rixs_block(10, 1.0, 3.0) + "\n",
                     {ck_rixs(1, 1, 0, 0.0), ck_rixs(2, 11, 10, 3.0), last_line(1, 1.0, 10.0)}});
    {
        std::string t;
        std::vector<std::string> expected;
        // Block b has the energies 10b to 10b + 2. Reading ends with block 31, so the largest
        // energy is 312, not the 402 of block 40, and the row stays at 4 as that block left it.
        for (int b = 1; b <= 40; ++b) t += rixs_block(3, 10.0 * b, b) + "\n";
        for (int b = 1; b <= 31; ++b) expected.push_back(ck_rixs(b, 4, 3, b));
        expected.push_back(more_spectra_ignored);
        expected.push_back(last_line(4, 10.0, 312.0));
        cases.push_back({"RixsFortyBlocks", "rixs", t, expected});
    }
    {
        std::string t;
        for (int b = 1; b <= 40; ++b) t += block(3, 10.0 * b, 1, wave) + "\n";
        cases.push_back({"XasFortyBlocks", "xas", t, {more_spectra_ignored, last_line(4, 10.0, 312.0)}});
    }
    {
        // The 31st block's separator ends the table; nothing but separators follows.
        std::string t;
        for (int b = 1; b <= 31; ++b) t += block(3, 10.0 * b, 1, wave) + "\n";
        cases.push_back({"XasThirtyOneBlocksNoWarning", "xas", t + "\n\n", {last_line(4, 10.0, 312.0)}});
    }
    // Lines that do not begin with numbers, blank ones included, are passed over until the first
    // data line. The ck_Y line shows the second data line, hence energy 6 and wave(1, j).
    cases.push_back({"NamedTableWithTitleLines", "t.dat",
                     "Two title lines\n  and a comment\n\n" + block(3, 5.0, 4, wave),
                     {ck_y({6.0, written(wave(1, 0)), written(wave(1, 1)), written(wave(1, 2)), written(wave(1, 3))}), last_line(4, 5.0, 7.0)}});
    // The first step, 0.5, sets both the smallest and the largest step. The step of 1.0 at row 3
    // exceeds the largest, so a line gives the row, the two energies, the new step and the two
    // earlier extremes.
    cases.push_back({"StepAboveLargest", "t.dat", "10.0 1\n10.5 2\n11.5 3\n",
                     {ck_y({10.5, 2.0}), "ck_dx>    3     10.5000     11.5000      1.0000      0.5000      0.5000",
                      last_line(4, 10.0, 11.5)}});
    // The mirror case: the first step is 1.0 and the 0.5 at row 3 falls below the smallest. The
    // two earlier extremes are again equal.
    cases.push_back({"StepBelowSmallest", "t.dat", "10.0 1\n11.0 2\n11.5 3\n",
                     {ck_y({11.0, 2.0}), "ck_dx<    3     11.0000     11.5000      0.5000      1.0000      1.0000",
                      last_line(4, 10.0, 11.5)}});
    // In a table with columns a blank line after the data is the end, not a separator. The
    // energies 4 and 5 are not read, so the range stops at 3.
    cases.push_back({"BlankLineEndsMultiColumnTable", "t.dat", "1 5\n2 6\n3 7\n\n4 8\n5 9\n",
                     {ck_y({2.0, 6.0}), last_line(4, 1.0, 3.0)}});
    // A number too large for a double is taken as infinity and its line still counts, giving row
    // 3, whereas the spelled forms in the xas case above make a line a separator.
    cases.push_back({"NamedTableEnergyReadAsInfinity", "t.dat", "1 2\n2 1e999\n",
                     {"ck_Y   2.0000000    Infinity", last_line(3, 1.0, 2.0)}});
    {
        // The second line's intensity stands in columns 238 to 241: only
        // 2.5 lies within the 240 characters that are parsed.
        std::string line2 = "2" + std::string(236, ' ') + "2.57";
        cases.push_back({"LineCutAt240Characters", "t.dat", "1 1\n" + line2 + "\n", {ck_y({2.0, 2.5}), last_line(3, 1.0, 2.0)}});
    }
    {
        const std::string t = counting_line(1, 40) + counting_line(2, 40) + counting_line(3, 40);
        std::vector<double> second = {2.0};
        for (int j = 1; j <= 31; ++j) second.push_back(j);
        // The columns are counted on the first data line, so the warning comes before the ck_Y
        // line, which belongs to the second.
        cases.push_back({"FortyColumns", "t.dat", t, {first_31_columns, ck_y(second), last_line(4, 1.0, 3.0)}});
    }
    {
        // A slash lets every read of the column count succeed; the count
        // stops at 31 without a warning, the line holding no 32nd number.
        std::vector<double> second = {2.0, 3.0};
        // The energy and 31 intensities make 32 numbers. The slash ends the second line after 2
        // and 3, and the other 30 places keep their zeros.
        second.resize(32, 0.0);
        cases.push_back({"SlashOnFirstLine", "t.dat", "1 2 /\n2 3 /\n", {ck_y(second), last_line(3, 1.0, 2.0)}});
    }
    {
        std::vector<double> second = {2.0};
        for (int j = 0; j < 12; ++j) second.push_back(1.0 + 0.01 * j);
        cases.push_back({"TwelveIntensitiesOnOneLine", "t.dat",
                         block(3, 1.0, 12, [](int i, int j) { return i + 0.01 * j; }),
                         {ck_y(second), last_line(4, 1.0, 3.0)}});
    }
    return cases;
}

// The case name becomes part of the test name, so GoogleTest requires it to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Tables, ReaderConsole, testing::ValuesIn(console_cases()),
                         [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// A table of 100005 data lines: the 100000th is read and enters the
// statistics, the warning comes once and the rest is not read.
TEST(ReaderTruncation, WarningOnceAndLastLineAtRow100000) {
    const auto energy = [](int i) { return 0.5 * i; };
    for (const std::string arg : {"xas", "ins"}) {
        const std::string table = rows(100005, energy, 1, wave);
        const RunResult run = run_program({.args = {arg}, .input = default_answers, .files = {{table_file(arg), table}}});
        std::vector<std::string> expected = start_lines(arg);
        // The ins table is read by columns and so reports its second data line; the xas reader
        // prints no such line.
        if (arg == "ins") expected.push_back(ck_y({0.5, written(wave(1, 0))}));
        expected.push_back(truncated);
        // For a truncated table the row is that of the last line read, not one past it. Counting
        // from 0 that line is 99999, so its energy is 49999.5.
        expected.push_back(last_line(100000, 0.0, energy(99999)));
        EXPECT_EQ(head(run, expected.size()), expected) << arg;
        EXPECT_EQ(run.signal, 0);
    }
}

TEST(ReaderFailure, InsTableNotBeginningWithANumberEndsWithReadFailure) {
    // No answers are supplied because the run ends in the reader, before any question. A title
    // line is fatal here, unlike in a directly named table, where it is skipped.
    const RunResult run = run_program({.args = {"ins"}, .files = {{"spect-ins.dat", "energy intensity\n1 2\n"}}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.starts_with("quorvane: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(run.out_lines(), start_lines("ins"));
}

// ---------------------------------------------------------------------------
// Bad tables: whatever the reader makes of them, the program ends normally
// or through a stop or a read failure, never by a signal.

std::string garbage(std::size_t n, unsigned seed) {
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the same bytes are
    // produced on every platform and a failure can be repeated.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

TEST(BadTables, NeverCrash) {
    const std::string numbers_then_garbage = "1 2 3\n2 3 4\n" + garbage(4096, 7) + "\n3 4 5\n";
    const std::string one_mb_line = "1 " + repeated("5 ", 500000) + "\n2 3\n";
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"garbage", garbage(65536, 1)},
        {"numbers then garbage", numbers_then_garbage},
        {"1 MB line", one_mb_line},
        {"NaN and Inf", "1 nan\n2 inf\n3 Infinity\n4 -1e999\n5 1e999\n6 1\n"},
        {"empty", ""},
        {"only separator lines", std::string(40, '\n')},
        {"CR LF lines", "1 2\r\n2 3\r\n3 5\r\n"},
    };
    for (const auto& [what, table] : tables) {
        for (const std::string arg : {"xas", "xmcd", "xld", "rixs", "ins", "t.dat"}) {
            // Each table is stored under the name its kind expects, so every reader meets every
            // kind of bad input, including text meant for another layout.
            const RunResult run = run_program({.args = {arg}, .input = default_answers, .files = {{table_file(arg), table}}});
            EXPECT_EQ(run.signal, 0) << what << " as " << arg << "\n" << run.err;
            EXPECT_FALSE(run.timed_out) << what << " as " << arg;
            // 0 after a graph, 1 after a stop, 2 after an unhandled input failure
            EXPECT_TRUE(run.exit_code >= 0 && run.exit_code <= 2) << what << " as " << arg << ": " << run.exit_code;
        }
    }
}

TEST(BadTables, OneMegabyteLineIsCutTo240Characters) {
    // "1" and the first 119 fives of the line: more than 31 intensities.
    const std::string table = "1 " + repeated("5 ", 500000) + "\n2 3\n";
    const RunResult run = run_program({.args = {"t.dat"}, .input = default_answers, .files = {{"t.dat", table}}});
    std::vector<std::string> expected = start_lines("t.dat");
    expected.push_back(first_31_columns);
    // Only the first line counts: row 2 and a range from 1 to 1. The second line has one intensity
    // where 31 columns were counted, and no ck_Y line is expected for it.
    expected.push_back(last_line(2, 1.0, 1.0));
    EXPECT_EQ(head(run, expected.size()), expected);
}

// ---------------------------------------------------------------------------
// Counts and arrays after reading, in process.

TEST(ReaderState, XasBlocksAreColumnsAndXHoldsTheLastBlock) {
    // The second block doubles the values before they are rounded to five decimals. The expected
    // peak must do the same, because 2 * 1.000004 is written as 2.00001 while twice the written
    // 1.00000 is 2.
    StageRun r("XAS ", block(100, 1.0, 1, wave) + "\n" + block(100, 101.0, 1, [](int i, int) { return 2.0 * wave(i, 0); }));
    r.read();
    RunState& s = r.state();
    EXPECT_EQ(s.nt, 2);
    EXPECT_EQ(s.ne, 100);
    // The blocks share one energy array, so the second block's energies 101 to 200 have replaced
    // the first block's. Only the range in s.fit still remembers the 1.
    EXPECT_EQ(s.x(1), 101.0);
    EXPECT_EQ(s.x(100), 200.0);
    EXPECT_EQ(s.xs(100), 200.0f);
    double peak = -10.0;
    double peak2 = -10.0;
    for (int i = 0; i < 100; ++i) {
        peak = std::max(peak, written(wave(i, 0)));
        peak2 = std::max(peak2, written(2.0 * wave(i, 0)));
    }
    EXPECT_EQ(s.ycmax[0], peak);
    EXPECT_EQ(s.ycmax[1], peak2);
    // The values are all positive, so the minimum stays at 0.
    EXPECT_EQ(s.ymin, 0.0);
    EXPECT_EQ(s.fit.xmin, 1.0);
    EXPECT_EQ(s.fit.xmax, 200.0);
}

TEST(ReaderState, XmcdLineOfFourNumbersIsASeparator) {
    // A data line of this kind needs an energy and four values. The line of four nines falls
    // short, so it closes the first block and none of its numbers are stored.
    StageRun r("XMCD", "1 1 2 3 4\n2 1 2 3 4\n3 1 2 3 4\n9 9 9 9\n5 5 6 7 8\n6 5 6 7 8\n");
    r.read();
    RunState& s = r.state();
    EXPECT_EQ(s.nt, 2);
    EXPECT_EQ(s.ne, 2);
    EXPECT_EQ(s.x(1), 5.0);
    EXPECT_EQ(s.y(1, 1), 5.0);
    EXPECT_EQ(s.y(1, 4), 8.0);
    EXPECT_EQ(s.y(3, 4), 4.0);  // the first block's row beyond the count stays
    // Still 10 although the table holds values down to 1: reading this kind does not lower ymin.
    EXPECT_EQ(s.ymin, 10.0);
}

struct XldCase {
    const char* name;
    std::string table;
    int nt;
    // The reciprocal of each column's maximum. A second factor of 0 marks a column of zeros, which
    // has no maximum to divide by.
    double col1_factor, col2_factor;
};

class XldScaling : public testing::TestWithParam<XldCase> {};

TEST_P(XldScaling, EachColumnDividedByItsMaximum) {
    const XldCase& c = GetParam();
    StageRun r("XLD ", c.table);
    r.read();
    RunState& s = r.state();
    EXPECT_EQ(s.nt, c.nt);
    ASSERT_EQ(s.ne, 3);
    // The intensities of the last block, before scaling. In the case with two blocks the nines of
    // the first are overwritten, yet their maximum still sets the factor 1/9.
    const double col1[] = {1.0, 4.0, 3.0};
    const double col2[] = {2.0, 1.0, 0.5};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(s.y(i, 1), col1[i - 1] * c.col1_factor) << i;
        // The comparison is exact, and the expected number is a product with the reciprocal.
        // Dividing by the maximum instead could differ in the last bit.
        EXPECT_EQ(s.y(i, 2), c.col2_factor == 0.0 ? 0.0 : col2[i - 1] * c.col2_factor) << i;
    }
    // After scaling both maxima are 1, also for the column of zeros that was left as it was.
    EXPECT_EQ(s.ycmax[0], 1.0);
    EXPECT_EQ(s.ycmax[1], 1.0);
    EXPECT_EQ(s.ymin, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, XldScaling,
    testing::Values(XldCase{"PeaksFourAndTwo", "1 1 2\n2 4 1\n3 3 0.5\n", 1, 1.0 / 4.0, 1.0 / 2.0},
                    // A closing separator line starts no block that resets the second maximum.
                    XldCase{"EndingWithBlankLine", "1 1 2\n2 4 1\n3 3 0.5\n\n", 1, 1.0 / 4.0, 1.0 / 2.0},
                    XldCase{"TwoBlocksKeepMaxima", "1 9 9\n2 9 9\n3 9 9\n\n1 1 2\n2 4 1\n3 3 0.5\n", 2, 1.0 / 9.0, 1.0 / 9.0},
                    XldCase{"ZeroColumnLeftUnscaled", "1 1 0\n2 4 0\n3 3 0\n", 1, 1.0 / 4.0, 0.0}),
    [](const testing::TestParamInfo<XldCase>& info) { return std::string(info.param.name); });

TEST(ReaderState, RixsThreeBlocksEndWithFourthEmptySpectrum) {
    StageRun r("RIXS", rixs_block(50, 1.0, 7.0) + "\n" + rixs_block(50, 1.0, 8.0) + "\n" + rixs_block(50, 1.0, 9.0) + "\n");
    r.read();
    RunState& s = r.state();
    // The separator after the third block has already begun a fourth spectrum. It is counted in
    // nt, but ne and nblock keep the 50 rows of the last full block, and the fourth maximum keeps
    // its start value of -10.
    EXPECT_EQ(s.nt, 4);
    EXPECT_EQ(s.ne, 50);
    EXPECT_EQ(s.nblock, 50);
    EXPECT_EQ(s.z(50), 9.0);
    EXPECT_EQ(s.ycmax[3], -10.0);
    EXPECT_EQ(s.ymin, 0.0);
}

TEST(ReaderState, RixsUnclosedLastBlockIsCounted) {
    StageRun r("RIXS", rixs_block(50, 1.0, 7.0) + "\n" + rixs_block(30, 1.0, 8.0));
    r.read();
    // Closing the last block at the end of the file also begins a new spectrum, so two blocks give
    // three.
    EXPECT_EQ(r.state().nt, 3);
    EXPECT_EQ(r.state().ne, 30);
}

TEST(ReaderState, TrailingEmptyBlocksDroppedEmptyBlocksBetweenKept) {
    StageRun trailing("XAS ", block(5, 1.0, 1, wave) + "\n" + block(4, 1.0, 1, wave) + "\n\n\n");
    trailing.read();
    EXPECT_EQ(trailing.state().nt, 2);
    EXPECT_EQ(trailing.state().ne, 4);

    // Two separators in a row enclose an empty block. Data follow it, so it keeps its number and
    // the last block becomes spectrum 3.
    StageRun between("XAS ", block(5, 1.0, 1, wave) + "\n\n" + block(4, 1.0, 1, wave));
    between.read();
    EXPECT_EQ(between.state().nt, 3);
    EXPECT_EQ(between.state().ne, 4);
    EXPECT_EQ(between.state().ycmax[1], -10.0);
}

TEST(ReaderState, MoreThan31BlocksKeep31) {
    std::string t;
    // Every intensity of block b is b itself, so the value found in column 31 tells which block
    // was stored there.
    for (int b = 1; b <= 40; ++b) t += block(3, 10.0 * b, 1, [b](int, int) { return b; }) + "\n";
    StageRun r("XAS ", t);
    r.read();
    RunState& s = r.state();
    EXPECT_EQ(s.nt, 31);
    EXPECT_EQ(s.ne, 3);
    EXPECT_EQ(s.y(1, 31), 31.0);
    EXPECT_EQ(s.x(1), 310.0);
}

TEST(ReaderState, MultiColumnStatistics) {
    StageRun r("", "title\n10.0 20 25\n10.5 30 21\n11.5 22 24\n");
    r.read();
    RunState& s = r.state();
    EXPECT_TRUE(s.generic);
    EXPECT_EQ(s.nt, 2);
    EXPECT_EQ(s.ne, 3);
    // The smallest intensity is 20, so ymin keeps the 10 it started from.
    EXPECT_EQ(s.ymin, 10.0);
    EXPECT_EQ(s.ycmax[0], 30.0);
    EXPECT_EQ(s.fit.dxmin, 0.5);
    EXPECT_EQ(s.fit.dxmax, 1.0);
    // The smallest step, 0.5, lies between rows 1 and 2, and ixmin names the later row.
    EXPECT_EQ(s.ixmin, 2);
    // The squares are those of the values as read: 20, 30 and 22 give 1784.
    EXPECT_EQ(s.sumsq[0], 400.0 + 900.0 + 484.0);
    EXPECT_EQ(s.sumsq[1], 625.0 + 441.0 + 576.0);
    EXPECT_EQ(s.x(3), 11.5);
}

TEST(ReaderState, FortyColumnsKeepTheFirst31) {
    StageRun r("INS ", counting_line(1, 40) + counting_line(2, 40));
    r.read();
    RunState& s = r.state();
    EXPECT_EQ(s.nt, 31);
    EXPECT_EQ(s.y(2, 31), 31.0);
    EXPECT_EQ(s.ne, 2);
}

TEST(ReaderState, HundredThousandthLineCountsInStatisticsOnly) {
    const std::string table = rows(100003, [](int i) { return 0.5 * i; }, 1, [](int i, int) { return i % 3; });
    for (const char* kind : {"INS ", "XAS "}) {
        StageRun r(kind, table);
        r.read();
        RunState& s = r.state();
        // The 100000th line is left out of the count, but its energy still sets xmax to 49999.5.
        EXPECT_EQ(s.ne, 99999) << kind;
        EXPECT_EQ(s.nt, 1) << kind;
        EXPECT_EQ(s.fit.xmax, 0.5 * 99999) << kind;
        EXPECT_EQ(s.y(100000, 1), 99999 % 3) << kind;
    }
    StageRun ins("INS ", table);
    ins.read();
    double sum = 0.0;
    // The squares are 0, 1 and 4, so the sum is a whole number, 33333 * 5 = 166665, which a double
    // holds exactly. The order of adding cannot change it.
    for (int i = 0; i < 100000; ++i) sum = sum + double(i % 3) * double(i % 3);
    EXPECT_EQ(ins.state().sumsq[0], sum);
}

}  // namespace
}  // namespace qv::test
