#include "numerics/bracket_search.h"

#include <algorithm>
#include <cstddef>

namespace qv {

void BracketSearch::reset(std::span<const double> x) {
    ne_ = static_cast<int>(x.size());
    // The scan never tests x(1), and it stops at x(ne) anyway: M(2) .. M(ne-1).
    running_max_.resize(ne_ > 2 ? static_cast<std::size_t>(ne_ - 2) : 0);
    for (std::size_t m = 0; m < running_max_.size(); ++m) {
        const double xk = x[m + 1];
        if (m == 0) {
            running_max_[m] = xk;
            continue;
        }
        const double previous = running_max_[m - 1];
        const bool keep = xk <= previous || previous != previous;  // a NaN stays
        running_max_[m] = keep ? previous : xk;
    }
}

int BracketSearch::bracket(double ee) const {
    if (ne_ < 2) return 2;
    // The scan goes on past k while ee > x(k): find the first M(k) that ee
    // does not exceed.
    const auto first =
        std::partition_point(running_max_.begin(), running_max_.end(), [ee](double m) { return ee > m; });
    return 2 + static_cast<int>(first - running_max_.begin());
}

}  // namespace qv
