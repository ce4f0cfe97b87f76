// The polynomial background: one least-squares fit of a Legendre series per
// spectrum to the points of the selected energy ranges, the reduction of the
// order (and a new fit) when the data cannot carry it, the model at the
// table energies and the test for dips below the model between the ranges.
//
// Every spectrum is fitted at the same energies with the same weights and
// basis, so the design matrix and its decomposition only change with the
// number of coefficients: they are computed once per mao and reused, which
// gives results bit for bit equal to a full fit per spectrum.
#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "machinery/large_pages.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "numerics/background_model.h"
#include "numerics/legendre.h"
#include "numerics/svd.h"
#include "spectra/fit_ranges.h"
#include "spectra/spectra.h"

namespace qv {

namespace {

// Singular values below this (absolute) drop their coefficient and every
// coefficient after it.
constexpr double singular_limit = 1.0e-5;


std::span<double> coef_column(RunState& s, int j) {
    return {s.coef.data() + static_cast<std::size_t>(j - 1) * max_coefficients, max_coefficients};
}

// Columns 1 to 3 of the answer show the order in force followed by W.
void write_order_tag(RunState& s) {
    static const Format one_digit("(i1,a)");
    static const Format two_digits("(i2,a)");
    write(std::span<char>(s.answer.data(), 3), s.iorder <= 9 ? one_digit : two_digits, {s.iorder, "W"});
}

void lower_order(RunState& s, int mao, std::string_view warning) {
    s.mao = mao;
    s.iorder = mao - 1;
    static const Format warning_line("(a,i5)");
    write(s.console(), warning_line, {warning, s.iorder});
    write_order_tag(s);
}

// yda and sigf for spectrum j, in the order of xda.
void gather_fit_points(RunState& s, int j) {
    int k = 0;
    for_each_fit_point(s, [&](int i) {
        ++k;
        s.yda(k) = s.y(i, j);
        s.sigf(k) = s.sigf(1);
    });
}

// The fit of one spectrum. The decomposition in uwk, vsvd and wsvd is made
// again only when mao differs from the one it was made for. The basis at
// the fit points is tabulated once: the values of the first degrees do not
// depend on how many are computed, and mao never grows.
class SpectrumFitter {
public:
    explicit SpectrumFitter(RunState& s)
        : s_(s), basis_(s.fit.xmin, s.fit.xmax), funcs_(basis_),
          u_{s.uwk.span(), max_fit_points}, v_{std::span<double>(s.vsvd), max_coefficients} {}

    void fit(int j) {
        const auto n = static_cast<std::size_t>(s_.ndata);
        const std::span<const double> xda = s_.xda.span().first(n);
        const std::span<const double> sigf = s_.sigf.span().first(n);
        if (s_.mao != decomposed_mao_) {
            svdfit_decompose(s_.io, xda, sigf, s_.ndata, s_.mao, u_, v_, s_.wsvd, funcs_);
            decomposed_mao_ = s_.mao;
        }
        const int rows = std::max(s_.ndata, 1);
        if (s_.mao > tabulated_mao_) {
            table_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(s_.mao), 0.0);
            tabulate_basis(xda, s_.ndata, s_.mao, funcs_, MatrixView{table_, rows});
            tabulated_mao_ = s_.mao;
        }
        svdfit_solve(s_.io, ConstMatrixView{table_, rows}, s_.yda.span().first(n), sigf, s_.ndata,
                     coef_column(s_, j), s_.mao, u_, v_, s_.wsvd, s_.chisq);
    }

