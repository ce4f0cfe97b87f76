// Free-form reads of numbers, formatted integer input, and free-form output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "format/format.h"
#include "format/freeform.h"
#include "format/io.h"

namespace qv {
namespace {

// Runs read_list, read_iw and write_list over small tables of texts and compares status and
// values, or the captured console text, with the expected ones. The read tests fill their targets
// with a marker value first, so an item that the read left alone can be told from one it set. The
// write tests send one list at a time to the console unit, flush it and empty the capture string
// before the next.
constexpr double keep = -777.0;  // the value an item holds before the read

struct ReadCase {
    const char* text;
    int status;  // sign of the expected status
    std::array<double, 3> values;
};

// Reduces a status to -1, 0 or 1, because the tables fix only its meaning: negative for the end of
// the record, zero for success, positive for a malformed item.
int sign(int s) { return (s > 0) - (s < 0); }

TEST(ReadList, TwoReals) {
    double a = keep, b = keep;
    EXPECT_EQ(read_list("7.5,3", {a, b}), status_ok);
    EXPECT_EQ(a, 7.5);
    EXPECT_EQ(b, 3.0);
    // Both are reset so that the short record shows a set again and b untouched, not left over
    // from the first read.
    a = b = keep;
    EXPECT_LT(read_list("7.5", {a, b}), 0);
    EXPECT_EQ(a, 7.5);
    EXPECT_EQ(b, keep);
}

TEST(ReadList, ThreeReals) {
    // Items are stored as they are read, so those before a failure keep their new values: "1 abc
    // 3" gives 1, then an error with the other two unchanged. Two commas with nothing or blanks
    // between them skip an item, a slash ends the read with success, and text beyond the third
    // item is not looked at.
    const ReadCase cases[] = {
        {"7.5,3", -1, {7.5, 3.0, keep}},
        {"7.5, 3", -1, {7.5, 3.0, keep}},
        {"7.5 ,3 ", -1, {7.5, 3.0, keep}},
        {"1 2 3", 0, {1, 2, 3}},
        {"  1\t2 \t 3  9 9", 0, {1, 2, 3}},
        {"1,,3", 0, {1, keep, 3}},
        {"1, ,3", 0, {1, keep, 3}},
        {",2,3", 0, {keep, 2, 3}},
        {"5/", 0, {5, keep, keep}},
        {"5 / 6", 0, {5, keep, keep}},
        {"/", 0, {keep, keep, keep}},
        {"1.5d3 1.5D-3 2E2", 0, {1500, 0.0015, 200}},
        {".5 2. -.5e+1", 0, {0.5, 2.0, -5.0}},
        {"+3 -0 1e0", 0, {3, -0.0, 1}},
        {"7.5", -1, {7.5, keep, keep}},
        {"", -1, {keep, keep, keep}},
        {"   \t ", -1, {keep, keep, keep}},
        {"1,", -1, {1, keep, keep}},
        {"1 2,", -1, {1, 2, keep}},
        {"1 abc 3", 1, {1, keep, keep}},
        {"3*1.5", 1, {keep, keep, keep}},
        {"inf", 1, {keep, keep, keep}},
        {"nan", 1, {keep, keep, keep}},
        {"1 1.0+3", 1, {1, keep, keep}},
        {"T F T", 1, {keep, keep, keep}},
        {".true.", 1, {keep, keep, keep}},
        {"1.5x", 1, {keep, keep, keep}},
        {"e5", 1, {keep, keep, keep}},
        {".", 1, {keep, keep, keep}},
        {"-", 1, {keep, keep, keep}},
        {"1e", 1, {keep, keep, keep}},
        {"1.2.3", 1, {keep, keep, keep}},
        {"0x10", 1, {keep, keep, keep}},
        {"1;2", 1, {keep, keep, keep}},
        {"1 2 3x", 1, {1, 2, keep}},
    };
    for (const ReadCase& c : cases) {
        std::array<double, 3> v{keep, keep, keep};
        const int status = read_list(c.text, {v[0], v[1], v[2]});
        EXPECT_EQ(sign(status), c.status) << '"' << c.text << '"';
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(v[k], c.values[k]) << '"' << c.text << "\" item " << k;
            // The comparison above takes -0.0 and 0.0 as equal, so the sign of a zero needs its
            // own check; the "-0" case depends on it.
            EXPECT_EQ(std::signbit(v[k]), std::signbit(c.values[k])) << '"' << c.text << "\" item " << k;
        }
    }
}

TEST(ReadList, ValuesBeyondTheDoubleRange) {
    double a = keep, b = keep, c = keep, d = keep, e = keep;
    // Leaving the range is no error: too large becomes an infinity and too small a zero, both with
    // the sign of the text. 4e-320 lies below the smallest normal double and must survive as a
    // subnormal.
    EXPECT_EQ(read_list("1e400 -1d400 1e-400 -1e-400 4e-320", {a, b, c, d, e}), status_ok);
    EXPECT_EQ(a, std::numeric_limits<double>::infinity());
    EXPECT_EQ(b, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(c, 0.0);
    EXPECT_FALSE(std::signbit(c));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));
    EXPECT_EQ(e, 4e-320);
}

