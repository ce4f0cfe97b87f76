/*
 * Maps an energy linearly onto the polynomials' interval, then builds each degree from the two
 * below it in a single upward pass.
 */
#include "numerics/legendre.h"

#include <algorithm>
#include <cstddef>

namespace qv {

void legen0(double t, std::span<double> p, int n) {
    if (p.empty()) return;
    p[0] = 1.0;
    const int count = std::min(n, static_cast<int>(p.size()));
    // Its factor j-1 is zero at j = 1, so degree 1 comes out as t.
    double previous = 0.0;  // the polynomial two degrees back
    for (int j = 1; j < count; ++j) {
        const double current = p[static_cast<std::size_t>(j - 1)];
        p[static_cast<std::size_t>(j)] =
            (t * static_cast<double>(2 * j - 1) * current - static_cast<double>(j - 1) * previous) * (1.0 / j);
        previous = current;
    }
}

void LegendreBasis::legenm(double x, std::span<double> p, int n) const {
    // With limits 2 and 6, x = 5 gives (10 - 2 - 6) / 4 = 0.5.
    const double t = ((x + x) - xmin_ - xmax_) / (xmax_ - xmin_);
    legen0(t, p, n);
}

}  // namespace qv
