// Pieces shared by the two table readers: the kind readers (XAS, XMCD,
// XMLD, XLD, RIXS), which take blocks of a fixed number of items, and the
// multi-column reader (INS and directly named tables); the step extremes
// also serve the mesh.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "state/run_state.h"
#include "table/table_kind.h"

namespace qv::reader {

inline constexpr int table_channel = 15;

// Whether the reader goes on to the next line of the table.
enum class Next { more, stop };

// `a` becomes `b` only when `b` is strictly larger (smaller), so a tie of
// 0.0 and -0.0 keeps `a`.
inline void take_larger(double& a, double b) {
    if (b > a) a = b;
}
inline void take_smaller(double& a, double b) {
    if (b < a) a = b;
}

// Lines are parsed into a row of values first. A free-form read never
// yields a NaN, so a place of the row still holding one was not read (end
// of the line, a slash, a null value, a malformed value): there the old
// value stays, elsewhere the new one is taken. The old values are read only
// where needed, which leaves the untouched pages of the arrays alone.
inline constexpr double not_read = std::numeric_limits<double>::quiet_NaN();
inline void keep_or_take(double& read, double& place) {
    if (std::isnan(read)) {
        read = place;
    } else {
        place = read;
    }
}

inline void take_energy(FitData& fit, double e) {
    take_smaller(fit.xmin, e);
    take_larger(fit.xmax, e);
}

// The smallest and largest energy step of a multi-column table, from their
// starting values on; `ixmin` becomes `nt` at each new smallest step. The
// mesh takes them again over a falling table turned around.
inline void start_step_extremes(FitData& fit) {
    fit.dxmin = 1000000000.0;
    fit.dxmax = 0.0;
}
inline void take_step_extremes(RunState& s, double dx) {
    if (dx < s.fit.dxmin) {
        s.fit.dxmin = dx;
        s.ixmin = s.nt;
    }
    take_larger(s.fit.dxmax, dx);
}

// Reads the next table line into `line`; false at the end of the table or
// on a read error.
bool next_line(RunState& s);

// After a data line: on to the next row, or the truncation warning and the
// end of reading when the last row of the arrays has been filled.
Next advance_row(RunState& s);

// "last line" with the row at which reading stopped and the energy range.
void write_last_line(RunState& s, int stop_row);

class KindReader {
public:
    KindReader(RunState& s, TableKind kind) : s_(s), kind_(kind) {}
    Next take_line();
    void at_end_of_file();
    // XLD scaling, the "last line" record and the final point count.
    void finish();

private:
    Next take_data_line();
    Next take_separator();
    void close_rixs_block();
    void start_block();
    void warn_if_table_goes_on();
    void settle_count();
    void scale_xld_columns();

    RunState& s_;
    TableKind kind_;
    int data_block_ = 0;  // the last block that held a data line
    int data_rows_ = 0;   // the rows of that block
};

// Lines of a table read ahead, with their numbers as a row of the
// multi-column reader: the energy and the intensities, not_read where a
// line had no value, and the status of the free-form read.
class LineBatch {
public:
    static constexpr int capacity = 2048;
    using Line = std::array<char, 240>;
    using Row = std::array<double, max_spectra + 1>;

    // Where a batch keeps its lines, rows and statuses.
    struct Storage {
        std::array<Row, capacity> rows;
        std::array<Line, capacity> lines;
        std::array<int, capacity> status;
    };

    // A batch of up to `lines` lines (at most capacity).
    LineBatch(Storage& storage, int lines) : storage_(&storage), lines_(lines) {}
    // The batch, emptied, goes on in other storage, taking up to `lines` lines.
    void move_to(Storage& storage, int lines) {
        clear();
        storage_ = &storage;
        lines_ = lines;
    }

    // Reads up to its number of lines from the table; false once a read has hit
    // the end of the table or an error (the lines before it are kept).
    bool read(RunState& s);
    // Free-form reads of the energy and nt intensities of every line, a
    // chunk of lines at a time. Two threads may parse a batch together:
    // each takes the chunks that no other has taken yet.
    void parse(int nt, int lines_per_chunk);
    void clear() {
        size_ = 0;
        next_chunk_ = 0;
    }

