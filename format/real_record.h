// The record a format gives for a fixed number of real values, worked out
// once: where every value's field lies, how it is edited, and which columns
// between the fields are blank. Every such record has the same length, so
// records can be written straight into their place in a large buffer, in
// any order and on several threads, with no format control per record:
//
//     static const qv::Format fmt("(f12.4,1p,e12.3)");
//     const qv::RealRecord layout(fmt, 2);
//     char* line = buffer + i * layout.line_length();
//     layout.write_line({x, y}, line);   // the record and its line feed
//
// The bytes are those write(unit, fmt, {x, y}) gives. Formats whose record
// for that many reals involves anything besides F and E editing, nX, Tn and
// kP (texts, integers, groups, slashes, format reversion) have no layout.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "format/format.h"

namespace qv {

class RealRecord {
public:
    // The layout of the record `format` gives for `count` reals (at least
    // one). A format without one is a programming error and ends the run.
    RealRecord(const Format& format, std::size_t count);

    // Characters of a record with its line feed.
    std::size_t line_length() const { return length_ + 1; }
    std::size_t count() const { return count_; }

    // Writes the record of values (count() of them) and a line feed at
    // `line`: exactly line_length() characters.
    void write_line(std::span<const double> values, char* line) const;

private:
    // One piece of the record in the order format control makes it: a run
    // of blanks, or the field of the next value.
    struct Step {
        enum class Kind : unsigned char { blanks, fixed, exponent };
        Kind kind;
        int column;
        int width;
        int digits = 0;
        int scale = 0;
    };

    // Adds the field of the next value at `column` (and the blanks in front
    // of it) and moves past it; false when it would end beyond the longest
    // record.
    bool add_field(const Format::Node& node, int scale, std::size_t& column);

    std::vector<Step> steps_;
    std::size_t length_ = 0;
    std::size_t count_;
};

}  // namespace qv
