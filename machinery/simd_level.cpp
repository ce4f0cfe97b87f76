/*
 * On x86-64, asks the processor once for its widest vector level; the list of usable levels
 * follows from that answer.
 */
#include "machinery/simd_level.h"

namespace qv {

SimdLevel best_simd_level() {
#if defined(__x86_64__)
    // Tested widest first, because a processor with avx512f also reports avx2.
    static const SimdLevel best = __builtin_cpu_supports("avx512f") ? SimdLevel::avx512
                                  : __builtin_cpu_supports("avx2")  ? SimdLevel::avx2
                                                                    : SimdLevel::baseline;
    return best;
#else
    return SimdLevel::baseline;
#endif
}

std::vector<SimdLevel> supported_simd_levels() {
    std::vector<SimdLevel> levels{SimdLevel::baseline};
    // An avx512 answer passes both tests, giving baseline, avx2, avx512.
    if (best_simd_level() != SimdLevel::baseline) levels.push_back(SimdLevel::avx2);
    if (best_simd_level() == SimdLevel::avx512) levels.push_back(SimdLevel::avx512);
    return levels;
}

}  // namespace qv
