// Conversions of single precision values to integers that stay defined for
// values beyond the integer range and for NaN (which maps to the most
// negative integer, so that a label of it is written as asterisks).
#pragma once

#include <climits>
#include <cmath>

namespace qv {

// Truncation toward zero.
inline int truncated(float v) {
    if (!(v > -2147483648.0f)) return INT_MIN;
    if (v >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(v);
}

// Nearest integer, halves rounded away from zero.
inline int nearest_int(float v) {
    if (!(v > -2147483648.0f)) return INT_MIN;
    if (v >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(std::lround(v));
}

}  // namespace qv
