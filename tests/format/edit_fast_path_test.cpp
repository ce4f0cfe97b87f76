// fw.d and ew.d against a reference built on printf, which converts the
// exact binary value with correct rounding (ties to even), over seeded
// samples of values and field shapes: values of every moderate magnitude,
// random bit patterns over the whole range, the shapes of the side files on
// realistic values, exact halves and their neighbours, decimal halves, powers
// of ten, single precision values, widths around the length of each text.
// QUORVANE_EDIT_SWEEP=n checks n values per sample instead of the default,
// for long runs by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "format/edit.h"

namespace qv {
namespace {

std::size_t sweep_size() {
    const char* n = std::getenv("QUORVANE_EDIT_SWEEP");
    return n != nullptr ? std::strtoull(n, nullptr, 10) : 40000;
}

enum class Descriptor { fixed, exponent };

struct Shape {
    int width;
    int digits;
    int scale;
};

std::string right_justified(int width, const std::string& text) {
    const auto w = static_cast<std::size_t>(width);
    if (text.size() > w) return std::string(w, '*');
    return std::string(w - text.size(), ' ') + text;
}

std::string printed(const char* conversion, int precision, double magnitude) {
    std::array<char, 400> text{};
    std::snprintf(text.data(), text.size(), conversion, precision, magnitude);
    return text.data();
}

std::string reference_fixed(Shape s, double v) {
    const std::string sign = std::signbit(v) ? "-" : "";
    const std::string text = printed("%.*f", s.digits + s.scale, std::fabs(v));
    const std::size_t point = text.find('.');
    std::string integer = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Scale factor 1: the point moves one place right.
    integer += fraction.substr(0, static_cast<std::size_t>(s.scale));
    fraction.erase(0, static_cast<std::size_t>(s.scale));
    integer.erase(0, integer.find_first_not_of('0'));
    std::string field = sign + integer + "." + fraction;
    if (integer.empty() && static_cast<int>(field.size()) < s.width) field = sign + "0." + fraction;
    if (field.find_first_of("0123456789") == std::string::npos) return std::string(static_cast<std::size_t>(s.width), '*');
    return right_justified(s.width, field);
}

std::string reference_exponent(Shape s, double v) {
    if (s.scale == 0 && s.digits == 0) return std::string(static_cast<std::size_t>(s.width), '*');
    const std::string sign = std::signbit(v) ? "-" : "";
    const std::string text = printed("%.*e", s.digits + s.scale - 1, std::fabs(v));
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    if (mantissa.size() > 1) mantissa.erase(1, 1);  // the point
    int exponent = std::stoi(text.substr(e + 1));
    if (v != 0) exponent += 1 - s.scale;
    std::array<char, 8> exp_text{};
    std::snprintf(exp_text.data(), exp_text.size(), std::abs(exponent) <= 99 ? "E%+03d" : "%+04d", exponent);
    std::string body = s.scale == 1 ? mantissa.substr(0, 1) + "." + mantissa.substr(1) : "." + mantissa;
    if (s.scale == 0 && static_cast<int>(sign.size() + body.size() + std::string(exp_text.data()).size()) < s.width)
        body = "0" + body;
    return right_justified(s.width, sign + body + exp_text.data());
}

std::string edited(Descriptor kind, Shape s, double v) {
    std::string field(static_cast<std::size_t>(s.width), '?');
    if (kind == Descriptor::fixed) {
        edit_fixed(field, v, s.digits, s.scale);
    } else {
        edit_exponent(field, v, s.digits, s.scale);
    }
    return field;
}

class Sweep : public ::testing::Test {
protected:
    void check(Descriptor kind, Shape s, double v) {
        const std::string expected = kind == Descriptor::fixed ? reference_fixed(s, v) : reference_exponent(s, v);
        const std::string got = edited(kind, s, v);
        if (got == expected || ++failures_ > 20) return;
        ADD_FAILURE() << (kind == Descriptor::fixed ? 'f' : 'e') << s.width << '.' << s.digits << " scale "
                      << s.scale << " of " << printed("%.*a", 13, v) << " (" << printed("%.*g", 17, v)
                      << "): got [" << got << "], expected [" << expected << "]";
    }

    // A field wide enough for most values, or now and then a narrow one.
    Shape random_shape(Descriptor kind) {
        const int scale = coin() ? 1 : 0;
        const int digits = kind == Descriptor::fixed ? uniform(0, 15) : uniform(scale == 0 ? 1 : 0, 17);
        const int width = uniform(0, 9) == 0 ? uniform(1, 8) : uniform(digits + 6, digits + 24);
        return {width, digits, scale};
    }