TEST(ReadList, LongTokenWithDExponent) {
    // The 200 zeros put 15 at 15e-202, and the exponent 201 brings it back to 1.5. The token is
    // over 200 characters long, so neither its length nor the letter d may spoil the result.
    const std::string text = "0." + std::string(200, '0') + "15d201";
    double v = keep;
    EXPECT_EQ(read_list(text, {v}), status_ok);
    EXPECT_EQ(v, 1.5);
}

TEST(ReadList, IntegerItemsTakeNoPointOrExponent) {
    struct IntCase {
        const char* text;
        int status;
        int value;
    };
    // A failed read leaves the 5 in place, and so do the null value "," and the slash, though
    // these two succeed. 2147483648 is one past the largest int and has to fail, not wrap round.
    const IntCase cases[] = {
        {"12", 0, 12},   {"-7", 0, -7},   {"+7", 0, 7},        {" 2147483647", 0, 2147483647},
        {"12.0", 1, 5},  {"1e3", 1, 5},   {"12.", 1, 5},       {"2147483648", 1, 5},
        {"+-1", 1, 5},   {"", -1, 5},     {",", 0, 5},         {"/", 0, 5},
    };
    for (const IntCase& c : cases) {
        int v = 5;
        EXPECT_EQ(sign(read_list(c.text, {v})), c.status) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(ReadList, MixedTargetsAndArrays) {
    double energy = keep;
    int count = 0;
    std::array<double, 3> row{keep, keep, keep};
    EXPECT_EQ(read_list("3 1.25 4 5 6", {count, energy, std::span<double>(row)}), status_ok);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(energy, 1.25);
    EXPECT_EQ(row, (std::array<double, 3>{4, 5, 6}));
    row = {keep, keep, keep};
    // An array is filled element by element: energy takes 1, row takes 2 and 3, and the last
    // element keeps its old value when the record ends.
    EXPECT_LT(read_list("1 2 3", {energy, std::span<double>(row)}), 0);
    EXPECT_EQ(row, (std::array<double, 3>{2, 3, keep}));
}

TEST(ReadIw, Cases) {
    struct IwCase {
        const char* text;
        int w;
        int status;
        int value;
    };
    // Blanks within the field are skipped, so "1 2" reads as 12 and an all-blank field as 0. The
    // width cuts the text first: "123" with width 2 gives 12, and "5x" with width 1 never reaches
    // the x. Text shorter than the width is accepted, and an error leaves the 9 alone.
    const IwCase cases[] = {
        {"  12", 4, 0, 12},  {"    ", 4, 0, 0},   {" -3 ", 4, 0, -3}, {"1 2", 3, 0, 12},   {"+5", 2, 0, 5},
        {"7", 3, 0, 7},      {"123", 2, 0, 12},   {"", 1, 0, 0},      {"5x", 1, 0, 5},     {"1a", 2, 1, 9},
        {" - ", 3, 1, 9},    {"--1", 3, 1, 9},    {"1-", 2, 1, 9},    {"1.0", 3, 1, 9},    {"99999999999", 11, 1, 9},
        {"-2147483648", 11, 0, -2147483648},
    };
    for (const IwCase& c : cases) {
        int v = 9;
        EXPECT_EQ(sign(read_iw(c.text, c.w, v)), c.status) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Free-form output, checked against texts built by hand from its rule.
TEST(WriteList, RecordLayout) {
    std::string out;
    Io io;
    io.capture_console(&out);
    // Returns the text of one list; the flush is needed because output is buffered before it
    // reaches the capture string.
    const auto line = [&](Items items) {
        write_list(io.unit(6), items);
        io.flush_all();
        return std::exchange(out, {});
    };
    // An integer takes 11 columns, a real 11 plus 4 blanks in fixed form.
    const auto int11 = [](const std::string& digits) { return std::string(11 - digits.size(), ' ') + digits; };
    const auto real15 = [](const std::string& text) { return std::string(11 - text.size(), ' ') + text + "    "; };
    // Neighbouring texts join without a blank, while a blank stands between a text and a number
    // and between two numbers. The blank at the front opens the record.
    EXPECT_EQ(line({"ab", "cd", 12, 1.5f}), " abcd " + int11("12") + " " + real15("1.5000000") + "\n");
    EXPECT_EQ(line({5}), " " + int11("5") + "\n");
    EXPECT_EQ(line({"x", 1, "y"}), " x " + int11("1") + " y\n");
    EXPECT_EQ(line({"ab  ", 1}), " ab   " + int11("1") + "\n");
    // Written as a difference because 2147483648 does not fit an int, so the plain literal would
    // have a wider type. The result has exactly 11 characters and fills the integer field.
    EXPECT_EQ(line({-2147483647 - 1}), " -2147483648\n");
    const std::array<float, 2> pair{1.0f, -2.0f};
    EXPECT_EQ(line({std::span<const float>(pair)}), " " + real15("1.0000000") + " " + real15("-2.0000000") + "\n");
    EXPECT_EQ(line({}), " \n");
}

TEST(WriteList, SinglePrecisionReals) {
    struct RealCase {
        float value;
        const char* field;
    };
    // Every field is 15 wide. Zero and the magnitudes from 0.1 to below 1e8 appear in fixed form
    // with eight significant digits, so 123.456 becomes 123.45600; the others take an exponent and
    // nine digits. 99999992 and 1e8 sit on either side of the upper change, 0.1 and 0.099999994 on
    // either side of the lower.
    const RealCase cases[] = {
        {1.5f, "  1.5000000    "},
        {0.1f, " 0.10000000    "},
        {-0.1f, "-0.10000000    "},
        // zero has eight significant digits like every other value
        {0.0f, "  0.0000000    "},
        {-0.0f, " -0.0000000    "},
        {123.456f, "  123.45600    "},
        {99999992.0f, "  99999992.    "},
        {-12345678.0f, " -12345678.    "},
        {1e8f, " 1.00000000E+08"},
        {0.099999994f, " 9.99999940E-02"},
        {-1.5e-5f, "-1.49999996E-05"},
        {3.4028235e38f, " 3.40282347E+38"},
        {1e-45f, " 1.40129846E-45"},
        {std::numeric_limits<float>::infinity(), "       Infinity"},
        {-std::numeric_limits<float>::infinity(), "      -Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "            NaN"},
    };
    std::string out;
    Io io;
    io.capture_console(&out);
    for (const RealCase& c : cases) {
        write_list(io.unit(6), {c.value});
        io.flush_all();
        EXPECT_EQ(std::exchange(out, {}), std::string(" ") + c.field + "\n") << c.value;
    }
}

}  // namespace
}  // namespace qv
