// The background fit decomposes the design matrix once per number of
// coefficients and reuses it for every spectrum. These tests run the fit
// stage in process and compare every spectrum's coefficients, bit for bit,
// with a complete svdfit of that spectrum alone on fresh storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numerics/legendre.h"
#include "numerics/svd.h"
#include "spectra/fit_ranges.h"
#include "spectra/spectra.h"
#include "state/run_state.h"

namespace {

struct FitFixture {
    std::string console;
    qv::Io io;
    std::unique_ptr<qv::RunState> s;

    // What the stage wrote to the console so far.
    const std::string& out() {
        io.flush_all();
        return console;
    }

    FitFixture() {
        io.capture_console(&console);
        s = std::make_unique<qv::RunState>(0, nullptr, io);
    }

    // A directly named table of the energies x and nt spectra from shape(i, j).
    template <typename Shape>
    void table(const std::vector<double>& x, int nt, Shape shape) {
        s->ne = static_cast<int>(x.size());
        s->nt = nt;
        for (int i = 1; i <= s->ne; ++i) {
            s->x(i) = x[static_cast<std::size_t>(i - 1)];
            for (int j = 1; j <= nt; ++j) s->y(i, j) = shape(i, j);
        }
        s->fit.xmin = *std::min_element(x.begin(), x.end());
        s->fit.xmax = *std::max_element(x.begin(), x.end());
    }

    // A polynomial answer as the dialogue leaves it: order, bounds, ranges.
    void polynomial(const std::string& answer, int order, std::array<double, 4> bounds) {
        s->answer = answer;
        s->iorder = order;
        s->mao = order + 1;
        s->eb = bounds;
        qv::select_fit_ranges(*s);
        ASSERT_TRUE(qv::bounds_acceptable(*s));
        s->methl = true;
    }
};

// The fit of one spectrum from scratch: its own design matrix and
// decomposition.
struct ReferenceFit {
    std::vector<double> a = std::vector<double>(qv::max_coefficients);
    std::vector<double> w = std::vector<double>(qv::max_coefficients);
    double chisq = 0.0;
};

ReferenceFit reference_fit(const qv::RunState& s, const std::vector<int>& points, int j, int ma) {
    const std::size_t n = points.size();
    std::vector<double> x(n), y(n), sig(n, 1.0);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = s.x(points[k]);
        y[k] = s.y(points[k], j);
    }
    std::vector<double> u(static_cast<std::size_t>(qv::max_fit_points) * qv::max_coefficients);
    std::vector<double> v(qv::max_coefficients * qv::max_coefficients);
    ReferenceFit r;
    qv::Io quiet;
    std::string sink;
    quiet.capture_console(&sink);
    const qv::LegendreBasis basis(s.fit.xmin, s.fit.xmax);
    qv::svdfit(quiet, x, y, sig, static_cast<int>(n), r.a, ma, qv::MatrixView{u, qv::max_fit_points},
               qv::MatrixView{v, qv::max_coefficients}, r.w, r.chisq, basis);
    return r;
}

// Coefficients kept after a fit: one less than the smallest index whose
// singular value is below 1e-5.
int kept_after(const ReferenceFit& r, int ma) {
    int kept = ma;
    for (int k = 1; k <= ma; ++k)
        if (r.w[static_cast<std::size_t>(k - 1)] < 1.0e-5) {
            kept = k - 1;
            break;
        }
    return kept;
}

void expect_same_bits(double got, double want, const std::string& what) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << what << ": " << got << " vs " << want;
}

// The model of spectrum j at every table energy with ma coefficients, one
// Legendre evaluation per point, the sum rounded to single precision after
// every term.
void expect_model(const qv::RunState& s, int j, int ma) {
    const qv::LegendreBasis basis(s.fit.xmin, s.fit.xmax);
    std::vector<double> p(qv::max_coefficients);
    for (int i = 1; i <= s.ne; ++i) {
        float model = 0.0f;
        if (ma >= 1) basis.legenm(s.x(i), p, ma);
        for (int k = 1; k <= ma; ++k)
            model = static_cast<float>(static_cast<double>(model) +
                                       p[static_cast<std::size_t>(k - 1)] *
                                           s.coef[static_cast<std::size_t>((j - 1) * qv::max_coefficients + k - 1)]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(s.yb(i, j)), std::bit_cast<std::uint32_t>(model))
            << "model of spectrum " << j << " at point " << i;
    }
}

