#include "numerics/energy_broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "machinery/simd_level.h"

namespace qv {

namespace {

// The Gaussian is cut this many standard deviations from its centre.
constexpr double reach = 4.0;

// The lanes of V, a plain double or a vector of them.
template <class V>
constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(double));

// Weights w[0 .. n-1] of the nodes from `first` on.
struct WeightRun {
    const double* w;
    int n;
    int first;
};

// The weighted sums of up to eight spectra at once, so that each weight
// is loaded once for all of them: the sum over the runs, and over k < n of
// each, of w[k] y_g[first + k] for every spectrum g, in a fixed order
// whatever the processor: eight running sums per spectrum (k modulo 8, run
// after run), added pairwise, then the last n mod 8 terms of each run in
// order. V holds the eight running sums in one register (or several); a
// spectrum's sum does not depend on which others go with it.
constexpr int spectra_at_once = 8;
constexpr int running_sums = 8;

template <class V, int G>
[[gnu::always_inline]] inline void weighted_sums(const WeightRun* runs, int count, const double* const* y,
                                                 double* const* out) {
    constexpr int width = lanes<V>;
    constexpr int parts = running_sums / width;
    V sum[G][parts] = {};
    for (int r = 0; r < count; ++r) {
        const double* w = runs[r].w;
        const int n = runs[r].n, first = runs[r].first;
        for (int k = 0; k + running_sums <= n; k += running_sums) {
#pragma GCC unroll 4
            for (int p = 0; p < parts; ++p) {
                V wv;
                std::memcpy(&wv, w + k + width * p, sizeof wv);
#pragma GCC unroll 8
                for (int g = 0; g < G; ++g) {
                    V yv;
                    std::memcpy(&yv, y[g] + first + k + width * p, sizeof yv);
                    sum[g][p] = wv * yv + sum[g][p];
                }
            }
        }
    }
    for (int g = 0; g < G; ++g) {
        const auto at = [&](int l) { return sum[g][l / width][l % width]; };
        double total = ((at(0) + at(1)) + (at(2) + at(3))) + ((at(4) + at(5)) + (at(6) + at(7)));
        for (int r = 0; r < count; ++r) {
            const double* w = runs[r].w;
            const int n = runs[r].n, first = runs[r].first;
            for (int m = n - n % running_sums; m < n; ++m) total = w[m] * y[g][first + m] + total;
        }
        *out[g] = total;
    }
}

using SumsKernel = void (*)(const WeightRun* runs, int count, const double* const* y, double* const* out, int group);

// Up to `most` spectra in one pass (as many running sums as the registers
// hold), the group in passes of so many.
template <class V, int most>
[[gnu::always_inline]] inline void weighted_sums_of(const WeightRun* runs, int count, const double* const* y,
                                                    double* const* out, int group) {
    for (int c = 0; c < group; c += most) {
        const double* const* yc = y + c;
        double* const* outc = out + c;
        switch (std::min(most, group - c)) {
            case 1: weighted_sums<V, 1>(runs, count, yc, outc); break;
            case 2: weighted_sums<V, 2>(runs, count, yc, outc); break;
            case 3: weighted_sums<V, 3>(runs, count, yc, outc); break;
            case 4: weighted_sums<V, 4>(runs, count, yc, outc); break;
            case 5: if constexpr (most > 4) weighted_sums<V, 5>(runs, count, yc, outc); break;
            case 6: if constexpr (most > 4) weighted_sums<V, 6>(runs, count, yc, outc); break;
            case 7: if constexpr (most > 4) weighted_sums<V, 7>(runs, count, yc, outc); break;
            default: if constexpr (most > 4) weighted_sums<V, 8>(runs, count, yc, outc); break;
        }
    }
}

void weighted_sums_baseline(const WeightRun* runs, int count, const double* const* y, double* const* out, int group) {
    weighted_sums_of<Vec2, 2>(runs, count, y, out, group);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void weighted_sums_avx2(const WeightRun* runs, int count, const double* const* y,
                                                double* const* out, int group) {
    weighted_sums_of<Vec4, 4>(runs, count, y, out, group);
}

[[gnu::target("avx512f")]] void weighted_sums_avx512(const WeightRun* runs, int count, const double* const* y,
                                                     double* const* out, int group) {
    weighted_sums_of<Vec8, 8>(runs, count, y, out, group);
}
#endif

SumsKernel sums_kernel(SimdLevel level) {
#if defined(__x86_64__)
    return kernel_for(level, weighted_sums_avx512, weighted_sums_avx2, weighted_sums_baseline);
#else
    (void)level;
    return weighted_sums_baseline;
#endif
}

// A lane of V, and V set lane by lane from a function of the lane's
// number (in registers, so that a vector read never waits on narrower
// writes to memory).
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

// erf(u / sqrt 2) and exp(-u^2 / 2) for u in [-6, 6], from their values
// on a grid of 1/1024 over [0, 6] by cubic Hermite interpolation with their
// exact derivatives: within 1e-14 of the functions, at a fraction of their
// cost. (Past 4 sigma only the pieces a cell shares reach.)
class GaussianTables {
public:
    GaussianTables() {
        for (int j = 0; j <= steps; ++j) {
            const double u = static_cast<double>(j) / per_unit;
            erf_[static_cast<std::size_t>(j)] = std::erf(u / std::sqrt(2.0));
            exp_[static_cast<std::size_t>(j)] = std::exp(-0.5 * u * u);
        }
    }

    // Both functions at u (|u| <= 6), lane by lane when V holds several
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
    static constexpr int steps = 6 * per_unit;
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

// What a piece from ua to ub (in sigmas from the output) gives its two
// ends from its part within 4 sigma: zero when it has none.
inline void reached_shares(const GaussianTables& tables, double ua, double ub, double per_norm, double& to_a,
                           double& to_b) {
    const double ca = std::clamp(ua, -reach, reach), cb = std::clamp(ub, -reach, reach);
    if (ub - ua > 0.0 && cb > ca) {
        piece_shares(piece_integrals(tables, ca, cb), ua, ub, ca, per_norm, to_a, to_b);
    } else {
        to_a = 0.0;
        to_b = 0.0;
    }
}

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
    // (held is never -0, so adding a zero share leaves it as it is.)
    const auto add_shares = [&](int k, double to_a, double to_b) {
        w[k - 1 - first] = held + to_a;
        held = 0.0 + to_b;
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
        double to_a = 0.0, to_b = 0.0;
        reached_shares(tables, ua, ub, per_norm, to_a, to_b);
        add_shares(k, to_a, to_b);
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
// outputs of one cell, the pieces within reach are taken through the
// Taylor series of the Gaussian about the cell's centre: with s an
// output's distance from the centre and v an energy's, both in sigmas,
//   exp(-(v - s)^2 / 2) = sum over p of s^p / p! He_p(v) exp(-v^2 / 2),
// He being the Hermite polynomials. The pieces within 4 sigma of every
// output of the cell give each spectrum `orders` moments, worked out once
// for the cell; each output is their polynomial in s plus its own part of
// the bands near its cuts. With |s| <= 1/2 the p-th term is at most
// 2^-p / sqrt(p!) of the spectrum's largest value, so the terms left out
// weigh less than 1e-14 of it, as little as the tables below leave out.
constexpr double cell_width = 1.0;
constexpr int orders = 19;

// 1 / p for the terms of the series.
constexpr std::array<double, orders> reciprocal = [] {
    std::array<double, orders> r{};
    for (int p = 1; p < orders; ++p) r[static_cast<std::size_t>(p)] = 1.0 / p;
    return r;
}();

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

// Numbers of V's lanes, as a shuffle picks them.
template <class V>
struct LaneNumbers {
    typedef long long type __attribute__((vector_size(sizeof(V))));
};

// The weights of the nodes 0 .. count-1 (at v[k] sigmas from the centre,
// every piece short and in order) in each moment: w[p * stride + k], the
// share from the piece that ends at node k plus the share from the piece
// that starts there. Unless null, ahead[p * stride + k] and
// behind[p * stride + k] get those two shares apart (ahead's last and
// behind's first are not written). V pieces at a time, the rest alone;
// each vector of shares from behind is moved up a lane, its last lane
// carried to the next.
template <class V>
[[gnu::always_inline]] inline void moment_weights(const GaussianTables& tables, const double* v, int count, int stride,
                                                  double per_norm, double* w, double* ahead, double* behind) {
    constexpr int n = lanes<V>;
    typename LaneNumbers<V>::type up_one;  // the first vector's last lane, then the second's but its last
    for (int l = 0; l < n; ++l) up_one[l] = n - 1 + l;
    const auto keep = [&](int j, int p, const auto& to_a, const auto& to_b) {
        if (ahead != nullptr) std::memcpy(ahead + p * stride + (j - 1), &to_a, sizeof to_a);
        if (behind != nullptr) std::memcpy(behind + p * stride + j, &to_b, sizeof to_b);
    };
    V carried[orders] = {};
    int j = 1;
    for (; j + n <= count; j += n) {
        V a, b, to_a[orders], to_b[orders];
        std::memcpy(&a, v + j - 1, sizeof a);
        std::memcpy(&b, v + j, sizeof b);
        moment_shares(tables, a, b, per_norm, to_a, to_b);
        for (int p = 0; p < orders; ++p) {
            const V node = __builtin_shuffle(carried[p], to_b[p], up_one) + to_a[p];
            std::memcpy(w + p * stride + (j - 1), &node, sizeof node);
            carried[p] = to_b[p];
            keep(j, p, to_a[p], to_b[p]);
        }
    }
    double held[orders];
    for (int p = 0; p < orders; ++p) held[p] = carried[p][n - 1];
    for (; j < count; ++j) {
        double to_a[orders], to_b[orders];
        moment_shares(tables, v[j - 1], v[j], per_norm, to_a, to_b);
        for (int p = 0; p < orders; ++p) {
            w[p * stride + (j - 1)] = held[p] + to_a[p];
            held[p] = to_b[p];
            keep(j, p, to_a[p], to_b[p]);
        }
    }
    for (int p = 0; p < orders; ++p) w[p * stride + (count - 1)] = count > 1 ? held[p] : 0.0;  // a lone node has no piece
}

using MomentsKernel = void (*)(const GaussianTables& tables, const double* v, int count, int stride, double per_norm,
                               double* w, double* ahead, double* behind);

void moment_weights_baseline(const GaussianTables& tables, const double* v, int count, int stride, double per_norm,
                             double* w, double* ahead, double* behind) {
    moment_weights<Vec2>(tables, v, count, stride, per_norm, w, ahead, behind);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void moment_weights_avx2(const GaussianTables& tables, const double* v, int count, int stride,
                                                 double per_norm, double* w, double* ahead, double* behind) {
    moment_weights<Vec4>(tables, v, count, stride, per_norm, w, ahead, behind);
}

[[gnu::target("avx512f")]] void moment_weights_avx512(const GaussianTables& tables, const double* v, int count,
                                                      int stride, double per_norm, double* w, double* ahead,
                                                      double* behind) {
    moment_weights<Vec8>(tables, v, count, stride, per_norm, w, ahead, behind);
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

// One over the integral of exp(-u^2 / 2) over [-4, 4], whatever the width.
double per_norm() {
    static const double value = 1.0 / (std::sqrt(2.0 * std::acos(-1.0)) * std::erf(reach / std::sqrt(2.0)));
    return value;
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

// For each column g < count of coefficients held order by order (order p
// at p * stride), the sum over p of at^p / p! coefficient_p, as
// c_0 + at (c_1 + at / 2 (c_2 + ...)) with factor[p] = at (1 / p). K vectors of
// V columns side by side; a last part narrower than V is done again with
// the last V columns (the same bits), or column by column when there are
// fewer.
template <class V, int K>
[[gnu::always_inline]] inline void series_of(const double* coefficients, std::size_t stride, std::size_t g,
                                             const double* factor, double* out) {
    V sum[K];
    for (int k = 0; k < K; ++k)
        std::memcpy(&sum[k], coefficients + (orders - 1) * stride + g + k * lanes<V>, sizeof sum[k]);
    for (int p = orders - 2; p >= 0; --p) {
        const double f = factor[p + 1];
        for (int k = 0; k < K; ++k) {
            V c;
            std::memcpy(&c, coefficients + static_cast<std::size_t>(p) * stride + g + k * lanes<V>, sizeof c);
            sum[k] = c + sum[k] * f;
        }
    }
    for (int k = 0; k < K; ++k) std::memcpy(out + g + k * lanes<V>, &sum[k], sizeof sum[k]);
}

template <class V>
[[gnu::always_inline]] inline void series_at(const double* coefficients, std::size_t stride, std::size_t count,
                                             const double* factor, double* out) {
    constexpr std::size_t width = lanes<V>;
    if (count < width) {
        for (std::size_t g = 0; g < count; ++g) series_of<double, 1>(coefficients, stride, g, factor, out);
        return;
    }
    std::size_t g = 0;
    for (; g + 4 * width <= count; g += 4 * width) series_of<V, 4>(coefficients, stride, g, factor, out);
    for (; g + width <= count; g += width) series_of<V, 1>(coefficients, stride, g, factor, out);
    if (g < count) series_of<V, 1>(coefficients, stride, count - width, factor, out);
}

using SeriesKernel = void (*)(const double* coefficients, std::size_t stride, std::size_t count, const double* factor,
                              double* out);

void series_baseline(const double* coefficients, std::size_t stride, std::size_t count, const double* factor,
                     double* out) {
    series_at<Vec2>(coefficients, stride, count, factor, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void series_avx2(const double* coefficients, std::size_t stride, std::size_t count,
                                         const double* factor, double* out) {
    series_at<Vec4>(coefficients, stride, count, factor, out);
}

[[gnu::target("avx512f")]] void series_avx512(const double* coefficients, std::size_t stride, std::size_t count,
                                              const double* factor, double* out) {
    series_at<Vec8>(coefficients, stride, count, factor, out);
}
#endif

SeriesKernel series_kernel(SimdLevel level) {
#if defined(__x86_64__)
    return kernel_for(level, series_avx512, series_avx2, series_baseline);
#else
    (void)level;
    return series_baseline;
#endif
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
          per_norm_(per_norm()),
          y_(y),
          stride_(stride),
          spectra_(spectra),
          z_(z),
          sums_at_(work.data()),
          scratch_(work.data() + (orders + 2) * static_cast<std::size_t>(spectra)),
          sums_(sums_kernel(level)),
          weights_(weights_kernel(level)),
          moments_(moments_kernel(level)),
          series_(series_kernel(level)) {}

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

    // The runs of weights times each spectrum, into out[c * out_step] for
    // spectrum c, a few spectra at a time.
    void weighted_sums(const WeightRun* runs, int count, double* out, std::size_t out_step) const {
        weighted_sums(runs, count, out, out_step, 1, 0, 0);
    }

    // The same for `sets` sets of runs (set k at runs' weights + k * step,
    // into out + k * set_step): a few spectra at a time through every set,
    // while their columns are at hand.
    void weighted_sums(const WeightRun* runs, int count, double* out, std::size_t out_step, int sets, std::size_t step,
                       std::size_t set_step) const {
        std::array<WeightRun, 2> shifted{};
        for (int c = 0; c < spectra_; c += spectra_at_once) {
            const int group = std::min(spectra_at_once, spectra_ - c);
            std::array<const double*, spectra_at_once> columns{};
            std::array<double*, spectra_at_once> outputs{};
            for (int g = 0; g < group; ++g) columns[static_cast<std::size_t>(g)] = y_ + static_cast<std::size_t>(c + g) * stride_;
            for (int k = 0; k < sets; ++k) {
                for (int g = 0; g < group; ++g)
                    outputs[static_cast<std::size_t>(g)] =
                        out + static_cast<std::size_t>(k) * set_step + static_cast<std::size_t>(c + g) * out_step;
                for (int r = 0; r < count; ++r) {
                    shifted[static_cast<std::size_t>(r)] = runs[r];
                    shifted[static_cast<std::size_t>(r)].w += static_cast<std::size_t>(k) * step;
                }
                sums_(shifted.data(), count, columns.data(), outputs.data(), group);
            }
        }
    }

    // The weights of output i over the nodes first .. last into w.
    void edge_weights(int i, int first, int last, double* w) const {
        weights_(gaussian_tables(), from(x_[i]), first, last, per_norm_, w);
    }

    // Output i of one spectrum (all when `spectrum` is negative) from its
    // whole window, with room for its weights in w (the scratch unless
    // given).
    void broaden_alone(int i, int spectrum = -1, double* w = nullptr) const {
        if (w == nullptr) w = scratch_;
        const Sigmas u = from(x_[i]);
        const int first = reach_below(u, i), last = reach_above(u, i, n_);
        edge_weights(i, first, last, w);
        const WeightRun run{w, last - first + 1, first};
        if (spectrum < 0) {
            weighted_sums(&run, 1, z_ + i, stride_);
            return;
        }
        const std::size_t column = static_cast<std::size_t>(spectrum) * stride_;
        const double* y = y_ + column;
        double* out = z_ + column + i;
        sums_(&run, 1, &y, &out, 1);
    }

    // The outputs first .. end-1 of cell c together, or false (nothing
    // written) when a piece within reach of them is not short and in order.
    //
    // The inner pieces (within 4 sigma of every output of the cell) give
    // each spectrum its moments. Near the cuts, a band of pieces one cell
    // wide on either side is reached by some outputs only: the band's
    // weights are worked out once in moments too, and each output takes
    // those of its pieces that lie wholly within its own 4 sigma through
    // the series, and the one piece its cut crosses in closed form.
    bool broaden_cell(double c, int first, int end) {
        const Sigmas v = from(x_[0] + (c + 0.5) * cell_width / to_sigmas_);
        // The bands reach a little further than the outputs' cuts can, so
        // that rounding in the distances never leaves a cut beyond them.
        const double inner = reach - 0.5 * cell_width, outer = reach + 0.5 * cell_width + 1.0 / 1024;
        if (!(v(first) >= -inner && v(end - 1) <= inner)) return false;
        int lo = first, hi = end - 1;
        while (lo > 0 && v(lo - 1) >= -inner) --lo;
        while (hi < n_ - 1 && v(hi + 1) <= inner) ++hi;
        // A cell whose inner pieces have no length (repeated energies) has
        // nothing to share.
        if (!(v(hi) > v(lo))) return false;
        int band_lo = lo, band_hi = hi;
        while (band_lo > 0 && v(band_lo) > -outer) --band_lo;
        while (band_hi < n_ - 1 && v(band_hi) < outer) ++band_hi;
        for (int k = band_lo + 1; k <= band_hi; ++k) {
            const double step = v(k) - v(k - 1);
            if (!(step >= 0.0 && step < short_piece)) return false;
        }
        // The sums first, so that outputs worked out alone (which use the
        // scratch) leave them be.
        const std::size_t s = static_cast<std::size_t>(spectra_);
        double* moments = sums_at_;  // moments[p * spectra + c]
        double* bands = moments + orders * s;
        double* series = bands + s;
        double* positions = scratch_;
        for (int k = band_lo; k <= band_hi; ++k) positions[k - band_lo] = v(k);
        double* next = positions + (band_hi - band_lo + 1);
        // The middle's sums over a multiple of eight nodes where the table
        // has them (zero weights for the nodes added).
        const int extra = (running_sums - (hi - lo + 1) % running_sums) % running_sums;
        const int after = hi + extra <= n_ - 1 ? extra : 0, before = after == 0 && lo - extra >= 0 ? extra : 0;
        const MomentWeights middle =
            moment_weights(positions + (lo - band_lo), hi - lo + 1, Shares::none, next, before, after);
        const MomentWeights left = moment_weights(positions, lo - band_lo + 1, Shares::ahead, next);
        const MomentWeights right = moment_weights(positions + (hi - band_lo), band_hi - hi + 1, Shares::behind, next);
        double* edge = next;
        const WeightRun middle_run{middle.w, middle.count, lo - before};
        weighted_sums(&middle_run, 1, moments, 1, orders, static_cast<std::size_t>(middle.count), s);
        // Each output's cuts lie in the bands, further up than the last's.
        int bottom = band_lo, top = hi;
        for (int i = first; i < end; ++i) {
            const Sigmas u = from(x_[i]);
            if ((band_lo > 0 && !(u(band_lo) <= -reach)) || (band_hi < n_ - 1 && !(u(band_hi) >= reach))) {
                broaden_alone(i, -1, edge);  // a cut beyond the bands, by rounding
                continue;
            }
            while (bottom < lo && u(bottom + 1) <= -reach) ++bottom;
            top = reach_above(u, top, n_);
            const double at = v(i);
            std::array<double, orders> factor{};
            for (int p = 1; p < orders; ++p) factor[static_cast<std::size_t>(p)] = at * reciprocal[static_cast<std::size_t>(p)];
            const std::array<WeightRun, 2> runs{
                band_weights(u, factor.data(), left, band_lo, bottom, lo, false, edge),
                band_weights(u, factor.data(), right, hi, hi, top, true, edge + (lo - bottom + 1))};
            weighted_sums(runs.data(), 2, bands, 1);
            series_(moments, s, s, factor.data(), series);
            for (std::size_t g = 0; g < s; ++g) z_[g * stride_ + static_cast<std::size_t>(i)] = series[g] + bands[g];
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

    // The moment weights of nodes at v sigmas from a cell's centre, order
    // after order `count` apart.
    struct MomentWeights {
        const double* w;
        const double* ahead;
        const double* behind;
        int count;
    };

    // Which of the shares a node's weight is made of are kept apart.
    enum class Shares { none, ahead, behind };

    // Those of `count` nodes, with the shares asked for, in `room` (moved
    // past them); `before` and `after` zero weights around them, for nodes
    // that take part in the sums but not in the moments.
    MomentWeights moment_weights(const double* v, int count, Shares shares, double*& room, int before = 0,
                                 int after = 0) const {
        const int stride = before + count + after;
        const std::size_t size = static_cast<std::size_t>(orders) * static_cast<std::size_t>(stride);
        double* w = room;
        room += size;
        double* ahead = nullptr;
        double* behind = nullptr;
        if (shares == Shares::ahead) ahead = std::exchange(room, room + size);
        if (shares == Shares::behind) behind = std::exchange(room, room + size);
        moments_(gaussian_tables(), v, count, stride, per_norm_, w + before, ahead != nullptr ? ahead + before : nullptr,
                 behind != nullptr ? behind + before : nullptr);
        for (int p = 0; p < orders; ++p) {
            std::fill_n(w + p * stride, before, 0.0);
            std::fill_n(w + p * stride + before + count, after, 0.0);
        }
        return {w, ahead, behind, stride};
    }

    // The weights of the output at u's centre (factor[p] = at (1 / p), at its
    // distance from its cell's centre in sigmas) over one band (its nodes
    // from `band_first`, moment weights `band`), into `edge`: the nodes
    // from `first` to `last`, of which the piece at the far end (the first
    // when `upwards` is false, the last when true) is the one its cut
    // crosses, the others lie wholly within its 4 sigma.
    WeightRun band_weights(Sigmas u, const double* factor, const MomentWeights& band, int band_first, int first,
                           int last, bool upwards, double* edge) const {
        const int nodes = last - first + 1;
        if (nodes < 2) return {edge, 0, first};
        // The piece the cut crosses, in closed form, shared by its two ends.
        const int cut_first = upwards ? last - 1 : first;
        std::array<double, 2> cut{};
        reached_shares(gaussian_tables(), u(cut_first), u(cut_first + 1), per_norm_, cut[0], cut[1]);
        // The other nodes' weights from the band's moments; the node beside
        // the cut takes its share of the whole piece on the other side.
        const int whole_first = upwards ? first : first + 2;
        series_(band.w + (whole_first - band_first), static_cast<std::size_t>(band.count),
                static_cast<std::size_t>(nodes - 2), factor, edge + (whole_first - first));
        const int beside = cut_first + (upwards ? 0 : 1);
        double share = 0.0;
        if (nodes > 2)
            series_((upwards ? band.behind : band.ahead) + (beside - band_first), static_cast<std::size_t>(band.count), 1,
                    factor, &share);
        edge[cut_first - first] = cut[0];
        edge[cut_first + 1 - first] = cut[1];
        edge[beside - first] = share + edge[beside - first];
        return {edge, nodes, first};
    }

    const double* x_;
    int n_;
    double to_sigmas_;
    double per_norm_;
    const double* y_;
    std::size_t stride_;
    int spectra_;
    double* z_;
    double* sums_at_;   // a cell's moments, band sums and series of each spectrum
    double* scratch_;   // weights
    SumsKernel sums_;
    WeightsKernel weights_;
    MomentsKernel moments_;
    SeriesKernel series_;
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

EnergyGaussian::EnergyGaussian(double sigma) : sigma_(sigma) {}

// A cell needs, for the points within its reach, their positions, the
// weights of its moments and, in the bands, one of the shares they are
// made of (two orders and one a point, the two nodes its bands share with
// the middle, and the zero weights that round the middle up to a multiple
// of eight), the weights of one output's bands or whole window (at most
// one a point and one), and the moments, band sums and series of each
// spectrum.
std::size_t energy_work_size(std::size_t points, int spectra) {
    return (2 * orders + 2) * points + (4 + running_sums - 1) * orders + 1 +
           (orders + 2) * static_cast<std::size_t>(std::max(spectra, 0));
}

void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work,
                       SimdLevel level) {
    if (first >= last) return;
    ByEnergy(gaussian, x, y, stride, spectra, z, work, level).broaden(first, last);
}

}  // namespace qv
