// The record being built by one write statement: a line of characters with
// a current column. Moving right leaves a gap that becomes blanks only when
// something is written behind it, so trailing moves add nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv {

class Record {
public:
    void clear() {
        length_ = 0;
        column_ = 0;
    }
    // Columns beyond this are refused by the writers (a format with many
    // nested repeats of nx could otherwise ask for any amount of memory).
    static constexpr std::size_t max_length = 1 << 20;

    void move_by(std::size_t n) { column_ = std::min(column_ + n, max_length + 1); }
    void move_to(std::size_t column) { column_ = column; }
    // Whether n more characters at the current column stay within max_length.
    bool has_room(std::size_t n) const { return column_ + n <= max_length; }

    // The next n characters at the current column, for the caller to fill.
    std::span<char> field(std::size_t n) {
        const std::size_t end = column_ + n;
        if (end > chars_.size()) chars_.resize(std::max(end, 2 * chars_.size()));
        if (column_ > length_) std::fill(chars_.begin() + length_, chars_.begin() + column_, ' ');
        std::span<char> f(chars_.data() + column_, n);
        column_ = end;
        length_ = std::max(length_, end);
        return f;
    }
    void put(std::string_view s) { std::copy(s.begin(), s.end(), field(s.size()).begin()); }

    std::string_view view() const { return {chars_.data(), length_}; }

private:
    std::string chars_ = std::string(256, ' ');
    std::size_t length_ = 0;
    std::size_t column_ = 0;
};

}  // namespace qv
