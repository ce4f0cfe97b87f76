// The SVD least-squares routines, checked against hand-computed cases and
// against independent references written here: the reconstruction
// U diag(w) V^T, orthonormality, and the eigenvalues of A^T A by Jacobi
// rotations.
#include "numerics/svd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/io.h"
#include "numerics/legendre.h"

namespace {

// Column-major storage with its leading dimension.
struct Matrix {
    // The row count doubles as the leading dimension, because the columns are stored without
    // padding.
    int rows;
    int cols;
    std::vector<double> data;

    Matrix(int r, int c) : rows(r), cols(c), data(static_cast<std::size_t>(r) * static_cast<std::size_t>(c)) {}
    // Indices count from one and are not range-checked. With 6 rows, element (2, 3) is at offset 1
    // + 2 * 6 = 13.
    double& operator()(int i, int j) { return data[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * rows]; }
    double operator()(int i, int j) const { return data[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * rows]; }
    // The view refers to this matrix's own storage, so routines write their results straight into
    // it and the matrix must outlive the view.
    qv::MatrixView view() { return {data, rows}; }
};

// The same seed and shape give the same matrix on every call, which keeps failures repeatable.
Matrix random_matrix(int m, int n, unsigned seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix a(m, n);
    for (double& x : a.data) x = uniform(engine);
    return a;
}

// For an m by n input, u is m by n, v is n by n and w holds n values. Column k of u and of v
// belongs to w[k - 1].
struct Decomposition {
    Matrix u;
    Matrix v;
    std::vector<double> w;
};

Decomposition decompose(const Matrix& a) {
    qv::Io io;
    // The routine overwrites its input with U, so u starts as a copy of a and the caller keeps the
    // original for comparison.
    Decomposition d{a, Matrix(a.cols, a.cols), std::vector<double>(static_cast<std::size_t>(a.cols))};
    qv::svdcmp(io, d.u.view(), a.rows, a.cols, d.w, d.v.view());
    return d;
}

double max_reconstruction_error(const Matrix& a, const Decomposition& d) {
    double worst = 0.0;
    for (int i = 1; i <= a.rows; ++i)
        for (int j = 1; j <= a.cols; ++j) {
            double s = 0.0;
            // V is used transposed, hence d.v(j, k) with the column index of a first.
            for (int k = 1; k <= a.cols; ++k) s += d.u(i, k) * d.w[static_cast<std::size_t>(k - 1)] * d.v(j, k);
            worst = std::max(worst, std::abs(a(i, j) - s));
        }
    return worst;
}

// Largest deviation of Q^T Q from the identity for the columns of q.
double max_orthonormality_error(const Matrix& q) {
    double worst = 0.0;
    // The product Q^T Q is symmetric, so the pairs with k <= j, diagonal included, are enough.
    for (int j = 1; j <= q.cols; ++j)
        for (int k = 1; k <= j; ++k) {
            double s = 0.0;
            for (int i = 1; i <= q.rows; ++i) s += q(i, j) * q(i, k);
            worst = std::max(worst, std::abs(s - (j == k ? 1.0 : 0.0)));
        }
    return worst;
}

// Eigenvalues of a symmetric matrix by cyclic Jacobi rotations.
std::vector<double> jacobi_eigenvalues(Matrix b) {
    const int n = b.rows;
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0.0, total = 0.0;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                total += b(p, q) * b(p, q);
                if (p != q) off += b(p, q) * b(p, q);
            }
        // Both sums are of squares, so 1e-32 means off-diagonal entries of about 1e-16 relative to
        // the whole matrix. Using <= lets a zero matrix, where both sums are 0, stop at once. The
        // sweep limit bounds the loop if this test is not met.
        if (off <= 1e-32 * total) break;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q) {
                // An entry that is already zero needs no rotation, and it would be the divisor of
                // tau.
                if (b(p, q) == 0.0) continue;
                const double tau = (b(q, q) - b(p, p)) / (2.0 * b(p, q));
                // This is the smaller root of t * t + 2 * tau * t - 1 = 0, the tangent of a
                // rotation of at most 45 degrees that zeroes b(p, q). With equal diagonal elements
                // tau is 0 and t is 1. Written as a quotient, it avoids subtracting nearly equal
                // numbers when tau is large.
                const double t = (tau >= 0.0 ? 1.0 : -1.0) / (std::abs(tau) + std::sqrt(1.0 + tau * tau));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                for (int k = 1; k <= n; ++k) {
                    // Both old values are saved first, since the second assignment still needs the
                    // element that the first one overwrites.
                    const double bkp = b(k, p), bkq = b(k, q);
                    b(k, p) = c * bkp - s * bkq;
                    b(k, q) = s * bkp + c * bkq;
                }
                // The column pass alone breaks symmetry. Applying the same rotation to the rows
                // completes the similarity transform, which leaves the eigenvalues unchanged. It
                // has to read the elements the column pass has just updated.
                for (int k = 1; k <= n; ++k) {
                    const double bpk = b(p, k), bqk = b(q, k);
                    b(p, k) = c * bpk - s * bqk;
                    b(q, k) = s * bpk + c * bqk;
                }
            }
    }
    std::vector<double> values;
    for (int k = 1; k <= n; ++k) values.push_back(b(k, k));
    return values;
}

