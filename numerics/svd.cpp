#include "numerics/svd.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

#include "format/format.h"
#include "format/io.h"

namespace qv {

namespace {

// Sign transfer: |a| with the sign bit of b (so b = -0.0 gives -|a|).
double sign(double a, double b) { return std::copysign(a, b); }

// The hypotenuse computed directly, without guarding against overflow.
double hypotenuse(double p, double q) { return std::sqrt(p * p + q * q); }

std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// Plane rotation of two columns over rows 1..rows:
// (p, q) <- (p*c + q*s, q*c - p*s).
void rotate(double* p, double* q, int rows, double c, double s) {
    for (int r = 0; r < rows; ++r) {
        const double y = p[r];
        const double z = q[r];
        p[r] = y * c + z * s;
        q[r] = z * c - y * s;
    }
}

// Householder transformation of column i (rows i..m) of the bidiagonal
// reduction; returns the diagonal element w(i).
double reduce_column(MatrixView a, int i, int m, int n) {
    if (i > m) return 0.0;
    double* col = a.column(i);
    double scale = 0.0;
    for (int k = i; k <= m; ++k) scale = scale + std::abs(col[at(k)]);
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int k = i; k <= m; ++k) {
        col[at(k)] = col[at(k)] / scale;
        s = s + col[at(k)] * col[at(k)];
    }
    const double f = col[at(i)];
    const double g = -sign(std::sqrt(s), f);
    const double h = f * g - s;
    col[at(i)] = f - g;
    for (int j = i + 1; j <= n; ++j) {
        double* other = a.column(j);
        double dot = 0.0;
        for (int k = i; k <= m; ++k) dot = dot + col[at(k)] * other[at(k)];
        const double factor = dot / h;
        for (int k = i; k <= m; ++k) other[at(k)] = other[at(k)] + factor * col[at(k)];
    }
    for (int k = i; k <= m; ++k) col[at(k)] = scale * col[at(k)];
    return scale * g;
}

// Householder transformation of row i (columns i+1..n); returns the
// superdiagonal element rv1(i+1). rv1(i+1..n) serve as scratch meanwhile.
double reduce_row(MatrixView a, int i, int m, int n, std::span<double> rv1) {
    if (i > m || i == n) return 0.0;
    const int l = i + 1;
    double scale = 0.0;
    for (int k = l; k <= n; ++k) scale = scale + std::abs(a(i, k));
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int k = l; k <= n; ++k) {
        a(i, k) = a(i, k) / scale;
        s = s + a(i, k) * a(i, k);
    }
    const double f = a(i, l);
    const double g = -sign(std::sqrt(s), f);
    const double h = f * g - s;
    a(i, l) = f - g;
    for (int k = l; k <= n; ++k) rv1[at(k)] = a(i, k) / h;
    for (int j = l; j <= m; ++j) {
        double dot = 0.0;
        for (int k = l; k <= n; ++k) dot = dot + a(j, k) * a(i, k);
        for (int k = l; k <= n; ++k) a(j, k) = a(j, k) + dot * rv1[at(k)];
    }
    for (int k = l; k <= n; ++k) a(i, k) = scale * a(i, k);
    return scale * g;
}

// Reduces a to bidiagonal form: diagonal in w, superdiagonal in rv1
// (rv1(1) = 0). Returns anorm, the largest |w(i)| + |rv1(i)|.
double bidiagonalise(MatrixView a, int m, int n, std::span<double> w, std::span<double> rv1) {
    double anorm = 0.0;
    if (n >= 1) rv1[0] = 0.0;
    for (int i = 1; i <= n; ++i) {
        w[at(i)] = reduce_column(a, i, m, n);
        const double superdiagonal = reduce_row(a, i, m, n, rv1);
        if (i < n) rv1[at(i + 1)] = superdiagonal;
        const double size = std::abs(w[at(i)]) + std::abs(rv1[at(i)]);
        if (size > anorm) anorm = size;
    }
    return anorm;
}

