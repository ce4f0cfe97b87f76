// The polynomial background: one least-squares fit of a Legendre series per
// spectrum to the points of the selected energy ranges, the reduction of the
// order when the data cannot carry it, the model at the table energies and
// the test for dips below the model between the ranges.
//
// Every spectrum is fitted at the same energies with the same weights and
// basis, so the design matrix and its decomposition only change with the
// number of coefficients: they are computed once per mao and reused, which
// gives results bit for bit equal to a full fit per spectrum.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <memory>

#include "driver/fit_ranges.h"
#include "driver/large_pages.h"
#include "driver/parallel.h"
#include "driver/stages.h"
#include "format/format.h"
#include "numerics/legendre.h"
#include "numerics/svd.h"

namespace qv {

namespace {

// Singular values below this (absolute) drop their coefficient and every
// coefficient after it.
constexpr double singular_limit = 1.0e-5;

Unit& console(RunState& s) { return s.io.unit(6); }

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
    write(console(s), warning_line, {warning, s.iorder});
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
// again only when mao differs from the one it was made for.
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
        svdfit_solve(s_.io, xda, s_.yda.span().first(n), sigf, s_.ndata, coef_column(s_, j), s_.mao, u_, v_,
                     s_.wsvd, s_.chisq, funcs_);
    }

    const LegendreBasis& basis() const { return basis_; }

private:
    RunState& s_;
    LegendreBasis basis_;
    BasisFunction funcs_;
    MatrixView u_;
    MatrixView v_;
    int decomposed_mao_ = -1;
};

// Number of coefficients to keep: one less than the smallest index whose
// singular value is below the limit.
int count_significant(RunState& s) {
    int mnew = s.mao;
    static const Format singular_line("(a,i4,1p,e12.2)");
    for (int k = s.mao; k >= 1; --k) {
        if (s.wsvd[k - 1] < singular_limit) {
            write(console(s), singular_line, {"ck_sing", k, s.wsvd[k - 1]});
            mnew = k - 1;
        }
    }
    return mnew;
}

void write_fit_lines(RunState& s, int j) {
    const auto mao = static_cast<std::size_t>(s.mao);
    static const Format coef_lines("(a,i3,(t9,10f12.4))");
    write(console(s), coef_lines, {"ck_fit", j, std::span<const double>(coef_column(s, j).first(mao))});
    static const Format singular_lines("(a,i3,(t9,1p,10e12.2))");
    write(console(s), singular_lines, {"ck_sng", j, std::span<const double>(s.wsvd).first(mao)});
}

void print_covariance(RunState& s, int j) {
    const auto mao = static_cast<std::size_t>(s.mao);
    const ConstMatrixView v{std::span<const double>(s.vsvd), max_coefficients};
    svdvar(s.io, v, s.mao, std::span<const double>(s.wsvd).first(mao), MatrixView{std::span<double>(s.cvm), s.mao},
           coef_column(s, j).first(mao));
}

// The background models yb(i, j) at every table energy, the running sum
// rounded to single precision after every term.
//
// The Legendre values of a table energy are the same for every spectrum, and
// the values of the first n degrees do not depend on how many are computed,
// so they are computed once, for the order of the first model; mao never
// grows, so every later model uses a leading part of them. The sums of a
// few neighbouring points are advanced together: each keeps its own order of
// terms, but the processor can overlap their independent chains.
class ModelEvaluator {
public:
    explicit ModelEvaluator(const LegendreBasis& basis) : basis_(basis) {}

    // Groups of points are evaluated side by side on the threads; each point
    // is done by one of them in the order above.
    void evaluate(RunState& s, int j) {
        if (s.mao > degrees_) tabulate(s);
        const std::span<const double> coef = coef_column(s, j);
        for_each_chunk(chunks(s.ne), [&](int c) {
            const int end = std::min(s.ne, (c + 1) * points_per_chunk);
            for (int first = c * points_per_chunk + 1; first <= end; first += block) {
                const double* values = values_.get() + group_start(first);
                std::array<float, block> model{};
                for (std::size_t k = 0; k < static_cast<std::size_t>(s.mao); ++k)
                    for (std::size_t b = 0; b < block; ++b)
                        model[b] = static_cast<float>(static_cast<double>(model[b]) + values[k * block + b] * coef[k]);
                const int count = std::min(static_cast<int>(block), s.ne - first + 1);
                for (int b = 0; b < count; ++b) s.yb(first + b, j) = model[static_cast<std::size_t>(b)];
            }
        });
    }

private:
    static constexpr std::size_t block = 8;
    // Points per chunk of the threads' work, a whole number of groups.
    static constexpr int points_per_chunk = 512 * static_cast<int>(block);

