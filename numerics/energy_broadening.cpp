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
        Spline<V> sp;
        spline(u, sp);
        V e0{}, e1{}, f0{}, f1{};
        gather(exp_, sp, e0, e1);
        gather(erf_, sp, f0, f1);
        gauss_from(sp, e0, e1, gauss);
        const V f = sp.h00 * f0 + sp.h01 * f1 + (sp.h10 * e0 + sp.h11 * e1) * slope;
        erf_half = u < 0.0 ? -f : f;
    }

    // exp(-u^2 / 2) alone, the same bits as `at` gives.
    template <class V>
    [[gnu::always_inline]] void gauss_at(const V& u, V& gauss) const {
        Spline<V> sp;
        spline(u, sp);
        V e0{}, e1{};
        gather(exp_, sp, e0, e1);
        gauss_from(sp, e0, e1, gauss);
    }

private:
    static constexpr int per_unit = 1024;
    static constexpr int steps = 4 * per_unit;
    static constexpr double slope = 0.79788456080286535588;  // sqrt(2 / pi), erf(u / sqrt 2)'s slope at 0

    // Where |u| falls on the grid (node j, the fraction t past it) and the
    // Hermite basis there.
    template <class V>
    struct Spline {
        typename Whole<V>::type j;
        V h00, h01, h10, h11, u0, u1;
    };

    template <class V>
    [[gnu::always_inline]] static void spline(const V& u, Spline<V>& sp) {
        using W = Whole<V>;
        V a;
        magnitude(u, a);
        a *= per_unit;
        W::of(a, sp.j);
        sp.j = sp.j < steps - 1 ? sp.j : steps - 1;
        V node, next;
        W::back(sp.j, node);
        W::back(sp.j + 1, next);
        const V t = a - node, s = 1.0 - t;
        sp.u0 = node / per_unit;
        sp.u1 = next / per_unit;
        sp.h00 = (1.0 + 2.0 * t) * s * s;
        sp.h01 = t * t * (3.0 - 2.0 * t);
        sp.h10 = t * s * s / per_unit;
        sp.h11 = -t * t * s / per_unit;
    }

    // A function's values at the nodes either side.
    template <class V>
    [[gnu::always_inline]] static void gather(const std::array<double, steps + 1>& values, const Spline<V>& sp, V& v0,
                                              V& v1) {
        set_lanes(v0, [&](int l) { return values[static_cast<std::size_t>(lane(sp.j, l))]; });
        set_lanes(v1, [&](int l) { return values[static_cast<std::size_t>(lane(sp.j, l) + 1)]; });
    }

    template <class V>
    [[gnu::always_inline]] static void gauss_from(const Spline<V>& sp, const V& e0, const V& e1, V& gauss) {
        gauss = sp.h00 * e0 + sp.h01 * e1 + sp.h10 * (-sp.u0 * e0) + sp.h11 * (-sp.u1 * e1);
    }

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

// Outputs close together share most of their work. The energies are cut
// into cells `cell_width` sigmas wide, counted from the first; for the
// outputs of one cell, the pieces that lie within 4 sigma of all of them
// (the cell's inner pieces) are taken through the Taylor series of the
// Gaussian about the cell's centre: with s an output's distance from the
// centre and v an energy's, both in sigmas,
//   exp(-(v - s)^2 / 2) = sum over p of s^p / p! He_p(v) exp(-v^2 / 2),
// He being the Hermite polynomials. The inner pieces give each spectrum
// `orders` moments, worked out once for the cell; each output is their
// polynomial in s plus the pieces near its own cut, worked out for it
// alone. With |s| <= 1/8 the p-th moment's term is at most
// 8^-p / sqrt(p!) of the spectrum's largest value, so the terms left out
// weigh less than 1e-16 of it.
constexpr double cell_width = 0.25;
constexpr int orders = 13;

