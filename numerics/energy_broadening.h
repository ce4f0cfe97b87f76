// Gaussian broadening by energy, for tables whose points are not evenly
// stepped. The spectrum is taken as the table draws it, linear between its
// points, over the table's range only; each output is its integral against
// a Gaussian of standard deviation sigma centred on the output's energy,
// cut at 4 sigma and normalised over +-4 sigma. Each linear piece is
// integrated in closed form (error function and exponential), so a point
// whose neighbours lie far beyond 4 sigma keeps its value, and intensity
// tapers off within 4 sigma of both ends.
#pragma once

#include <cstddef>
#include <span>

#include "machinery/simd_level.h"

namespace qv {

// Whether every step between neighbouring energies is, in size, within 1 %
// of `de`. A `de` that is not a positive finite number counts as even: the
// stepped kernel then leaves every point alone.
bool evenly_stepped(std::span<const double> x, double de);

// Whether the energies never turn back: all non-decreasing or all
// non-increasing (equal neighbours allowed).
bool one_way(std::span<const double> x);

// The weights that make one output: the output is the sum over the nodes
// first .. first + count - 1 of weight times value.
struct EnergyWindow {
    int first = 0;
    int count = 0;
};

class EnergyGaussian {
public:
    explicit EnergyGaussian(double sigma);

    // The nodes that make the output at x[i]: every piece of the table that
    // reaches within 4 sigma of it lies between them. x must run one way.
    EnergyWindow window(std::span<const double> x, int i) const;

    // Their weights into w[0 .. window.count-1], with the vector
    // instructions of `level` (the same bits at every level).
    void weights(std::span<const double> x, int i, EnergyWindow window, std::span<double> w, SimdLevel level) const;

private:
    // Energies in sigmas from x[i], increasing with the index (a table that
    // runs downwards is looked at from the other side; the Gaussian is
    // symmetric).
    double scale(std::span<const double> x) const;

    double sigma_;
    double norm_;         // integral of exp(-u^2 / 2) over [-4, 4]
};

// Broadens `spectra` columns of y (column c starts at y + c * stride, the
// points x) into the same places of z, outputs first .. last-1 only (so
// parts may be done side by side). `work` holds the weights of one output:
// room for its window (x.size() values will always do). y and z must not
// overlap. Every level of vector instructions gives the same bits.
void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work,
                       SimdLevel level = best_simd_level());

}  // namespace qv