// Accumulates the right-hand transformations into v.
void accumulate_right(ConstMatrixView a, int n, std::span<const double> rv1, MatrixView v) {
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            const int l = i + 1;
            const double g = rv1[at(l)];
            if (g != 0.0) {
                for (int j = l; j <= n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j <= n; ++j) {
                    double s = 0.0;
                    for (int k = l; k <= n; ++k) s = s + a(i, k) * v(k, j);
                    for (int k = l; k <= n; ++k) v(k, j) = v(k, j) + s * v(k, i);
                }
            }
            for (int j = l; j <= n; ++j) {
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        }
        v(i, i) = 1.0;
    }
}

// Accumulates the left-hand transformations into a, which becomes U.
void accumulate_left(MatrixView a, int m, int n, std::span<const double> w) {
    for (int i = n; i >= 1; --i) {
        const int l = i + 1;
        double g = w[at(i)];
        for (int j = l; j <= n; ++j) a(i, j) = 0.0;
        double* col = a.column(i);
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                double* other = a.column(j);
                double s = 0.0;
                for (int k = l; k <= m; ++k) s = s + col[at(k)] * other[at(k)];
                const double f = (s / col[at(i)]) * g;
                for (int k = i; k <= m; ++k) other[at(k)] = other[at(k)] + f * col[at(k)];
            }
            for (int j = i; j <= m; ++j) col[at(j)] = col[at(j)] * g;
        } else {
            for (int j = i; j <= m; ++j) col[at(j)] = 0.0;
        }
        col[at(i)] = col[at(i)] + 1.0;
    }
}

// The bidiagonal form being diagonalised, with the matrices it rotates.
struct Bidiagonal {
    MatrixView a;
    MatrixView v;
    std::span<double> w;
    std::span<double> rv1;
    int m;
    int n;
    double anorm;

    bool negligible(double value) const { return std::abs(value) + anorm == anorm; }
};

struct Split {
    int l;
    bool cancel;  // w(l-1) is negligible: rv1(l) must be cancelled first
};

// Looks upwards from k for a negligible superdiagonal rv1(l) or diagonal
// w(l-1). rv1(1) is zero, so the search ends at l = 1 at the latest; the
// explicit stop there also holds when anorm is not a number.
Split find_split(const Bidiagonal& b, int k) {
    for (int l = k; l >= 1; --l) {
        if (l == 1 || b.negligible(b.rv1[at(l)])) return {l, false};
        if (b.negligible(b.w[at(l - 1)])) return {l, true};
    }
    return {1, false};
}

// Zeroes rv1(l) .. rv1(k) by rotations with row l-1, given that w(l-1) is
// negligible; ends as soon as the remaining f is negligible.
void cancel(Bidiagonal& b, int l, int k) {
    double* left = b.a.column(l - 1);
    double c = 0.0;
    double s = 1.0;
    for (int i = l; i <= k; ++i) {
        const double f = s * b.rv1[at(i)];
        b.rv1[at(i)] = c * b.rv1[at(i)];
        if (b.negligible(f)) return;
        const double g = b.w[at(i)];
        double h = hypotenuse(f, g);
        b.w[at(i)] = h;
        h = 1.0 / h;
        c = g * h;
        s = -f * h;
        rotate(left, b.a.column(i), b.m, c, s);
    }
}

