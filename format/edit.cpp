#include "format/edit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv {
namespace {

// Room for the fixed text of any double below 1e300 with the widest
// fraction a descriptor may ask for.
constexpr std::size_t conversion_room = 304 + max_field_width;

void fill_asterisks(std::span<char> field) { std::fill(field.begin(), field.end(), '*'); }

// Blanks the field for a text of `size` characters (at most the field's
// width) that ends it; returns where the text starts. The whole field is
// blanked, the same amount for every value of a descriptor.
char* blanks_in_front(std::span<char> field, std::size_t size) {
    std::memset(field.data(), ' ', field.size());
    return field.data() + (field.size() - size);
}

// A minus sign for negatives, where more text follows: written in any case
// and overwritten by that text when positive, so that random signs cost no
// mispredicted branch.
char* put_sign(char* at, bool negative) {
    *at = '-';
    return at + (negative ? 1 : 0);
}

// Copies a piece of text to `at`; returns the end of the copy.
char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A text written straight into its field from the right end, so that pieces
// are added from the last character backwards; finish() blanks the columns
// in front of it, or fills the field with asterisks when it did not fit.
class FromRight {
public:
    explicit FromRight(std::span<char> field) : field_(field), first_(field.size()) {}

    void push(char c) {
        if (first_ == 0) {
            overflow_ = true;
            return;
        }
        field_[--first_] = c;
    }
    void push(std::string_view s) {
        if (s.size() > first_) {
            overflow_ = true;
            first_ = 0;
            return;
        }
        first_ -= s.size();
        std::memcpy(field_.data() + first_, s.data(), s.size());
    }
    // Columns still free in front of the text.
    std::size_t room() const { return first_; }

