#include "format/edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

// Room for the fixed text of any double below 1e300 with the widest
// fraction a descriptor may ask for.
constexpr std::size_t conversion_room = 304 + max_field_width;

void fill_asterisks(std::span<char> field) { std::fill(field.begin(), field.end(), '*'); }

// A small text assembled from the right end of a buffer, so that pieces are
// added from the last character backwards.
class Backwards {
public:
    void push(char c) { chars_[--first_] = c; }
    void push(std::string_view s) {
        first_ -= s.size();
        std::memcpy(chars_ + first_, s.data(), s.size());
    }
    std::size_t size() const { return sizeof chars_ - first_; }
    std::string_view view() const { return {chars_ + first_, size()}; }

private:
    char chars_[conversion_room + 16];
    std::size_t first_ = sizeof chars_;
};

// Infinity and NaN in the longest form that fits.
void edit_non_finite(std::span<char> field, double value) {
    const std::size_t w = field.size();
    if (std::isnan(value)) return edit_right(field, "NaN");
    if (!std::signbit(value)) return edit_right(field, w >= 8 ? "Infinity" : "Inf");
    edit_right(field, w >= 9 ? "-Infinity" : "-Inf");
}

// Digits of a magnitude in fixed form, the point removed.
struct Digits {
    char text[conversion_room];
    std::size_t size = 0;
    std::size_t point = 0;  // digits before the point
};

void fixed_digits(double magnitude, int fraction, Digits& d) {
    const auto r = std::to_chars(d.text, d.text + sizeof d.text, magnitude, std::chars_format::fixed, fraction);
    char* end = r.ptr;
    char* dot = std::find(d.text, end, '.');
    d.point = static_cast<std::size_t>(dot - d.text);
    if (dot != end) {
        std::memmove(dot, dot + 1, static_cast<std::size_t>(end - dot - 1));
        --end;
    }
    d.size = static_cast<std::size_t>(end - d.text);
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

    Digits d;
    fixed_digits(magnitude, digits + scale, d);
    d.point += static_cast<std::size_t>(scale);  // the scale factor moves the point right
    std::size_t first = 0;
    while (first < d.point && d.text[first] == '0') ++first;  // leading zeros of the integer part

    const std::string_view integer_part(d.text + first, d.point - first);
    const std::string_view fraction_part(d.text + d.point, d.size - d.point);
    const bool negative = std::signbit(value);
    const std::size_t bare = (negative ? 1 : 0) + integer_part.size() + 1 + fraction_part.size();
    const bool zero_fits = integer_part.empty() && bare < field.size();
    // A field must show at least one digit: "." alone is not a number.
    if (integer_part.empty() && fraction_part.empty() && !zero_fits) return fill_asterisks(field);

    Backwards text;
    text.push(fraction_part);
    text.push('.');
    text.push(integer_part);
    if (zero_fits) text.push('0');
    if (negative) text.push('-');
    edit_right(field, text.view());
}

void edit_exponent(std::span<char> field, double value, int digits, int scale) {
    if (!std::isfinite(value)) return edit_non_finite(field, value);
    // With scale factor 0 the digits all follow the point, so d = 0 leaves none.
    if (scale == 0 && digits == 0) return fill_asterisks(field);

    // Significant digits: d, or d + 1 when one stands before the point.
    const int significant = digits + scale;
    char sci[conversion_room];
    const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific,
                                 significant - 1);
    char* e = std::find(sci, r.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    // Mantissa digits without the point.
    char mantissa[conversion_room];
    std::size_t n = 0;
    for (char* p = sci; p != e; ++p)
        if (*p != '.') mantissa[n++] = *p;
    if (value != 0.0) exponent += 1 - scale;  // 0.ddd form: one more than d.ddd

    Backwards text;
    char exp_digits[8];
    const int exp_magnitude = std::abs(exponent);
    const auto er = std::to_chars(exp_digits, exp_digits + sizeof exp_digits, exp_magnitude);
    const std::string_view exp_text(exp_digits, static_cast<std::size_t>(er.ptr - exp_digits));
    // Doubles have decimal exponents within +-324, so three digits always suffice.
    text.push(exp_text);
    if (exp_magnitude < 10) text.push('0');
    text.push(exponent < 0 ? '-' : '+');
    if (exp_magnitude <= 99) text.push('E');

    const std::string_view all(mantissa, n);
    const bool negative = std::signbit(value);
    if (scale == 1) {
        text.push(all.substr(1));
        text.push('.');
        text.push(all[0]);
    } else {
        text.push(all);
        text.push('.');
        if (text.size() + (negative ? 1 : 0) < field.size()) text.push('0');
    }
    if (negative) text.push('-');
    edit_right(field, text.view());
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
    // the point after exponent + 1 of them (zero counts as 0.00000000).
    const auto r = std::to_chars(sci, sci + sizeof sci, static_cast<double>(magnitude),
                                 std::chars_format::scientific, 7);
    char* e = std::find(sci, r.ptr, 'e');
    int exponent = -1;
    if (magnitude != 0.0f) std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    char digits[8];
    std::size_t n = 0;
    for (char* p = sci; p != e; ++p)
        if (*p != '.') digits[n++] = *p;

    Backwards text;
    const std::size_t before = static_cast<std::size_t>(exponent + 1);
    text.push(std::string_view(digits + before, 8 - before));
    text.push('.');
    text.push(before == 0 ? std::string_view("0") : std::string_view(digits, before));
    if (negative) text.push('-');
    constexpr std::size_t fixed_columns = 11;
    edit_right(field.first(fixed_columns), text.view());
    std::fill(field.begin() + fixed_columns, field.end(), ' ');
}

}  // namespace qv