// Singular values as the square roots of the eigenvalues of A^T A, sorted.
std::vector<double> reference_singular_values(const Matrix& a) {
    Matrix ata(a.cols, a.cols);
    for (int j = 1; j <= a.cols; ++j)
        for (int k = 1; k <= a.cols; ++k) {
            double s = 0.0;
            for (int i = 1; i <= a.rows; ++i) s += a(i, j) * a(i, k);
            ata(j, k) = s;
        }
    std::vector<double> values = jacobi_eigenvalues(ata);
    // Rounding can push a zero eigenvalue slightly below zero, and its square root would then be
    // NaN.
    for (double& x : values) x = std::sqrt(std::max(x, 0.0));
    std::sort(values.begin(), values.end());
    return values;
}

// The tests use m rows and n columns with m >= n.
struct Shape {
    int m;
    int n;
};

class RandomMatrix : public ::testing::TestWithParam<Shape> {};

TEST_P(RandomMatrix, DecompositionReproducesTheMatrixWithOrthonormalFactors) {
    const Shape shape = GetParam();
    // The seed is built from the shape, for example 7003 for 7 by 3, so each shape gets its own
    // repeatable matrix.
    const Matrix a = random_matrix(shape.m, shape.n, 1000u * static_cast<unsigned>(shape.m) + static_cast<unsigned>(shape.n));
    const Decomposition d = decompose(a);
    const double wmax = *std::max_element(d.w.begin(), d.w.end());
    const double eps = std::numeric_limits<double>::epsilon();

    // Errors in the product grow with the size of the matrix, so this bound scales with the
    // largest singular value. Orthonormal columns have unit length, so the next two bounds need no
    // such scale.
    EXPECT_LT(max_reconstruction_error(a, d), 20 * eps * wmax);
    EXPECT_LT(max_orthonormality_error(d.u), 100 * eps);
    EXPECT_LT(max_orthonormality_error(d.v), 100 * eps);

    // The decomposition does not promise sorted values, so a copy is sorted to line up with the
    // reference. d.w itself must keep its order, because it is paired with the columns of u and v.
    std::vector<double> w = d.w;
    for (double x : w) EXPECT_GE(x, 0.0);
    std::sort(w.begin(), w.end());
    const std::vector<double> reference = reference_singular_values(a);
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], reference[k], 1e-11 * wmax) << "value " << k;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomMatrix,
                         ::testing::Values(Shape{1, 1}, Shape{2, 2}, Shape{7, 3}, Shape{41, 41}, Shape{200, 17},
                                           Shape{5000, 41}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, hence 7x3
                             // and not 7,3.
                             return std::to_string(info.param.m) + "x" + std::to_string(info.param.n);
                         });

