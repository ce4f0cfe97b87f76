// After the table is read: optional normalisation of every spectrum to a
// unit sum of squares, and for a directly named table the equidistant
// energy mesh that the background removal and resampling work on.
#include <cfloat>
#include <cmath>
#include <span>
#include <utility>

#include "format/format.h"
#include "spectra/spectra.h"
#include "table/reader_lines.h"
#include "table/table_kind.h"

namespace qv {
namespace {

constexpr int mesh_channel = 26;
// Mesh points when the energies do not increase strictly.
constexpr int uneven_order_points = 2001;

// The kind tables accumulate no sums while reading: they are formed here
// over the settled points of every column the kind fills.
void sum_kind_columns(RunState& s, int columns) {
    for (int j = 1; j <= columns; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= s.ne; ++i) sum = sum + s.y(i, j) * s.y(i, j);
        s.sumsq[j - 1] = sum;
    }
}

// Scales each column by 1/sqrt of its sum of squares (a column of zeros
// stays as it is); ycmax(1) becomes the largest scaled intensity.
void normalize_spectra(RunState& s) {
    static const Format line("(a,1p,31e12.2)");
    const TableKind kind = table_kind(s.kind);
    const int columns = kind == TableKind::multi_column ? s.nt : filled_columns(kind, s.nt);
    if (kind != TableKind::multi_column) sum_kind_columns(s, columns);
    write(s.console(), line, {"normalize to RMS=1", std::span<const double>(s.sumsq.data(), columns)});
    s.ycmax.fill(0.0);
    for (int j = 1; j <= columns; ++j) {
        if (!(s.sumsq[j - 1] > 0.0)) continue;
        const double factor = 1.0 / std::sqrt(s.sumsq[j - 1]);
        for (int i = 1; i <= s.ne; ++i) {
            s.y(i, j) = s.y(i, j) * factor;
            if (s.y(i, j) > s.ycmax[0]) s.ycmax[0] = s.y(i, j);
        }
    }
}

// Only a table named directly (and not pspect) gets a mesh; for such a
// table the multi-column reader always sets `generic`.
bool wants_mesh(const RunState& s) {
    const FitData& f = s.fit;
    const bool uneven = f.dxmax > static_cast<double>(1.01f) * f.dxmin && f.dxmax > f.dxmin + static_cast<double>(0.001f);
    return s.kind == "" && !(s.file == "pspect") && (uneven || s.generic);
}

// The smallest step rounded to a multiple of 0.0005 in single precision.
// A step that rounds to 0 (or is too large for single precision) is used
// unrounded.
double mesh_step(double dxmin) {
    const double units = std::round(2000.0 * dxmin);
    if (!(units > 0.0) || units > static_cast<double>(FLT_MAX)) return dxmin;
    return static_cast<double>(static_cast<float>(units) / 2000.0f);
}

// nint(span / step) + 1 points, at most as many as the arrays hold.
int points_for(double span, double step) {
    const double intervals = span / step;
    if (!(intervals < max_points - 0.5)) return max_points;
    return static_cast<int>(std::round(intervals)) + 1;
}

int choose_mesh_points(RunState& s) {
    const FitData& f = s.fit;
    if (f.dxmin > 0.9 * f.dxmax) return s.ne;
    if (f.dxmin > 0.0) {
        s.step = mesh_step(f.dxmin);
        return points_for(f.xmax - f.xmin, s.step);
    }
    return uneven_order_points;
}

// Energies that fall from every point to the next.
bool energies_fall(const RunState& s) {
    if (s.ne < 2) return false;
    for (int i = 2; i <= s.ne; ++i) {
        if (!(s.x(i) < s.x(i - 1))) return false;
    }
    return true;
}

// A table whose energies fall throughout is used in rising order: its rows
// are reversed and the steps taken again as the reader takes them.
void turn_falling_table_around(RunState& s) {
    static const Format warning("(a)");
    write(s.console(), warning, {"Warning: energies fall, the table is used in rising order"});
    for (int i = 1, k = s.ne; i < k; ++i, --k) {
        std::swap(s.x(i), s.x(k));
        for (int j = 1; j <= s.nt; ++j) std::swap(s.y(i, j), s.y(k, j));
    }
    reader::start_step_extremes(s.fit);
    for (int i = 2; i <= s.ne; ++i) reader::take_step_extremes(s, s.x(i) - s.x(i - 1));
}

void prepare_equidistant_mesh(RunState& s) {
    static const Format too_few("(a)");
    static const Format prep("(a,3i5,9f12.4)");
    s.io.open(mesh_channel, "equi_en", OpenStatus::replace);
    s.nmesh = choose_mesh_points(s);
    if (s.nmesh < 2) {
        write(s.console(), too_few, {"Error: at least two data points are needed for the energy mesh"});
        s.io.stop("Error");
    }
    FitData& f = s.fit;
    f.dx = (f.xmax - f.xmin) / (s.nmesh - 1);
    write(s.console(), prep,
          {"Prep file: equi energy mesh", s.nmesh, s.ne, s.ixmin, f.dxmin, f.dxmax, f.dx, f.xmin, f.xmax});
}

}  // namespace

bool prepare_mesh(RunState& s) {
    s.mao = 0;
    s.nmesh = s.ne;
    if (s.normalize.column(1) == 'n') normalize_spectra(s);
    if (!wants_mesh(s)) return false;
    if (energies_fall(s)) turn_falling_table_around(s);
    prepare_equidistant_mesh(s);
    return true;
}

}  // namespace qv
