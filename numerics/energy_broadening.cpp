#include "numerics/energy_broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "machinery/simd_level.h"

namespace qv {

namespace {

// The Gaussian is cut this many standard deviations from its centre.
constexpr double reach = 4.0;

// The weighted sums of up to four spectra at once, so that each weight
// is loaded once for all of them: sum over k < n of w[k] y_g[k] for every
// spectrum g, in a fixed order whatever the processor: four running sums
// per spectrum (k modulo 4), added pairwise, then the last n mod 4 terms
// in order. V holds the four running sums in one register (or two).
constexpr int spectra_at_once = 4;

template <class V, int G>
[[gnu::always_inline]] inline void weighted_sums(const double* w, int n, const double* const* y, double* const* out) {
    constexpr int width = sizeof(V) / sizeof(double);
    constexpr int parts = 4 / width;
    V sum[G][parts] = {};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
#pragma GCC unroll 4
        for (int p = 0; p < parts; ++p) {
            V wv;
            std::memcpy(&wv, w + k + width * p, sizeof wv);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                V yv;
                std::memcpy(&yv, y[g] + k + width * p, sizeof yv);
                sum[g][p] = wv * yv + sum[g][p];
            }
        }
    }
    for (int g = 0; g < G; ++g) {
        double lane[4];
        std::memcpy(lane, sum[g], sizeof lane);
        double total = (lane[0] + lane[1]) + (lane[2] + lane[3]);
        for (int m = k; m < n; ++m) total = w[m] * y[g][m] + total;
        *out[g] = total;
    }
}

using SumsKernel = void (*)(const double* w, int n, const double* const* y, double* const* out, int group);

template <class V>
[[gnu::always_inline]] inline void weighted_sums_of(const double* w, int n, const double* const* y, double* const* out,
                                                    int group) {
    switch (group) {
        case 1: weighted_sums<V, 1>(w, n, y, out); break;
        case 2: weighted_sums<V, 2>(w, n, y, out); break;
        case 3: weighted_sums<V, 3>(w, n, y, out); break;
        default: weighted_sums<V, 4>(w, n, y, out); break;
    }
}

void weighted_sums_baseline(const double* w, int n, const double* const* y, double* const* out, int group) {
    weighted_sums_of<Vec2>(w, n, y, out, group);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void weighted_sums_avx2(const double* w, int n, const double* const* y, double* const* out,
                                                int group) {
    weighted_sums_of<Vec4>(w, n, y, out, group);
}
#endif

SumsKernel sums_kernel(SimdLevel level) {
#if defined(__x86_64__)
    return kernel_for(level, weighted_sums_avx2, weighted_sums_avx2, weighted_sums_baseline);
#else
    (void)level;
    return weighted_sums_baseline;
#endif
}

// erf(u / sqrt 2) and exp(-u^2 / 2) for u in [-4, 4], from their values
// on a grid of 1/1024 over [0, 4] by cubic Hermite interpolation with their
// exact derivatives: within 1e-14 of the functions, at a fraction of their
// cost.
class GaussianTables {
public:
    GaussianTables() {
        for (int j = 0; j <= steps; ++j) {
            const double u = static_cast<double>(j) / per_unit;
            erf_[static_cast<std::size_t>(j)] = std::erf(u / std::sqrt(2.0));
            exp_[static_cast<std::size_t>(j)] = std::exp(-0.5 * u * u);
        }
    }

    // Both functions at u (|u| <= 4).
    [[gnu::always_inline]] void at(double u, double& erf_half, double& gauss) const {
        const double a = std::fabs(u) * per_unit;
        const int j = std::min(static_cast<int>(a), steps - 1);
        const double t = a - j, s = 1.0 - t;
        const auto at_j = static_cast<std::size_t>(j);
        const double e0 = exp_[at_j], e1 = exp_[at_j + 1];
        const double u0 = static_cast<double>(j) / per_unit, u1 = static_cast<double>(j + 1) / per_unit;
        const double h00 = (1.0 + 2.0 * t) * s * s, h01 = t * t * (3.0 - 2.0 * t);
        const double h10 = t * s * s / per_unit, h11 = -t * t * s / per_unit;
        const double e = h00 * e0 + h01 * e1 + h10 * (-u0 * e0) + h11 * (-u1 * e1);
        const double f = h00 * erf_[at_j] + h01 * erf_[at_j + 1] + (h10 * e0 + h11 * e1) * slope;
        erf_half = u < 0.0 ? -f : f;
        gauss = e;
    }

private:
    static constexpr int per_unit = 1024;
    static constexpr int steps = 4 * per_unit;
    static constexpr double slope = 0.79788456080286535588;  // sqrt(2 / pi), erf(u / sqrt 2)'s slope at 0
    std::array<double, steps + 1> erf_{};
    std::array<double, steps + 1> exp_{};
};

// Over [ca, cb] (within [-4, 4]): the integral of exp(-t^2 / 2) and of
// (t - ca) exp(-t^2 / 2). A short piece takes the Taylor series about its
// midpoint (the differences of the closed form would cancel there), a
// longer one the closed form: error function and exponential at its ends.
struct PieceIntegrals {
    double integral = 0.0;
    double moment = 0.0;
};

PieceIntegrals piece_integrals(const GaussianTables& tables, double ca, double cb) {
    constexpr double short_piece = 0.05;
    constexpr double root_half_pi = 1.2533141373155002512;  // sqrt(pi / 2)
    if (cb - ca < short_piece) {
        // With m the midpoint, d the half length and He the Hermite
        // polynomials: the even derivatives of the Gaussian at m give the
        // integral, the odd ones the first moment about m.
        const double m = 0.5 * (ca + cb), d = 0.5 * (cb - ca), d2 = d * d, m2 = m * m;
        double erf_m = 0.0, gauss_m = 0.0;
        tables.at(m, erf_m, gauss_m);
        const double he2 = m2 - 1.0, he3 = m * (m2 - 3.0), he4 = (m2 - 6.0) * m2 + 3.0;
        const double he5 = ((m2 - 10.0) * m2 + 15.0) * m, he6 = ((m2 - 15.0) * m2 + 45.0) * m2 - 15.0;
        const double integral = gauss_m * d * (2.0 + d2 * (he2 / 3.0 + d2 * (he4 / 60.0 + d2 * he6 / 2520.0)));
        const double about_m = -gauss_m * d * d2 * (2.0 * m / 3.0 + d2 * (he3 / 15.0 + d2 * he5 / 420.0));
        return {integral, d * integral + about_m};
    }
    double erf_a = 0.0, gauss_a = 0.0, erf_b = 0.0, gauss_b = 0.0;
    tables.at(ca, erf_a, gauss_a);
    tables.at(cb, erf_b, gauss_b);
    const double integral = root_half_pi * (erf_b - erf_a);
    return {integral, (gauss_a - gauss_b) - ca * integral};
}

const GaussianTables& gaussian_tables() {
    static const GaussianTables tables;
    return tables;
}

}  // namespace