// A zero column makes a diagonal element of the bidiagonal form negligible,
// so its superdiagonal neighbour has to be cancelled by rotations.
TEST(Svdcmp, MatrixWithAZeroColumnIsReproduced) {
    for (int zero_column : {1, 3, 6}) {
        // The seed is the same in each pass, so only the position of the zero column changes:
        // first, inner or last.
        Matrix a = random_matrix(30, 6, 7u);
        for (int i = 1; i <= a.rows; ++i) a(i, zero_column) = 0.0;
        const Decomposition d = decompose(a);
        EXPECT_LT(max_reconstruction_error(a, d), 1e-14) << "zero column " << zero_column;
        EXPECT_LT(max_orthonormality_error(d.v), 1e-14);
        // With one zero column the rank is at most 5, so one of the six singular values has to
        // vanish apart from rounding.
        EXPECT_LT(*std::min_element(d.w.begin(), d.w.end()), 1e-15);
    }
}

TEST(Svdcmp, DiagonalMatrixKeepsTheOrderOfItsValues) {
    const std::vector<double> diagonal{2.0, 5.0, 3.0, 0.5, 4.0};
    Matrix a(6, 5);  // one extra zero row
    for (int k = 1; k <= 5; ++k) a(k, k) = diagonal[static_cast<std::size_t>(k - 1)];
    const Decomposition d = decompose(a);
    EXPECT_EQ(d.w, diagonal);
    // A column of V may change sign together with the matching column of U, so only magnitudes are
    // compared.
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(std::abs(d.v(i, k)), i == k ? 1.0 : 0.0) << i << "," << k;
}

// The bidiagonal form of this matrix has diagonal 5, 4 and superdiagonal -3,
// so the shift parameter f of the first QR sweep is -0.0. Taking the sign
// of f from its sign bit, the sweep (traced by hand) leaves sqrt(40) in
// w(1) and sqrt(10) in w(2); treating -0.0 as positive gives the reverse.
TEST(Svdcmp, ShiftSignFollowsTheSignBitOfNegativeZero) {
    Matrix a(2, 2);
    // Element (2, 1) stays zero. Then A^T A is 25, 15 / 15, 25 with eigenvalues 25 + 15 = 40 and
    // 25 - 15 = 10, so the two roots are certain and only their order depends on the shift.
    a(1, 1) = -5.0, a(1, 2) = -3.0, a(2, 2) = 4.0;
    const Decomposition d = decompose(a);
    EXPECT_NEAR(d.w[0], std::sqrt(40.0), 1e-14);
    EXPECT_NEAR(d.w[1], std::sqrt(10.0), 1e-14);
}

// Basis routines for svdfit on abscissae 1, 2, 3, ...
void constant_basis(double, std::span<double> p, int) { p[0] = 1.0; }

// The second and third functions are identical, so the design matrix has rank 2 with three
// columns. The span needs room for three values.
void repeated_line_basis(double x, std::span<double> p, int) {
    p[0] = 1.0;
    p[1] = x;
    p[2] = x;
}

std::vector<double> abscissae(int n) {
    std::vector<double> x;
    for (int i = 1; i <= n; ++i) x.push_back(i);
    return x;
}

// The arrays of one fit with the leading dimensions the program uses.
struct Fit {
    // Points and coefficients must not exceed mp and np, since run does not check them. The
    // leading dimensions stay at these sizes even for a small fit, so column j of u starts at (j -
    // 1) * 5000 whatever the number of points.
    static constexpr int mp = 5000;
    static constexpr int np = 41;
    qv::Io io;
    std::vector<double> u = std::vector<double>(static_cast<std::size_t>(mp) * np);
    std::vector<double> v = std::vector<double>(static_cast<std::size_t>(np) * np);
    std::vector<double> w = std::vector<double>(np);
    std::vector<double> a = std::vector<double>(np);
    // A sum of squares cannot be negative, so a value that was never written stands out.
    double chisq = -1.0;

    // The results stay in the members: a and chisq for the checks, and u, v and w for a later
    // solve with other ordinates. Entries of a and w past ma are not part of the fit.
    void run(const std::vector<double>& x, const std::vector<double>& y, int ma, const qv::BasisFunction& funcs) {
        // With unit errors, chi-square is simply the sum of squared residuals.
        const std::vector<double> sig(x.size(), 1.0);
        qv::svdfit(io, x, y, sig, static_cast<int>(x.size()), a, ma, {u, mp}, {v, np}, w, chisq, funcs);
    }
};