// Runs the reference over every spectrum, lowering the order the way the fit
// stage does: a spectrum whose fit keeps fewer coefficients is fitted again
// with that many, until the test keeps them all. Compares the coefficients
// of the last fit, its chi-square and the model drawn.
void expect_fits_match_reference(const qv::RunState& s, const std::vector<int>& points, int first_ma) {
    int ma = first_ma;
    for (int j = 1; j <= s.nt; ++j) {
        ReferenceFit r = reference_fit(s, points, j, ma);
        for (int kept = kept_after(r, ma); kept < ma; kept = kept_after(r, ma)) {
            ma = kept;
            r = reference_fit(s, points, j, ma);
        }
        for (int k = 1; k <= ma; ++k)
            expect_same_bits(s.coef[static_cast<std::size_t>((j - 1) * qv::max_coefficients + k - 1)],
                             r.a[static_cast<std::size_t>(k - 1)],
                             "spectrum " + std::to_string(j) + " coefficient " + std::to_string(k));
        if (j == s.nt) expect_same_bits(s.chisq, r.chisq, "chi-square of the last spectrum");
        EXPECT_EQ(s.coef_count[static_cast<std::size_t>(j - 1)], ma) << "spectrum " << j;
        expect_model(s, j, ma);
    }
    EXPECT_EQ(s.mao, ma);
}

std::vector<int> indices_where(const std::vector<double>& x, bool (*in_fit)(double)) {
    std::vector<int> points;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (i == 0 || in_fit(x[i])) points.push_back(static_cast<int>(i + 1));
    return points;
}

TEST(BackgroundFit, SharedDecompositionGivesTheCoefficientsOfSeparateFits) {
    FitFixture f;
    std::vector<double> x;
    for (int i = 0; i <= 40; ++i) x.push_back(700.0 + 0.5 * i);
    f.table(x, 6, [](int i, int j) { return std::sin(0.37 * i * j) + 0.01 * i * i + j; });
    f.polynomial("L6 704 708 712 716", 6, {704.0, 708.0, 712.0, 716.0});
    qv::fit_background(*f.s);

    const auto points = indices_where(x, [](double e) { return e < 704.0 || (e >= 708.0 && e < 712.0) || e >= 716.0; });
    ASSERT_EQ(f.s->ndata, static_cast<int>(points.size()));
    expect_fits_match_reference(*f.s, points, 7);
    EXPECT_EQ(f.out().find("Reset to"), std::string::npos);
}

TEST(BackgroundFit, DecompositionIsRedoneAfterTheOrderIsLowered) {
    // Five points at each end of the range: the Legendre columns of degree 2
    // and 3 repeat those of degree 0 and 1, so the order must come down.
    FitFixture f;
    const std::vector<double> x = {0, 0, 0, 0, 0, 5, 10, 10, 10, 10, 10};
    f.table(x, 4, [](int i, int j) { return 0.3 * i * j - 0.05 * i * i + 1.0 / j; });
    f.polynomial("L3 1 1 1 9", 3, {1.0, 1.0, 1.0, 9.0});
    qv::fit_background(*f.s);

    const auto points = indices_where(x, [](double e) { return e < 1.0 || e >= 9.0; });
    ASSERT_EQ(f.s->ndata, 10);
    expect_fits_match_reference(*f.s, points, 4);
    EXPECT_LT(f.s->mao, 4);
    EXPECT_NE(f.out().find("Warning: Polynomial Order Reset to"), std::string::npos) << f.out();
}

// The models of all spectra share one table of Legendre values computed for
// the largest order in use; a model with fewer coefficients takes the
// leading part of each row. That is exact only because the values of the
// first n degrees do not depend on how many degrees are computed.
TEST(BackgroundFit, LegendreValuesOfLowDegreesDoNotDependOnTheCount) {
    const qv::LegendreBasis basis(700.0, 760.0);
    std::vector<double> all(qv::max_coefficients), fewer(qv::max_coefficients);
    for (double e : {700.0, 713.37, 730.0, 759.999, 777.0}) {
        basis.legenm(e, all, qv::max_coefficients);
        for (int n = 1; n < qv::max_coefficients; ++n) {
            basis.legenm(e, fewer, n);
            for (int k = 0; k < n; ++k)
                expect_same_bits(fewer[static_cast<std::size_t>(k)], all[static_cast<std::size_t>(k)], "degree " + std::to_string(k));
        }
    }
}

}  // namespace