    void finish() {
        if (overflow_) return fill_asterisks(field_);
        std::fill_n(field_.begin(), first_, ' ');
    }

private:
    std::span<char> field_;
    std::size_t first_;
    bool overflow_ = false;
};

// Infinity and NaN in the longest form that fits.
void edit_non_finite(std::span<char> field, double value) {
    const std::size_t w = field.size();
    if (std::isnan(value)) return edit_right(field, "NaN");
    if (!std::signbit(value)) return edit_right(field, w >= 8 ? "Infinity" : "Inf");
    edit_right(field, w >= 9 ? "-Infinity" : "-Inf");
}

// The doubles nearest to 10^-22 .. 10^22: 10^j itself for j >= 0 (every
// power up to 1e22 is a double), the nearest double below or above it for
// j < 0.
constexpr int max_exact_power = 22;
constexpr double nearest_powers_of_ten[] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};
inline double nearest_power_of_ten(int j) { return nearest_powers_of_ten[j + max_exact_power]; }
// Powers of ten as integers, 10^0 .. 10^19.
constexpr auto integer_powers_of_ten = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// The number of decimal digits of n, none for zero. With 2^(b-1) <= n < 2^b
// the count is floor(b * log10(2)) (1233 / 4096 is close enough for b <= 64)
// or one more.
inline int decimal_length(std::uint64_t n) {
    const int guess = (std::bit_width(n) * 1233) >> 12;
    return guess + (n >= integer_powers_of_ten[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// From here on a double's unit in the last place is at least one, below it
// at most one half, so that its fraction is exact.
constexpr double two_to_52 = 4503599627370496.0;

// The integer nearest to magnitude * 10^k (ties to even) for |k| <= 22,
// where 10^|k| is a double; false when the product is 2^52 or more.
//
// The product, or the quotient by 10^-k, is one correctly rounded operation:
// approx is the double nearest to the real x. Adding and taking away 2^52
// rounds approx to an integer r (ties to even), and approx - r is exact. Every
// half-integer below 2^52 is a double, so x and approx lie on the same side of
// any of them unless approx is that half-integer itself: only then can x round
// differently from approx, and the sign of the rounding error decides. That
// error is a double that fma finds exactly: the product's directly, the
// quotient's as the remainder magnitude - approx * 10^-k, of the same sign
// (approx is at least one half there, far from underflow).
inline bool nearest_integer_of_scaled(double magnitude, int k, std::uint64_t& n) {
    const double p = nearest_power_of_ten(k >= 0 ? k : -k);  // exact
    const double approx = k >= 0 ? magnitude * p : magnitude / p;
    if (!(approx < two_to_52)) return false;
    // The sum's last place is one: its significand bits are r itself, read
    // without waiting for a subtraction and a conversion.
    const double shifted = approx + two_to_52;
    n = std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(two_to_52);
    const double beyond = approx - (shifted - two_to_52);
    if (std::fabs(beyond) == 0.5) [[unlikely]] {
        const double error = k >= 0 ? std::fma(magnitude, p, -approx) : std::fma(-approx, p, magnitude);
        if (beyond == 0.5 && error > 0) ++n;
        if (beyond == -0.5 && error < 0) --n;
    }
    return true;
}

// Writes two decimal digits (0 <= two_digits < 100) at `at`.
inline void put_pair(char* at, std::uint32_t two_digits) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::memcpy(at, pairs + 2 * two_digits, 2);
}

// Writes the last `count` digits of n (zeros in front when n is shorter)
// ending just before `end`; returns n without them. The count is the same
// for many values in a row, so the loop takes the same turns each time;
// below 2^32 it works in 32 bits, where dividing by 100 is cheaper.
template <class Unsigned>
Unsigned put_last_digits_of(char* end, Unsigned n, std::size_t count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        put_pair(end, static_cast<std::uint32_t>(n % 100));
        n /= 100;
    }
    if (count == 1) {
        end[-1] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return n;
}
inline std::uint64_t put_last_digits(char* end, std::uint64_t n, std::size_t count) {
    if (n >> 32 == 0) return put_last_digits_of(end, static_cast<std::uint32_t>(n), count);
    return put_last_digits_of(end, n, count);
}

// The text of fw.d from the digits of its integer part (none when that is
// zero) and of its fraction, which write_digits(at) puts at `at` with the
// point between them; a zero before the point only when it fits.
template <class WriteDigits>
void place_fixed_form(std::span<char> field, bool negative, std::size_t integer_size, std::size_t fraction_size,
                      WriteDigits write_digits) {
    const std::size_t bare = (negative ? 1 : 0) + integer_size + 1 + fraction_size;
    const bool zero = integer_size == 0 && bare < field.size();
    // A field must show at least one digit: "." alone is not a number.
    if (bare > field.size() || (integer_size == 0 && fraction_size == 0 && !zero)) return fill_asterisks(field);

    char* at = blanks_in_front(field, bare + (zero ? 1 : 0));
    at = put_sign(at, negative);
    if (zero) *at++ = '0';
    write_digits(at);
}

// fw.d from the magnitude rounded to digits + scale decimals, n, worked out
// exactly in double arithmetic: its last `digits` digits are the fraction,
// the others the integer part. False when n would reach 2^52, or the
// decimals are too many for an exact power of ten.
bool edit_fixed_exactly(std::span<char> field, bool negative, double magnitude, int digits, int scale) {
    const int decimals = digits + scale;
    std::uint64_t n = 0;
    if (decimals > max_exact_power || !nearest_integer_of_scaled(magnitude, decimals, n)) return false;
    const auto fraction_size = static_cast<std::size_t>(digits);
    const auto length = static_cast<std::size_t>(decimal_length(n));
    const std::size_t integer_size = length > fraction_size ? length - fraction_size : 0;
    place_fixed_form(field, negative, integer_size, fraction_size, [&](char* at) {
        // The text ends the field: counting the point's column from the end
        // lets the fraction be written before the integer part's length is
        // known (the same column as at + integer_size).
        char* point = field.data() + field.size() - 1 - fraction_size;
        const std::uint64_t integer = put_last_digits(point + 1 + fraction_size, n, fraction_size);
        *point = '.';
        // The length of the integer part changes from value to value (3 or
        // 4 digits for energies); an even count of digits keeps the digit
        // loop on the same turns. An odd count then writes one zero in the
        // column in front, which is given back its character.
        if (at == field.data()) {
            put_last_digits(point, integer, integer_size);
        } else {
            const char in_front = at[-1];
            put_last_digits(point, integer, (integer_size + 1) & ~std::size_t{1});
            at[-1] = in_front;
        }
    });
    return true;
}

// fw.d from the fixed text of to_chars, for any magnitude and any number of
// decimals.
void edit_fixed_as_text(std::span<char> field, bool negative, double magnitude, int digits, int scale) {
    char text[conversion_room];
    const auto r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, digits + scale);
    const std::string_view all(text, static_cast<std::size_t>(r.ptr - text));
    // The scale factor moves the point right: the first `scale` decimals
    // join the integer part, whose leading zeros go.
    const std::size_t point = std::min(all.find('.'), all.size());
    std::string_view integer_part = all.substr(0, point);
    std::string_view fraction_part = all.substr(std::min(point + 1, all.size()));
    char joined[conversion_room];
    if (scale == 1) {
        std::memcpy(joined, integer_part.data(), integer_part.size());
        joined[integer_part.size()] = fraction_part[0];
        integer_part = {joined, integer_part.size() + 1};
        fraction_part.remove_prefix(1);
    }
    integer_part.remove_prefix(std::min(integer_part.find_first_not_of('0'), integer_part.size()));
    place_fixed_form(field, negative, integer_part.size(), fraction_part.size(), [&](char* at) {
        at = put(at, integer_part);
        *at++ = '.';
        put(at, fraction_part);
    });
}

// A magnitude rounded to some significant digits as an integer of exactly
// that many digits and the decimal exponent of its first digit, worked out
// exactly in double arithmetic when there are at most 15 digits and the
// magnitude lies between about 10^-22 and 10^22 (nonzero normal values
// only); false otherwise.
bool significant_digits_exactly(double magnitude, int significant, std::uint64_t& n, int& exponent) {
    constexpr int max_significant = 15;
    if (significant > max_significant || !std::isnormal(magnitude)) return false;
    // With 2^e2 <= magnitude < 2^(e2+1), floor(e2 * log10(2)) (the product
    // by 78913 / 2^18 gives it for |e2| < 1650) is the decimal exponent or
    // one less. Comparing with the double nearest to the next power of ten
    // decides; when that double lies below the power and equals magnitude,
    // magnitude is within 10^-16 of the power in relative terms, and the
    // digits come out as 1.00..0 times the power from either exponent.
    const int binary_exponent = static_cast<int>(std::bit_cast<std::uint64_t>(magnitude) >> 52) - 1023;
    exponent = (binary_exponent * 78913) >> 18;
    if (exponent < -max_exact_power || exponent >= max_exact_power) return false;
    if (magnitude >= nearest_power_of_ten(exponent + 1)) ++exponent;

    // 10^(significant-1) <= magnitude * 10^k < 10^significant.
    const int k = significant - 1 - exponent;
    if (k > max_exact_power || k < -max_exact_power || !nearest_integer_of_scaled(magnitude, k, n)) return false;
    if (n == integer_powers_of_ten[static_cast<std::size_t>(significant)]) {  // 9.99..5 and up: 10.0..
        n /= 10;
        ++exponent;
    }
    return true;
}

// The same digits as text, from to_chars: for any number of them and any
// magnitude, zero included (its exponent is 0).
struct SignificantText {
    char digits[conversion_room];  // without the point
    int exponent = 0;
};
void significant_digits_as_text(double magnitude, int significant, SignificantText& s) {
    char sci[conversion_room];
    const auto r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, significant - 1);
    char* e = std::find(sci, r.ptr, 'e');
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, s.exponent);
    std::size_t n = 0;
    for (char* p = sci; p != e; ++p)
        if (*p != '.') s.digits[n++] = *p;
}

