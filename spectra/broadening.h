// Gaussian broadening of the spectra to be drawn: the width question, the
// normalised kernel, the convolution and the broadened-spectrum file.
#pragma once

#include <span>

#include "state/run_state.h"

namespace qv {

// The kernel table holds this many one-sided values, the centre included.
inline constexpr int max_kernel = max_points;

// A width as entered: positive, a standard deviation; negative, a full
// width at half maximum (kept negative, as printed).
struct GaussianWidth {
    double sigma = 0.0;
    double fwhm = 0.0;
};
GaussianWidth gaussian_width(double entered);

// Number of one-sided kernel values that reach out to 4 sigma in steps of
// `de`, as a double so that a huge width cannot overflow an integer. A step
// that is not a positive finite number gives the centre value alone.
double kernel_extent(double sigma, double de);

// Fills g[0 .. ng-1] with the one-sided kernel for the width and step,
// normalised so that g[0] + 2 (g[1] + ... + g[ng-1]) = 1.
void gaussian_kernel(double sigma, double de, int ng, std::span<double> g);

// The broadening question of the plot dialogue and, when a width is given,
// the broadened spectra in y, their file on channel 16 and the new default
// upper ordinate limit.
void broaden_spectra(RunState& s);

}  // namespace qv
