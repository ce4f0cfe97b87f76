#include "format/real_record.h"

#include <algorithm>
#include <string>

#include "format/edit.h"
#include "format/io.h"
#include "format/record.h"

namespace qv {

namespace {

using Node = Format::Node;
using Op = Node::Op;

[[noreturn]] void refuse(const Format& format, std::size_t count) {
    Io::process().fail("format \"" + std::string(format.source()) + "\" has no fixed record for " +
                       std::to_string(count) + " reals");
}

}  // namespace

// Goes through the format as a write statement of `count` reals does, and
// notes what it would put where instead of editing: the fields in the order
// they are made, and the blanks a field leaves in front of it when it starts
// beyond the end of the record so far (moves at the end add nothing).
RealRecord::RealRecord(const Format& format, std::size_t count) : count_(count) {
    if (count == 0) refuse(format, count);
    std::size_t left = count;
    std::size_t column = 0;
    int scale = 0;
    for (const Node& node : format.nodes()) {
        if (node.takes_item()) {
            if (left == 0) return;  // the statement ends at the first descriptor without a value
            if (node.op != Op::fixed && node.op != Op::exponent) refuse(format, count);
            for (int k = 0; k < node.repeat && left > 0; ++k, --left) {
                if (!add_field(node, scale, column)) refuse(format, count);
            }
            continue;
        }
        switch (node.op) {
            case Op::skip: column = std::min(column + static_cast<std::size_t>(node.width), Record::max_length + 1); break;
            case Op::tab: column = static_cast<std::size_t>(node.width - 1); break;
            case Op::scale: scale = node.width; break;
            default: refuse(format, count);  // a new record, an open one or a group
        }
    }
    if (left > 0) refuse(format, count);  // format reversion would start a new record
}

bool RealRecord::add_field(const Format::Node& node, int scale, std::size_t& column) {
    const auto width = static_cast<std::size_t>(node.width);
    if (column + width > Record::max_length) return false;
    if (column > length_) {
        steps_.push_back({Step::Kind::blanks, static_cast<int>(length_), static_cast<int>(column - length_)});
    }
    const Step::Kind kind = node.op == Format::Node::Op::fixed ? Step::Kind::fixed : Step::Kind::exponent;
    steps_.push_back({kind, static_cast<int>(column), node.width, node.digits, scale});
    column += width;
    length_ = std::max(length_, column);
    return true;
}

void RealRecord::write_line(std::span<const double> values, char* line) const {
    std::size_t next = 0;
    for (const Step& step : steps_) {
        const std::span<char> field(line + step.column, static_cast<std::size_t>(step.width));
        switch (step.kind) {
            case Step::Kind::blanks: std::fill(field.begin(), field.end(), ' '); break;
            case Step::Kind::fixed: edit_fixed(field, values[next++], step.digits, step.scale); break;
            case Step::Kind::exponent: edit_exponent(field, values[next++], step.digits, step.scale); break;
        }
    }
    line[length_] = '\n';
}

}  // namespace qv