TEST(Svdfit, ConstantFitGivesTheMeanAndTheSquaredDeviations) {
    Fit fit;
    fit.run(abscissae(5), {1.0, 2.0, 3.0, 4.0, 10.0}, 1, constant_basis);
    EXPECT_NEAR(fit.a[0], 4.0, 1e-14);
    // The mean is 20 / 5 = 4, and the deviations -3, -2, -1, 0 and 6 give 50.
    EXPECT_NEAR(fit.chisq, 9.0 + 4.0 + 1.0 + 0.0 + 36.0, 1e-12);
}

TEST(Svdfit, DuplicateBasisFunctionGetsAZeroSingularValue) {
    Fit fit;
    const std::vector<double> x = abscissae(6);
    std::vector<double> y;
    // The bump of 0.25 at x = 4 takes the data off the line, so the answer is a true least-squares
    // compromise and not just the generating coefficients.
    for (double xi : x) y.push_back(3.0 - 0.5 * xi + (xi == 4.0 ? 0.25 : 0.0));
    fit.run(x, y, 3, repeated_line_basis);

    // The value must be exactly zero, not merely tiny, because the solve drops a column only when
    // its w equals 0. The count stops at ma = 3, as the unused tail of w also holds zeros.
    EXPECT_EQ(std::count(fit.w.begin(), fit.w.begin() + 3, 0.0), 1);
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(fit.a[static_cast<std::size_t>(j)]));
    // Same model as the straight-line fit (computed by hand from the normal
    // equations): intercept and the sum of the two slopes.
    const double n = 6, sx = 21, sxx = 91, sy = 3.0 * 6 - 0.5 * 21 + 0.25, sxy = 3.0 * 21 - 0.5 * 91 + 1.0;
    // Here sy = 7.75 and sxy = 18.5, so the slope is (111 - 162.75) / (546 - 441) = -0.492857 and
    // the intercept 18.1 / 6 = 3.016667.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    EXPECT_NEAR(fit.a[0], intercept, 1e-13);
    // With two equal columns the data fix only the sum of their coefficients, not how it is
    // divided.
    EXPECT_NEAR(fit.a[1] + fit.a[2], slope, 1e-13);
}

// A diagonal design matrix: the singular values come out as its entries, so
// the smaller one can be put exactly on the edit threshold.
struct ThresholdCase {
    double small;
    // Whether the value survives the edit; if not, w and its coefficient are both expected to be
    // 0.
    bool kept;
};

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, SmallSingularValueIsZeroedOnlyBelowTheThreshold) {
    const double small = GetParam().small;
    Fit fit;
    // Points 1, 2 and 3 give the rows (1, 0), (0, small) and (0, 0), so each coefficient depends
    // on a single ordinate.
    const qv::BasisFunction diagonal = [small](double x, std::span<double> p, int) {
        p[0] = x == 1.0 ? 1.0 : 0.0;
        p[1] = x == 2.0 ? small : 0.0;
    };
    fit.run(abscissae(3), {2.0, 3.0, 0.0}, 2, diagonal);
    // The largest singular value is 1, so the cutoff relative to it equals the factor itself.
    EXPECT_EQ(fit.w[0], 1.0);
    EXPECT_EQ(fit.w[1], GetParam().kept ? small : 0.0);
    EXPECT_NEAR(fit.a[0], 2.0, 1e-15);
    // The kept coefficient is about 3 / 1e-5 = 300000, so it is scaled back before comparing. A
    // dropped value gives 0 and not a huge quotient.
    if (GetParam().kept) EXPECT_NEAR(fit.a[1] * small, 3.0, 1e-12);
    else EXPECT_EQ(fit.a[1], 0.0);
}

// The threshold factor is 1.0e-5 rounded to single precision.
constexpr double threshold = 9.999999747378752e-6;

// A value equal to the threshold is kept and the next double below it is dropped, which pins the
// comparison as strictly less than.
INSTANTIATE_TEST_SUITE_P(Values, Threshold,
                         ::testing::Values(ThresholdCase{threshold, true},
                                           ThresholdCase{std::nextafter(threshold, 0.0), false}));

