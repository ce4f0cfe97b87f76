// Broadening by energy against an independent numerical integration (an
// adaptive Simpson rule over each linear piece against the cut Gaussian,
// normalised by the same rule) and against the stepped kernel on the same
// spectrum re-meshed finely; the test for even steps; and results that do
// not depend on how the outputs are cut up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "numerics/energy_broadening.h"
#include "tests/support/stepped_gaussian.h"

namespace qv {
namespace {

using test::fwhm_per_sigma;
using test::reference_kernel;

double simpson(const std::function<double(double)>& f, double a, double b, double fa, double fm, double fb,
               double whole, double tolerance, int depth) {
    const double m = 0.5 * (a + b);
    const double lm = f(0.5 * (a + m)), rm = f(0.5 * (m + b));
    const double left = (m - a) / 6.0 * (fa + 4.0 * lm + fm);
    const double right = (b - m) / 6.0 * (fm + 4.0 * rm + fb);
    const double error = left + right - whole;
    if (depth <= 0 || std::fabs(error) <= 15.0 * tolerance) return left + right + error / 15.0;
    return simpson(f, a, m, fa, lm, fm, left, 0.5 * tolerance, depth - 1) +
           simpson(f, m, b, fm, rm, fb, right, 0.5 * tolerance, depth - 1);
}

double integrate(const std::function<double(double)>& f, double a, double b) {
    const double fa = f(a), fm = f(0.5 * (a + b)), fb = f(b);
    const double whole = (b - a) / 6.0 * (fa + 4.0 * fm + fb);
    return simpson(f, a, b, fa, fm, fb, whole, 1e-14 * std::fabs(whole) + 1e-300, 30);
}

// The reference: for each point, the sum over the table's pieces of the
// integral of the piece's straight line times exp(-(e - x_i)^2 / 2 sigma^2)
// over the part of the piece within 4 sigma, divided by the integral of the
// Gaussian over +-4 sigma.
std::vector<double> reference(const std::vector<double>& x, const std::vector<double>& y, double sigma) {
    const auto gauss = [&](double u) { return std::exp(-u * u / (2.0 * sigma * sigma)); };
    const double norm = integrate(gauss, -4.0 * sigma, 4.0 * sigma);
    std::vector<double> z(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k + 1 < x.size(); ++k) {
            const double lo = std::min(x[k], x[k + 1]), hi = std::max(x[k], x[k + 1]);
            const double a = std::max(lo, x[i] - 4.0 * sigma), b = std::min(hi, x[i] + 4.0 * sigma);
            if (!(b > a)) continue;
            const auto line = [&](double e) { return y[k] + (y[k + 1] - y[k]) * (e - x[k]) / (x[k + 1] - x[k]); };
            sum += integrate([&](double e) { return line(e) * gauss(e - x[i]); }, a, b);
        }
        z[i] = sum / norm;
    }
    return z;
}

std::vector<double> by_energy(const std::vector<double>& x, const std::vector<double>& y, double sigma) {
    const EnergyGaussian gaussian(sigma);
    std::vector<double> z(x.size(), -7.0);
    std::vector<double> work(energy_work_size(x.size(), 1));
    broaden_by_energy(gaussian, x, y.data(), x.size(), 1, z.data(), 0, static_cast<int>(x.size()), work);
    return z;
}

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double e : v) m = std::max(m, std::fabs(e));
    return m;
}

// An absorption edge as a beamline writes it: steps of 0.25 eV across the
// edge and its white line, 3 eV far above it.
struct EdgeTable {
    std::vector<double> x, y;
};

double edge_spectrum(double e) {
    return 1.0 / (1.0 + std::exp(-(e - 710.0) / 0.3)) + 2.0 * std::exp(-((e - 711.0) / 0.5) * ((e - 711.0) / 0.5)) +
           0.3 * std::exp(-(e - 730.0) * (e - 730.0) / 200.0);
}

EdgeTable edge_table() {
    EdgeTable t;
    for (int i = 0; i <= 100; ++i) t.x.push_back(700.0 + 0.25 * i);
    for (int i = 1; i <= 40; ++i) t.x.push_back(725.0 + 3.0 * i);
    for (double e : t.x) t.y.push_back(edge_spectrum(e));
    return t;
}

