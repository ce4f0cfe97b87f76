// Ordinate limits shared by the plot options and the broadening.
#pragma once

#include <algorithm>

#include "state/run_state.h"

namespace qv {

// The 5 % margin of the plot limits, the single-precision constant 0.05
// widened to double.
inline constexpr double margin_factor = 0.05f;

// The upper limit that clears every curve j, raised by (j - 1) yoff, by the
// margin ymarg: max over j of ycmax(j) + (j - 1) yoff + ymarg, from 0.
inline double stacked_ymax(const RunState& s) {
    double top = 0.0;
    for (int j = 1; j <= s.nt; ++j) top = std::max(top, s.ycmax[j - 1] + (j - 1) * s.yoff + s.ymarg);
    return top;
}

}  // namespace qv
