// Format control: parsing the notation once into a flat list of nodes, and
// running a write statement over it (repeat counts, groups, reversion,
// positioning, scale factor, items running out). Editing a single value is
// left to edit.cpp.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "format/edit.h"
#include "format/format.h"
#include "format/io.h"
#include "format/item_cursor.h"
#include "format/record.h"

namespace qv {
namespace {

using Node = Format::Node;
using Op = Node::Op;

// Turns a notation such as (i4,2(f8.2,x)) into a flat vector of nodes, then walks that vector with
// an index to write items. Parser fills the vector while a Format is constructed, so the notation
// is checked before a statement runs. A write call wraps its destination in a RecordTarget and
// runs a Statement, which edits items into a shared record buffer and hands finished records to
// the target. Groups are pairs of marker nodes, repeated by jumping back with a small stack.
// Errors in the notation or the items end the run through Io::process().fail.
constexpr int max_group_depth = 8;

// Recursive descent over a copy of the text in lower case and without blanks, so I4 and i 4 read
// alike; source_ keeps the original for the error message.
class Parser {
public:
    Parser(std::string_view text, std::vector<Node>& nodes) : nodes_(nodes), source_(text) {
        for (char c : text)
            if (c != ' ') text_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    // Returns the index of the last top-level group, or 0 without one.
    int parse() {
        // The outermost parentheses get no nodes. For (i4,2(f8.2,x)) the nodes are integer, group,
        // fixed, skip, group_end, and the result is 1, the index of the group.
        expect('(');
        int last_group = 0;
        list(1, last_group);
        if (at_ != text_.size()) invalid();
        return last_group;
    }

private:
    // The descriptors up to and including the closing parenthesis.
    void list(int depth, int& last_group) {
        for (;;) {
            while (peek() == ',') ++at_;
            if (peek() == ')') {
                ++at_;
                return;
            }
            // -1 stands for an absent count, which must stay distinct from a written 0. At the end
            // of the text next() fails, which catches a missing closing parenthesis.
            const int count = number();
            const char c = next();
            if (c == '(') {
                group(count, depth, last_group);
                continue;
            }
            descriptor(c, count);
        }
    }

    void group(int count, int depth, int& last_group) {
        // The outer list has depth 1, so at most seven groups nest inside it and the eight frames
        // of Statement::stack_ suffice.
        if (depth >= max_group_depth) invalid();
        // Taken before the push, so the index names the group node itself and reversion sets up
        // its repeat count again. A later top-level group overwrites an earlier one.
        if (depth == 1) last_group = static_cast<int>(nodes_.size());
        nodes_.push_back({Op::group, repeat(count)});
        list(depth + 1, last_group);
        nodes_.push_back({Op::group_end});
    }

    void descriptor(char c, int count) {
        switch (c) {
            // Width 0 marks an a without a number, which takes the length of its text; a written
            // a0 is refused.
            case 'a': return add({Op::text, repeat(count), optional_number()});
            case 'i': return add({Op::integer, repeat(count), width()});
            case 'l': return add({Op::logical, repeat(count), width()});
            case 'f': return add({Op::fixed, repeat(count), width(), fraction()});
            case 'e': return add({Op::exponent, repeat(count), width(), fraction()});
            // The count is a width here, not a repetition: 3x becomes one skip over three columns.
            case 'x': return add({Op::skip, 1, count < 0 ? 1 : count});
            case 't':
                if (count >= 0) invalid();
                return add({Op::tab, 1, width()});
            case 'p':
                // The number before p is the scale factor itself, so it must be present, and width
                // carries it to the statement.
                if (count != 0 && count != 1) invalid();
                return add({Op::scale, 1, count});
            case '/': return add({Op::slash, repeat(count)});
            case '$':
                if (count >= 0) invalid();
                return add({Op::dollar});
            default: invalid();
        }
    }

    void add(Node node) { nodes_.push_back(node); }

    int repeat(int count) const {
        if (count == 0) invalid();
        return count < 0 ? 1 : count;
    }
    int width() {
        const int w = number();
        if (w <= 0) invalid();
        return w;
    }
    int optional_number() {
        const int w = number();
        if (w == 0) invalid();
        return w < 0 ? 0 : w;
    }
    int fraction() {
        expect('.');
        const int d = number();
        if (d < 0) invalid();
        return d;
    }
    // A run of digits, or -1 when there is none.
    int number() {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return -1;
        int n = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            n = 10 * n + (next() - '0');
            // Tested after each digit, so a long run stops at the first value past the limit.
            // Counts and decimals are held to it as well as widths.
            if (n > max_field_width) invalid();
        }
        return n;
    }