bool evenly_stepped(std::span<const double> x, double de) {
    if (!(de > 0.0 && std::isfinite(de))) return true;
    const double allowed = 0.01 * de;
    for (std::size_t k = 1; k < x.size(); ++k)
        if (!(std::fabs(std::fabs(x[k] - x[k - 1]) - de) <= allowed)) return false;
    return true;
}

bool one_way(std::span<const double> x) {
    bool up = false, down = false;
    for (std::size_t k = 1; k < x.size(); ++k) {
        up = up || x[k] > x[k - 1];
        down = down || x[k] < x[k - 1];
    }
    return !(up && down);
}

EnergyGaussian::EnergyGaussian(double sigma)
    : sigma_(sigma),
      norm_(std::sqrt(2.0 * std::acos(-1.0)) * std::erf(reach / std::sqrt(2.0))) {}


double EnergyGaussian::scale(std::span<const double> x) const { return (x.back() < x.front() ? -1.0 : 1.0) / sigma_; }

// From the last node at or beyond 4 sigma on one side to the first on the
// other, or the table's ends.
EnergyWindow EnergyGaussian::window(std::span<const double> x, int i) const {
    const int n = static_cast<int>(x.size());
    const double to_sigmas = scale(x);
    const double centre = x[static_cast<std::size_t>(i)];
    const auto u = [&](int k) { return (x[static_cast<std::size_t>(k)] - centre) * to_sigmas; };
    int first = i;
    while (first > 0 && u(first) > -reach) --first;
    int last = i;
    while (last < n - 1 && u(last) < reach) ++last;
    return {first, last - first + 1};
}

void EnergyGaussian::weights(std::span<const double> x, int i, EnergyWindow window, std::span<double> w) const {
    const double to_sigmas = scale(x);
    const double centre = x[static_cast<std::size_t>(i)];
    const auto u = [&](int k) { return (x[static_cast<std::size_t>(k)] - centre) * to_sigmas; };
    const int first = window.first;
    const int last = window.first + window.count - 1;
    // Along the pieces: the integral of each piece's straight line against
    // the Gaussian over the part of the piece within 4 sigma, shared out
    // between its ends as the line weighs them.
    const GaussianTables& tables = gaussian_tables();
    const double per_norm = 1.0 / norm_;
    double ua = u(first);
    w[0] = 0.0;
    for (int k = first + 1; k <= last; ++k) {
        const double ub = u(k);
        const auto at = static_cast<std::size_t>(k - first);
        w[at] = 0.0;
        const double length = ub - ua;
        const double ca = std::clamp(ua, -reach, reach), cb = std::clamp(ub, -reach, reach);
        if (length > 0.0 && cb > ca) {
            const PieceIntegrals p = piece_integrals(tables, ca, cb);
            const double to_b = (p.moment + (ca - ua) * p.integral) * per_norm / length;
            w[at - 1] += p.integral * per_norm - to_b;
            w[at] += to_b;
        }
        ua = ub;
    }
}

// Output by output: its weights, then the output of every spectrum, a few
// spectra at a time.
void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work) {
    const SumsKernel sums = sums_kernel(best_simd_level());
    for (int i = first; i < last; ++i) {
        const EnergyWindow window = gaussian.window(x, i);
        gaussian.weights(x, i, window, work);
        for (int c = 0; c < spectra; c += spectra_at_once) {
            const int group = std::min(spectra_at_once, spectra - c);
            std::array<const double*, spectra_at_once> columns{};
            std::array<double*, spectra_at_once> outputs{};
            for (int g = 0; g < group; ++g) {
                const std::size_t column = static_cast<std::size_t>(c + g) * stride;
                columns[static_cast<std::size_t>(g)] = y + column + window.first;
                outputs[static_cast<std::size_t>(g)] = z + column + i;
            }
            sums(work.data(), window.count, columns.data(), outputs.data(), group);
        }
    }
}

}  // namespace qv