    // Checks the value, its negative and a few neighbours with a random
    // shape of each descriptor.
    void check_around(double v, int neighbours) {
        for (int k = 0; k < neighbours; ++k) {
            v = std::nextafter(v, 0.0);
        }
        for (int k = 0; k <= 2 * neighbours; ++k, v = std::nextafter(v, HUGE_VAL)) check_both(coin() ? -v : v);
    }
    void check_both(double v) {
        check(Descriptor::fixed, random_shape(Descriptor::fixed), v);
        check(Descriptor::exponent, random_shape(Descriptor::exponent), v);
    }

    // Every digit count either descriptor's exact path handles, both scale
    // factors, in fields with room to spare.
    void check_every_digit_count(double v) {
        for (int scale = 0; scale <= 1; ++scale) {
            for (int digits = 0; digits <= 15; ++digits) {
                check(Descriptor::fixed, {digits + 30, digits, scale}, v);
                check(Descriptor::exponent, {digits + 8, digits, scale}, v);
            }
        }
    }

    double log_uniform(double low_exponent, double high_exponent) {
        return std::pow(10.0, std::uniform_real_distribution<double>(low_exponent, high_exponent)(random_));
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::uint64_t bits(int n) { return random_() >> (64 - n); }
    bool coin() { return (random_() & 1) != 0; }

    std::mt19937_64 random_{20261215};
    int failures_ = 0;
};

TEST_F(Sweep, ValuesOfEveryModerateMagnitude) {
    for (std::size_t k = 0; k < sweep_size(); ++k) {
        const double significand = static_cast<double>(bits(53) | (std::uint64_t{1} << 52));
        check_both((coin() ? -1 : 1) * std::ldexp(significand, uniform(-140, 70) - 52));
    }
}

// Mostly huge and tiny magnitudes, subnormals among them, where the exact
// paths give way to to_chars. Infinity and NaN have their own cases.
TEST_F(Sweep, RandomBitPatterns) {
    for (std::size_t k = 0; k < sweep_size(); ++k) {
        const double v = std::bit_cast<double>(random_());
        if (std::isfinite(v)) check_both(v);
    }
}

// The descriptors of the side files on the values they get: intensities of
// both signs from 1e-6 to 1e3 in "1p,e12.4", "1p,e12.3" (and e12.4 without
// the scale factor), energies from 0 to 2000 and intensities in "f12.4".
TEST_F(Sweep, SideFileShapes) {
    for (std::size_t k = 0; k < sweep_size(); ++k) {
        const double intensity = (coin() ? -1 : 1) * log_uniform(-6, 3);
        check(Descriptor::exponent, {12, 4, 1}, intensity);
        check(Descriptor::exponent, {12, 3, 1}, intensity);
        check(Descriptor::exponent, {12, 4, 0}, intensity);
        check(Descriptor::fixed, {12, 4, 0}, intensity);
        check(Descriptor::fixed, {12, 4, 0}, std::uniform_real_distribution<double>(0, 2000)(random_));
    }
}

// Where a text just fits, just does not, and where the zero before the point
// comes and goes: each value in fields from two columns short of its text
// to one column more.
TEST_F(Sweep, WidthsAroundTheTextLength) {
    for (std::size_t k = 0; k < sweep_size(); ++k) {
        const double v = (coin() ? -1 : 1) * log_uniform(-8, 8);
        const int scale = coin() ? 1 : 0;
        const Shape fixed{60, uniform(0, 15), scale};
        const Shape exponent{60, uniform(scale == 0 ? 1 : 0, 15), scale};
        for (const auto& [kind, wide] :
             {std::pair{Descriptor::fixed, fixed}, std::pair{Descriptor::exponent, exponent}}) {
            const std::string text = kind == Descriptor::fixed ? reference_fixed(wide, v) : reference_exponent(wide, v);
            const int length = static_cast<int>(text.size() - text.find_first_not_of(' '));
            for (int width = std::max(1, length - 2); width <= length + 1; ++width)
                check(kind, {width, wide.digits, wide.scale}, v);
        }
    }
}

// The decimal exponent is chosen by comparing with the doubles nearest to the
// powers of ten, some just above the power, some just below: those doubles
// (read by strtod, which rounds correctly) and their neighbours.
TEST_F(Sweep, NearestDoublesOfPowersOfTen) {
    for (int p = -25; p <= 25; ++p) {
        double v = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
        for (int k = 0; k < 2; ++k) v = std::nextafter(v, 0.0);
        for (int k = 0; k < 5; ++k, v = std::nextafter(v, HUGE_VAL)) {
            check_every_digit_count(v);
            check_every_digit_count(-v);
        }
    }
}

TEST_F(Sweep, SinglePrecisionValues) {
    for (std::size_t k = 0; k < sweep_size(); ++k) {
        const float significand = static_cast<float>(bits(24) | (std::uint64_t{1} << 23));
        check_both((coin() ? -1 : 1) * static_cast<double>(std::ldexp(significand, uniform(-60, 40) - 23)));
    }
}

// Odd multiples of 2^-(p+1) lie exactly half way between two numbers of p
// decimals; odd integers times 5 and a power of ten lie half way between
// two numbers of fewer significant digits.
TEST_F(Sweep, ExactHalvesAndTheirNeighbours) {
    for (std::size_t k = 0; k < sweep_size() / 8; ++k) {
        const Shape fixed = random_shape(Descriptor::fixed);
        const double odd = static_cast<double>(bits(uniform(1, 50)) | 1);
        const double half = std::ldexp(odd, -(fixed.digits + fixed.scale + 1));
        for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, HUGE_VAL)}) {
            check(Descriptor::fixed, fixed, v);
            check(Descriptor::fixed, fixed, -v);
            check(Descriptor::exponent, random_shape(Descriptor::exponent), v);
        }
        const Shape exponent = random_shape(Descriptor::exponent);
        const double decimal_half =
            static_cast<double>(10 * bits(uniform(1, 26)) + 5) * std::pow(10.0, uniform(0, 6));
        check_around(decimal_half, 2);
        check(Descriptor::exponent, exponent, decimal_half);
        check(Descriptor::exponent, exponent, std::ldexp(odd, -uniform(1, 60)));
    }
}

