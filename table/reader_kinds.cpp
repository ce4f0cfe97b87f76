// The readers of the kind tables (XAS, XMCD, XMLD, XLD, RIXS): blocks of
// data lines with a fixed number of items, separated by lines that do not
// read as data.
#include <array>
#include <span>

#include "format/format.h"
#include "format/freeform.h"
#include "table/reader_lines.h"

namespace qv::reader {
namespace {

constexpr int max_items = 5;

// Where the numbers of a data line of row `ne` go, in order.
struct LineTargets {
    std::array<double*, max_items> at{};
    int count = 0;
};

LineTargets line_targets(RunState& s, TableKind kind) {
    const int ne = s.ne;
    const int nt = s.nt;
    switch (kind) {
        case TableKind::xas: return {{&s.x(ne), &s.y(ne, nt)}, 2};
        case TableKind::xmcd: return {{&s.x(ne), &s.y(ne, 1), &s.y(ne, 2), &s.y(ne, 3), &s.y(ne, 4)}, 5};
        case TableKind::xmld:
        case TableKind::xld: return {{&s.x(ne), &s.y(ne, 1), &s.y(ne, 2)}, 3};
        case TableKind::rixs: return {{&s.x(ne), &s.z(ne), &s.y(ne, nt)}, 3};
        case TableKind::multi_column: break;
    }
    return {};
}

// Free-form read of the items into their places. As with any free-form
// read, the items read before a failure keep their new values.
int read_into(std::string_view line, const LineTargets& t) {
    std::array<double, max_items> values{};
    values.fill(not_read);
    const int status = read_list(line, {std::span<double>(values.data(), t.count)});
    for (int k = 0; k < t.count; ++k) keep_or_take(values[k], *t.at[k]);
    return status;
}

}  // namespace

Next KindReader::take_line() {
    s_.ios = read_into(s_.line.view(), line_targets(s_, kind_));
    s_.xs(s_.ne) = static_cast<float>(s_.x(s_.ne));
    return s_.ios == status_ok ? take_data_line() : take_separator();
}

Next KindReader::take_data_line() {
    const int ne = s_.ne;
    const int nt = s_.nt;
    switch (kind_) {
        case TableKind::xas:
        case TableKind::rixs:
            take_larger(s_.ycmax[nt - 1], s_.y(ne, nt));
            s_.ymin = 0.0;
            break;
        case TableKind::xld:
            take_larger(s_.ycmax[0], s_.y(ne, 1));
            take_larger(s_.ycmax[1], s_.y(ne, 2));
            s_.ymin = 0.0;
            break;
        default: break;
    }
    take_energy(s_.fit, s_.x(ne));
    data_block_ = nt;
    data_rows_ = ne;
    return advance_row(s_);
}

// A separator line starts the next block; once the last spectrum has
// begun, it ends the table instead.
Next KindReader::take_separator() {
    if (kind_ == TableKind::rixs) close_rixs_block();
    if (s_.nt < max_spectra) {
        start_block();
        return Next::more;
    }
    warn_if_table_goes_on();
    return Next::stop;
}

// A RIXS block ends at its separator line, which gives its count.
void KindReader::close_rixs_block() {
    static const Format ck_rixs("(a,3i5,f12.4)");
    s_.nblock = s_.ne - 1;
    const double last_second_energy = s_.ne > 1 ? s_.z(s_.ne - 1) : 0.0;
    write(s_.console(), ck_rixs, {"ck_rixs", s_.nt, s_.ne, s_.nblock, last_second_energy});
}

// XLD keeps the maxima of its two columns in ycmax(1) and ycmax(2), so a
// new block must not reset ycmax(2).
void KindReader::start_block() {
    ++s_.nt;
    if (kind_ != TableKind::xld) s_.ycmax[s_.nt - 1] = -10.0;
    s_.ne = 1;
}

// The arrays hold 31 spectra: the rest of the table is not read, and the
// user is told when it still holds data.
void KindReader::warn_if_table_goes_on() {
    static const Format warning("(a)");
    std::array<double, max_items> probe{};
    const std::span<double> items(probe.data(), line_targets(s_, kind_).count);
    while (next_line(s_)) {
        if (read_list(s_.line.view(), {items}) == status_ok) {
            write(s_.console(), warning, {"Warning: more than 31 spectra, the rest of the table is ignored"});
            return;
        }
    }
}

// A RIXS table need not close its last block with a separator line: the
// end of the file closes it the same way.
void KindReader::at_end_of_file() {
    if (kind_ == TableKind::rixs && s_.ne > 1) take_separator();
}

void KindReader::finish() {
    const int stop_row = s_.ne;
    settle_count();
    if (kind_ == TableKind::xld) scale_xld_columns();
    write_last_line(s_, stop_row);
}

// RIXS: the count of the last block closed. The other kinds: the rows
// before the one reading stopped at; a table ending with separator lines
// has its trailing empty blocks dropped, back to the last block with data.
void KindReader::settle_count() {
    if (kind_ == TableKind::rixs) {
        s_.ne = s_.nblock;
    } else if (s_.ne == 1 && data_block_ > 0) {
        s_.nt = data_block_;
        s_.ne = data_rows_;
    } else {
        s_.ne -= 1;
    }
}

// Each XLD column is divided by its maximum; a column whose maximum is 0
// is left as it is.
void KindReader::scale_xld_columns() {
    for (int j = 1; j <= 2; ++j) {
        const double peak = s_.ycmax[j - 1];
        if (peak != 0.0) {
            const double factor = 1.0 / peak;
            for (int i = 1; i <= s_.ne; ++i) s_.y(i, j) = s_.y(i, j) * factor;
        }
        s_.ycmax[j - 1] = 1.0;
    }
}

}  // namespace qv::reader
