// Legendre polynomial basis on an energy interval.
//
// The background of a spectrum is a Legendre series in the energy. The
// energy interval [xmin, xmax] (the range of the table as read, kept in the
// driver's fit record) is mapped onto [-1, 1]; element k (from 1) of the
// result holds the polynomial of degree k-1 at the mapped point.
//
// Usage:
//
//     qv::LegendreBasis basis(state.fit.xmin, state.fit.xmax);
//     basis.legenm(energy, pleg, mao);     // pleg(1..mao) filled
//     qv::svdfit(io, x, y, sig, ndata, a, ma, u, v, w, chisq, basis);
//
//     qv::legen0(0.5, p, 3);               // already mapped: 1, 0.5, -0.125
//
// The basis object is the basis-function routine of svdfit: it is callable
// as (abscissa, values, count). It copies the interval at construction, so
// build it after the table reader has settled xmin and xmax.
#pragma once

#include <span>

namespace qv {

// Fills p(1) .. p(n) with the Legendre polynomials of degree 0 .. n-1 at t,
// by Bonnet's recurrence (multiplying by the reciprocal 1.0/j). p(1) = 1.0
// is always written (also for n < 1); nothing is written beyond p.size().
void legen0(double t, std::span<double> p, int n);

class LegendreBasis {
public:
    // The mapping interval; xmax > xmin is assumed (not checked).
    LegendreBasis(double xmin, double xmax) : xmin_(xmin), xmax_(xmax) {}

    // Maps the energy x onto t = ((x + x) - xmin - xmax) / (xmax - xmin)
    // (xmin -> -1, xmax -> +1, nothing clamped) and calls legen0(t, p, n).
    void legenm(double x, std::span<double> p, int n) const;

    // The basis-function interface of svdfit: (abscissa, values, count).
    void operator()(double x, std::span<double> p, int n) const { legenm(x, p, n); }

    double xmin() const { return xmin_; }
    double xmax() const { return xmax_; }

private:
    double xmin_;
    double xmax_;
};

}  // namespace qv