// What a short piece from a to b (in sigmas from the centre) gives its two
// ends in each moment: the series about its midpoint m, with d its half
// length, of the integrals of He_p(v) exp(-v^2 / 2) and of (v - m) times
// it (the derivatives of He_p exp(-v^2 / 2) are He_{p+j} exp(-v^2 / 2) up
// to sign), shared out as the piece's straight line weighs its ends.
template <class V>
[[gnu::always_inline]] inline void moment_shares(const GaussianTables& tables, const V& a, const V& b, double per_norm,
                                                 V* to_a, V* to_b) {
    const V m = 0.5 * (a + b), d = 0.5 * (b - a), d2 = d * d;
    V gauss;
    tables.gauss_at(m, gauss);
    gauss *= per_norm;
    const V gd = gauss * d, gd2 = gauss * d2;
    V he[orders + 6];
    he[0] = V{} + 1.0;
    he[1] = m;
    for (int n = 1; n + 1 < orders + 6; ++n) he[n + 1] = m * he[n] - static_cast<double>(n) * he[n - 1];
    for (int p = 0; p < orders; ++p) {
        // Half the integral, and the first moment about m over the length.
        const V half = gd * (he[p] + d2 * (he[p + 2] * (1.0 / 6.0) +
                                            d2 * (he[p + 4] * (1.0 / 120.0) + d2 * (he[p + 6] * (1.0 / 5040.0)))));
        const V tilt = gd2 * (he[p + 1] * (1.0 / 3.0) + d2 * (he[p + 3] * (1.0 / 30.0) + d2 * (he[p + 5] * (1.0 / 840.0))));
        to_a[p] = half + tilt;
        to_b[p] = half - tilt;
    }
}

// The weights of the nodes 0 .. count-1 (at v[k] sigmas from the centre,
// every piece short and in order) in each moment: w[p * count + k]. `ahead`
// (as large as w) holds the shares of the piece that starts at a node
// until both of its pieces are done. V pieces at a time, the rest alone.
template <class V>
[[gnu::always_inline]] inline void moment_weights(const GaussianTables& tables, const double* v, int count,
                                                  double per_norm, double* w, double* ahead) {
    const auto store = [&](int j, const auto* to_a, const auto* to_b) {
        for (int p = 0; p < orders; ++p) {
            std::memcpy(ahead + p * count + (j - 1), &to_a[p], sizeof to_a[p]);
            std::memcpy(w + p * count + j, &to_b[p], sizeof to_b[p]);
        }
    };
    int j = 1;
    for (; j + lanes<V> <= count; j += lanes<V>) {
        V a, b, to_a[orders], to_b[orders];
        std::memcpy(&a, v + j - 1, sizeof a);
        std::memcpy(&b, v + j, sizeof b);
        moment_shares(tables, a, b, per_norm, to_a, to_b);
        store(j, to_a, to_b);
    }
    for (; j < count; ++j) {
        double to_a[orders], to_b[orders];
        moment_shares(tables, v[j - 1], v[j], per_norm, to_a, to_b);
        store(j, to_a, to_b);
    }
    for (int p = 0; p < orders; ++p) {
        double* wp = w + p * count;
        const double* ap = ahead + p * count;
        wp[0] = 0.0 + ap[0];
        for (int k = 1; k + 1 < count; ++k) wp[k] = wp[k] + ap[k];
    }
}

using MomentsKernel = void (*)(const GaussianTables& tables, const double* v, int count, double per_norm, double* w,
                               double* ahead);

