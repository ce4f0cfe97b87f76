// Free-form reading of numbers from one record, and formatted integer input.
#include "format/freeform.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace qv {

std::size_t ReadTarget::count() const { return kind_ == Kind::reals64 ? reals_.size() : 1; }

double& ReadTarget::real(std::size_t k) const { return kind_ == Kind::reals64 ? reals_[k] : *real_; }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shape of a number token: [sign] digits [. digits] [exponent], with at
// least one mantissa digit; the exponent letter e, E, d or D followed by an
// optionally signed run of digits.
struct NumberShape {
    bool valid = false;
    bool has_point = false;
    bool has_exponent = false;
    bool negative = false;
    std::size_t mantissa_begin = 0;  // after the sign
    std::size_t exponent_letter = 0;
    // Decimal position of the first nonzero digit plus the exponent: positive
    // for magnitudes of 1 and above. Saturates far beyond the double range.
    long order = 0;
};

std::size_t digit_run(std::string_view s, std::size_t at) {
    while (at < s.size() && is_digit(s[at])) ++at;
    return at;
}

NumberShape shape_of(std::string_view t) {
    NumberShape n;
    std::size_t at = 0;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) n.negative = t[at++] == '-';
    n.mantissa_begin = at;
    const std::size_t int_end = digit_run(t, at);
    std::size_t frac_begin = int_end, frac_end = int_end;
    if (int_end < t.size() && t[int_end] == '.') {
        n.has_point = true;
        frac_begin = int_end + 1;
        frac_end = digit_run(t, frac_begin);
    }
    if (int_end == at && frac_end == frac_begin) return n;  // no mantissa digit

    // Order of magnitude from the first nonzero digit.
    const std::size_t lead = std::min(t.find_first_not_of("0", at), int_end);
    if (lead < int_end) {
        n.order = static_cast<long>(int_end - lead);
    } else {
        const std::size_t nz = t.find_first_not_of('0', frac_begin);
        n.order = (nz < frac_end) ? -static_cast<long>(nz - frac_begin) : LONG_MIN / 2;
    }

    at = frac_end;
    if (at < t.size()) {
        const char c = t[at];
        if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return n;
        n.has_exponent = true;
        n.exponent_letter = at++;
        bool exp_negative = false;
        if (at < t.size() && (t[at] == '+' || t[at] == '-')) exp_negative = t[at++] == '-';
        const std::size_t exp_end = digit_run(t, at);
        if (exp_end == at || exp_end != t.size()) return n;
        long e = 0;
        for (std::size_t k = at; k < exp_end; ++k) e = std::min(10 * e + (t[k] - '0'), 100000L);
        n.order += exp_negative ? -e : e;
    }
    n.valid = true;
    return n;
}

// Exact powers of ten: every one up to 1e22 is a double.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t integer_powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// A run of up to eight digits: how many and the number they make.
struct DigitRun {
    std::size_t count = 0;
    std::uint64_t value = 0;
};

constexpr std::uint64_t byte_ones = 0x0101010101010101;

// The eight characters at `p` as the bytes of one little-endian word.
std::uint64_t word_at(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Nonzero bits in the bytes of `word` that are not digits, none in the
// digits. A byte is a digit when its high half is 3 and adding 6 leaves it
// so; a carry out of a byte only reaches the bytes after it, which lie
// beyond the first non-digit anyway.
std::uint64_t not_digit_bytes(std::uint64_t word) {
    constexpr std::uint64_t high_halves = 0xF0 * byte_ones;
    return ((word & high_halves) ^ (0x30 * byte_ones)) | (((word + 6 * byte_ones) & high_halves) ^ (0x30 * byte_ones));
}

// The number that the first `count` bytes of `word` make, digits all, 1 to 8
// of them: their values moved to the top bytes, zeros before them, then
// pairs, fours and the eight combined by multiplications.
std::uint64_t digits_value(std::uint64_t word, std::size_t count) {
    std::uint64_t v = (word - 0x30 * byte_ones) << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    return ((v & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32)) +
            ((v >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32))) >>
           32;
}

// The digits that lead the eight characters at `p`, all eight taken at once.
[[gnu::always_inline]] inline DigitRun eight_digits(const char* p) {
    const std::uint64_t word = word_at(p);
    const auto count = static_cast<std::size_t>(std::countr_zero(not_digit_bytes(word)) / 8);
    if (count == 0) return {};
    return {count, digits_value(word, count)};
}

// The usual token of a table, digits, a point and digits, seven characters
// at most, and the character after it, all among the eight at `p`: the
// point squeezed out of the word, its digits are converted at once. The
// run of its digits and how many follow the point; false for any other
// shape.
[[gnu::always_inline]] inline bool short_decimal(const char* p, DigitRun& run, std::size_t& fraction) {
    const std::uint64_t word = word_at(p);
    const std::uint64_t not_digit = not_digit_bytes(word);
    if (not_digit == 0) return false;
    const auto point = static_cast<std::size_t>(std::countr_zero(not_digit) / 8);
    if (point == 7 || static_cast<char>(word >> (8 * point)) != '.') return false;
    const std::uint64_t beyond = not_digit & (~std::uint64_t{0} << (8 * point + 8));
    if (beyond == 0) return false;
    const auto count = static_cast<std::size_t>(std::countr_zero(beyond) / 8) - 1;
    if (count == 0) return false;
    const std::uint64_t before_point = (std::uint64_t{1} << (8 * point)) - 1;
    run = {count, digits_value((word & before_point) | ((word >> 8) & ~before_point), count)};
    fraction = count - point;
    return true;
}

