// Record format strings: parsing (format control) and writing records.
//
// A Format is parsed once, at its call site, and reused for every record:
//
//     static const qv::Format fmt("(a,3i5,f12.4)");
//     qv::write(io.unit(6), fmt, {"ck_rixs", nt, ne, nblock, z[ne - 1]});
//
// Items are texts (full length, trailing blanks included), 32-bit integers,
// single and double precision reals, logicals, and spans of numbers, which
// contribute their elements in storage order. Writing a record allocates
// nothing in steady state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Unit;

// One item of an output list.
class Item {
public:
    enum class Kind : std::uint8_t { text, integer, real32, real64, logical, ints, reals32, reals64 };

    Item(std::string_view s) : kind_(Kind::text), text_(s) {}    // NOLINT
    Item(const char* s) : kind_(Kind::text), text_(s) {}         // NOLINT
    Item(int v) : kind_(Kind::integer), int_(v) {}               // NOLINT
    Item(float v) : kind_(Kind::real32), real_(v) {}             // NOLINT
    Item(double v) : kind_(Kind::real64), real_(v) {}            // NOLINT
    Item(bool v) : kind_(Kind::logical), int_(v ? 1 : 0) {}      // NOLINT
    Item(std::span<const int> v) : kind_(Kind::ints), ints_(v) {}        // NOLINT
    Item(std::span<const float> v) : kind_(Kind::reals32), f32_(v) {}    // NOLINT
    Item(std::span<const double> v) : kind_(Kind::reals64), f64_(v) {}   // NOLINT

    Kind kind() const { return kind_; }
    // Number of scalar values this item contributes.
    std::size_t count() const {
        switch (kind_) {
            case Kind::ints: return ints_.size();
            case Kind::reals32: return f32_.size();
            case Kind::reals64: return f64_.size();
            default: return 1;
        }
    }
    std::string_view text() const { return text_; }
    int integer(std::size_t k = 0) const;
    // Real value k; real32 values are exact in double, so nothing is lost.
    double real(std::size_t k = 0) const {
        switch (kind_) {
            case Kind::reals32: return f32_[k];
            case Kind::reals64: return f64_[k];
            default: return real_;
        }
    }
    bool is_single(std::size_t k = 0) const;
    bool logical() const { return int_ != 0; }

private:
    Kind kind_;
    std::string_view text_{};
    int int_ = 0;
    double real_ = 0.0;
    std::span<const int> ints_{};
    std::span<const float> f32_{};
    std::span<const double> f64_{};
};

using Items = std::initializer_list<Item>;

// A parsed format string. Invalid format text is a programming error and
// aborts at parse time.
class Format {
public:
    explicit Format(std::string_view text);

    struct Node;  // one descriptor or group bracket (defined below)
    const std::vector<Node>& nodes() const { return nodes_; }
    int reversion_start() const { return reversion_start_; }
    std::string_view source() const { return source_; }

    // True when the part that format reversion repeats takes an item, so
    // that further items can be written.
    bool can_revert() const { return can_revert_; }

private:
    std::vector<Node> nodes_;
    int reversion_start_ = 0;
    bool can_revert_ = false;
    std::string source_;
};

// One entry of the flat parsed format. Groups are bracketed by a group node
// (with its repeat count) and a group_end node.
struct Format::Node {
    // The descriptors that take an item come first (see takes_item).
    enum class Op : std::uint8_t {
        text,      // a or aw (width 0: the item's own length)
        integer,   // iw
        fixed,     // fw.d
        exponent,  // ew.d
        logical,   // Lw
        skip,      // nx: width columns to the right
        tab,       // tn: to column width
        scale,     // kp: scale factor width
        slash,     // / (repeat times)
        dollar,    // $
        group,     // ( ... ) with repeat
        group_end
    };
    Op op;
    int repeat = 1;
    int width = 0;
    int digits = 0;

    bool takes_item() const { return op <= Op::logical; }
};

// Writes one statement (one or more records) to a unit.
void write(Unit& unit, const Format& format, Items items);

// Writes one statement into a character buffer (an internal record): the
// buffer is filled from its first character and the rest set to blanks. A
// text that does not fit ends the program as an unhandled failure.
void write(std::span<char> buffer, const Format& format, Items items);

// Free-form (list-directed) output: one record, leading blank, single
// precision reals in 15 columns, integers in 11, adjacent texts joined.
// Double precision items are written as their single precision value.
void write_list(Unit& unit, Items items);

}  // namespace qv
