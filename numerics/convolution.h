// Convolution of one spectrum with a symmetric, truncated kernel, summed
// in a fixed order: every output receives its centre term, then for each
// distance 1, 2, ... its left and then its right neighbour term. The result
// is the same to the last bit whichever instruction set does the work.
#pragma once

#include <span>

#include "machinery/simd_level.h"

namespace qv {

// z[0 .. ne-1] = y convolved with the two-sided kernel g[0 .. ng-1] (g[d] is
// the weight of the neighbours d points away). Points beyond either end are
// missing and nothing replaces them; kernel values at distances of ne or
// more have no pair of points and are not used. y and z must not overlap.
void convolve(std::span<const double> y, int ne, std::span<const double> g, int ng, std::span<double> z);

// The same with a chosen level (which the processor must support).
void convolve(SimdLevel level, std::span<const double> y, int ne, std::span<const double> g, int ng,
              std::span<double> z);

// Only the outputs z[first .. last-1]; each comes out as the whole
// convolution gives it, so parts may be done in any order or side by side.
void convolve(SimdLevel level, std::span<const double> y, int ne, std::span<const double> g, int ng,
              std::span<double> z, int first, int last);

}  // namespace qv