// "E+dd", or without the letter beyond +-99 (doubles have decimal exponents
// within +-324, so three digits always suffice).
constexpr std::size_t exponent_size = 4;
void put_exponent(char* at, int exponent) {
    const auto magnitude = static_cast<std::uint32_t>(std::abs(exponent));
    const char sign = exponent < 0 ? '-' : '+';
    if (magnitude <= 99) {
        at[0] = 'E';
        at[1] = sign;
    } else {
        at[0] = sign;
        at[1] = static_cast<char>('0' + magnitude / 100);
    }
    put_pair(at + 2, magnitude % 100);
}

// The text of ew.d from its `significant` digits, which write_digits(at)
// puts at `at`: "d.ddd" with scale factor 1, ".ddd" with 0 (and a zero in
// front when there is room), then the exponent.
template <class WriteDigits>
void place_exponent_form(std::span<char> field, bool negative, int significant, int exponent, int scale,
                         WriteDigits write_digits) {
    const std::size_t bare = (negative ? 1 : 0) + static_cast<std::size_t>(significant) + 1 + exponent_size;
    if (bare > field.size()) return fill_asterisks(field);
    const bool zero = scale == 0 && bare < field.size();

    char* at = blanks_in_front(field, bare + (zero ? 1 : 0));
    at = put_sign(at, negative);
    if (zero) *at++ = '0';
    // The digits one column on; with scale factor 1 the first then moves in
    // front of the point.
    write_digits(at + 1);
    if (scale == 1) at[0] = at[1];
    at[scale] = '.';
    put_exponent(at + 1 + significant, exponent);
}

}  // namespace

