// Gaussian broadening by energy, for tables whose points are not evenly
// stepped. The spectrum is taken as the table draws it, linear between its
// points, over the table's range only; each output is its integral against
// a Gaussian of standard deviation sigma centred on the output's energy,
// cut at 4 sigma and normalised over +-4 sigma. Each linear piece is
// integrated in closed form (error function and exponential), so a point
// whose neighbours lie far beyond 4 sigma keeps its value, and intensity
// tapers off within 4 sigma of both ends. Outputs close together (a table
// much finer than sigma) share the work of the pieces that lie within
// 4 sigma of all of them, through the Taylor series of the Gaussian.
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

// The Gaussian of one width (its standard deviation in eV).
class EnergyGaussian {
public:
    explicit EnergyGaussian(double sigma);

    double sigma() const { return sigma_; }

private:
    double sigma_;
};

// Room for the work of broaden_by_energy on a table of `points` points and
// `spectra` spectra. Only as much of it is touched as the widest window of
// outputs within 4 sigma needs.
std::size_t energy_work_size(std::size_t points, int spectra);

// Broadens `spectra` columns of y (column c starts at y + c * stride, the
// points x, which must run one way) into the same places of z, outputs
// first .. last-1 only (so parts may be done side by side, with the same
// bits as a whole). `work` must hold energy_work_size(x.size(), spectra)
// values. y and z must not overlap. Every level of vector instructions
// gives the same bits.
void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work,
                       SimdLevel level = best_simd_level());

}  // namespace qv
