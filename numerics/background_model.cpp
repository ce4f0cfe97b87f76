#include "numerics/background_model.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv {

namespace {

// Independent groups of points per block: enough to hide the latency of
// the recurrence, few enough to stay in registers.
constexpr int groups = 4;

// Rounds every lane to single precision (kept in double). In place, as a
// vector return value would change the calling convention per target.
template <class V>
[[gnu::always_inline]] inline void round_to_single(V& v) {
    constexpr int width = sizeof(V) / sizeof(double);
    typedef float F __attribute__((vector_size(width * sizeof(float))));
    v = __builtin_convertvector(__builtin_convertvector(v, F), V);
}

// The models of one block of points (groups x the vector width), written
// as single-precision values to out. Each lane does what legenm and the
// running sum do for one point, operation for operation.
template <class V>
[[gnu::always_inline]] inline void evaluate_block(const double* x, double xmin, double xmax, const double* coef,
                                                  int mao, float* out) {
    constexpr int width = sizeof(V) / sizeof(double);
    const double range = xmax - xmin;
    V t[groups];
    V previous[groups];
    V current[groups];
    V sum[groups];
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g) {
        V xv;
        std::memcpy(&xv, x + width * g, sizeof(V));
        t[g] = ((xv + xv) - xmin - xmax) / range;
        previous[g] = V{};
        current[g] = V{} + 1.0;
        sum[g] = V{};
        if (mao >= 1) {
            sum[g] = sum[g] + current[g] * coef[0];
            round_to_single(sum[g]);
        }
    }
    for (int k = 1; k < mao; ++k) {
        const double odd = static_cast<double>(2 * k - 1);
        const double below = static_cast<double>(k - 1);
        const double reciprocal = 1.0 / k;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) {
            const V next = (t[g] * odd * current[g] - below * previous[g]) * reciprocal;
            previous[g] = current[g];
            current[g] = next;
            sum[g] = sum[g] + current[g] * coef[k];
            round_to_single(sum[g]);
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        for (int b = 0; b < width; ++b) out[width * g + b] = static_cast<float>(sum[g][b]);
}

using BlockEvaluator = void (*)(const double* x, double xmin, double xmax, const double* coef, int mao, float* out);

struct BlockKernel {
    BlockEvaluator evaluate;
    int points;
};

void evaluate_block_baseline(const double* x, double xmin, double xmax, const double* coef, int mao, float* out) {
    evaluate_block<Vec2>(x, xmin, xmax, coef, mao, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void evaluate_block_avx2(const double* x, double xmin, double xmax, const double* coef,
                                                 int mao, float* out) {
    evaluate_block<Vec4>(x, xmin, xmax, coef, mao, out);
}

[[gnu::target("avx512f")]] void evaluate_block_avx512(const double* x, double xmin, double xmax, const double* coef,
                                                      int mao, float* out) {
    evaluate_block<Vec8>(x, xmin, xmax, coef, mao, out);
}
#endif

BlockKernel block_kernel(SimdLevel level) {
#if defined(__x86_64__)
    const auto kernel = kernel_for(level, evaluate_block_avx512, evaluate_block_avx2, evaluate_block_baseline);
#else
    const auto kernel = evaluate_block_baseline;
    level = SimdLevel::baseline;
#endif
    return {kernel, groups * doubles_per_vector(level)};
}

constexpr int max_block_points = groups * 8;

}  // namespace

// Whole blocks straight from x into model; the last partial block through
// a padded copy (its extra lanes repeat the last energy and are dropped).
void evaluate_model(SimdLevel level, const LegendreBasis& basis, std::span<const double> coef, int mao,
                    std::span<const double> x, std::span<float> model) {
    const BlockKernel kernel = block_kernel(level);
    const auto points = static_cast<std::size_t>(kernel.points);
    const double xmin = basis.xmin();
    const double xmax = basis.xmax();
    std::size_t i = 0;
    for (; i + points <= x.size(); i += points) kernel.evaluate(x.data() + i, xmin, xmax, coef.data(), mao, model.data() + i);
    if (i == x.size()) return;
    std::array<double, max_block_points> padded{};
    std::array<float, max_block_points> out{};
    const std::size_t left = x.size() - i;
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(i), left, padded.begin());
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(left), padded.end(), x.back());
    kernel.evaluate(padded.data(), xmin, xmax, coef.data(), mao, out.data());
    std::copy_n(out.begin(), left, model.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace qv
