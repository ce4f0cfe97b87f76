// Walks the scalar values of an output list: texts, numbers and the
// elements of arrays, in order.
#pragma once

#include "format/format.h"

namespace qv {

class ItemCursor {
public:
    ItemCursor(const Item* begin, const Item* end) : item_(begin), end_(end) { skip_empty(); }

    bool at_end() const { return item_ == end_; }
    const Item& item() const { return *item_; }
    std::size_t element() const { return element_; }
    // Position of the current value in the list, from 1, for messages.
    std::size_t position() const { return position_; }

    // Classes of values as descriptors see them.
    bool is_text() const { return item_->kind() == Item::Kind::text; }
    bool is_integer() const { return item_->kind() == Item::Kind::integer || item_->kind() == Item::Kind::ints; }
    bool is_logical() const { return item_->kind() == Item::Kind::logical; }
    bool is_real() const { return !is_text() && !is_integer() && !is_logical(); }

    int integer() const { return item_->integer(element_); }
    double real() const { return item_->real(element_); }

    void advance() {
        ++position_;
        if (++element_ < item_->count()) return;
        ++item_;
        element_ = 0;
        skip_empty();
    }

private:
    void skip_empty() {
        while (item_ != end_ && item_->count() == 0) ++item_;
    }

    const Item* item_;
    const Item* end_;
    std::size_t element_ = 0;
    std::size_t position_ = 1;
};

}  // namespace qv
