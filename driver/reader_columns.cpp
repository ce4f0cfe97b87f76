// The multi-column reader (INS and directly named tables): an energy and
// one intensity per spectrum on every line, the number of spectra taken
// from the first data line; the first line that is not a complete data
// line ends the table.
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "driver/reader_lines.h"
#include "format/format.h"
#include "format/freeform.h"

namespace qv::reader {

Next MultiColumnReader::take_first_line() {
    s_.generic = true;
    s_.ios = read_list(s_.line.view(), {s_.fit.ee, s_.y(1, 1)});
    s_.fit.e0 = s_.fit.ee;
    s_.nt = 0;
    start_step_extremes(s_.fit);
    count_columns();
    const int status = read_row(s_.x(1));
    if (status != status_ok) {
        s_.io.require_read(status, "free-form read of the first data line of " + std::string(s_.file.trimmed()));
    }
    for (int j = 1; j <= s_.nt; ++j) s_.sumsq[j - 1] = s_.y(1, j) * s_.y(1, j);
    return take_intensities();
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
                write(s_.io.unit(console), warning, {"Warning: more than 31 spectra, only the first 31 columns are used"});
            }
            return;
        }
        ++s_.nt;
        s_.ios = read_list(s_.line.view(), {std::span<double>(probe.data(), s_.nt + 2)});
    }
}

Next MultiColumnReader::take_later_line() {
    static const Format ck_y("(a,32f12.7)");
    s_.ios = read_row(s_.fit.ee);
    if (s_.ios != status_ok) return Next::stop;
    const int ne = s_.ne;
    if (ne == 2) write(s_.io.unit(console), ck_y, {"ck_Y", std::span<const double>(row_.data(), s_.nt + 1)});
    for (int j = 1; j <= s_.nt; ++j) s_.sumsq[j - 1] = s_.sumsq[j - 1] + s_.y(ne, j) * s_.y(ne, j);
    take_step();
    return take_intensities();
}

// The energy of the line and the step from the previous one.
void MultiColumnReader::take_step() {
    FitData& f = s_.fit;
    take_energy(f, f.ee);
    f.dx = f.ee - f.e0;
    s_.x(s_.ne) = f.ee;
    if (s_.ne > 2) report_step();
    f.e0 = f.ee;
    take_step_extremes(s_, f.dx);
}

// A step well above the largest or below the smallest so far is shown.
void MultiColumnReader::report_step() {
    static const Format ck_dx("(a,i5,9f12.4)");
    const FitData& f = s_.fit;
    const char* label = f.dx > 1.0001 * f.dxmax ? "ck_dx>" : f.dx < 0.9999 * f.dxmin ? "ck_dx<" : nullptr;
    if (label != nullptr) write(s_.io.unit(console), ck_dx, {label, s_.ne, f.e0, f.ee, f.dx, f.dxmin, f.dxmax});
}

// Every data line: the overall maximum and minimum of the intensities.
Next MultiColumnReader::take_intensities() {
    const int ne = s_.ne;
    for (int j = 1; j <= s_.nt; ++j) {
        take_larger(s_.ycmax[0], s_.y(ne, j));
        take_smaller(s_.ymin, s_.y(ne, j));
    }
    if (ne == 1) take_energy(s_.fit, s_.x(1));
    return advance_row(s_);
}

// Free-form read of the energy into `energy` and of the intensities into
// row `ne`, through `row_`, which afterwards holds the row as it stands.
int MultiColumnReader::read_row(double& energy) {
    const int ne = s_.ne;
    const int nt = s_.nt;
    row_.fill(not_read);
    const int status = read_list(s_.line.view(), {std::span<double>(row_.data(), nt + 1)});
    keep_or_take(row_[0], energy);
    for (int j = 1; j <= nt; ++j) keep_or_take(row_[j], s_.y(ne, j));
    return status;
}

void MultiColumnReader::finish() {
    write_last_line(s_, s_.ne);
    s_.ne -= 1;
}

}  // namespace qv::reader