void edit_right(std::span<char> field, std::string_view text) {
    if (text.size() > field.size()) return fill_asterisks(field);
    const std::size_t pad = field.size() - text.size();
    std::fill_n(field.begin(), pad, ' ');
    std::copy(text.begin(), text.end(), field.begin() + static_cast<std::ptrdiff_t>(pad));
}

void edit_text(std::span<char> field, std::string_view text) {
    if (text.size() >= field.size()) {
        std::copy_n(text.begin(), field.size(), field.begin());
        return;
    }
    edit_right(field, text);
}

void edit_integer(std::span<char> field, int value) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, value);
    edit_right(field, {text, static_cast<std::size_t>(r.ptr - text)});
}

void edit_fixed(std::span<char> field, double value, int digits, int scale) {
    if (!std::isfinite(value)) return edit_non_finite(field, value);
    const double magnitude = std::fabs(value);
    // Far wider than any field: no need to convert.
    if (magnitude >= 1e300) return fill_asterisks(field);
    const bool negative = std::signbit(value);
    if (!edit_fixed_exactly(field, negative, magnitude, digits, scale))
        edit_fixed_as_text(field, negative, magnitude, digits, scale);
}

void edit_exponent(std::span<char> field, double value, int digits, int scale) {
    if (!std::isfinite(value)) return edit_non_finite(field, value);
    // With scale factor 0 the digits all follow the point, so d = 0 leaves none.
    if (scale == 0 && digits == 0) return fill_asterisks(field);

    // Significant digits: d, or d + 1 when one stands before the point.
    const int significant = digits + scale;
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    // The 0.ddd form has an exponent one more than d.ddd (zero keeps 0).
    const int form_shift = value != 0.0 ? 1 - scale : 0;

    std::uint64_t n = 0;
    int exponent = 0;
    if (significant_digits_exactly(magnitude, significant, n, exponent)) {
        const auto count = static_cast<std::size_t>(significant);
        return place_exponent_form(field, negative, significant, exponent + form_shift, scale,
                                   [&](char* at) { put_last_digits(at + count, n, count); });
    }
    SignificantText s;
    significant_digits_as_text(magnitude, significant, s);
    place_exponent_form(field, negative, significant, s.exponent + form_shift, scale,
                        [&](char* at) { std::memcpy(at, s.digits, static_cast<std::size_t>(significant)); });
}

void edit_logical(std::span<char> field, bool value) { edit_right(field, value ? "T" : "F"); }

void edit_list_real(std::span<char> field, float value) {
    if (!std::isfinite(value)) return edit_non_finite(field, value);
    const float magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    char sci[32];
    if (magnitude != 0.0f && (magnitude < 0.1f || magnitude >= 1e8f)) {
        const auto r = std::to_chars(sci, sci + sizeof sci, static_cast<double>(value),
                                     std::chars_format::scientific, 8);
        std::replace(sci, r.ptr, 'e', 'E');
        return edit_right(field, {sci, static_cast<std::size_t>(r.ptr - sci)});
    }
    // Eight significant digits: take them from the scientific form and place
    // the point after exponent + 1 of them (zero, 0.0000000e+00, gives
    // 0.0000000 like any value with one digit before the point).
    const auto r = std::to_chars(sci, sci + sizeof sci, static_cast<double>(magnitude),
                                 std::chars_format::scientific, 7);
    char* e = std::find(sci, r.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    char digits[8];
    std::size_t n = 0;
    for (char* p = sci; p != e; ++p)
        if (*p != '.') digits[n++] = *p;

    constexpr std::size_t fixed_columns = 11;
    FromRight text(field.first(fixed_columns));
    const std::size_t before = static_cast<std::size_t>(exponent + 1);
    text.push(std::string_view(digits + before, 8 - before));
    text.push('.');
    text.push(before == 0 ? std::string_view("0") : std::string_view(digits, before));
    if (negative) text.push('-');
    text.finish();
    std::fill(field.begin() + fixed_columns, field.end(), ' ');
}

}  // namespace qv
