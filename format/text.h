// Fixed-length character values: blank padded on assignment, cut when too
// long, compared with trailing blanks ignored.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qv {

// Removes trailing blanks (the way a fixed-length name is used as a file
// name or shell command).
constexpr std::string_view trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// Equality of two character values after padding the shorter with blanks.
constexpr bool same_text(std::string_view a, std::string_view b) {
    return trim_right(a) == trim_right(b);
}

template <std::size_t N>
class Text {
public:
    constexpr Text() { chars_.fill(' '); }
    constexpr Text(std::string_view s) { assign(s); }  // NOLINT: implicit like a character assignment

    constexpr Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }

    // Pads with blanks or cuts to N characters.
    constexpr void assign(std::string_view s) {
        const std::size_t n = std::min(s.size(), N);
        std::copy_n(s.data(), n, chars_.begin());
        std::fill(chars_.begin() + n, chars_.end(), ' ');
    }

    // The whole value, trailing blanks included.
    constexpr std::string_view view() const { return {chars_.data(), N}; }
    constexpr operator std::string_view() const { return view(); }  // NOLINT
    constexpr std::string_view trimmed() const { return trim_right(view()); }

    // Columns counted from 1, as the dialogue describes them.
    constexpr char column(std::size_t c) const { return chars_[c - 1]; }
    constexpr std::string_view columns(std::size_t first, std::size_t last) const {
        return view().substr(first - 1, last - first + 1);
    }

    constexpr std::span<char, N> buffer() { return chars_; }
    constexpr char* data() { return chars_.data(); }
    static constexpr std::size_t size() { return N; }

    friend constexpr bool operator==(const Text& a, std::string_view b) { return same_text(a.view(), b); }

private:
    std::array<char, N> chars_{};
};

}  // namespace qv