TEST(Svdfit, Degree40PolynomialAt5000PointsIsRecovered) {
    const qv::LegendreBasis basis(500.0, 540.0);
    std::mt19937_64 engine(40);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> coefficients(41);
    for (double& c : coefficients) c = uniform(engine);

    // Ordinates from the closed-form polynomials, not from the basis routine.
    std::vector<double> x, y;
    for (int i = 0; i < 5000; ++i) {
        const double t = -1.0 + 2.0 * i / 4999.0;
        // This inverts the interval mapping of the basis: t = -1 gives 500 and t = 1 gives 540, so
        // the fit sees the same t up to rounding.
        x.push_back(520.0 + 20.0 * t);
        double s = 0.0;
        for (unsigned k = 0; k <= 40; ++k) s += coefficients[k] * std::legendre(k, t);
        y.push_back(s);
    }
    Fit fit;
    fit.run(x, y, 41, basis);
    for (std::size_t k = 0; k <= 40; ++k) EXPECT_NEAR(fit.a[k], coefficients[k], 1e-11) << "degree " << k;
    // Over 5000 points this allows a typical residual of only about 1.4e-12.
    EXPECT_LT(fit.chisq, 1e-20);
    // A singular value edited to zero would remove a direction from the fit, and the coefficients
    // could not all be recovered.
    for (std::size_t k = 0; k <= 40; ++k) EXPECT_GT(fit.w[k], 0.0);
}

TEST(Svdfit, DecompositionReusedForAnotherSpectrumGivesIdenticalResults) {
    const qv::LegendreBasis basis(0.0, 10.0);
    const std::vector<double> x = abscissae(9);
    const std::vector<double> sig(x.size(), 1.0);
    const std::vector<double> y1{1, 4, 2, 8, 5, 7, 3, 6, 9}, y2{3, 1, 4, 1, 5, 9, 2, 6, 5};
    Fit first, separate;
    first.run(x, y1, 5, basis);
    separate.run(x, y2, 5, basis);
    std::vector<double> a(5);
    double chisq = 0.0;
    // The factors depend on the abscissae, the errors and the basis but not on the ordinates, so
    // those left by the first fit serve y2 as well. The leading dimensions must be those they were
    // stored with, not 9 and 5. Both routes do the same arithmetic, so the results are compared
    // exactly.
    qv::svdfit_solve(first.io, x, y2, sig, 9, a, 5, qv::MatrixView{first.u, Fit::mp}, qv::MatrixView{first.v, Fit::np},
                     first.w, chisq, basis);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(a[k], separate.a[k]);
    EXPECT_EQ(chisq, separate.chisq);
}

// The back-substitution and chi-square written out plainly, one sum at a
// time in the documented order: the reference for the faster forms, which
// must give the same bits.
struct PlainSolve {
    std::vector<double> a;
    double chisq = 0.0;
};

// The result is a = V diag(1/w) U^T b with b = y / sig, followed by chi-square from the basis
// values. Floating-point addition is not associative, so reordering or regrouping a sum here would
// change the reference bits.
PlainSolve plain_solve(const Matrix& u, const std::vector<double>& w, const Matrix& v, const Matrix& basis,
                       const std::vector<double>& y, const std::vector<double>& sig, int m, int n) {
    std::vector<double> tmp(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        // A zero singular value contributes nothing; skipping it also avoids a division by zero.
        if (w[static_cast<std::size_t>(j - 1)] != 0.0) {
            // The ordinate is multiplied by the reciprocal of sig, while the residual below is
            // divided by sig. The two can round differently, so neither may be rewritten as the
            // other.
            for (int i = 1; i <= m; ++i) s = s + u(i, j) * (y[static_cast<std::size_t>(i - 1)] * (1.0 / sig[static_cast<std::size_t>(i - 1)]));
            s = s / w[static_cast<std::size_t>(j - 1)];
        }
        tmp[static_cast<std::size_t>(j - 1)] = s;
    }
    PlainSolve r;
    r.a.resize(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s = s + v(j, k) * tmp[static_cast<std::size_t>(k - 1)];
        r.a[static_cast<std::size_t>(j - 1)] = s;
    }
    for (int i = 1; i <= m; ++i) {
        double s = 0.0;
        for (int j = 1; j <= n; ++j) s = s + r.a[static_cast<std::size_t>(j - 1)] * basis(i, j);
        const double d = (y[static_cast<std::size_t>(i - 1)] - s) / sig[static_cast<std::size_t>(i - 1)];
        r.chisq = r.chisq + d * d;
    }
    return r;
}