    // The NUL past the end is no digit, comma or parenthesis, so callers can look ahead without a
    // bounds test.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    char next() {
        if (at_ >= text_.size()) invalid();
        return text_[at_++];
    }
    void expect(char c) {
        if (next() != c) invalid();
    }
    [[noreturn]] void invalid() const { Io::process().fail("invalid format \"" + std::string(source_) + "\""); }

    std::vector<Node>& nodes_;
    std::string_view source_;
    std::string text_;
    std::size_t at_ = 0;
};

// Where the records of a statement go.
class RecordTarget {
public:
    virtual void end_record(std::string_view record) = 0;
    // The statement ended with `$`: the record stays open.
    virtual void leave_open(std::string_view record) = 0;

protected:
    // Protected and not virtual: the targets are locals of write() and are not deleted through
    // this base.
    ~RecordTarget() = default;
};

class UnitTarget final : public RecordTarget {
public:
    explicit UnitTarget(Unit& unit) : unit_(unit) {}
    void end_record(std::string_view record) override {
        unit_.put(record);
        unit_.end_record();
    }
    void leave_open(std::string_view record) override { unit_.put(record); }

private:
    Unit& unit_;
};

// An internal record: one buffer, filled from its start, the rest blank.
class BufferTarget final : public RecordTarget {
public:
    BufferTarget(std::span<char> buffer, const Format& format) : buffer_(buffer), format_(format) {}
    void end_record(std::string_view record) override {
        // A second record is refused even when empty, so a slash or a reversion fails here. A
        // record of exactly the buffer's size still fits.
        if (written_ || record.size() > buffer_.size())
            Io::process().fail("write with format \"" + std::string(format_.source()) +
                               "\" does not fit into its character buffer");
        written_ = true;
        std::copy(record.begin(), record.end(), buffer_.begin());
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(record.size()), buffer_.end(), ' ');
    }
    void leave_open(std::string_view record) override { end_record(record); }

private:
    std::span<char> buffer_;
    const Format& format_;
    bool written_ = false;
};

// One write statement over a parsed format.
class Statement {
public:
    Statement(const Format& format, Items items, RecordTarget& target)
        : format_(format), items_(items.begin(), items.end()), target_(target) {
        // The buffer is shared by the statements of a thread and may still hold text from the
        // previous one.
        record_.clear();
    }

    void run() {
        const std::vector<Node>& nodes = format_.nodes();
        std::size_t at = 0;
        for (;;) {
            if (at == nodes.size()) {
                if (items_.at_end()) break;
                // Without an item-taking node from the reversion point on, another pass would use
                // up nothing and the loop would never end. (i4,(2x)) with two items fails here,
                // since only the skip would be repeated.
                if (!format_.can_revert()) fail("has more items than the format can take");
                new_record();
                at = static_cast<std::size_t>(format_.reversion_start());
                depth_ = 0;
                continue;
            }
            const Node& node = nodes[at];
            // When the items run out, the format ends at the first descriptor that wants one; the
            // positioning and slashes before it have been done. Even a statement without items
            // sends out a record.
            if (node.takes_item() && !edit_all(node)) break;
            at = control(node, at);
        }
        if (open_) {
            target_.leave_open(record_.view());
        } else {
            target_.end_record(record_.view());
        }
    }

private:
    struct Frame {
        std::size_t begin;
        int left;
    };