// One implicit-shift QR sweep over rows l..k, the shift taken from the
// bottom 2 x 2 minor.
void qr_sweep(Bidiagonal& b, int l, int k) {
    double x = b.w[at(l)];
    double y = b.w[at(k - 1)];
    double z = b.w[at(k)];
    double g = b.rv1[at(k - 1)];
    double h = b.rv1[at(k)];
    double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = hypotenuse(f, 1.0);
    f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;
    double c = 1.0;
    double s = 1.0;
    for (int j = l; j <= k - 1; ++j) {
        const int i = j + 1;
        g = b.rv1[at(i)];
        y = b.w[at(i)];
        h = s * g;
        g = c * g;
        z = hypotenuse(f, h);
        b.rv1[at(j)] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        rotate(b.v.column(j), b.v.column(i), b.n, c, s);
        z = hypotenuse(f, h);
        b.w[at(j)] = z;
        if (z != 0.0) {  // otherwise the previous rotation stays in use
            z = 1.0 / z;
            c = f * z;
            s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        rotate(b.a.column(j), b.a.column(i), b.m, c, s);
    }
    b.rv1[at(l)] = 0.0;
    b.rv1[at(k)] = f;
    b.w[at(k)] = x;
}

// Makes w(k) a final, non-negative singular value, in at most 30 passes.
void converge(Io& io, Bidiagonal& b, int k) {
    constexpr int max_passes = 30;
    for (int pass = 1;; ++pass) {
        const Split split = find_split(b, k);
        if (split.cancel) cancel(b, split.l, k);
        if (split.l == k) {
            if (b.w[at(k)] < 0.0) {
                b.w[at(k)] = -b.w[at(k)];
                double* col = b.v.column(k);
                for (int j = 0; j < b.n; ++j) col[j] = -col[j];
            }
            return;
        }
        if (pass == max_passes) {
            static const Format line("(a)");
            write(io.unit(6), line, {"Error, no convergence in 30 iterations"});
            io.stop("error no convergence");
        }
        qr_sweep(b, split.l, k);
    }
}

// Room for the basis values at one point. A basis routine may write its
// first value even when no function is wanted (the Legendre basis does), so
// there is always one element.
std::vector<double> basis_values(int ma) { return std::vector<double>(static_cast<std::size_t>(std::max(ma, 1))); }

// The threshold factor: 1.0e-5 in single precision, widened.
constexpr double tolerance = static_cast<double>(1.0e-5f);

}  // namespace

void svdcmp(Io& io, MatrixView a, int m, int n, std::span<double> w, MatrixView v) {
    if (n > svd_max_columns) io.stop("ck_rv1(nmax)");
    assert(n <= m && m <= a.ld && n <= v.ld && w.size() >= static_cast<std::size_t>(n));
    std::array<double, svd_max_columns> rv1{};
    Bidiagonal b{a, v, w, rv1, m, n, 0.0};
    b.anorm = bidiagonalise(a, m, n, w, rv1);
    accumulate_right(a, n, rv1, v);
    accumulate_left(a, m, n, w);
    for (int k = n; k >= 1; --k) converge(io, b, k);
}

// U^T b goes four columns at a time: each sum still takes its terms in row
// order, in a chain of its own, and the four chains overlap.
void svbksb(Io& io, ConstMatrixView u, std::span<const double> w, ConstMatrixView v, int m, int n,
            std::span<const double> b, std::span<double> x) {
    if (n > svd_max_columns) io.stop("ck_tmp(nmax)");
    constexpr int together = 4;
    std::array<double, svd_max_columns> tmp{};
    for (int j0 = 1; j0 <= n; j0 += together) {
        const int count = std::min(together, n - j0 + 1);
        std::array<double, together> s{};
        std::array<const double*, together> col{};
        for (int c = 0; c < together; ++c) col[static_cast<std::size_t>(c)] = u.column(j0 + std::min(c, count - 1));
        for (int i = 1; i <= m; ++i)
            for (std::size_t c = 0; c < together; ++c) s[c] = s[c] + col[c][at(i)] * b[at(i)];
        for (int c = 0; c < count; ++c) {
            const int j = j0 + c;
            tmp[at(j)] = w[at(j)] != 0.0 ? s[static_cast<std::size_t>(c)] / w[at(j)] : 0.0;
        }
    }
    for (int j = 1; j <= n; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) sum = sum + v(j, k) * tmp[at(k)];
        x[at(j)] = sum;
    }
}

void tabulate_basis(std::span<const double> x, int ndata, int ma, const BasisFunction& funcs, MatrixView table) {
    std::vector<double> values = basis_values(ma);
    for (int i = 1; i <= ndata; ++i) {
        funcs(x[at(i)], values, ma);
        for (int j = 1; j <= ma; ++j) table(i, j) = values[at(j)];
    }
}

void svdfit_decompose(Io& io, std::span<const double> x, std::span<const double> sig, int ndata, int ma,
                      MatrixView u, MatrixView v, std::span<double> w, const BasisFunction& funcs) {
    std::vector<double> values = basis_values(ma);
    for (int i = 1; i <= ndata; ++i) {
        funcs(x[at(i)], values, ma);
        const double t = 1.0 / sig[at(i)];
        for (int j = 1; j <= ma; ++j) u(i, j) = values[at(j)] * t;
    }
    svdcmp(io, u, ndata, ma, w, v);
    double wmax = 0.0;
    for (int j = 1; j <= ma; ++j)
        if (w[at(j)] > wmax) wmax = w[at(j)];
    const double thresh = tolerance * wmax;
    for (int j = 1; j <= ma; ++j)
        if (w[at(j)] < thresh) w[at(j)] = 0.0;
}

