// The spectra onto the equidistant mesh: linear interpolation between the
// table points, the chosen background subtracted, one equi_en record per
// mesh point. Also the closing messages on the polynomial background, which
// come at the very end of the run.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "format/format.h"
#include "format/freeform.h"
#include "format/real_record.h"
#include "machinery/large_pages.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "numerics/bracket_search.h"
#include "numerics/legendre.h"
#include "spectra/side_files.h"
#include "spectra/spectra.h"

namespace qv {

namespace {

constexpr int mesh_channel = 26;


// Asked only when a background is removed: whether the graph shows the
// spectra as read instead of the mesh spectra.
void ask_show_original(RunState& s) {
    if (s.showorig) return;
    static const Format prompt("(a,$)");
    write(s.console(), prompt, {"want to see original data ? [N/y] "});
    s.ios = s.io.read_record(5, s.line.buffer());
    if (s.ios != status_ok) s.line = "N";
    const char first = s.line.column(1);
    s.showorig = first == 'y' || first == 'Y';
}

// Weights of the bracket points k and k - 1 for energy ee; equal energies
// take the upper point alone.
struct Weights {
    double wk = 1.0;
    double wkm = 0.0;
};

Weights interpolation_weights(double ee, double xk, double xkm) {
    const double h = xk - xkm;
    if (h > 0) return {(ee - xkm) / h, (xk - ee) / h};
    return {};
}

// The background of every spectrum at one mesh energy, bgm(1..nt). Shared
// by the threads of the resampling: at() keeps nothing between calls.
class MeshBackground {
public:
    using Values = std::array<double, max_spectra>;

    explicit MeshBackground(const RunState& s)
        : s_(s), basis_(s.fit.xmin, s.fit.xmax), terms_(most_terms(s)), coef_by_degree_(by_degree(s)) {}

    bool any() const { return s_.meth1 || s_.meth2 || s_.methl; }

    void at(double ee, Values& bgm) const {
        if (s_.meth1) straight_line(ee, bgm);
        if (s_.meth2) quadratic(ee, bgm);
        if (s_.methl) polynomial(ee, bgm);
    }

private:
    void straight_line(double ee, Values& bgm) const {
        for (int j = 1; j <= s_.nt; ++j) {
            const std::size_t c = static_cast<std::size_t>(j - 1);
            bgm[c] = s_.dyb[c] * (ee - s_.fit.xmin) + s_.y(1, j);
        }
    }

    void quadratic(double ee, Values& bgm) const {
        const double d1 = ee - s_.xav[0];
        const double d3 = s_.xav[2] - ee;
        for (std::size_t c = 0; c < static_cast<std::size_t>(s_.nt); ++c)
            bgm[c] = (s_.curv[c] * d3 + s_.dyb[c]) * d1 + s_.ylow[c];
    }

    // Each spectrum's sum runs over increasing degree; the spectra advance
    // side by side (coefficients by degree, then spectrum, the unused
    // spectra zero) so that their independent sums overlap. A spectrum
    // fitted with fewer coefficients than the first has zeros beyond its
    // own: adding 0 to a sum that started at +0 leaves it exactly as is.
    void polynomial(double ee, Values& bgm) const {
        std::array<double, max_coefficients> pleg{};
        std::array<double, lanes> sum{};
        if (terms_ >= 1) basis_.legenm(ee, pleg, terms_);
        for (std::size_t k = 0; k < static_cast<std::size_t>(terms_); ++k) {
            const double* coef = &coef_by_degree_[k * lanes];
            for (std::size_t c = 0; c < lanes; ++c) sum[c] = sum[c] + pleg[k] * coef[c];
        }
        std::copy_n(sum.begin(), max_spectra, bgm.begin());
    }

    static constexpr std::size_t lanes = 32;  // max_spectra rounded up to an even count

    // The order only falls from spectrum to spectrum, so the first has the
    // most coefficients.
    static int most_terms(const RunState& s) {
        return *std::max_element(s.coef_count.begin(), s.coef_count.begin() + std::max(s.nt, 1));
    }

    static std::array<double, max_coefficients * lanes> by_degree(const RunState& s) {
        std::array<double, max_coefficients * lanes> t{};
        for (std::size_t c = 0; c < static_cast<std::size_t>(s.nt); ++c)
            for (std::size_t k = 0; k < static_cast<std::size_t>(s.coef_count[c]); ++k)
                t[k * lanes + c] = s.coef[c * max_coefficients + k];
        return t;
    }

