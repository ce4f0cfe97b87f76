// The table reader: takes the table on channel 15 one line at a time into
// the 240-character `line`, parses each line from there with the reader of
// its kind, and settles the counts `ne` and `nt` and the energy range.
#include "format/format.h"
#include "format/freeform.h"
#include "table/reader.h"
#include "table/reader_lines.h"

namespace qv {
namespace reader {

bool next_line(RunState& s) { return s.io.read_record(table_channel, s.line.buffer()) == status_ok; }

Next advance_row(RunState& s) {
    static const Format warning("(a)");
    if (s.ne < max_points) {
        ++s.ne;
        return Next::more;
    }
    write(s.console(), warning, {"Warning energy range truncated for high resolution"});
    return Next::stop;
}

void write_last_line(RunState& s, int stop_row) {
    static const Format last("(a,i5,2f12.4)");
    write(s.console(), last, {"last line", stop_row, s.fit.xmin, s.fit.xmax});
}

namespace {

// Leading lines of a directly named table are skipped until one begins
// with a number.
bool begins_with_number(const RunState& s) {
    double first = 0.0;
    return read_list(s.line.view(), {first}) == status_ok;
}

template <typename Reader>
void read_lines(RunState& s, Reader& reader) {
    while (next_line(s)) {
        if (s.skiphead) {
            if (!begins_with_number(s)) continue;
            s.skiphead = false;
        }
        if (reader.take_line() == Next::stop) return;
    }
    reader.at_end_of_file();
}

template <typename Reader>
void read_with(RunState& s, Reader reader) {
    read_lines(s, reader);
    reader.finish();
}

// The multi-column reader takes its first data line like the kind readers
// and all later lines itself.
void read_multi_column(RunState& s) {
    MultiColumnReader reader(s);
    while (next_line(s)) {
        if (s.skiphead) {
            if (!begins_with_number(s)) continue;
            s.skiphead = false;
        }
        if (reader.take_line() == Next::more) reader.take_later_lines();
        break;
    }
    reader.finish();
}

}  // namespace
}  // namespace reader

void read_arrays(RunState& s, std::span<const double> energies, std::span<const double> intensities, int nt) {
    reader::MultiColumnReader reader(s);
    reader.take_arrays(energies, intensities, nt);
    reader.finish();
}

void read_table(RunState& s) {
    const TableKind kind = table_kind(s.kind);
    if (kind == TableKind::multi_column) {
        reader::read_multi_column(s);
    } else {
        reader::read_with(s, reader::KindReader(s, kind));
    }
}

}  // namespace qv
