// Linear least squares through the singular-value decomposition.
//
//   svdfit   builds the design matrix (basis values scaled by 1/sig),
//            decomposes it, zeroes singular values below 1e-5 (single
//            precision, widened) times the largest, back-substitutes and
//            returns the coefficients and chi-square.
//   svdcmp   A = U diag(w) V^T by Householder bidiagonalisation and
//            implicit-shift QR sweeps (Golub-Reinsch); w is left unsorted.
//   svbksb   x = V diag(1/w) U^T b, skipping zero singular values.
//   svdvar   covariance of the coefficients, printed with their
//            significance on the console.
//
// Matrices are stored column by column with an explicit leading dimension
// and are indexed from 1: element (i, j) of a view lies at
// data[(i-1) + (j-1)*ld]. At most 100 basis functions (columns): more stops
// the run with "ck_rv1(nmax)" (decomposition) or "ck_tmp(nmax)"
// (back-substitution). A singular value that does not converge in 30 passes
// writes "Error, no convergence in 30 iterations" and stops with
// "error no convergence". Stops go through the Io passed in.
//
// Usage (fit of ma Legendre coefficients to ndata points, ld 5000 and 41):
//
//     qv::MatrixView u{uwk, 5000}, v{vsvd, 41};
//     qv::LegendreBasis basis(fit.xmin, fit.xmax);
//     qv::svdfit(io, xda, yda, sigf, ndata, a, ma, u, v, wsvd, chisq, basis);
//     qv::svdvar(io, v, ma, wsvd, qv::MatrixView{cvm, ma}, a);
//
// Several right-hand sides on the same abscissae, weights and basis (one fit
// per spectrum): the decomposition and the edit of w do not depend on y, so
//
//     qv::svdfit_decompose(io, x, sig, ndata, ma, u, v, w, basis);  // once
//     qv::svdfit_solve(io, x, y_j, sig, ndata, a_j, ma, u, v, w, chisq_j, basis);
//
// or, with the basis at the abscissae tabulated once for every spectrum,
//
//     qv::tabulate_basis(x, ndata, ma, basis, table);                // once
//     qv::svdfit_solve(io, table, y_j, sig, ndata, a_j, ma, u, v, w, chisq_j);
//
// gives, for every spectrum j, results bit for bit equal to svdfit (which is
// exactly these two calls). U must survive between the calls: svdvar's cvm
// must then not share storage with u.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <span>
#include <type_traits>

namespace qv {

class Io;

// A column-major matrix over caller-owned storage, indexed from 1.
template <typename T>
struct BasicMatrixView {
    std::span<T> data;
    int ld = 0;  // leading dimension: the number of rows reserved

    T& operator()(int i, int j) const {
        const std::size_t k = static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld);
        assert(i >= 1 && i <= ld && j >= 1 && k < data.size());
        return data[k];
    }

    // Column j from row 1, ld elements (or what the storage holds).
    T* column(int j) const { return data.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld); }

    operator BasicMatrixView<const T>() const
        requires(!std::is_const_v<T>)
    {
        return {data, ld};
    }
};

using MatrixView = BasicMatrixView<double>;
using ConstMatrixView = BasicMatrixView<const double>;

// The basis-function routine of svdfit: funcs(x, values, count) fills
// values(1..count) with the basis functions at abscissa x. values has
// max(count, 1) elements.
using BasisFunction = std::function<void(double, std::span<double>, int)>;

// Largest number of columns the decomposition and back-substitution accept.
inline constexpr int svd_max_columns = 100;

// Least-squares fit of ma coefficients a to the ndata points (x, y) with
// standard deviations sig. On return u holds U (ndata x ma), v holds V
// (ma x ma), w the edited singular values, chisq the chi-square.
void svdfit(Io& io, std::span<const double> x, std::span<const double> y, std::span<const double> sig, int ndata,
            std::span<double> a, int ma, MatrixView u, MatrixView v, std::span<double> w, double& chisq,
            const BasisFunction& funcs);

// The y-independent half of svdfit: design matrix, decomposition, edit of w.
void svdfit_decompose(Io& io, std::span<const double> x, std::span<const double> sig, int ndata, int ma,
                      MatrixView u, MatrixView v, std::span<double> w, const BasisFunction& funcs);

// The other half: back-substitution of y/sig and chi-square, with the u, v
// and w left by svdfit_decompose for the same x, sig, ndata, ma and funcs.
void svdfit_solve(Io& io, std::span<const double> x, std::span<const double> y, std::span<const double> sig,
                  int ndata, std::span<double> a, int ma, ConstMatrixView u, ConstMatrixView v,
                  std::span<const double> w, double& chisq, const BasisFunction& funcs);

// The basis functions at the abscissae, for many solves on the same ones:
// table(i, j) = basis function j at x(i), for i <= ndata and j <= ma.
void tabulate_basis(std::span<const double> x, int ndata, int ma, const BasisFunction& funcs, MatrixView table);

// svdfit_solve with the basis at the abscissae given by tabulate_basis (for
// the same x and ndata, and at least ma functions): the same results.
void svdfit_solve(Io& io, ConstMatrixView basis, std::span<const double> y, std::span<const double> sig, int ndata,
                  std::span<double> a, int ma, ConstMatrixView u, ConstMatrixView v, std::span<const double> w,
                  double& chisq);

// Decomposes the m x n matrix a (m >= n, the caller's duty) in place into
// U; w gets the n singular values (non-negative, unsorted), v the n x n V.
void svdcmp(Io& io, MatrixView a, int m, int n, std::span<double> w, MatrixView v);

// Solves for x (n values) from b (m values) with the decomposition u, w, v;
// terms with w(j) = 0 are left out.
void svbksb(Io& io, ConstMatrixView u, std::span<const double> w, ConstMatrixView v, int m, int n,
            std::span<const double> b, std::span<double> x);

// Fills the ma x ma covariance cvm = V diag(1/w^2) V^T (zero weight for
// w = 0) and prints, on console unit 6: "covariance analysis" with ma and the
// leading dimensions of v and cvm, the lower triangle row by row, then
// "significance of fit coeffs" and a(j)/sqrt(cvm(j,j)).
void svdvar(Io& io, ConstMatrixView v, int ma, std::span<const double> w, MatrixView cvm,
            std::span<const double> a);

}  // namespace qv