TEST(EnergyBroadening, EdgeTableMatchesTheNumericalIntegration) {
    const EdgeTable t = edge_table();
    const double sigma = 0.5 / fwhm_per_sigma;
    ASSERT_FALSE(evenly_stepped(t.x, (t.x.back() - t.x.front()) / static_cast<double>(t.x.size() - 1)));
    const std::vector<double> z = by_energy(t.x, t.y, sigma);
    const std::vector<double> want = reference(t.x, t.y, sigma);
    const double scale = largest(t.y);
    for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-8 * scale) << "point " << i << " at " << t.x[i];
    // The narrow white line is broadened; far above, where the steps are
    // far coarser than sigma, the points keep their values but for the
    // curvature of the line through them.
    const auto at = [&](double e) { return static_cast<std::size_t>(std::find(t.x.begin(), t.x.end(), e) - t.x.begin()); };
    EXPECT_LT(z[at(711.0)], t.y[at(711.0)] - 0.1);
    EXPECT_NEAR(z[at(800.0)], t.y[at(800.0)], 1e-4);
}

// The same spectrum re-meshed at 0.01 eV, linear between the table's
// points, and broadened by the stepped kernel written out here (g(d)
// proportional to exp(-(d de)^2 / 2 sigma^2), reaching to 4 sigma,
// normalised to a two-sided sum of 1), compared at the table's points. Near
// the ends the stepped kernel's half (centre value included) is not the
// continuous half, so the points within 4 sigma of the ends are left out.
TEST(EnergyBroadening, EdgeTableMatchesTheSteppedKernelOnAFineMesh) {
    const EdgeTable t = edge_table();
    const double sigma = 0.5 / fwhm_per_sigma;
    const double de = 0.01;
    const int fine = static_cast<int>(std::lround((t.x.back() - t.x.front()) / de)) + 1;
    std::vector<double> ym(fine);
    std::size_t k = 0;
    for (int m = 0; m < fine; ++m) {
        const double e = t.x.front() + m * de;
        while (k + 2 < t.x.size() && t.x[k + 1] < e) ++k;
        ym[m] = t.y[k] + (t.y[k + 1] - t.y[k]) * (e - t.x[k]) / (t.x[k + 1] - t.x[k]);
    }
    const std::vector<double> g = reference_kernel(sigma, de);
    const int ng = static_cast<int>(g.size());
    const std::vector<double> z = by_energy(t.x, t.y, sigma);
    const double scale = largest(t.y);
    int compared = 0;
    for (std::size_t i = 0; i < t.x.size(); ++i) {
        if (t.x[i] - t.x.front() < 4.0 * sigma || t.x.back() - t.x[i] < 4.0 * sigma) continue;
        const int m = static_cast<int>(std::lround((t.x[i] - t.x.front()) / de));
        double sum = ym[m] * g[0];
        for (int d = 1; d < ng; ++d) sum += g[d] * ((m - d >= 0 ? ym[m - d] : 0.0) + (m + d < fine ? ym[m + d] : 0.0));
        EXPECT_NEAR(z[i], sum, 1e-3 * scale) << "at " << t.x[i];
        ++compared;
    }
    EXPECT_GT(compared, 130);
}

// A table far finer than sigma (steps of 0.036 and 0.044 sigma, the
// pieces worked out several side by side, outputs close together sharing
// their work) with a few coarse steps in its middle; a downward copy of it,
// and one moved far from zero, where distances round most.
struct FineTable {
    std::vector<double> x, y;
};

FineTable fine_table(bool downwards, double from = 0.0) {
    FineTable t;
    double e = 0.0;
    for (int i = 0; i < 320; ++i) {
        t.x.push_back(from + (downwards ? -e : e));
        t.y.push_back(std::sin(3.0 * e) + 0.2 * e + (i % 5 == 0 ? 0.3 : 0.0));
        e += i >= 150 && i < 154 ? 0.15 : i % 2 == 0 ? 0.009 : 0.011;
    }
    return t;
}

constexpr double fine_sigma = 0.25;

TEST(EnergyBroadening, FineTableMatchesTheNumericalIntegration) {
    struct Case {
        const char* name;
        bool downwards;
        double from;
    };
    for (const Case& c : {Case{"upwards", false, 0.0}, Case{"downwards", true, 0.0}, Case{"from 12 keV", false, 12345.678}}) {
        const FineTable t = fine_table(c.downwards, c.from);
        const std::vector<double> z = by_energy(t.x, t.y, fine_sigma);
        const std::vector<double> want = reference(t.x, t.y, fine_sigma);
        for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-10 * largest(t.y)) << c.name << " point " << i;
    }
}

