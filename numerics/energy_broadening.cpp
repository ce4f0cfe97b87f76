#include "numerics/energy_broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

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

// V is a plain double or a vector of them. Its lanes, and V set lane by
// lane from a function of the lane's number (in registers, so that a
// vector read never waits on narrower writes to memory).
template <class V>
constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(double));

template <class V>
[[gnu::always_inline]] inline auto lane(const V& v, int l) {
    if constexpr (std::is_arithmetic_v<V>) {
        (void)l;
        return v;
    } else {
        return v[l];
    }
}

template <class V, class F>
[[gnu::always_inline]] inline void set_lanes(V& v, F of_lane) {
    if constexpr (std::is_same_v<V, double>) {
        v = of_lane(0);
    } else {
        for (int l = 0; l < lanes<V>; ++l) v[l] = of_lane(l);
    }
}

// Whole numbers lane by lane beside V, and the conversions between them
// (towards zero, as a cast does).
template <class V>
struct Whole {
    typedef int type __attribute__((vector_size(lanes<V> * sizeof(int))));
    [[gnu::always_inline]] static void of(const V& v, type& j) { j = __builtin_convertvector(v, type); }
    [[gnu::always_inline]] static void back(const type& j, V& v) { v = __builtin_convertvector(j, V); }
};

template <>
struct Whole<double> {
    using type = int;
    static void of(double v, int& j) { j = static_cast<int>(v); }
    static void back(int j, double& v) { v = static_cast<double>(j); }
};