    static int chunks(int points) { return (points + points_per_chunk - 1) / points_per_chunk; }

    // Points go in groups of `block`; within a group the values are stored
    // by degree, then point, so the group's sums read them in order. The
    // last group is padded with zeros. The table is written in full, so it
    // may take large pages.
    void tabulate(const RunState& s) {
        degrees_ = s.mao;
        const std::size_t groups = (static_cast<std::size_t>(s.ne) + block - 1) / block;
        const std::size_t size = groups * static_cast<std::size_t>(degrees_) * block;
        values_ = std::make_unique_for_overwrite<double[]>(size);
        expect_writes(values_.get(), size * sizeof(double), 0, 1);
        const int padded = static_cast<int>(groups * block);
        for_each_chunk(chunks(padded), [&](int c) {
            std::array<double, max_coefficients> pleg{};
            const int end = std::min(padded, (c + 1) * points_per_chunk);
            for (int i = c * points_per_chunk + 1; i <= end; ++i) {
                if (i <= s.ne) {
                    basis_.legenm(s.x(i), pleg, degrees_);
                } else {
                    pleg.fill(0.0);
                }
                const std::size_t b = static_cast<std::size_t>(i - 1) % block;
                for (std::size_t k = 0; k < static_cast<std::size_t>(degrees_); ++k)
                    values_[group_start(i) + k * block + b] = pleg[k];
            }
        });
    }

    // Start of the group that holds point i.
    std::size_t group_start(int i) const {
        return static_cast<std::size_t>(i - 1) / block * static_cast<std::size_t>(degrees_) * block;
    }

    const LegendreBasis& basis_;
    std::unique_ptr<double[]> values_;
    int degrees_ = 0;  // degrees tabulated
};

// The dip test: 4 rms of the fit residuals against the deepest point below
// the model between the ranges; writes the ck_ndata line.
void judge_model(RunState& s, int j) {
    double resid = 0.0;
    for_each_fit_point(s, [&](int i) {
        const double d = s.y(i, j) - static_cast<double>(s.yb(i, j));
        resid = resid + d * d;
    });
    double dipmin = 0.0;
    for_each_left_out_point(s, [&](int i) {
        const double d = s.y(i, j) - static_cast<double>(s.yb(i, j));
        if (d < dipmin) dipmin = d;
    });
    resid = 4.0 * std::sqrt(resid / s.ndata);
    if (-resid > dipmin) s.negwarn = true;
    if (-3.0 * resid > dipmin) s.negerr = true;

    // With every coefficient dropped there is no last singular value to show.
    const double wlast = s.mao >= 1 ? s.wsvd[s.mao - 1] : 0.0;
    static const Format ndata_line("(a,2i3,i5,1p,9e12.2)");
    write(console(s), ndata_line, {"ck_ndata", j, s.mao, s.ndata, s.chisq, resid, dipmin, s.wsvd[0], wlast});
}

}  // namespace

void fit_background(RunState& s) {
    if (!s.methl) return;
    s.sigf(1) = 1.0;
    SpectrumFitter fitter(s);
    ModelEvaluator models(fitter.basis());
    expect_writes(&s.yb(1, 1), static_cast<std::size_t>(s.ne) * sizeof(float), s.yb.rows() * sizeof(float),
                  static_cast<std::size_t>(s.nt));
    for (int j = 1; j <= s.nt; ++j) {
        gather_fit_points(s, j);
        if (s.ndata < s.mao) lower_order(s, s.ndata, "Warning: polynomial order reset to");
        fitter.fit(j);
        const int mnew = count_significant(s);
        write_fit_lines(s, j);
        print_covariance(s, j);
        if (mnew < s.mao) lower_order(s, mnew, "Warning: Polynomial Order Reset to");
        models.evaluate(s, j);
        judge_model(s, j);
    }
}

}  // namespace qv
