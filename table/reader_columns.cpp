// The multi-column reader (INS and directly named tables): an energy and
// one intensity per spectrum on every line, the number of spectra taken
// from the first data line; the first line that is not a complete data
// line ends the table.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "format/format.h"
#include "format/freeform.h"
#include "machinery/large_pages.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "table/reader_lines.h"

namespace qv::reader {

namespace {
constexpr std::size_t large_page_bytes = std::size_t{2} << 20;

// The two batches of a long table in one large page; the 48 KiB after them
// are never written.
struct BatchPair {
    std::array<LineBatch::Storage, 2> storage;
    std::array<std::byte, large_page_bytes - 2 * sizeof(LineBatch::Storage)> unused;
};
static_assert(sizeof(BatchPair) == large_page_bytes);
}  // namespace

Next MultiColumnReader::take_first_line() {
    s_.generic = true;
    // The first intensity as this first read finds it; y(1, 1) takes it
    // unless the read of the whole line below finds another.
    double first_intensity = not_read;
    s_.ios = read_list(s_.line.view(), {s_.fit.ee, first_intensity});
    s_.fit.e0 = s_.fit.ee;
    s_.nt = 0;
    start_step_extremes(s_.fit);
    count_columns();
    rows_.start(s_.nt);
    row_.fill(not_read);
    const int status = read_list(s_.line.view(), {std::span<double>(row_.data(), static_cast<std::size_t>(s_.nt) + 1)});
    if (s_.nt >= 1 && std::isnan(row_[1])) row_[1] = first_intensity;
    take_row(s_.x(1));
    if (status != status_ok) {
        s_.io.require_read(status, "free-form read of the first data line of " + std::string(s_.file.trimmed()));
    }
    return take_first_intensities();
}

Next MultiColumnReader::take_first_intensities() {
    for (int j = 1; j <= s_.nt; ++j) s_.sumsq[j - 1] = row_[j] * row_[j];
    return take_intensities();
}

void MultiColumnReader::take_arrays(std::span<const double> energies, std::span<const double> intensities, int nt) {
    const auto ne = energies.size();
    const auto value = [&](std::size_t i, int j) { return intensities[static_cast<std::size_t>(j - 1) * ne + i]; };
    s_.generic = true;
    s_.fit.ee = energies[0];
    s_.fit.e0 = s_.fit.ee;
    s_.nt = nt;
    start_step_extremes(s_.fit);
    rows_.start(nt);
    row_[0] = energies[0];
    for (int j = 1; j <= nt; ++j) row_[static_cast<std::size_t>(j)] = value(0, j);
    take_row(s_.x(1));
    if (take_first_intensities() == Next::stop) return;
    for (std::size_t i = 1; i < ne; ++i) {
        row_[0] = energies[i];
        for (int j = 1; j <= nt; ++j) row_[static_cast<std::size_t>(j)] = value(i, j);
        if (take_row_values(status_ok) == Next::stop) return;
    }
    s_.ios = status_end;
}

// `nt` becomes the number of intensities on the line: reads of ever more
// numbers until one fails, but no more than the arrays hold.
void MultiColumnReader::count_columns() {
    static const Format warning("(a)");
    std::array<double, max_spectra + 2> probe{};
    // The last place not read shows that the line had no 32nd intensity (a
    // slash or null values let a read succeed without it).
    probe.fill(not_read);
    while (s_.ios == status_ok) {
        if (s_.nt == max_spectra) {
            if (!std::isnan(probe.back())) {
                write(s_.console(), warning, {"Warning: more than 31 spectra, only the first 31 columns are used"});
            }
            return;
        }
        ++s_.nt;
        s_.ios = read_list(s_.line.view(), {std::span<double>(probe.data(), s_.nt + 2)});
    }
}

bool LineBatch::read(RunState& s) {
    clear();
    while (size_ < lines_) {
        if (s.io.read_record(table_channel, storage_->lines[static_cast<std::size_t>(size_)]) != status_ok) return false;
        ++size_;
    }
    return true;
}

void LineBatch::parse(int nt, int lines_per_chunk) {
    const auto items = static_cast<std::size_t>(nt) + 1;
    for (int first = lines_per_chunk * next_chunk_++; first < size_; first = lines_per_chunk * next_chunk_++) {
        const auto last = static_cast<std::size_t>(std::min(first + lines_per_chunk, size_));
        for (auto k = static_cast<std::size_t>(first); k < last; ++k) {
            Row& row = storage_->rows[k];
            const Line& line = storage_->lines[k];
            std::fill_n(row.begin(), items, not_read);
            storage_->status[k] = read_list(std::string_view(line.data(), line.size()), {std::span<double>(row.data(), items)});
        }
    }
}

// The main thread takes a batch, reads the batch after the next into its
// place and then helps with the parsing of the next batch, which the second
// thread has begun meanwhile.
//
// The first batch is short and lies in small pages, written a page at a
// time as its lines come, so a short table stays small. A table that goes
// on beyond it has its two full batches take turns in one large page: each
// small page would cost a fault of its own.
void MultiColumnReader::take_later_lines() {
    const Tuning& t = tuning();
    const int batch_lines = std::min(t.reader_batch, LineBatch::capacity);
    ZeroArray<LineBatch::Storage> first_storage(1);
    LineBatch first(first_storage(1), std::min(t.reader_first_batch, LineBatch::capacity));
    bool more = first.read(s_);
    first.parse(s_.nt, t.parse_chunk);
    if (!more) {
        take_batch(first);
        return;
    }
    ZeroArray<BatchPair> pair(1);
    expect_writes(pair.data(), sizeof(BatchPair), 0, 1);
    LineBatch second(pair(1).storage[0], batch_lines);
    LineBatch* current = &first;
    LineBatch* next = &second;
    more = next->read(s_);
    for (;;) {
        Next taken = Next::more;
        side_by_side(
            next->full(), [&] { next->parse(s_.nt, t.parse_chunk); },
            [&] {
                taken = take_batch(*current);
                if (current == &first) {
                    first.move_to(pair(1).storage[1], batch_lines);
                } else {
                    current->clear();
                }
                if (taken == Next::more && more) more = current->read(s_);
                if (taken == Next::more) next->parse(s_.nt, t.parse_chunk);
            });
        if (taken == Next::stop || next->size() == 0) return;
        std::swap(current, next);
    }
}

// The lines of a batch in order, until one ends the table; `line` is left
// holding the last line taken, as reading them one by one leaves it.
Next MultiColumnReader::take_batch(LineBatch& batch) {
    for (int k = 0; k < batch.size(); ++k) {
        if (take_later_line(batch, k) == Next::stop) {
            std::copy(batch.line(k).begin(), batch.line(k).end(), s_.line.data());
            return Next::stop;
        }
    }
    if (batch.size() > 0) std::copy(batch.line(batch.size() - 1).begin(), batch.line(batch.size() - 1).end(), s_.line.data());
    return batch.full() ? Next::more : Next::stop;
}

Next MultiColumnReader::take_later_line(LineBatch& batch, int k) {
    std::copy_n(batch.row(k).begin(), s_.nt + 1, row_.begin());
    return take_row_values(batch.status(k));
}

Next MultiColumnReader::take_row_values(int status) {
    static const Format ck_y("(a,32f12.7)");
    take_row(s_.fit.ee);
    s_.ios = status;
    if (s_.ios != status_ok) return Next::stop;
    const int ne = s_.ne;
    if (ne == 2) write(s_.console(), ck_y, {"ck_Y", std::span<const double>(row_.data(), s_.nt + 1)});
    for (int j = 1; j <= s_.nt; ++j) s_.sumsq[j - 1] = s_.sumsq[j - 1] + row_[j] * row_[j];
    take_step();
    return take_intensities();
}

// The energy of the line and the step from the previous one.
void MultiColumnReader::take_step() {
    FitData& f = s_.fit;
    take_energy(f, f.ee);
    f.dx = f.ee - f.e0;
    rows_.set_energy(f.ee);
    if (s_.ne > 2) report_step();
    f.e0 = f.ee;
    take_step_extremes(s_, f.dx);
}

// A step well above the largest or below the smallest so far is shown.
void MultiColumnReader::report_step() {
    static const Format ck_dx("(a,i5,9f12.4)");
    const FitData& f = s_.fit;
    const char* label = f.dx > 1.0001 * f.dxmax ? "ck_dx>" : f.dx < 0.9999 * f.dxmin ? "ck_dx<" : nullptr;
    if (label != nullptr) write(s_.console(), ck_dx, {label, s_.ne, f.e0, f.ee, f.dx, f.dxmin, f.dxmax});
}

// Every data line: the overall maximum and minimum of the intensities.
Next MultiColumnReader::take_intensities() {
    for (int j = 1; j <= s_.nt; ++j) {
        take_larger(s_.ycmax[0], row_[j]);
        take_smaller(s_.ymin, row_[j]);
    }
    if (s_.ne == 1) take_energy(s_.fit, s_.x(1));
    return advance_row(s_);
}

// The energy read into `energy` and the intensities as row `ne`; a place
// not read keeps its value, and `row_` afterwards holds the row as it stands.
void MultiColumnReader::take_row(double& energy) {
    keep_or_take(row_[0], energy);
    for (int j = 1; j <= s_.nt; ++j)
        if (std::isnan(row_[j])) row_[j] = s_.y(s_.ne, j);
    rows_.append(row_.data() + 1);
}

void RowStore::start(int nt) {
    nt_ = nt;
    size_ = 0;
    energies_ = 1;
    blocks_.clear();
}

// A block holds the nt intensities and the energy of each of its rows.
void RowStore::add_block() {
    const Tuning& t = tuning();
    const bool first = blocks_.empty();
    const auto columns = static_cast<std::size_t>(nt_) + 1;
    std::size_t bytes = first ? t.first_row_block_bytes : t.row_block_bytes;
    int rows = static_cast<int>(bytes / (sizeof(double) * columns)) - column_gap;
    if (t.fixed_block_rows > 0) {
        rows = t.fixed_block_rows;
        bytes = static_cast<std::size_t>(rows + column_gap) * columns * sizeof(double);
    }
    blocks_.push_back({ZeroArray<double>(bytes / sizeof(double)), size_, rows});
    if (!first) expect_writes(blocks_.back().values.data(), bytes, 0, 1);
}

void RowStore::append(const double* values) {
    if (blocks_.empty() || size_ == blocks_.back().first_row + blocks_.back().rows) add_block();
    Block& block = blocks_.back();
    const int k = size_ - block.first_row;
    for (int j = 0; j < nt_; ++j) block.column(j)[k] = values[j];
    ++size_;
}

void RowStore::set_energy(double e) {
    Block& block = blocks_.back();
    block.column(nt_)[size_ - 1 - block.first_row] = e;
    energies_ = size_;
}

void RowStore::move_into(ZeroArray<double>& x, ZeroMatrix<double>& y) {
    if (size_ > 0) {
        expect_writes(&y(1, 1), static_cast<std::size_t>(size_) * sizeof(double), y.rows() * sizeof(double),
                      static_cast<std::size_t>(nt_));
    }
    if (energies_ > 1) fault_in(&x(2), static_cast<std::size_t>(energies_ - 1) * sizeof(double));
    // Column j of the blocks (j = nt_: the energies) into its place.
    const auto move_column = [&](int j) {
        double* to = j < nt_ ? y.column(static_cast<std::size_t>(j) + 1).data() : x.data();
        const int end = j < nt_ ? size_ : energies_;
        for (const Block& block : blocks_) {
            const int first = j < nt_ ? block.first_row : std::max(block.first_row, 1);
            if (first >= std::min(end, block.first_row + block.rows)) continue;
            const double* from = block.column(j);
            std::copy(from + (first - block.first_row), from + (std::min(end, block.first_row + block.rows) - block.first_row),
                      to + first);
        }
    };
    if (blocks_.size() > 1) {
        for_each_chunk(nt_ + 1, move_column);
    } else {
        for (int j = 0; j <= nt_; ++j) move_column(j);
    }
    blocks_.clear();
    size_ = 0;
    energies_ = 1;
}

void MultiColumnReader::finish() {
    rows_.move_into(s_.x, s_.y);
    write_last_line(s_, s_.ne);
    s_.ne -= 1;
}

}  // namespace qv::reader