    const LegendreBasis& basis() const { return basis_; }

private:
    RunState& s_;
    LegendreBasis basis_;
    BasisFunction funcs_;
    MatrixView u_;
    MatrixView v_;
    int decomposed_mao_ = -1;
    std::vector<double> table_;
    int tabulated_mao_ = 0;
};

// Number of coefficients to keep: one less than the smallest index whose
// singular value is below the limit.
int count_significant(RunState& s) {
    int mnew = s.mao;
    static const Format singular_line("(a,i4,1p,e12.2)");
    for (int k = s.mao; k >= 1; --k) {
        if (s.wsvd[k - 1] < singular_limit) {
            write(s.console(), singular_line, {"ck_sing", k, s.wsvd[k - 1]});
            mnew = k - 1;
        }
    }
    return mnew;
}

void write_fit_lines(RunState& s, int j) {
    const auto mao = static_cast<std::size_t>(s.mao);
    static const Format coef_lines("(a,i3,(t9,10f12.4))");
    write(s.console(), coef_lines, {"ck_fit", j, std::span<const double>(coef_column(s, j).first(mao))});
    static const Format singular_lines("(a,i3,(t9,1p,10e12.2))");
    write(s.console(), singular_lines, {"ck_sng", j, std::span<const double>(s.wsvd).first(mao)});
}

void print_covariance(RunState& s, int j) {
    const auto mao = static_cast<std::size_t>(s.mao);
    const ConstMatrixView v{std::span<const double>(s.vsvd), max_coefficients};
    svdvar(s.io, v, s.mao, std::span<const double>(s.wsvd).first(mao), MatrixView{std::span<double>(s.cvm), s.mao},
           coef_column(s, j).first(mao));
}

// The deepest point below the model among the left-out points of one part
// of the spectrum (0 when none lies below). Parts combine in any order by
// the same rule: only values below zero replace, and equal ones are equal.
double deepest_dip(const RunState& s, int j, int first, int last) {
    double dipmin = 0.0;
    for_each_left_out_point(s, first, last, [&](int i) {
        const double d = s.y(i, j) - static_cast<double>(s.yb(i, j));
        if (d < dipmin) dipmin = d;
    });
    return dipmin;
}

// The background model of spectrum j at every table energy, into yb(., j),
// the points cut into chunks spread over the threads; each chunk also finds
// its deepest dip while its model values are at hand. Returns the deepest
// dip of the spectrum.
double evaluate_models(RunState& s, const LegendreBasis& basis, int j) {
    const int points_per_chunk = tuning().model_chunk;
    const SimdLevel level = best_simd_level();
    const std::span<const double> coef = coef_column(s, j);
    const std::span<const double> x = s.x.span().first(static_cast<std::size_t>(s.ne));
    const std::span<float> model = s.yb.column(j).first(static_cast<std::size_t>(s.ne));
    const int chunks = (s.ne + points_per_chunk - 1) / points_per_chunk;
    std::vector<double> dips(static_cast<std::size_t>(chunks));
    for_each_chunk(chunks, [&](int c) {
        const auto first = static_cast<std::size_t>(c) * points_per_chunk;
        const std::size_t count = std::min<std::size_t>(points_per_chunk, x.size() - first);
        evaluate_model(level, basis, coef, s.mao, x.subspan(first, count), model.subspan(first, count));
        dips[static_cast<std::size_t>(c)] =
            deepest_dip(s, j, static_cast<int>(first) + 1, static_cast<int>(first + count));
    });
    double dipmin = 0.0;
    for (const double d : dips)
        if (d < dipmin) dipmin = d;
    return dipmin;
}

// The dip test: 4 rms of the fit residuals against the deepest point below
// the model between the ranges; writes the ck_ndata line.
void judge_model(RunState& s, int j, double dipmin) {
    double resid = 0.0;
    for_each_fit_point(s, [&](int i) {
        const double d = s.y(i, j) - static_cast<double>(s.yb(i, j));
        resid = resid + d * d;
    });
    resid = 4.0 * std::sqrt(resid / s.ndata);
    if (-resid > dipmin) s.negwarn = true;
    if (-3.0 * resid > dipmin) s.negerr = true;

    // With every coefficient dropped there is no last singular value to show.
    const double wlast = s.mao >= 1 ? s.wsvd[s.mao - 1] : 0.0;
    static const Format ndata_line("(a,2i3,i5,1p,9e12.2)");
    write(s.console(), ndata_line, {"ck_ndata", j, s.mao, s.ndata, s.chisq, resid, dipmin, s.wsvd[0], wlast});
}

// Fits spectrum j, and fits it again with fewer coefficients for as long as
// the singular-value test drops some: the coefficients kept are then a
// least-squares fit of the order reported, not the first terms of a larger
// one. The lowered order holds for the spectra after it.
void fit_at_significant_order(RunState& s, SpectrumFitter& fitter, int j) {
    for (;;) {
        fitter.fit(j);
        const int mnew = count_significant(s);
        write_fit_lines(s, j);
        print_covariance(s, j);
        if (mnew >= s.mao) return;
        lower_order(s, mnew, "Warning: Polynomial Order Reset to");
    }
}

}  // namespace

void fit_background(RunState& s) {
    if (!s.methl) return;
    s.sigf(1) = 1.0;
    SpectrumFitter fitter(s);
    expect_writes(&s.yb(1, 1), static_cast<std::size_t>(s.ne) * sizeof(float), s.yb.rows() * sizeof(float),
                  static_cast<std::size_t>(s.nt));
    for (int j = 1; j <= s.nt; ++j) {
        gather_fit_points(s, j);
        if (s.ndata < s.mao) lower_order(s, s.ndata, "Warning: polynomial order reset to");
        fit_at_significant_order(s, fitter, j);
        s.coef_count[static_cast<std::size_t>(j - 1)] = s.mao;
        s.chisq_of[static_cast<std::size_t>(j - 1)] = s.chisq;
        judge_model(s, j, evaluate_models(s, fitter.basis(), j));
    }
}

}  // namespace qv
