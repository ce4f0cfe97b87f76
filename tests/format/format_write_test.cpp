// Records written through format strings: the edge cases of the notation,
// each with its exact expected text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/io.h"

namespace qv {
namespace {

// Writes one statement to a captured console and returns the text.
class Console {
public:
    Console() { io.capture_console(&out); }
    // Parses the format anew on every call. The flush brings the text into `out`, and the exchange
    // empties `out`, so each call returns only what it wrote itself. The state of the unit stays
    // in `io` between calls, which lets a test continue an unfinished line.
    std::string write(std::string_view format, Items items) {
        qv::write(io.unit(6), Format(format), items);
        io.flush_all();
        return std::exchange(out, {});
    }

    std::string out;  // outlives io, which flushes into it when destroyed
    Io io;
};

TEST(FormatWrite, PromptKeepsCursorOnTheLine) {
    Console c;
    EXPECT_EQ(c.write("(a,2f6.0,a$)", {"x", 130.0, 100.0, "y"}), "x  130.  100.y");
    // The next record continues the prompt's line.
    EXPECT_EQ(c.write("(a)", {"z"}), "z\n");
}

// The value 12 needs two columns and i1 has one, so the field is filled with an asterisk and the
// record still goes on to the last item.
TEST(FormatWrite, IntegerTooWideGivesAsterisks) {
    Console c;
    EXPECT_EQ(c.write("(a,i1,a)", {"n=", 12, "."}), "n=*.\n");
}

TEST(FormatWrite, SlashFirstWritesEmptyLine) {
    Console c;
    EXPECT_EQ(c.write("(/a)", {"text"}), "\ntext\n");
}

// Three values use three of the nine repeats; the other six leave no blanks behind.
TEST(FormatWrite, ItemsRunningOutEndTheRecord) {
    Console c;
    EXPECT_EQ(c.write("(a,1p,9e12.2)", {"v", 12.3, -0.5, 1e-3}), "v    1.23E+01   -5.00E-01    1.00E-03\n");
}

TEST(FormatWrite, ReversionToLastGroupWithTab) {
    Console c;
    std::vector<double> v(25);
    for (int k = 0; k < 25; ++k) v[static_cast<std::size_t>(k)] = k + 1;
    // The label fills columns 1 to 12 and i3 columns 13 to 15, then t9 goes back to column 9, so
    // the first number overwrites "_ten" and the 7. Later records revert to the inner group alone
    // and start with eight blanks.
    const std::string got = c.write("(a,i3,(t9,10f12.4))", {"label_of_ten", 7, std::span<const double>(v)});
    std::string expected;
    const auto run = [&](int from, int to, std::string head) {
        std::string line = head;
        line.resize(8, ' ');
        for (int k = from; k <= to; ++k) {
            char field[16];
            std::snprintf(field, sizeof field, "%12.4f", static_cast<double>(k));
            line += field;
        }
        expected += line + "\n";
    };
    run(1, 10, "label_of");
    run(11, 20, "");
    run(21, 25, "");
    EXPECT_EQ(got, expected);
}

TEST(FormatWrite, NegativeRoundingToZeroKeepsSign) {
    Console c;
    EXPECT_EQ(c.write("(f8.2)", {-0.001}), "   -0.00\n");
}

struct Case {
    const char* format;
    Items items;
    const char* expected;
};

// Positioning, items running out, empty statements, descriptor spelling.
TEST(FormatWrite, ControlCases) {
    const std::array<int, 3> three{1, 2, 3};
    // A position change shows only if something is written after it: "(a,5x)" ends at "ab", while
    // "(a,5x,a)" fills the gap with blanks. A slash reached before the items run out has already
    // ended its record, so "(a,i3,/,i3)" with two items adds an empty line.
    const Case cases[] = {
        {"(a)", {}, "\n"},
        {"(/a)", {}, "\n\n"},
        {"(a,5x)", {"ab"}, "ab\n"},
        {"(a,5x,a)", {"ab", "c"}, "ab     c\n"},
        {"(a,t2,a)", {"abcd", "X"}, "aXcd\n"},
        {"(t4,a,t1,a)", {"x", "y"}, "y  x\n"},
        {"(a,i3,/,i3)", {"t", 1}, "t  1\n\n"},
        {"(i3,t10,i3)", {1}, "  1\n"},
        {"(i3,3x,/)", {1}, "  1\n\n"},
        {"(a,2/,a)", {"p", "q"}, "p\n\nq\n"},
        {"(3i2)", {std::span<const int>(three), 4}, " 1 2 3\n 4\n"},
        {"(2(i2,a))", {1, "a", 2, "b", 3, "c"}, " 1a 2b\n 3c\n"},
        {"(i2,2(i2,a))", {1, 2, "a", 3, "b", 4, "c"}, " 1 2a 3b\n 4c\n"},
        {"( A , 2 I3 )", {"x", 1, 2}, "x  1  2\n"},
        {"(1pe10.2)", {12.3}, "  1.23E+01\n"},
        {"(a3,a5)", {"abcdef", "xy"}, "abc   xy\n"},
        {"(a,L2,2i3,i6,1p,e12.2,0p,4f8.2,f12.4,2x,a)", {"s", true, 1, 2, 3, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, "e"},
         "s T  1  2     3    5.00E-01    1.00    2.00    3.00    4.00      5.0000  e\n"},
        {"(a,f10.3)", {"using no Gaussian broadening"}, "using no Gaussian broadening\n"},
        {"(f5.1,f5.1)", {1.0f, 2.5f}, "  1.0  2.5\n"},
    };
    Console c;
    for (const Case& k : cases) EXPECT_EQ(c.write(k.format, k.items), k.expected) << k.format;
}

// Scale factor 1 stays in force when the format reverts.
TEST(FormatWrite, ScaleFactorKeptAcrossReversion) {
    Console c;
    // 1p comes after f6.1, so 1.5 prints unscaled the first time. The third item reverts to f6.1
    // with the factor still in force and prints as ten times 3.5.
    EXPECT_EQ(c.write("(f6.1,1p,e10.2)", {1.5, 2.5, 3.5}), "   1.5  2.50E+00\n  35.0\n");
}

TEST(FormatWrite, InternalRecordIsBlankPadded) {
    char buffer[12];
    // The filler makes any byte the write leaves untouched show up in the comparison.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    write(buffer, Format("(a,i3)"), {"n=", 42});
    EXPECT_EQ(std::string(buffer, sizeof buffer), "n= 42       ");
}

TEST(FormatWriteDeath, InternalRecordTooShortEndsTheRun) {
    char buffer[4];
    // The statement runs in a child process, so ending the run does not end the test program; the
    // pattern is matched against its stderr.
    EXPECT_EXIT(write(buffer, Format("(a)"), {"abcdef"}), testing::ExitedWithCode(2), "^quorvane: .*\\(a\\)");
}

TEST(FormatWriteDeath, InvalidFormatEndsTheRun) {
    EXPECT_EXIT(Format("(a,q5)"), testing::ExitedWithCode(2), "^quorvane: invalid format \"\\(a,q5\\)\"\n$");
    EXPECT_EXIT(Format("(a,i3"), testing::ExitedWithCode(2), "invalid format");
    EXPECT_EXIT(Format("(f5)"), testing::ExitedWithCode(2), "invalid format");
}

TEST(FormatWriteDeath, ItemsBeyondWhatTheFormatCanTakeEndTheRun) {
    Console c;
    // After i3 takes the first item, reversion returns to a group that holds only a slash, so no
    // repeat could ever take the second.
    EXPECT_EXIT(c.write("(i3,(/))", {1, 2}), testing::ExitedWithCode(2), "more items than the format can take");
    EXPECT_EXIT(c.write("(/)", {1}), testing::ExitedWithCode(2), "more items than the format can take");
}

TEST(FormatWriteDeath, HugeRecordEndsTheRun) {
    Console c;
    // The nested repeats skip 8 * 255 * 255 * 255 = 132651000 columns, and the item after them
    // would have to be placed beyond that.
    EXPECT_EXIT(c.write("(8(255(255(255x))),a)", {"x"}), testing::ExitedWithCode(2), "writes a record longer than");
}

TEST(FormatWriteDeath, ItemOfTheWrongKindEndsTheRun) {
    Console c;
    EXPECT_EXIT(c.write("(i5)", {1.5}), testing::ExitedWithCode(2), "^quorvane: .*expects an integer for item 1");
    EXPECT_EXIT(c.write("(f5.1)", {"x"}), testing::ExitedWithCode(2), "expects a real for item 1");
}

// Writing a record reuses the parsed format and the record storage.
TEST(FormatWrite, ParsedFormatIsReusable) {
    static const Format format("(a,3i5,f12.4)");
    Console c;
    for (int k = 0; k < 3; ++k) {
        // Goes past Console::write, which would build a new Format each time; the three records
        // are flushed together below.
        write(c.io.unit(6), format, {"ck", k, k + 1, k + 2, 0.5 * k});
    }
    c.io.flush_all();
    EXPECT_EQ(c.out, "ck    0    1    2      0.0000\nck    1    2    3      0.5000\nck    2    3    4      1.0000\n");
}

}  // namespace
}  // namespace qv
