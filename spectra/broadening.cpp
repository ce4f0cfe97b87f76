#include "spectra/broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "format/format.h"
#include "format/freeform.h"
#include "format/real_record.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "machinery/zero_array.h"
#include "numerics/convolution.h"
#include "numerics/energy_broadening.h"
#include "spectra/plot_limits.h"
#include "spectra/side_files.h"

namespace qv {

namespace {

// 2.35482, the ratio of the full width at half maximum to the standard
// deviation, as the single-precision constant it always was.
constexpr double fwhm_per_sigma = 2.35482f;

bool is_positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// The broadened-spectrum file is named after the table: its first 10
// characters when the 13th is "t" (spect-xas.dat), else its first 11
// (spect-xmcd.dat, spectrum.dat), followed by "mod".
void rename_to_broadened_file(TableName& file) {
    const std::size_t kept = file.column(13) == 't' ? 10 : 11;
    std::array<char, 14> name{};
    std::copy_n(file.view().begin(), kept, name.begin());
    std::copy_n(std::string_view("mod").begin(), 3, name.begin() + kept);
    file = std::string_view(name.data(), kept + 3);
}

// The spectra that the graph will draw: the table's, or, when the graph
// shows the mesh spectra with their background removed, those on the
// mesh, whose step is the mesh step.
struct DrawnSpectra {
    std::span<const double> energies;
    ZeroMatrix<double>& values;
    double de;
    int points() const { return static_cast<int>(energies.size()); }
};

DrawnSpectra drawn_spectra(RunState& s) {
    if (!s.showorig) return {s.xmesh.span().first(static_cast<std::size_t>(s.nmesh)), s.yi, s.fit.dx};
    return {s.x.span().first(static_cast<std::size_t>(std::max(s.ne, 0))), s.y, (s.fit.xmax - s.fit.xmin) / (s.ne - 1)};
}

// Spectra whose steps are not all within 1 % of the mean step de are
// broadened by energy, unless their energies turn back: such a table draws
// no spectrum of energy, and neighbours stay de apart for it.
bool needs_energy_broadening(const DrawnSpectra& d) { return !evenly_stepped(d.energies, d.de) && one_way(d.energies); }

void write_width_line(Unit& console, double entered, const GaussianWidth& w) {
    static const Format fmt("(a,f9.5,2x,a,f9.5)");
    if (entered > 0.0) {
        write(console, fmt, {"SIGMA =", w.sigma, "FWHM =", w.fwhm});
    } else {
        write(console, fmt, {"FWHM =", w.fwhm, "SIGMA =", w.sigma});
    }
}

// Replaces spectrum j by its broadened values, records their maximum (at
// least 0) in ycmax and adds them to the broadened-spectrum file, followed
// by an empty record. The records are made a chunk at a time, the chunks
// spread over the threads; make(first, last) first puts the broadened
// values of points first .. last-1 (from 0) into `broadened`. The column is
// replaced only when all are done, since every output may read its
// neighbours.
template <typename Make>
void replace_and_write(RunState& s, const DrawnSpectra& d, int j, std::span<const double> broadened, LineWriter& out,
                       Make&& make) {
    static const RealRecord layout(broadened_record(), 2);
    const int ne = d.points();
    out.add_lines(ne, layout.line_length(), tuning().broadening_chunk, [&](int first, int last, char* at) {
        make(first, last);
        for (int i = first; i < last; ++i, at += layout.line_length()) {
            const std::array<double, 2> values{d.energies[static_cast<std::size_t>(i)], broadened[static_cast<std::size_t>(i)]};
            layout.write_line(values, at);
        }
    });
    std::span<double> column = d.values.column(j);
    double peak = 0.0;
    for (int i = 0; i < ne; ++i) {
        column[static_cast<std::size_t>(i)] = broadened[static_cast<std::size_t>(i)];
        peak = std::max(peak, broadened[static_cast<std::size_t>(i)]);
    }
    s.ycmax[j - 1] = peak;
    out.add_text("\n");
}

// Every spectrum convolved with the stepped kernel g[0 .. ng-1].
void broaden_by_steps(RunState& s, const DrawnSpectra& d, int ng, LineWriter& out) {
    const SimdLevel level = best_simd_level();
    for (int j = 1; j <= s.nt; ++j) {
        const std::span<const double> column = d.values.column(j);
        replace_and_write(s, d, j, s.z.span(), out, [&](int first, int last) {
            convolve(level, column, d.points(), s.g.span(), ng, s.z.span(), first, last);
        });
    }
}

// The work of broadening by energy, kept for the thread: room for the
// widest window, its pages touched only as far as the windows reach.
std::span<double> energy_work(int ne, int spectra) {
    thread_local std::unique_ptr<ZeroArray<double>> work;
    const std::size_t size = energy_work_size(static_cast<std::size_t>(ne), spectra);
    if (!work || work->size() < size) work = std::make_unique<ZeroArray<double>>(size);
    return work->span();
}

// Every spectrum broadened by energy into zb at once (the weights of a
// point serve all spectra), a chunk of points at a time, the chunks spread
// over the threads; then each replaces its spectrum and goes to the file.
void broaden_by_energy(RunState& s, const DrawnSpectra& d, double sigma, LineWriter& out) {
    const int ne = d.points();
    const EnergyGaussian gaussian(sigma);
    const int per_chunk = tuning().broadening_chunk;
    for_each_chunk((ne + per_chunk - 1) / per_chunk, [&](int c) {
        const int first = c * per_chunk;
        broaden_by_energy(gaussian, d.energies, d.values.data(), d.values.rows(), s.nt, s.zb.data(), first,
                          std::min(first + per_chunk, ne), energy_work(ne, s.nt));
    });
    for (int j = 1; j <= s.nt; ++j) replace_and_write(s, d, j, s.zb.column(j), out, [](int, int) {});
}

// After broadening, the default upper limit clears the highest curve (with
// its stacking offset) by 5 % of the largest maximum.
void new_default_ymax(RunState& s) {
    double largest = s.ycmax[0];
    for (int j = 2; j <= s.nt; ++j) largest = std::max(largest, s.ycmax[j - 1]);
    s.ymarg = margin_factor * largest;
    s.ymax = stacked_ymax(s);
}

}  // namespace

GaussianWidth gaussian_width(double entered) {
    if (entered > 0.0) return {entered, fwhm_per_sigma * entered};
    return {-(entered / fwhm_per_sigma), entered};
}

double kernel_extent(double sigma, double de) {
    if (!is_positive_finite(de)) return 1.0;
    return 4.0 * sigma / de + 1.0;
}

void gaussian_kernel(double sigma, double de, int ng, std::span<double> g) {
    const double gfac = 1.0 / ((sigma + sigma) * sigma);
    double eoff = 0.0;
    double gsum = 1.0;
    g[0] = 1.0;
    for (int k = 1; k < ng; ++k) {
        eoff = eoff + de;
        g[k] = std::exp(-(eoff * (eoff * gfac)));
        gsum = 2.0 * g[k] + gsum;
    }
    gsum = 1.0 / gsum;
    for (int k = 0; k < ng; ++k) g[k] = g[k] * gsum;
}

void broaden_spectra(RunState& s) {
    static const Format prompt("(a,$)");
    static const Format no_broadening("(a,f10.3)");
    static const Format too_wide("(a)");
    Unit& console = s.console();
    write(console, prompt, {"convolution with Gaussian sigma or FWHM for <0 ( 0 [eV] ) "});
    s.io.read_record(5, s.line.buffer(), "the broadening width");
    if (read_list(s.line.view(), {s.val1}) != status_ok || s.val1 == 0.0) {
        write(console, no_broadening, {"using no Gaussian broadening"});
        return;
    }

    const DrawnSpectra drawn = drawn_spectra(s);
    const GaussianWidth width = gaussian_width(s.val1);
    const double extent = kernel_extent(width.sigma, drawn.de);
    const bool by_energy = needs_energy_broadening(drawn);
    if (!by_energy && !(extent < max_kernel + 1.0)) {
        write_width_line(console, s.val1, width);
        write(console, too_wide, {"Warning: Gaussian width too large for this table, no broadening"});
        return;
    }
    const int ng = by_energy ? 0 : static_cast<int>(extent);

    rename_to_broadened_file(s.file);
    s.io.open(16, s.file.trimmed(), OpenStatus::replace);
    write_width_line(console, s.val1, width);
    LineWriter out(s.io.unit(16));
    if (by_energy) {
        static const Format line("(a)");
        write(console, line, {"unevenly stepped table: broadened by energy"});
        broaden_by_energy(s, drawn, width.sigma, out);
    } else {
        gaussian_kernel(width.sigma, drawn.de, ng, s.g.span());
        broaden_by_steps(s, drawn, ng, out);
    }
    out.finish();
    new_default_ymax(s);
}

}  // namespace qv