    int size() const { return size_; }
    bool full() const { return size_ == lines_; }
    const Line& line(int k) const { return storage_->lines[static_cast<std::size_t>(k)]; }
    Row& row(int k) { return storage_->rows[static_cast<std::size_t>(k)]; }
    int status(int k) const { return storage_->status[static_cast<std::size_t>(k)]; }

private:
    Storage* storage_;
    int lines_;
    int size_ = 0;
    std::atomic<int> next_chunk_{0};
};

// The intensities of the multi-column reader, row after row as the lines
// are taken, kept apart until the table has ended and then moved into the
// columns of y at once. The columns then know how many rows they get, so
// they can be written a column at a time on several threads and backed by
// large pages (see large_pages.h). The rows are kept in blocks, each block
// column by column, so that a column moves as a few long runs. The first
// block is small and stays in small pages, for a small table; the later
// blocks take 2 MiB each, in large pages.
//
// The energies of the rows after the first wait beside them in the same
// way: x is too short for a large page, and its pages are then faulted in
// with one call (see large_pages.h) instead of one fault each.
class RowStore {
public:
    void start(int nt);
    // Row size()+1: the nt intensities at `values`.
    void append(const double* values);
    // The energy of the last row appended, which must not be the first.
    void set_energy(double e);
    int size() const { return size_; }
    // Rows 1 .. size() into y(·, 1..nt) and the energies set into x at
    // their rows; the store is emptied.
    void move_into(ZeroArray<double>& x, ZeroMatrix<double>& y);

private:
    // The columns of a block lie a cache line further apart than their
    // length: at a distance of a power of two, the places of one row would
    // all fall into the same set of the cache.
    static constexpr int column_gap = 8;
    struct Block {
        ZeroArray<double> values;  // the rows of the block, column after column
        int first_row;             // from 0
        int rows;                  // room for so many rows
        // Column j from 0 (nt: the energies).
        double* column(int j) { return values.data() + column_offset(j); }
        const double* column(int j) const { return values.data() + column_offset(j); }
        std::size_t column_offset(int j) const {
            return static_cast<std::size_t>(j) * static_cast<std::size_t>(rows + column_gap);
        }
    };
    void add_block();

    std::vector<Block> blocks_;
    int nt_ = 0;
    int size_ = 0;
    int energies_ = 1;  // rows 1 .. energies_-1 (from 0) have their energy set
};

// The multi-column reader. The first data line is taken as it comes (it
// settles the number of columns); the later lines are read and parsed a
// batch at a time, the next batch parsed on a second thread while the
// current one is taken into the arrays, in order, line by line (the main
// thread then joins in the parsing).
class MultiColumnReader {
public:
    explicit MultiColumnReader(RunState& s) : s_(s) {}
    Next take_line() { return take_first_line(); }
    // Every line after the first data line, to the end of the table.
    void take_later_lines();
    // The rows of a table given as numbers instead of lines: row i holds
    // energies[i] and intensities[(j - 1) ne + i] for spectrum j = 1 .. nt
    // (ne rows, at least one), taken as the lines of a directly named
    // table would be.
    void take_arrays(std::span<const double> energies, std::span<const double> intensities, int nt);
    void at_end_of_file() {}
    // The "last line" record and the final point count.
    void finish();

private:
    Next take_first_line();
    Next take_first_intensities();
    Next take_later_line(LineBatch& batch, int k);
    // The row in row_ (read with that status) after the first.
    Next take_row_values(int status);
    Next take_batch(LineBatch& batch);
    void count_columns();
    void report_step();
    void take_step();
    Next take_intensities();
    void take_row(double& energy);

    RunState& s_;
    // The energy and the intensities of the current line, one more place
    // for the column count to look beyond the last column.
    std::array<double, max_spectra + 2> row_{};
    RowStore rows_;
};

}  // namespace qv::reader
