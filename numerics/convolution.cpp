#include "numerics/convolution.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Independent running sums per block: enough to hide the latency of the
// additions, few enough to stay in registers.
constexpr int accumulators = 4;

// Adds the neighbour terms of distances 1 .. dlast to z[0 .. lanes-1], where
// lanes = accumulators x the vector width: each sum lives in a register
// while the distances go by, so every output still gets its terms in the
// order left, right, distance after distance. Every output of the block has
// both neighbours at all these distances.
template <class V>
[[gnu::always_inline]] inline void add_both_sides(const double* y, const double* g, int dlast, double* z) {
    constexpr int width = sizeof(V) / sizeof(double);
    V sum[accumulators];
#pragma GCC unroll 8
    for (int a = 0; a < accumulators; ++a) std::memcpy(&sum[a], z + width * a, sizeof(V));
    for (int d = 1; d <= dlast; ++d) {
        const V w = V{} + g[d];
#pragma GCC unroll 8
        for (int a = 0; a < accumulators; ++a) {
            V left;
            V right;
            std::memcpy(&left, y + width * a - d, sizeof(V));
            std::memcpy(&right, y + width * a + d, sizeof(V));
            sum[a] = left * w + sum[a];
            sum[a] = right * w + sum[a];
        }
    }
#pragma GCC unroll 8
    for (int a = 0; a < accumulators; ++a) std::memcpy(z + width * a, &sum[a], sizeof(V));
}

using BlockAdder = void (*)(const double* y, const double* g, int dlast, double* z);

struct BlockKernel {
    BlockAdder add;
    int lanes;
};

void add_both_sides_baseline(const double* y, const double* g, int dlast, double* z) {
    add_both_sides<Vec2>(y, g, dlast, z);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void add_both_sides_avx2(const double* y, const double* g, int dlast, double* z) {
    add_both_sides<Vec4>(y, g, dlast, z);
}

[[gnu::target("avx512f")]] void add_both_sides_avx512(const double* y, const double* g, int dlast, double* z) {
    add_both_sides<Vec8>(y, g, dlast, z);
}
#endif

BlockKernel block_kernel(SimdLevel level) {
#if defined(__x86_64__)
    const auto kernel = kernel_for(level, add_both_sides_avx512, add_both_sides_avx2, add_both_sides_baseline);
#else
    const auto kernel = add_both_sides_baseline;
    level = SimdLevel::baseline;
#endif
    return {kernel, accumulators * doubles_per_vector(level)};
}

// The terms of output m for distances dfirst .. reach-1, near the ends of
// the spectrum where one neighbour or both may be missing.
void add_remaining_terms(const double* y, int ne, const double* g, int dfirst, int reach, double* z, int m) {
    double sum = z[m];
    for (int d = dfirst; d < reach; ++d) {
        if (d <= m) sum = y[m - d] * g[d] + sum;
        if (m + d < ne) sum = y[m + d] * g[d] + sum;
    }
    z[m] = sum;
}

}  // namespace

void convolve(std::span<const double> y, int ne, std::span<const double> g, int ng, std::span<double> z) {
    convolve(best_simd_level(), y, ne, g, ng, z, 0, ne);
}

void convolve(SimdLevel level, std::span<const double> y, int ne, std::span<const double> g, int ng,
              std::span<double> z) {
    convolve(level, y, ne, g, ng, z, 0, ne);
}

// The outputs go in blocks of the kernel's lanes. In the inside of the
// spectrum a block takes all its terms in registers; a block near an end
// takes the distances at which all its outputs have both neighbours in
// registers and the rest one output at a time. A last partial block is
// done one output at a time. Every output gets its terms in the same order
// whichever way it is reached, so the blocks may start anywhere.
void convolve(SimdLevel level, std::span<const double> y, int ne, std::span<const double> g, int ng,
              std::span<double> z, int first, int last) {
    const double* yp = y.data();
    const double* gp = g.data();
    double* zp = z.data();
    for (int m = first; m < last; ++m) zp[m] = yp[m] * gp[0];
    const int reach = std::min(ng, ne);
    const BlockKernel kernel = block_kernel(level);
    int start = first;
    for (; start + kernel.lanes <= last; start += kernel.lanes) {
        const int dboth = std::max(0, std::min({reach - 1, start, ne - kernel.lanes - start}));
        if (dboth > 0) kernel.add(yp + start, gp, dboth, zp + start);
        for (int m = start; m < start + kernel.lanes; ++m) add_remaining_terms(yp, ne, gp, dboth + 1, reach, zp, m);
    }
    for (int m = start; m < last; ++m) add_remaining_terms(yp, ne, gp, 1, reach, zp, m);
}

}  // namespace qv
