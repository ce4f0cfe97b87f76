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

// Doubles side by side: the baseline's, AVX2's and AVX-512's registers.
typedef double Vec2 __attribute__((vector_size(2 * sizeof(double))));
typedef double Vec4 __attribute__((vector_size(4 * sizeof(double))));
typedef double Vec8 __attribute__((vector_size(8 * sizeof(double))));

}  // namespace qv