void moment_weights_baseline(const GaussianTables& tables, const double* v, int count, double per_norm, double* w,
                             double* ahead) {
    moment_weights<Vec2>(tables, v, count, per_norm, w, ahead);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void moment_weights_avx2(const GaussianTables& tables, const double* v, int count,
                                                 double per_norm, double* w, double* ahead) {
    moment_weights<Vec4>(tables, v, count, per_norm, w, ahead);
}

[[gnu::target("avx512f")]] void moment_weights_avx512(const GaussianTables& tables, const double* v, int count,
                                                      double per_norm, double* w, double* ahead) {
    moment_weights<Vec8>(tables, v, count, per_norm, w, ahead);
}
#endif

MomentsKernel moments_kernel(SimdLevel level) {
#if defined(__x86_64__)
    return kernel_for(level, moment_weights_avx512, moment_weights_avx2, moment_weights_baseline);
#else
    (void)level;
    return moment_weights_baseline;
#endif
}

const GaussianTables& gaussian_tables() {
    static const GaussianTables tables;
    return tables;
}

// The nodes from the last at or beyond 4 sigma below `from` (or the
// table's first) to `from`, and from `to` to the first at or beyond 4 sigma
// above it (or the table's last), for the output at u's centre.
int reach_below(Sigmas u, int from) {
    while (from > 0 && u(from) > -reach) --from;
    return from;
}

int reach_above(Sigmas u, int to, int n) {
    while (to < n - 1 && u(to) < reach) ++to;
    return to;
}

// One call of broaden_by_energy: the table, its spectra, the work and
// the kernels of the level.
class ByEnergy {
public:
    ByEnergy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y, std::size_t stride,
             int spectra, double* z, std::span<double> work, SimdLevel level)
        : x_(x.data()),
          n_(static_cast<int>(x.size())),
          to_sigmas_((x.back() < x.front() ? -1.0 : 1.0) / gaussian.sigma()),
          per_norm_(gaussian.per_norm()),
          y_(y),
          stride_(stride),
          spectra_(spectra),
          z_(z),
          sums_at_(work.data()),
          scratch_(work.data() + (orders + 2) * static_cast<std::size_t>(spectra)),
          sums_(sums_kernel(level)),
          weights_(weights_kernel(level)),
          moments_(moments_kernel(level)) {}

    // The outputs first .. last-1, cell by cell.
    void broaden(int first, int last) {
        int i = first;
        while (i < last) {
            const double c = cell(i);
            int end = i + 1;
            while (end < last && cell(end) == c) ++end;
            if (!(std::isfinite(c) && broaden_cell(c, i, end)))
                for (int k = i; k < end; ++k) broaden_alone(k);
            i = end;
        }
    }

private:
    Sigmas from(double centre) const { return {x_, centre, to_sigmas_}; }

    // The number of x[i]'s cell, counted from x[0] in the table's direction.
    double cell(int i) const { return std::floor((x_[i] - x_[0]) * to_sigmas_ / cell_width); }

    // The weights w of the nodes first .. first+count-1 times each
    // spectrum, into out[c * out_step] for spectrum c.
    void weighted_sums(const double* w, int first, int count, double* out, std::size_t out_step) const {
        for (int c = 0; c < spectra_; c += spectra_at_once) {
            const int group = std::min(spectra_at_once, spectra_ - c);
            std::array<const double*, spectra_at_once> columns{};
            std::array<double*, spectra_at_once> outputs{};
            for (int g = 0; g < group; ++g) {
                const std::size_t column = static_cast<std::size_t>(c + g);
                columns[static_cast<std::size_t>(g)] = y_ + column * stride_ + first;
                outputs[static_cast<std::size_t>(g)] = out + column * out_step;
            }
            sums_(w, count, columns.data(), outputs.data(), group);
        }
    }

    // The weights of output i over the nodes first .. last into w.
    void edge_weights(int i, int first, int last, double* w) const {
        weights_(gaussian_tables(), from(x_[i]), first, last, per_norm_, w);
    }

    // Output i of one spectrum (all when `spectrum` is negative) from its
    // whole window.
    void broaden_alone(int i, int spectrum = -1) const {
        const Sigmas u = from(x_[i]);
        const int first = reach_below(u, i), last = reach_above(u, i, n_);
        edge_weights(i, first, last, scratch_);
        if (spectrum < 0) {
            weighted_sums(scratch_, first, last - first + 1, z_ + i, stride_);
            return;
        }
        const std::size_t column = static_cast<std::size_t>(spectrum) * stride_;
        const double* y = y_ + column + first;
        double* out = z_ + column + i;
        sums_(scratch_, last - first + 1, &y, &out, 1);
    }

    // The outputs first .. end-1 of cell c together, or false (nothing
    // written) when its inner pieces are not all short and in order.
    bool broaden_cell(double c, int first, int end) {
        const Sigmas v = from(x_[0] + (c + 0.5) * cell_width / to_sigmas_);
        const double inner = reach - 0.5 * cell_width;
        if (!(v(first) >= -inner && v(end - 1) <= inner)) return false;
        int lo = first, hi = end - 1;
        while (lo > 0 && v(lo - 1) >= -inner) --lo;
        while (hi < n_ - 1 && v(hi + 1) <= inner) ++hi;
        // A cell whose inner pieces have no length (repeated energies) has
        // nothing to share.
        const int count = hi - lo + 1;
        if (!(v(hi) > v(lo))) return false;
        for (int k = lo + 1; k <= hi; ++k) {
            const double step = v(k) - v(k - 1);
            if (!(step >= 0.0 && step < short_piece)) return false;
        }
        // The sums first, so that outputs worked out alone (which use the
        // scratch) leave them be.
        const std::size_t s = static_cast<std::size_t>(spectra_);
        double* moments = sums_at_;  // moments[p * spectra + c]
        double* below = moments + orders * s;
        double* above = below + s;
        double* positions = scratch_;
        double* w = positions + count;
        double* ahead = w + orders * count;
        double* edge = ahead + orders * count;
        for (int k = lo; k <= hi; ++k) positions[k - lo] = v(k);
        moments_(gaussian_tables(), positions, count, per_norm_, w, ahead);
        for (int p = 0; p < orders; ++p) weighted_sums(w + p * count, lo, count, moments + p * s, 1);
        for (int i = first; i < end; ++i) {
            const Sigmas u = from(x_[i]);
            const int bottom = reach_below(u, lo), top = reach_above(u, hi, n_);
            edge_weights(i, bottom, lo, edge);
            weighted_sums(edge, bottom, lo - bottom + 1, below, 1);
            edge_weights(i, hi, top, edge);
            weighted_sums(edge, hi, top - hi + 1, above, 1);
            // sum over p of at^p / p! moment_p, as at (moment_1 + at / 2 (...)).
            const double at = v(i);
            std::array<double, orders> factor;
            for (int p = 1; p < orders; ++p) factor[static_cast<std::size_t>(p)] = at / p;
            for (std::size_t g = 0; g < s; ++g) {
                double sum = moments[(orders - 1) * s + g];
                for (int p = orders - 2; p >= 0; --p)
                    sum = moments[static_cast<std::size_t>(p) * s + g] + sum * factor[static_cast<std::size_t>(p + 1)];
                z_[g * stride_ + static_cast<std::size_t>(i)] = (sum + below[g]) + above[g];
            }
        }
        // A spectrum with an infinite value, or one so large that a moment
        // overflows, gets the sum of the plain weights, as alone.
        for (std::size_t g = 0; g < s; ++g) {
            bool finite = true;
            for (int p = 0; p < orders; ++p) finite = finite && std::isfinite(moments[static_cast<std::size_t>(p) * s + g]);
            if (!finite)
                for (int i = first; i < end; ++i) broaden_alone(i, static_cast<int>(g));
        }
        return true;
    }

    const double* x_;
    int n_;
    double to_sigmas_;
    double per_norm_;
    const double* y_;
    std::size_t stride_;
    int spectra_;
    double* z_;
    double* sums_at_;   // a cell's moments and edge sums of each spectrum
    double* scratch_;   // weights
    SumsKernel sums_;
    WeightsKernel weights_;
    MomentsKernel moments_;
};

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
    : sigma_(sigma), per_norm_(1.0 / (std::sqrt(2.0 * std::acos(-1.0)) * std::erf(reach / std::sqrt(2.0)))) {}

// A cell needs its positions, the weights of its moments and their shares
// ahead (at most 2 orders + 1 values a point), the moments and two edge
// sums of each spectrum, and the edge weights of one output (at most one a
// point); an output alone needs its window.
std::size_t energy_work_size(std::size_t points, int spectra) {
    return (2 * orders + 2) * points + (orders + 2) * static_cast<std::size_t>(std::max(spectra, 0));
}

void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work,
                       SimdLevel level) {
    if (first >= last) return;
    ByEnergy(gaussian, x, y, stride, spectra, z, work, level).broaden(first, last);
}

}  // namespace qv
