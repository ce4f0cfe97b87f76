// The vector instructions a kernel may use, chosen once per process from
// what the processor supports. Kernels give the same bits at every level.
#pragma once

namespace qv {

enum class SimdLevel { baseline, avx2, avx512 };

// The widest level this processor supports.
SimdLevel best_simd_level();

}  // namespace qv