// Sizes around the widths the sums are grouped by (four columns, eight
// points), with some singular values zero.
TEST(Svdfit, TabulatedSolveGivesThePlainSumsBitForBit) {
    // For example, 9 by 5 leaves one point after a group of eight and one column after a group of
    // four, while 8 by 4 leaves no remainder.
    const struct {
        int m, n;
    } sizes[] = {{1, 1}, {7, 3}, {8, 4}, {9, 5}, {17, 9}, {100, 41}, {4501, 41}};
    unsigned seed = 7;
    for (const auto& size : sizes) {
        // The factors need not come from a real decomposition, because only the sums are compared
        // and these are defined for arbitrary values.
        const Matrix u = random_matrix(size.m, size.n, ++seed);
        const Matrix v = random_matrix(size.n, size.n, ++seed);
        const Matrix basis = random_matrix(size.m, size.n, ++seed);
        // The first column supplies the ordinates and the second the errors.
        const Matrix yy = random_matrix(size.m, 2, ++seed);
        std::vector<double> y(yy.data.begin(), yy.data.begin() + size.m);
        std::vector<double> sig(yy.data.begin() + size.m, yy.data.end());
        // The errors end up between 0.5 and 1.5, so no division by zero or by a tiny number
        // occurs.
        for (double& s : sig) s = 0.5 + std::fabs(s);
        std::vector<double> w(static_cast<std::size_t>(size.n));
        // Elements 2, 5, 8 and so on are zero and the others are j + 0.25, so zero and nonzero
        // columns fall within the same group of four.
        for (int j = 0; j < size.n; ++j) w[static_cast<std::size_t>(j)] = j % 3 == 2 ? 0.0 : 0.25 + j;
        const PlainSolve want = plain_solve(u, w, v, basis, y, sig, size.m, size.n);

        qv::Io io;
        std::vector<double> a(static_cast<std::size_t>(size.n));
        double chisq = -1.0;
        // view() needs a matrix that is not const, hence the working copies.
        Matrix uu = u, vv = v, bb = basis;
        qv::svdfit_solve(io, bb.view(), y, sig, size.m, a, size.n, uu.view(), vv.view(), w, chisq);
        // Comparing bit patterns also tells -0.0 from 0.0, which == would treat as equal.
        for (int j = 0; j < size.n; ++j)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a[static_cast<std::size_t>(j)]),
                      std::bit_cast<std::uint64_t>(want.a[static_cast<std::size_t>(j)]))
                << size.m << "x" << size.n << " coefficient " << j;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(chisq), std::bit_cast<std::uint64_t>(want.chisq)) << size.m << "x" << size.n;
    }
}

// All coefficients dropped: nothing to fit, everything is left in chi-square.
TEST(Svdfit, NoBasisFunctions) {
    Fit fit;
    // With no coefficients the model is 0, so chi-square is 1 + 4 + 4 = 9.
    fit.run(abscissae(3), {1.0, -2.0, 2.0}, 0, constant_basis);
    EXPECT_EQ(fit.chisq, 9.0);
}

class Svdvar : public ::testing::Test {
protected:
    Svdvar() { io.capture_console(&captured); }
    const std::string& console() {
        // Output may still be buffered in io, so it is flushed before the text is read.
        io.flush_all();
        return captured;
    }

private:
    std::string captured;  // outlives io, which flushes into it when destroyed

protected:
    qv::Io io;
};

