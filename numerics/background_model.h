// The background model of one spectrum at the table energies: the Legendre
// series with its coefficients, the running sum rounded to single precision
// after every term. The polynomials come from the recurrence of legen0 and
// the sum takes its terms in order of degree, so every value is the one a
// point-by-point evaluation with legenm gives; many points are done side by
// side in vector registers, with no table of polynomial values.
#pragma once

#include <span>

#include "machinery/simd_level.h"
#include "numerics/legendre.h"

namespace qv {

// model[i] = the series with coefficients coef[0 .. mao-1] at energy x[i],
// for every i of x (model has as many elements). mao 0 gives zeros.
void evaluate_model(SimdLevel level, const LegendreBasis& basis, std::span<const double> coef, int mao,
                    std::span<const double> x, std::span<float> model);

}  // namespace qv