// The digits that lead the characters from `p` to `end`, at most eight.
[[gnu::always_inline]] inline DigitRun digit_run_at(const char* p, const char* end) {
    if (std::endian::native == std::endian::little && end - p >= 8) return eight_digits(p);
    DigitRun run;
    while (run.count < 8 && p + run.count != end && is_digit(p[run.count])) {
        run.value = 10 * run.value + static_cast<std::uint64_t>(p[run.count] - '0');
        ++run.count;
    }
    return run;
}

// Takes the run of digits at `p` onto the end of `n` (modulo 2^64) and
// moves `p` past it; returns the number of digits.
[[gnu::always_inline]] inline std::size_t take_digits(const char*& p, const char* end, std::uint64_t& n) {
    std::size_t total = 0;
    for (;;) {
        const DigitRun run = digit_run_at(p, end);
        n = n * integer_powers_of_ten[run.count] + run.value;
        p += run.count;
        total += run.count;
        if (run.count < 8) return total;
    }
}

// The common token of a table, [sign] digits [. digits] without an
// exponent, when its digits make an integer below 2^53 and at most 22 of
// them follow the point: that integer and the power of ten are both exact
// doubles, so their quotient is the correctly rounded value, the one
// from_chars gives. The token is taken in the same pass that finds its end:
// on success `at` moves past it, to the separator or the end of the record.
// False, with `at` and `value` untouched, for any other token.
bool read_plain_decimal(std::string_view record, std::size_t& at, double& value) {
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
    constexpr std::size_t max_digits = 19;  // no overflow of the integer
    const char* p = record.data() + at;
    const char* const end = record.data() + record.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    std::size_t fraction = 0;
    DigitRun run;
    if (std::endian::native == std::endian::little && end - p >= 8 && short_decimal(p, run, fraction)) {
        n = run.value;
        digits = run.count;
        p += run.count + 1;
    } else {
        digits = take_digits(p, end, n);
        if (p != end && *p == '.') {
            ++p;
            fraction = take_digits(p, end, n);
            digits += fraction;
        }
    }
    if (digits == 0 || digits > max_digits || n >= exact_limit || fraction > 22) return false;
    if (p != end && !is_separator(*p)) return false;
    const double v = fraction > 0 ? static_cast<double>(n) / powers_of_ten[fraction] : static_cast<double>(n);
    value = negative ? -v : v;
    at = static_cast<std::size_t>(p - record.data());
    return true;
}

// Converts a real token; false when malformed.
bool to_real(std::string_view token, double& value) {
    const NumberShape shape = shape_of(token);
    if (!shape.valid) return false;
    // from_chars takes no plus sign and no d exponent: copy the mantissa and
    // exponent into a local buffer when needed.
    std::string_view text = token.substr(shape.mantissa_begin);
    char local[128];
    std::string long_copy;
    if (shape.has_exponent && (token[shape.exponent_letter] == 'd' || token[shape.exponent_letter] == 'D')) {
        char* copy = local;
        if (text.size() > sizeof local) {
            long_copy.assign(text);
            copy = long_copy.data();
        } else {
            std::copy(text.begin(), text.end(), local);
        }
        copy[shape.exponent_letter - shape.mantissa_begin] = 'e';
        text = {copy, text.size()};
    }
    double v = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        v = shape.order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return false;
    }
    value = shape.negative ? -v : v;
    return true;
}

// Converts an integer token: an optional sign and digits only.
bool to_integer(std::string_view token, int& value) {
    std::size_t digits = 0;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) digits = 1;
    if (digits == token.size() || !std::all_of(token.begin() + static_cast<std::ptrdiff_t>(digits), token.end(), is_digit))
        return false;
    // from_chars takes a minus sign but no plus sign.
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    int v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return false;
    value = v;
    return true;
}

bool assign(const ReadTarget& target, std::size_t k, std::string_view token) {
    if (target.kind() == ReadTarget::Kind::integer) return to_integer(token, target.integer());
    return to_real(token, target.real(k));
}

}  // namespace

int read_list(std::string_view record, ReadTargets targets) {
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < record.size() && is_blank(record[at])) ++at;
    };
    for (const ReadTarget& target : targets) {
        for (std::size_t k = 0; k < target.count(); ++k) {
            skip_blanks();
            if (at == record.size()) return status_end;
            if (record[at] == '/') return status_ok;
            if (record[at] == ',') {  // a null value: the item keeps its value
                ++at;
                continue;
            }
            if (target.kind() == ReadTarget::Kind::integer || !read_plain_decimal(record, at, target.real(k))) {
                const std::size_t begin = at;
                while (at < record.size() && !is_separator(record[at])) ++at;
                if (!assign(target, k, record.substr(begin, at - begin))) return status_error;
            }
            skip_blanks();
            if (at < record.size() && record[at] == ',') ++at;
        }
    }
    return status_ok;
}

int read_iw(std::string_view text, int w, int& value) {
    const std::string_view field = text.substr(0, std::min(text.size(), static_cast<std::size_t>(std::max(w, 0))));
    bool negative = false;
    bool signed_field = false;
    bool any_digit = false;
    long long v = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !signed_field && !any_digit) {
            signed_field = true;
            negative = c == '-';
            continue;
        }
        if (!is_digit(c)) return status_error;
        any_digit = true;
        v = 10 * v + (c - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return status_error;
    }
    if (signed_field && !any_digit) return status_error;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return status_error;
    value = static_cast<int>(v);
    return status_ok;
}

}  // namespace qv