TEST_F(Svdvar, PrintsTheLowerTriangleAndTheSignificance) {
    // V a rotation in the first two coordinates, ld 5; cvm with ld 3.
    std::vector<double> v(5 * 3, 0.0);
    // The leading dimension is larger than the three rows in use, so code that took 3 as the
    // stride would read the wrong elements.
    qv::MatrixView vv{v, 5};
    vv(1, 1) = 0.6, vv(1, 2) = -0.8, vv(2, 1) = 0.8, vv(2, 2) = 0.6, vv(3, 3) = 1.0;
    std::vector<double> cvm(9, -1.0);
    // The covariance is V diag(1/w^2) V^T with weights 1, 0.25 and 0.0625. Element (1, 1) is 0.36
    // + 0.64 * 0.25 = 0.52 and (2, 1) is 0.48 - 0.12 = 0.36. Significance is the coefficient over
    // the root of its variance, as in 1.04 / sqrt(0.52) = 1.44222.
    qv::svdvar(io, vv, 3, std::vector<double>{1.0, 2.0, 4.0}, {cvm, 3}, std::vector<double>{1.04, -0.365, 0.5});
    EXPECT_EQ(console(),
              "covariance analysis    3    5    3\n"
              "  0.52000\n"
              "  0.36000  0.73000\n"
              "  0.00000  0.00000  0.06250\n"
              "significance of fit coeffs\n"
              "  1.44222 -0.42720  2.00000\n");
    // By columns with leading dimension 3, these are elements (2, 1) and (1, 2); only the first is
    // printed, but both must be filled.
    EXPECT_EQ(cvm[1], cvm[3]);  // symmetric
}

TEST_F(Svdvar, ZeroSingularValueGetsNoWeight) {
    std::vector<double> v{1.0, 0.0, 0.0, 1.0};
    std::vector<double> cvm(4, -1.0);
    // The first weight is 1 / 0.25 = 4. The second is taken as 0 and not as infinity, and the -1
    // fill shows that the zeros were really written.
    qv::svdvar(io, qv::MatrixView{v, 2}, 2, std::vector<double>{0.5, 0.0}, {cvm, 2}, std::vector<double>{1.0, 0.0});
    EXPECT_EQ(cvm, (std::vector<double>{4.0, 0.0, 0.0, 0.0}));
}

TEST_F(Svdvar, NoCoefficients) {
    std::vector<double> none;
    // The empty arrays must not be read. The header still reports both leading dimensions, 41 and
    // 0, and the significance list becomes an empty line.
    qv::svdvar(io, qv::MatrixView{none, 41}, 0, none, {none, 0}, none);
    EXPECT_EQ(console(), "covariance analysis    0   41    0\nsignificance of fit coeffs\n\n");
}

// Stops: the decomposition's limit is tested before the back-substitution's.
TEST(SvdStops, MoreThan100ColumnsStop) {
    // 101 is one past the limit. The contents do not matter, because the stop comes from the size.
    Matrix a(101, 101);
    std::vector<double> w(101), x(101), b(101);
    Matrix v(101, 101);
    // The statement runs in a child process, so the exit does not end the test program. The
    // message is matched as a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(
        {
            qv::Io io;
            qv::svdcmp(io, a.view(), 101, 101, w, v.view());
        },
        ::testing::ExitedWithCode(1), "STOP ck_rv1\\(nmax\\)");
    EXPECT_EXIT(
        {
            qv::Io io;
            qv::svbksb(io, a.view(), w, v.view(), 101, 101, b, x);
        },
        ::testing::ExitedWithCode(1), "STOP ck_tmp\\(nmax\\)");
    EXPECT_EXIT(
        {
            Fit fit;
            std::vector<double> many(101);
            qv::svdfit(fit.io, abscissae(101), abscissae(101), std::vector<double>(101, 1.0), 101, many, 101,
                       a.view(), v.view(), w, fit.chisq, constant_basis);
        },
        ::testing::ExitedWithCode(1), "STOP ck_rv1\\(nmax\\)");
}

// Not-a-number input never converges: the message and the stop, no crash.
TEST(SvdStops, NoConvergenceWritesTheMessageAndStops) {
    Matrix a(3, 2);
    // Comparisons with NaN are false, so no element ever counts as negligible and the iteration
    // limit is reached.
    for (double& x : a.data) x = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> w(2);
    Matrix v(2, 2);
    // Only standard error is matched, so standard output is redirected there before anything is
    // written. This happens in the child process and leaves the test program's own output alone.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the console line too, in order
            qv::Io io;
            qv::svdcmp(io, a.view(), 3, 2, w, v.view());
        },
        ::testing::ExitedWithCode(1), "Error, no convergence in 30 iterations\nSTOP error no convergence");
}

}  // namespace