TEST(EnergyBroadening, EveryInstructionSetGivesTheSameBits) {
    const FineTable t = fine_table(false);
    const std::size_t n = t.x.size();
    const int spectra = 5;
    std::vector<double> y(spectra * n);
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = t.y[k % n] * static_cast<double>(1 + k / n);
    const EnergyGaussian gaussian(fine_sigma);
    std::vector<double> work(energy_work_size(n, spectra));
    const auto broadened = [&](SimdLevel level) {
        std::vector<double> z(y.size(), -7.0);
        broaden_by_energy(gaussian, t.x, y.data(), n, spectra, z.data(), 0, static_cast<int>(n), work, level);
        return z;
    };
    const std::vector<double> baseline = broadened(SimdLevel::baseline);
    for (const SimdLevel level : supported_simd_levels()) {
        const std::vector<double> z = broadened(level);
        EXPECT_EQ(std::memcmp(z.data(), baseline.data(), z.size() * sizeof(double)), 0)
            << "level " << static_cast<int>(level);
    }
}

// Small tables that reach the corners: ends within 4 sigma, a repeated
// energy (a piece of no length), a table that runs downwards, a width that
// covers the whole table, steps far coarser than sigma.
TEST(EnergyBroadening, SmallTablesMatchTheNumericalIntegration) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        double sigma;
    };
    const Case cases[] = {
        {"ends within reach", {0.0, 0.1, 0.3, 0.35, 0.8, 1.0}, {1.0, 2.0, -1.0, 4.0, 0.5, 3.0}, 0.2},
        {"repeated energy", {0.0, 0.5, 1.0, 1.0, 1.7, 2.0, 3.0}, {0.0, 0.0, 0.0, 1.0, 1.0, 2.0, 2.0}, 0.3},
        {"downwards", {3.0, 2.0, 1.7, 1.0, 0.5, 0.0}, {2.0, 2.0, 1.0, 0.0, 5.0, 0.0}, 0.3},
        {"wider than the table", {0.0, 0.1, 0.5, 0.6, 1.0}, {1.0, 3.0, 2.0, 2.5, 1.0}, 5.0},
        {"far wider than the table", {845.25, 845.382, 845.631, 845.691, 845.808, 845.93, 846.107},
         {0.12, 0.145, 0.232, 0.28, 0.525, 1.186, 0.411}, 1.0e9},
        {"coarse steps", {0.0, 10.0, 20.0, 50.0}, {1.0, 5.0, 2.0, 8.0}, 0.1},
    };
    for (const Case& c : cases) {
        const std::vector<double> z = by_energy(c.x, c.y, c.sigma);
        const std::vector<double> want = reference(c.x, c.y, c.sigma);
        for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-10 * largest(c.y)) << c.name << " point " << i;
    }
}

// A straight line keeps its values wherever the Gaussian lies wholly in
// the table; a point alone within 4 sigma of nothing else keeps its value.
TEST(EnergyBroadening, StraightLineAndLonePointsKeepTheirValues) {
    const std::vector<double> x{0.0, 0.3, 0.4, 1.7, 2.0, 2.05, 3.5, 5.0};
    std::vector<double> y;
    for (double e : x) y.push_back(2.0 - 0.5 * e);
    const std::vector<double> z = by_energy(x, y, 0.25);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] >= 1.0 && x[i] <= 4.0) {
            EXPECT_NEAR(z[i], y[i], 1e-14) << i;
        }
    }

    const std::vector<double> coarse = by_energy({0.0, 10.0, 20.0}, {1.0, 5.0, 2.0}, 0.01);
    EXPECT_NEAR(coarse[1], 5.0, 0.01 * (0.4 + 0.3));
}

// The edge table takes every output alone; the fine table's outputs go
// through their cells, which parts of 37 or 5 outputs cut up.
struct Broadened {
    const char* name;
    std::vector<double> x, y;
    double sigma;
};

std::vector<Broadened> both_ways() {
    const EdgeTable edge = edge_table();
    const FineTable fine = fine_table(false);
    return {{"edge table", edge.x, edge.y, 0.4}, {"fine table", fine.x, fine.y, fine_sigma}};
}

TEST(EnergyBroadening, OutputsCutUpAnyWayGiveTheSameBits) {
    for (const Broadened& t : both_ways()) {
        const std::vector<double> whole = by_energy(t.x, t.y, t.sigma);
        const EnergyGaussian gaussian(t.sigma);
        std::vector<double> work(energy_work_size(t.x.size(), 1));
        const int n = static_cast<int>(t.x.size());
        for (const int part : {37, 5}) {
            std::vector<double> parts(t.x.size(), -7.0);
            for (int first = 0; first < n; first += part)
                broaden_by_energy(gaussian, t.x, t.y.data(), t.x.size(), 1, parts.data(), first, std::min(first + part, n),
                                  work);
            EXPECT_EQ(std::memcmp(whole.data(), parts.data(), whole.size() * sizeof(double)), 0)
                << t.name << ", outputs in parts of " << part;
        }
    }
}

