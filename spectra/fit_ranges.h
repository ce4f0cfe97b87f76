// The energy ranges of the polynomial background fit: the lower range
// (points 1 to nlow), the middle range (imid1 to imid2, empty when nmid = 0)
// and the upper range (iup to ne). The points between them, where the
// spectral features lie, are left out of the fit.
#pragma once

#include <algorithm>

#include "state/run_state.h"

namespace qv {

// Selects the fit points from the bounds eb(1..4) into xda, settles nlow,
// nmid, nup, ndata, imid1, imid2 and iup, and writes the range lines. More
// than max_fit_points points stops the run with "ndata".
void select_fit_ranges(RunState& s);

// True when xmin < eb(4), eb(1) < xmax and the bounds are in order.
bool bounds_acceptable(const RunState& s);

// Calls f(i) for every fit point: the lower, middle and upper range in this
// order, each in increasing i.
template <typename F>
void for_each_fit_point(const RunState& s, F&& f) {
    for (int i = 1; i <= s.nlow; ++i) f(i);
    if (s.nmid > 0)
        for (int i = s.imid1; i <= s.imid2; ++i) f(i);
    for (int i = s.iup; i <= s.ne; ++i) f(i);
}

// Calls f(i) for every left-out point i with first <= i <= last: after the
// lower range and before the middle range, then after the middle range and
// before the upper range (with an empty middle range: after the lower and
// before the upper).
template <typename F>
void for_each_left_out_point(const RunState& s, int first, int last, F&& f) {
    const auto run = [&](int from, int to) {
        for (int i = std::max(from, first); i <= std::min(to, last); ++i) f(i);
    };
    if (s.nmid > 0) {
        run(s.nlow + 1, s.imid1 - 1);
        run(s.imid2 + 1, s.iup - 1);
    } else {
        run(s.nlow + 1, s.iup - 1);
    }
}

}  // namespace qv
