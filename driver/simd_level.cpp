/*
 * Asks the processor on the first call for the widest vector level, AVX-512 before AVX2; other
 * architectures get the baseline.
 */
#include "driver/simd_level.h"

namespace qv {

SimdLevel best_simd_level() {
#if defined(__x86_64__)
    static const SimdLevel best = __builtin_cpu_supports("avx512f") ? SimdLevel::avx512
                                  : __builtin_cpu_supports("avx2")  ? SimdLevel::avx2
                                                                    : SimdLevel::baseline;
    return best;
#else
    return SimdLevel::baseline;
#endif
}

}  // namespace qv
