// The interpolation bracket of the resampling: for an energy ee, the first
// point k >= 2 of the table with ee <= x(k), or ne when there is none (the
// last two points then extrapolate). The table need not be sorted.
//
// A plain scan from k = 2 costs up to ne comparisons per mesh point. Here
// the running maximum M(k) = max(x(2), ..., x(k)) is kept: ee <= x(k) first
// holds exactly where ee <= M(k) first holds, and M rises monotonically, so
// a binary search finds the same k. A NaN energy stays in M from where it
// appears, because the plain scan stops at it too (no comparison with NaN
// holds).
#pragma once

#include <span>
#include <vector>

namespace qv {

class BracketSearch {
public:
    // Takes the energies x(1..ne) (x[0] is point 1). Allocates the running
    // maximum once; later calls with no more points reuse it.
    void reset(std::span<const double> x);

    // The bracket k (from 1) for energy ee; 2 when the table has fewer than
    // two points, as the plain scan gives.
    int bracket(double ee) const;

private:
    std::vector<double> running_max_;  // M(2) .. M(ne - 1)
    int ne_ = 0;
};

}  // namespace qv
