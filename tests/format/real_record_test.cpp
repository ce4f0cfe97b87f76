// Records of reals laid out once and written straight into a buffer: the
// same bytes as a write statement through format control, for every kind of
// value, and a refusal for formats whose record is not one line of reals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/io.h"
#include "format/real_record.h"

namespace qv {
namespace {

// The record through format control, on a captured console.
std::string written(const Format& format, const std::vector<double>& values) {
    std::string out;
    {
        Io io;
        io.capture_console(&out);
        write(io.unit(6), format, {std::span<const double>(values)});
    }
    return out;
}

std::string laid_out(const RealRecord& layout, const std::vector<double>& values) {
    std::string line(layout.line_length(), '?');
    layout.write_line(values, line.data());
    return line;
}

TEST(RealRecord, BroadenedFileRecordByHand) {
    const Format format("(f12.4,1p,e12.3)");
    const RealRecord layout(format, 2);
    EXPECT_EQ(layout.line_length(), 25u);
    EXPECT_EQ(laid_out(layout, {0.0, 0.52971}), "      0.0000   5.297E-01\n");
    EXPECT_EQ(laid_out(layout, {-12.34567, -1.0e-12}), "    -12.3457  -1.000E-12\n");
}

struct LayoutCase {
    const char* format;
    std::size_t count;
};

// Formats with blanks between fields, a tab back over earlier columns,
// trailing moves, scale factors changing on the way, repeat counts the
// values run out in, and descriptors of other kinds after the last value.
const LayoutCase layout_cases[] = {
    {"(f12.4,1p,e12.3)", 2},          {"(f12.4,1x,1p,31e12.4)", 1},  {"(f12.4,1x,1p,31e12.4)", 2},
    {"(f12.4,1x,1p,31e12.4)", 15},    {"(f12.4,1x,1p,31e12.4)", 32}, {"(3x,f8.2,t2,e10.3)", 2},
    {"(f6.1,10x)", 1},                {"(e12.4,a,i3)", 1},           {"(1p,e9.2,0p,f7.3,2x,e8.1)", 3},
    {"(t20,f5.1,t1,f5.1)", 2},        {"(f4.0,f3.1,e7.0)", 3},       {"(0p,e15.7,1p,e15.7)", 2},
};

std::vector<double> awkward_values(std::mt19937_64& random, std::size_t count) {
    const double specials[] = {0.0,   -0.0,      1.0,        -1.0,     9.99995,  0.5,
                               1e300, -1e-300,   5e-324,     1e22,     -1e-5,    123456789.0,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::nan("")};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) + 3);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    std::vector<double> values(count);
    for (double& v : values) {
        const std::size_t k = pick(random);
        v = k < std::size(specials) ? specials[k] : (k % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random));
    }
    return values;
}

TEST(RealRecord, SameBytesAsFormatControl) {
    std::mt19937_64 random(20261216);
    for (const LayoutCase& c : layout_cases) {
        const Format format(c.format);
        const RealRecord layout(format, c.count);
        for (int trial = 0; trial < 200; ++trial) {
            const std::vector<double> values = awkward_values(random, c.count);
            ASSERT_EQ(laid_out(layout, values), written(format, values)) << c.format << " with " << c.count;
        }
    }
}

TEST(RealRecordDeath, FormatsWithoutOneLineOfRealsAreRefused) {
    const LayoutCase refused[] = {
        {"(a,f5.1)", 1},    // a text first
        {"(i3,f5.1)", 2},   // an integer
        {"(f5.1/)", 1},     // a second record after the value
        {"(2(f5.1))", 2},   // a group
        {"(f5.1)", 2},      // reversion for the second value
        {"(f5.1,$)", 1},    // the record left open
        {"(f5.1)", 0},      // no values
    };
    for (const LayoutCase& c : refused) {
        const Format format(c.format);
        EXPECT_EXIT(RealRecord(format, c.count), testing::ExitedWithCode(2), "^quorvane: format .* has no fixed record")
            << c.format;
    }
}

}  // namespace
}  // namespace qv
