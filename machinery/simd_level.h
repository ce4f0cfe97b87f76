// The vector instructions a kernel may use, chosen once per process from
// what the processor supports, and the vector types the kernels are written
// with. Kernels give the same bits at every level.
#pragma once

#include <vector>

namespace qv {

enum class SimdLevel { baseline, avx2, avx512 };

// The widest level this processor supports.
SimdLevel best_simd_level();

// Every level this processor supports, from the baseline up.
std::vector<SimdLevel> supported_simd_levels();

// The kernel of a level: one of three versions of a routine, each built
// for its instruction set (avx512 and avx2 exist on x86-64 only).
template <typename Kernel>
Kernel kernel_for(SimdLevel level, Kernel avx512, Kernel avx2, Kernel baseline) {
    if (level == SimdLevel::avx512) return avx512;
    if (level == SimdLevel::avx2) return avx2;
    return baseline;
}

// Doubles a vector register of the level holds.
constexpr int doubles_per_vector(SimdLevel level) {
    return level == SimdLevel::avx512 ? 8 : level == SimdLevel::avx2 ? 4 : 2;
}

// Doubles side by side: the baseline's, AVX2's and AVX-512's registers.
typedef double Vec2 __attribute__((vector_size(2 * sizeof(double))));
typedef double Vec4 __attribute__((vector_size(4 * sizeof(double))));
typedef double Vec8 __attribute__((vector_size(8 * sizeof(double))));

}  // namespace qv