// The doubles nearest to n + 1/2 in the last decimal place.
TEST_F(Sweep, DecimalHalvesAndTheirNeighbours) {
    for (std::size_t k = 0; k < sweep_size() / 5; ++k) {
        const double n = static_cast<double>(bits(uniform(1, 50)));
        check_around((n + 0.5) / std::pow(10.0, uniform(0, 18)), 2);
    }
}

// Where the decimal exponent changes, and where rounding carries into it.
TEST_F(Sweep, PowersOfTenAndTheirNeighbours) {
    for (int repeat = 0; repeat < 20; ++repeat) {
        for (int p = -40; p <= 40; ++p) {
            const double power = std::pow(10.0, p);
            check_around(power, 3);
            for (int digits = 1; digits <= 16; ++digits) check_around(power * (1 - 0.5 * std::pow(10.0, -digits)), 1);
        }
    }
    // Every digit count at the values that round up to the next power.
    for (int p = -20; p <= 20; ++p) {
        for (int digits = 1; digits <= 15; ++digits) {
            const double v = std::pow(10.0, p) * (1 - 0.5 * std::pow(10.0, -digits));
            check_every_digit_count(v);
            check_every_digit_count(std::nextafter(v, 0.0));
            check_every_digit_count(std::nextafter(v, HUGE_VAL));
        }
    }
}

TEST_F(Sweep, ChosenValues) {
    for (double v : {0.0, 0.125, 0.375, 2.5, 0.5, 1.5, 1e15 + 0.5, 1e15 + 1.5, 4503599627370495.5, 4503599627370496.0,
                     9007199254740991.0, 99.995, 9.9995, 0.0625, 1e22, 1e23, 1e-5, 5e-324, 2.2250738585072014e-308,
                     1.7976931348623157e308}) {
        for (int repeat = 0; repeat < 200; ++repeat) {
            check_both(v);
            check_both(-v);
        }
    }
}

TEST(EditFastPath, TiesRoundToEven) {
    std::string field(5, ' ');
    edit_fixed(field, 0.125, 2, 0);
    EXPECT_EQ(field, " 0.12");
    edit_fixed(field, 0.375, 2, 0);
    EXPECT_EQ(field, " 0.38");
    edit_fixed(field, -0.0, 2, 0);
    EXPECT_EQ(field, "-0.00");
}

}  // namespace
}  // namespace qv