    const RunState& s_;
    LegendreBasis basis_;
    int terms_;  // the most coefficients of any spectrum
    std::array<double, max_coefficients * lanes> coef_by_degree_;
};

// One mesh point at energy ee: xs(i), yi(i, 1..nt) when the mesh spectra
// are shown, and the equi_en record.
void resample_point(RunState& s, int i, double ee, int k, const MeshBackground& background, const RealRecord& layout,
                    char* line) {
    MeshBackground::Values bgm{};
    std::array<double, 1 + max_spectra> record{};
    record[0] = ee;
    s.xs(i) = static_cast<float>(ee);
    if (!s.showorig || s.keep_mesh) s.xmesh(i) = ee;
    background.at(ee, bgm);
    const Weights w = interpolation_weights(ee, s.x(k), s.x(k - 1));
    for (int j = 1; j <= s.nt; ++j) {
        double value = s.y(k, j) * w.wk + s.y(k - 1, j) * w.wkm;
        if (background.any()) value = value - bgm[static_cast<std::size_t>(j - 1)];
        if (!s.showorig || s.keep_mesh) s.yi(i, j) = value;
        if (s.keep_mesh) s.ybm(i, j) = background.any() ? bgm[static_cast<std::size_t>(j - 1)] : 0.0;
        record[static_cast<std::size_t>(j)] = value;
    }
    layout.write_line(std::span<const double>(record.data(), layout.count()), line);
}

// The mesh energy of the first point of every chunk. The energies
// accumulate by repeated addition, so each chunk goes on from the value
// this exact sequence of additions gives there.
std::vector<double> chunk_energies(RunState& s, int points_per_chunk) {
    std::vector<double> starts;
    starts.reserve(static_cast<std::size_t>(s.nmesh / points_per_chunk + 1));
    double ee = s.fit.xmin;
    for (int i = 1; i <= s.nmesh; ++i) {
        if ((i - 1) % points_per_chunk == 0) starts.push_back(ee);
        ee = ee + s.fit.dx;
    }
    s.fit.ee = ee;  // where the serial loop leaves it: one step past the last point
    return starts;
}

void write_blank_line(RunState& s) {
    static const Format empty("(a)");
    write(s.console(), empty, {});
}

}  // namespace

void resample_to_mesh(RunState& s) {
    ask_show_original(s);

    BracketSearch search;
    search.reset(s.x.span().first(static_cast<std::size_t>(s.ne)));
    const MeshBackground background(s);
    // Mesh points resampled and written a chunk at a time, the chunks
    // spread over the threads.
    const int points_per_chunk = tuning().resample_chunk;
    const std::vector<double> starts = chunk_energies(s, points_per_chunk);
    // The mesh intensities are kept only when the mesh spectra are drawn;
    // with the spectra as read only equi_en takes them, and yi stays
    // untouched (not resident).
    if (!s.showorig || s.keep_mesh) {
        const auto rows = static_cast<std::size_t>(s.nmesh);
        expect_writes(&s.yi(1, 1), rows * sizeof(double), s.yi.rows() * sizeof(double), static_cast<std::size_t>(s.nt));
    }

    const RealRecord layout(mesh_record(), static_cast<std::size_t>(1 + s.nt));
    write_lines(s.io.unit(mesh_channel), s.nmesh, layout.line_length(), points_per_chunk,
                [&](int first, int last, char* at) {
                    double ee = starts[static_cast<std::size_t>(first / points_per_chunk)];
                    for (int i = first + 1; i <= last; ++i, at += layout.line_length()) {
                        resample_point(s, i, ee, search.bracket(ee), background, layout, at);
                        ee = ee + s.fit.dx;
                    }
                });
}

void closing_messages(RunState& s) {
    static const Format first_line("(/9a)");
    static const Format second_line("(9a)");
    if (s.negerr) {
        if (s.ndata > 3) {
            write(s.console(), first_line,
                  {"ERROR: significant negative spectral ", "intensities after background removal:"});
            write(s.console(), second_line, {"Polynomial order too high !"});
            write_blank_line(s);
        }
    } else if (s.negwarn) {
        write(s.console(), first_line,
              {"WARNING: significant negative spectral ", "intensities after background removal:"});
        write(s.console(), second_line, {"Polynomial order ? too high ?"});
        write_blank_line(s);
    }
    if (s.methl && s.nmid == 0) {
        write(s.console(), first_line,
              {"Warning: background data from lower and upper ",
               "energy range only, may only support least squares fitting ", "up to order L1"});
        write_blank_line(s);
    }
}

}  // namespace qv
