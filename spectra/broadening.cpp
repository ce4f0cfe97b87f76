#include "spectra/broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "format/format.h"
#include "format/freeform.h"
#include "format/real_record.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "numerics/convolution.h"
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

void write_width_line(Unit& console, double entered, const GaussianWidth& w) {
    static const Format fmt("(a,f9.5,2x,a,f9.5)");
    if (entered > 0.0) {
        write(console, fmt, {"SIGMA =", w.sigma, "FWHM =", w.fwhm});
    } else {
        write(console, fmt, {"FWHM =", w.fwhm, "SIGMA =", w.sigma});
    }
}

// Broadens spectrum j in place, records its maximum (at least 0) in ycmax
// and adds it to the broadened-spectrum file, followed by an empty record.
// The records are done a chunk at a time, the chunks spread over the
// threads: each chunk of points is convolved and its records made by one thread; the
// column is replaced only when all are done, since every output reads its
// neighbours.
void broaden_one(RunState& s, int j, int ng, LineWriter& out) {
    static const RealRecord layout(broadened_record(), 2);
    const int ne = s.ne;
    std::span<double> column = s.y.column(j);
    const SimdLevel level = best_simd_level();
    out.add_lines(ne, layout.line_length(), tuning().broadening_chunk, [&](int first, int last, char* at) {
        convolve(level, column, ne, s.g.span(), ng, s.z.span(), first, last);
        for (int i = first + 1; i <= last; ++i, at += layout.line_length()) {
            const std::array<double, 2> values{s.x(i), s.z(i)};
            layout.write_line(values, at);
        }
    });
    double peak = 0.0;
    for (int i = 1; i <= ne; ++i) {
        column[i - 1] = s.z(i);
        peak = std::max(peak, s.z(i));
    }
    s.ycmax[j - 1] = peak;
    out.add_text("\n");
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

    const double de = (s.fit.xmax - s.fit.xmin) / (s.ne - 1);
    const GaussianWidth width = gaussian_width(s.val1);
    const double extent = kernel_extent(width.sigma, de);
    if (!(extent < max_kernel + 1.0)) {
        write_width_line(console, s.val1, width);
        write(console, too_wide, {"Warning: Gaussian width too large for this table, no broadening"});
        return;
    }
    const int ng = static_cast<int>(extent);

    rename_to_broadened_file(s.file);
    s.io.open(16, s.file.trimmed(), OpenStatus::replace);
    write_width_line(console, s.val1, width);
    gaussian_kernel(width.sigma, de, ng, s.g.span());

    LineWriter out(s.io.unit(16));
    for (int j = 1; j <= s.nt; ++j) broaden_one(s, j, ng, out);
    out.finish();
    new_default_ymax(s);
}

}  // namespace qv
