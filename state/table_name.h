// The name of the spectrum table: the first argument whole, however long.
// Where the name is shown on the console, and where the broadened-file name
// rule reads its columns, it is at least 24 characters wide: a shorter name
// is padded with blanks to 24, a longer one is shown whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "format/text.h"

namespace qv {

class TableName {
public:
    // Names up to this length are padded to it.
    static constexpr std::size_t shown_width = 24;

    TableName() { assign({}); }
    TableName& operator=(std::string_view name) {
        assign(name);
        return *this;
    }

    // Blank padded to shown_width, or the whole name when it is longer.
    std::string_view view() const { return padded_; }
    std::string_view trimmed() const { return trim_right(padded_); }
    // Columns counted from 1; the first shown_width always exist.
    char column(std::size_t c) const { return padded_[c - 1]; }

    friend bool operator==(const TableName& a, std::string_view b) { return same_text(a.view(), b); }

private:
    void assign(std::string_view name) {
        padded_.assign(name);
        if (padded_.size() < shown_width) padded_.resize(shown_width, ' ');
    }

    std::string padded_;
};

}  // namespace qv