    // Carries out what a node does besides editing; returns the next node.
    std::size_t control(const Node& node, std::size_t at) {
        switch (node.op) {
            case Op::skip: record_.move_by(static_cast<std::size_t>(node.width)); break;
            // Columns count from 1 in the notation and from 0 in the record, so t1 moves to 0.
            case Op::tab: record_.move_to(static_cast<std::size_t>(node.width - 1)); break;
            // Stays in force for later descriptors, across records and reversion, until another p
            // changes it.
            case Op::scale: scale_ = node.width; break;
            case Op::slash:
                // The first ends the current record and the others add empty ones: i3,2/,i3 leaves
                // one empty record between the values.
                for (int k = 0; k < node.repeat; ++k) new_record();
                break;
            case Op::dollar: open_ = true; break;
            case Op::group: stack_[depth_++] = {at, node.repeat}; break;
            case Op::group_end:
                // Jumps behind the group node, because visiting it again would push a second
                // frame. With a repeat of 2, left drops to 1 and the walk goes back, then to 0 and
                // the frame is popped.
                if (--stack_[depth_ - 1].left > 0) return stack_[depth_ - 1].begin + 1;
                --depth_;
                break;
            default: break;
        }
        return at + 1;
    }

    // Edits `repeat` items with a data descriptor; false when the items ran out.
    bool edit_all(const Node& node) {
        for (int k = 0; k < node.repeat; ++k) {
            // Tested before each repetition, so 5i4 with three items writes three fields and then
            // ends the statement.
            if (items_.at_end()) return false;
            edit_one(node);
            items_.advance();
        }
        return true;
    }

    void edit_one(const Node& node) {
        const auto w = static_cast<std::size_t>(node.width);
        switch (node.op) {
            case Op::text: {
                if (!items_.is_text()) mismatch("a text");
                const std::string_view text = items_.item().text();
                return edit_text(field(w == 0 ? text.size() : w), text);
            }
            case Op::integer:
                if (!items_.is_integer()) mismatch("an integer");
                return edit_integer(field(w), items_.integer());
            case Op::logical:
                if (!items_.is_logical()) mismatch("a logical");
                return edit_logical(field(w), items_.item().logical());
            case Op::fixed:
                if (!items_.is_real()) mismatch("a real");
                return edit_fixed(field(w), items_.real(), node.digits, scale_);
            case Op::exponent:
                if (!items_.is_real()) mismatch("a real");
                return edit_exponent(field(w), items_.real(), node.digits, scale_);
            default: return;
        }
    }

    // The next n columns of the record, for one value.
    std::span<char> field(std::size_t n) {
        if (!record_.has_room(n)) fail("writes a record longer than " + std::to_string(Record::max_length) + " characters");
        return record_.field(n);
    }

    void new_record() {
        target_.end_record(record_.view());
        record_.clear();
    }

    [[noreturn]] void mismatch(const char* expected) const {
        fail("expects " + std::string(expected) + " for item " + std::to_string(items_.position()));
    }
    [[noreturn]] void fail(const std::string& what) const {
        Io::process().fail("write with format \"" + std::string(format_.source()) + "\" " + what);
    }

    // One record buffer per thread for every statement: its storage is kept,
    // so writing allocates nothing once the longest record has been seen.
    static inline thread_local Record record_;

    const Format& format_;
    ItemCursor items_;
    RecordTarget& target_;
    // Left uninitialised: a frame is written when its group opens, before it
    // is read; clearing them all cost a block store in every statement.
    std::array<Frame, max_group_depth> stack_;
    int depth_ = 0;
    int scale_ = 0;
    bool open_ = false;
};

}  // namespace

Format::Format(std::string_view text) : source_(text) {
    // Has to come first: it fills nodes_ and gives the index where the search below starts.
    // Without an inner group that index is 0 and reversion repeats the whole format.
    reversion_start_ = Parser(text, nodes_).parse();
    can_revert_ = std::any_of(nodes_.begin() + reversion_start_, nodes_.end(),
                              [](const Node& node) { return node.takes_item(); });
}

void write(Unit& unit, const Format& format, Items items) {
    UnitTarget target(unit);
    Statement(format, items, target).run();
}

void write(std::span<char> buffer, const Format& format, Items items) {
    BufferTarget target(buffer, format);
    Statement(format, items, target).run();
}

}  // namespace qv
