// Free-form output: one record, a leading blank, a blank before every
// further item except a text that follows a text.
#include <charconv>

#include "format/edit.h"
#include "format/format.h"
#include "format/io.h"
#include "format/item_cursor.h"
#include "format/record.h"

namespace qv {
namespace {

constexpr std::size_t list_integer_width = 11;

void put_value(Record& record, const ItemCursor& items) {
    if (items.is_text()) return record.put(items.item().text());
    if (items.is_logical()) return record.put(items.item().logical() ? "T" : "F");
    if (items.is_integer()) {
        char digits[16];
        const auto r = std::to_chars(digits, digits + sizeof digits, items.integer());
        const std::string_view text(digits, static_cast<std::size_t>(r.ptr - digits));
        return edit_right(record.field(std::max(list_integer_width, text.size())), text);
    }
    // Reals are written as single precision, the only kind these messages carry.
    edit_list_real(record.field(list_real_width), static_cast<float>(items.real()));
}

}  // namespace

void write_list(Unit& unit, Items items) {
    thread_local Record record;
    record.clear();
    record.put(" ");
    bool first = true;
    bool after_text = false;
    for (ItemCursor cursor(items.begin(), items.end()); !cursor.at_end(); cursor.advance()) {
        if (!first && !(after_text && cursor.is_text())) record.put(" ");
        put_value(record, cursor);
        first = false;
        after_text = cursor.is_text();
    }
    unit.put(record.view());
    unit.end_record();
}

}  // namespace qv