// Several spectra at once (done a few together): each column as if it
// were broadened alone.
TEST(EnergyBroadening, SpectraSideBySideAsEachAlone) {
    for (const Broadened& t : both_ways()) {
        const std::size_t n = t.x.size(), stride = n + 3, spectra = 6;
        std::vector<double> y(spectra * stride, 0.0), z(spectra * stride, 0.0);
        for (std::size_t c = 0; c < spectra; ++c)
            for (std::size_t i = 0; i < n; ++i) y[c * stride + i] = (c + 1.0) * t.y[i] + static_cast<double>(c * i % 7);
        const EnergyGaussian gaussian(t.sigma);
        std::vector<double> work(energy_work_size(n, static_cast<int>(spectra)));
        broaden_by_energy(gaussian, t.x, y.data(), stride, static_cast<int>(spectra), z.data(), 0, static_cast<int>(n),
                          work);
        for (std::size_t c = 0; c < spectra; ++c) {
            const std::vector<double> alone =
                by_energy(t.x, std::vector<double>(y.begin() + c * stride, y.begin() + c * stride + n), t.sigma);
            EXPECT_EQ(std::memcmp(alone.data(), z.data() + c * stride, n * sizeof(double)), 0)
                << t.name << ", spectrum " << c;
        }
    }
}

// An infinite value makes the line through it infinite on both of its
// pieces: every output whose Gaussian reaches into them is infinite of its
// sign, or not a number where both signs meet; every output beyond keeps
// the value the rest of the table gives it. In a fine table, whose outputs
// otherwise share their work by cells.
TEST(EnergyBroadening, InfiniteValuesReachAsFarAsTheirPieces) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> infinite;  // node, value
        double within;                                // what the outputs reaching them get
    };
    const Case cases[] = {
        {"plus infinity", {{100, inf}}, inf},
        {"minus infinity", {{100, -inf}}, -inf},
        {"both signs side by side", {{100, inf}, {101, -inf}}, std::nan("")},
    };
    const FineTable t = fine_table(false);
    const std::vector<double> want = reference(t.x, t.y, fine_sigma);
    for (const Case& c : cases) {
        std::vector<double> y = t.y;
        for (const auto& [node, value] : c.infinite) y[static_cast<std::size_t>(node)] = value;
        const double lo = t.x[static_cast<std::size_t>(c.infinite.front().first) - 1];
        const double hi = t.x[static_cast<std::size_t>(c.infinite.back().first) + 1];
        const std::vector<double> z = by_energy(t.x, y, fine_sigma);
        int reached = 0;
        for (std::size_t i = 0; i < z.size(); ++i) {
            const double below = t.x[i] - 4.0 * fine_sigma, above = t.x[i] + 4.0 * fine_sigma;
            if (below >= hi || above <= lo) {
                EXPECT_NEAR(z[i], want[i], 1e-10 * largest(t.y)) << c.name << " point " << i;
            } else if (below < hi - 0.03 && above > lo + 0.03) {
                ++reached;
                if (std::isnan(c.within))
                    EXPECT_TRUE(std::isnan(z[i])) << c.name << " point " << i << ": " << z[i];
                else
                    EXPECT_EQ(z[i], c.within) << c.name << " point " << i;
            }
        }
        EXPECT_GT(reached, 150) << c.name;
    }
}

TEST(EnergyBroadening, EvenStepsAreThoseWithinOnePercentOfTheMeanStep) {
    struct Case {
        std::vector<double> x;
        double de;
        bool even;
    };
    const Case cases[] = {
        {{1.0, 1.1, 1.2, 1.3}, 0.1, true},
        {{1.0, 1.1009, 1.2, 1.3}, 0.1, true},     // 0.1009 and 0.0991: within 1 %
        {{1.0, 1.1011, 1.2, 1.3}, 0.1, false},    // 0.1011: beyond
        {{1.3, 1.2, 1.1, 1.0}, 0.1, true},        // downwards
        {{0.0, 0.009, 0.02, 0.029, 0.04}, 0.01, false},
        {{5.0}, std::nan(""), true},               // one point
        {{2.0, 2.0, 2.0}, 0.0, true},              // all energies equal
    };
    for (const Case& c : cases) EXPECT_EQ(evenly_stepped(c.x, c.de), c.even) << c.x[1] << " de " << c.de;
    EXPECT_TRUE(one_way(std::vector<double>{1.0, 2.0, 2.0, 3.0}));
    EXPECT_TRUE(one_way(std::vector<double>{3.0, 2.0, 2.0, 1.0}));
    EXPECT_FALSE(one_way(std::vector<double>{1.0, 3.0, 2.0, 4.0}));
}

}  // namespace
}  // namespace qv