void svdfit_solve(Io& io, std::span<const double> x, std::span<const double> y, std::span<const double> sig,
                  int ndata, std::span<double> a, int ma, ConstMatrixView u, ConstMatrixView v,
                  std::span<const double> w, double& chisq, const BasisFunction& funcs) {
    const int rows = std::max(ndata, 1);
    std::vector<double> table(static_cast<std::size_t>(rows) * static_cast<std::size_t>(std::max(ma, 1)));
    tabulate_basis(x, ndata, ma, funcs, MatrixView{table, rows});
    svdfit_solve(io, ConstMatrixView{table, rows}, y, sig, ndata, a, ma, u, v, w, chisq);
}

// The model values of a block of points go side by side, each summed over
// the basis functions in order; chi-square then adds the points in order.
void svdfit_solve(Io& io, ConstMatrixView basis, std::span<const double> y, std::span<const double> sig, int ndata,
                  std::span<double> a, int ma, ConstMatrixView u, ConstMatrixView v, std::span<const double> w,
                  double& chisq) {
    std::vector<double> b(static_cast<std::size_t>(ndata > 0 ? ndata : 0));
    for (int i = 1; i <= ndata; ++i) b[at(i)] = y[at(i)] * (1.0 / sig[at(i)]);
    svbksb(io, u, w, v, ndata, ma, b, a);
    constexpr int block = 8;
    chisq = 0.0;
    for (int i0 = 1; i0 <= ndata; i0 += block) {
        const int count = std::min(block, ndata - i0 + 1);
        std::array<double, block> s{};
        for (int j = 1; j <= ma; ++j) {
            const double* col = basis.column(j) + (i0 - 1);
            for (int k = 0; k < count; ++k) s[static_cast<std::size_t>(k)] = s[static_cast<std::size_t>(k)] + a[at(j)] * col[k];
        }
        for (int k = 0; k < count; ++k) {
            const int i = i0 + k;
            const double deviation = (y[at(i)] - s[static_cast<std::size_t>(k)]) / sig[at(i)];
            chisq = chisq + deviation * deviation;
        }
    }
}

void svdfit(Io& io, std::span<const double> x, std::span<const double> y, std::span<const double> sig, int ndata,
            std::span<double> a, int ma, MatrixView u, MatrixView v, std::span<double> w, double& chisq,
            const BasisFunction& funcs) {
    svdfit_decompose(io, x, sig, ndata, ma, u, v, w, funcs);
    svdfit_solve(io, x, y, sig, ndata, a, ma, u, v, w, chisq, funcs);
}

void svdvar(Io& io, ConstMatrixView v, int ma, std::span<const double> w, MatrixView cvm,
            std::span<const double> a) {
    static const Format header("(a,9i5)");
    static const Format row("(41f9.5)");
    static const Format title("(a)");
    Unit& console = io.unit(6);
    write(console, header, {"covariance analysis", ma, v.ld, cvm.ld});
    const std::size_t count = static_cast<std::size_t>(ma > 0 ? ma : 0);
    std::vector<double> wti(count, 0.0);
    for (int k = 1; k <= ma; ++k)
        if (w[at(k)] != 0.0) wti[at(k)] = 1.0 / (w[at(k)] * w[at(k)]);
    std::vector<double> line(count);
    for (int i = 1; i <= ma; ++i) {
        for (int j = 1; j <= i; ++j) {
            double s = 0.0;
            for (int k = 1; k <= ma; ++k) s = s + v(i, k) * v(j, k) * wti[at(k)];
            cvm(i, j) = s;
            cvm(j, i) = s;
            line[at(j)] = s;
        }
        write(console, row, {std::span<const double>(line.data(), static_cast<std::size_t>(i))});
    }
    write(console, title, {"significance of fit coeffs"});
    for (int j = 1; j <= ma; ++j) line[at(j)] = a[at(j)] / std::sqrt(cvm(j, j));
    write(console, row, {std::span<const double>(line)});
}

}  // namespace qv
