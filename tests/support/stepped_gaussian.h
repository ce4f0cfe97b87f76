// The stepped Gaussian kernel written out independently of the program, for
// the tests that check broadening against it.
#pragma once

#include <cmath>
#include <vector>

namespace qv::test {

// FWHM over sigma, as the program has it (2.35482 in single precision).
inline constexpr double fwhm_per_sigma = 2.3548200130462646;

// The normalised one-sided kernel of a Gaussian of sigma over steps of de,
// reaching out to 4 sigma: g[d] for d = 0 .. n-1, with g[0] + 2 (g[1] + ...)
// = 1.
inline std::vector<double> reference_kernel(double sigma, double de) {
    const int n = static_cast<int>(4.0 * sigma / de + 1.0);
    std::vector<double> g(n);
    double total = 0.0;
    for (int d = 0; d < n; ++d) {
        g[d] = std::exp(-(d * de) * (d * de) / (2.0 * sigma * sigma));
        total += d == 0 ? g[d] : 2.0 * g[d];
    }
    for (double& v : g) v /= total;
    return g;
}

}  // namespace qv::test