template <class V>
[[gnu::always_inline]] inline void magnitude(const V& v, V& m) {
    if constexpr (std::is_same_v<V, double>) {
        m = std::fabs(v);
    } else {
        // The sign bit cleared, as fabs does.
        typedef long long Bits __attribute__((vector_size(sizeof(V))));
        Bits bits;
        std::memcpy(&bits, &v, sizeof v);
        bits &= 0x7fffffffffffffffLL;
        std::memcpy(&m, &bits, sizeof m);
    }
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

    // Both functions at u (|u| <= 4), lane by lane when V holds several
    // values: the same operations in the same order in every lane.
    template <class V>
    [[gnu::always_inline]] void at(const V& u, V& erf_half, V& gauss) const {
        using W = Whole<V>;
        V a;
        magnitude(u, a);
        a *= per_unit;
        typename W::type j;
        W::of(a, j);
        j = j < steps - 1 ? j : steps - 1;
        const auto table = [&](const std::array<double, steps + 1>& values, int offset, V& v) {
            set_lanes(v, [&](int l) { return values[static_cast<std::size_t>(lane(j, l) + offset)]; });
        };
        V node, next;
        W::back(j, node);
        W::back(j + 1, next);
        const V t = a - node, s = 1.0 - t;
        const V u0 = node / per_unit, u1 = next / per_unit;
        V e0{}, e1{}, f0{}, f1{};
        table(exp_, 0, e0);
        table(exp_, 1, e1);
        table(erf_, 0, f0);
        table(erf_, 1, f1);
        const V h00 = (1.0 + 2.0 * t) * s * s, h01 = t * t * (3.0 - 2.0 * t);
        const V h10 = t * s * s / per_unit, h11 = -t * t * s / per_unit;
        gauss = h00 * e0 + h01 * e1 + h10 * (-u0 * e0) + h11 * (-u1 * e1);
        const V f = h00 * f0 + h01 * f1 + (h10 * e0 + h11 * e1) * slope;
        erf_half = u < 0.0 ? -f : f;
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
template <class V>
struct PieceIntegrals {
    V integral;
    V moment;
};

constexpr double short_piece = 0.05;

// The series, lane by lane for a V of several pieces. With m the midpoint,
// d the half length and He the Hermite polynomials: the even derivatives
// of the Gaussian at m give the integral, the odd ones the first moment
// about m.
template <class V>
[[gnu::always_inline]] inline PieceIntegrals<V> short_piece_integrals(const GaussianTables& tables, const V& ca, const V& cb) {
    const V m = 0.5 * (ca + cb), d = 0.5 * (cb - ca), d2 = d * d, m2 = m * m;
    V erf_m, gauss_m;
    tables.at(m, erf_m, gauss_m);
    const V he2 = m2 - 1.0, he3 = m * (m2 - 3.0), he4 = (m2 - 6.0) * m2 + 3.0;
    const V he5 = ((m2 - 10.0) * m2 + 15.0) * m, he6 = ((m2 - 15.0) * m2 + 45.0) * m2 - 15.0;
    const V integral = gauss_m * d * (2.0 + d2 * (he2 / 3.0 + d2 * (he4 / 60.0 + d2 * he6 / 2520.0)));
    const V about_m = -gauss_m * d * d2 * (2.0 * m / 3.0 + d2 * (he3 / 15.0 + d2 * he5 / 420.0));
    return {integral, d * integral + about_m};
}

PieceIntegrals<double> piece_integrals(const GaussianTables& tables, double ca, double cb) {
    constexpr double root_half_pi = 1.2533141373155002512;  // sqrt(pi / 2)
    if (cb - ca < short_piece) return short_piece_integrals(tables, ca, cb);
    double erf_a = 0.0, gauss_a = 0.0, erf_b = 0.0, gauss_b = 0.0;
    tables.at(ca, erf_a, gauss_a);
    tables.at(cb, erf_b, gauss_b);
    const double integral = root_half_pi * (erf_b - erf_a);
    return {integral, (gauss_a - gauss_b) - ca * integral};
}

// What a piece from ua to ub (in sigmas, clamped to ca at its start) gives
// its two ends: the integral of its straight line against the Gaussian,
// shared out between them as the line weighs them.
template <class V>
[[gnu::always_inline]] inline void piece_shares(const PieceIntegrals<V>& p, const V& ua, const V& ub, const V& ca,
                                                double per_norm, V& to_a, V& to_b) {
    const V length = ub - ua;
    to_b = (p.moment + (ca - ua) * p.integral) * per_norm / length;
    to_a = p.integral * per_norm - to_b;
}

// The energies of a window in sigmas from its centre.
struct Sigmas {
    const double* x;
    double centre;
    double to_sigmas;
    double operator()(int k) const { return (x[k] - centre) * to_sigmas; }
};

// The weights of the nodes first .. last into w, piece by piece along the
// table. V pieces at a time go through the series side by side when all
// of them are short and lie inside +-4 sigma (the common case of a table
// much finer than sigma); any other piece alone, as a plain double.
template <class V>
[[gnu::always_inline]] inline void window_weights(const GaussianTables& tables, Sigmas u, int first, int last,
                                                  double per_norm, double* w) {
    constexpr int n = lanes<V>;
    // The weight of the node a piece starts at gets its share of the piece
    // after its share of the piece before, held in `held` meanwhile.
    double held = 0.0;
    const auto add_shares = [&](int k, double to_a, double to_b) {
        w[k - 1 - first] = held + to_a;
        held = 0.0 + to_b;
    };
    const auto no_shares = [&](int k) {
        w[k - 1 - first] = held;
        held = 0.0;
    };
    // The energies in sigmas go into w first: the piece ending at node k
    // writes the weight of node k - 1 only when it has read both ends.
    for (int k = first; k <= last; ++k) w[k - first] = u(k);
    double ua = w[0];
    int k = first + 1;
    while (k <= last) {
        if (k + n - 1 <= last) {
            V a, b;
            std::memcpy(&a, w + (k - 1 - first), sizeof a);
            std::memcpy(&b, w + (k - first), sizeof b);
            const V d = b - a;
            const auto in_order = (d > 0.0) & (d < short_piece);
            bool together = lane(a, 0) >= -reach && lane(b, n - 1) <= reach;
            for (int l = 0; l < n; ++l) together = together && in_order[l] != 0;
            if (together) {
                V to_a, to_b;
                piece_shares(short_piece_integrals(tables, a, b), a, b, a, per_norm, to_a, to_b);
                for (int l = 0; l < n; ++l) add_shares(k + l, lane(to_a, l), lane(to_b, l));
                ua = lane(b, n - 1);
                k += n;
                continue;
            }
        }
        const double ub = w[k - first];
        const double ca = std::clamp(ua, -reach, reach), cb = std::clamp(ub, -reach, reach);
        if (ub - ua > 0.0 && cb > ca) {
            double to_a = 0.0, to_b = 0.0;
            piece_shares(piece_integrals(tables, ca, cb), ua, ub, ca, per_norm, to_a, to_b);
            add_shares(k, to_a, to_b);
        } else {
            no_shares(k);
        }
        ua = ub;
        ++k;
    }
    w[last - first] = held;
}

using WeightsKernel = void (*)(const GaussianTables& tables, Sigmas u, int first, int last, double per_norm,
                               double* w);

void window_weights_baseline(const GaussianTables& tables, Sigmas u, int first, int last, double per_norm,
                             double* w) {
    window_weights<Vec2>(tables, u, first, last, per_norm, w);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void window_weights_avx2(const GaussianTables& tables, Sigmas u, int first, int last,
                                                 double per_norm, double* w) {
    window_weights<Vec4>(tables, u, first, last, per_norm, w);
}

[[gnu::target("avx512f")]] void window_weights_avx512(const GaussianTables& tables, Sigmas u, int first, int last,
                                                      double per_norm, double* w) {
    window_weights<Vec8>(tables, u, first, last, per_norm, w);
}
#endif

WeightsKernel weights_kernel(SimdLevel level) {
#if defined(__x86_64__)
    return kernel_for(level, window_weights_avx512, window_weights_avx2, window_weights_baseline);
#else
    (void)level;
    return window_weights_baseline;
#endif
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

void EnergyGaussian::weights(std::span<const double> x, int i, EnergyWindow window, std::span<double> w,
                             SimdLevel level) const {
    const Sigmas u{x.data(), x[static_cast<std::size_t>(i)], scale(x)};
    weights_kernel(level)(gaussian_tables(), u, window.first, window.first + window.count - 1, 1.0 / norm_, w.data());
}

// Output by output: its weights, then the output of every spectrum, a few
// spectra at a time.
void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work,
                       SimdLevel level) {
    const SumsKernel sums = sums_kernel(level);
    for (int i = first; i < last; ++i) {
        const EnergyWindow window = gaussian.window(x, i);
        gaussian.weights(x, i, window, work, level);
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
