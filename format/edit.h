// Editing of one value into a field of exactly field.size() characters.
// These functions know nothing of format control: the caller chooses the
// descriptor, the width and the scale factor, and places the field.
#pragma once

#include <span>
#include <string_view>

namespace qv {

// Widths and digit counts of descriptors are at most this.
inline constexpr int max_field_width = 255;

// Right-justifies text in the field, blanks in front; asterisks when the
// text is longer than the field.
void edit_right(std::span<char> field, std::string_view text);

// a / aw: the text itself; a longer text gives its leftmost characters, a
// shorter one is right-justified.
void edit_text(std::span<char> field, std::string_view text);

// iw: minus sign for negatives, asterisks when the digits do not fit.
void edit_integer(std::span<char> field, int value);

// fw.d with scale factor 0 or 1 (1 multiplies the value by ten). A zero
// before the point only when it fits; a negative value that rounds to zero
// keeps its sign; asterisks when the text does not fit.
void edit_fixed(std::span<char> field, double value, int digits, int scale);

// ew.d with scale factor 0 ("0.ddd") or 1 ("d.ddd"); exponents beyond +-99
// lose the letter and take three digits.
void edit_exponent(std::span<char> field, double value, int digits, int scale);

// Lw: T or F, right-justified.
void edit_logical(std::span<char> field, bool value);

// A single-precision real of a free-form record: 15 columns, 8 significant
// digits in fixed form for 0.1 <= |v| < 1e8 and zero (in the first 11
// columns), otherwise d.dddddddd with a two-digit exponent.
inline constexpr std::size_t list_real_width = 15;
void edit_list_real(std::span<char> field, float value);

}  // namespace qv
