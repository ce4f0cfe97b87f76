// The Gaussian kernel and the convolution, checked against the plain
// direct sum written out below and against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "numerics/convolution.h"
#include "spectra/broadening.h"

namespace qv {
namespace {

// The convolution exactly as it is defined: the centre term, then for
// k = 2, 3, ... and i = k .. ne in increasing order the two terms of the
// pair of points k - 1 apart (1-based, as written).
std::vector<double> direct_sum(const std::vector<double>& y, int ne, const std::vector<double>& g, int ng) {
    std::vector<double> z(ne + 1);
    for (int i = 1; i <= ne; ++i) z[i - 1] = y[i - 1] * g[0];
    for (int k = 2; k <= ng; ++k) {
        for (int i = k; i <= ne; ++i) {
            z[i - 1] = y[i - k] * g[k - 1] + z[i - 1];
            z[i - k] = y[i - 1] * g[k - 1] + z[i - k];
        }
    }
    z.resize(ne);
    return z;
}

std::vector<double> random_values(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 3.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Shape {
    int ne;
    int ng;
};

// Short and long tables, kernels narrower and wider than the table, and
// sizes around the register blocks of every instruction set.
TEST(PlotBroadeningConvolution, BitIdenticalToTheDirectSumOnEveryInstructionSet) {
    const Shape shapes[] = {{1, 1},   {1, 5},    {2, 2},    {5, 1},     {5, 3},     {7, 7},
                            {10, 20}, {31, 9},   {32, 16},  {33, 17},   {64, 31},   {65, 33},
                            {100, 3}, {257, 64}, {1000, 9}, {1000, 999}, {4099, 200}, {997, 1500}};
    for (SimdLevel level : supported_simd_levels()) {
        for (const Shape& sh : shapes) {
            const std::vector<double> y = random_values(sh.ne, 17u + static_cast<unsigned>(sh.ne));
            const std::vector<double> g = random_values(sh.ng, 5u + static_cast<unsigned>(sh.ng));
            std::vector<double> z(sh.ne, -7.0);
            convolve(level, y, sh.ne, g, sh.ng, z);
            EXPECT_TRUE(same_bits(z, direct_sum(y, sh.ne, g, sh.ng)))
                << "level " << static_cast<int>(level) << " ne " << sh.ne << " ng " << sh.ng;
        }
    }
}

// The outputs computed a part at a time (as the threads do), the parts cut
// anywhere: near the ends, inside and across the register blocks.
TEST(PlotBroadeningConvolution, PartsTogetherGiveTheDirectSum) {
    const Shape shapes[] = {{1000, 9}, {1000, 200}, {997, 1500}, {4099, 200}};
    const int cuts[] = {1, 7, 31, 32, 33, 100, 256, 511, 996, 998};
    for (SimdLevel level : supported_simd_levels()) {
        for (const Shape& sh : shapes) {
            const std::vector<double> y = random_values(sh.ne, 29u + static_cast<unsigned>(sh.ne));
            const std::vector<double> g = random_values(sh.ng, 11u + static_cast<unsigned>(sh.ng));
            std::vector<double> z(sh.ne, -7.0);
            int first = 0;
            for (int cut : cuts) {
                if (cut <= first || cut >= sh.ne) continue;
                convolve(level, y, sh.ne, g, sh.ng, z, first, cut);
                first = cut;
            }
            convolve(level, y, sh.ne, g, sh.ng, z, first, sh.ne);
            EXPECT_TRUE(same_bits(z, direct_sum(y, sh.ne, g, sh.ng)))
                << "level " << static_cast<int>(level) << " ne " << sh.ne << " ng " << sh.ng;
        }
    }
}

TEST(PlotBroadeningConvolution, LeavesValuesBeyondTheTableAlone) {
    const std::vector<double> y = random_values(40, 3);
    const std::vector<double> g = random_values(10, 4);
    std::vector<double> z(50, 42.0);
    convolve(y, 30, g, 10, z);
    for (int i = 30; i < 50; ++i) EXPECT_EQ(z[i], 42.0);
}

// sigma = 0.2 and de = 0.1: 4 sigma / de + 1 = 9 values, g(k) proportional
// to exp(-(k-1)^2 0.01 / 0.08) = exp(-(k-1)^2 / 8).
TEST(PlotBroadeningKernel, SigmaTwoStepsGivesNineNormalisedValues) {
    const double sigma = 0.2;
    const double de = 0.1;
    ASSERT_EQ(static_cast<int>(kernel_extent(sigma, de)), 9);
    std::vector<double> g(9);
    gaussian_kernel(sigma, de, 9, g);
    double two_sided = g[0];
    for (int k = 1; k < 9; ++k) two_sided += 2.0 * g[k];
    EXPECT_NEAR(two_sided, 1.0, 1e-15);
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(g[k] / g[0], std::exp(-(k * k) / 8.0), 1e-12) << k;
    double unnormalised = 1.0;
    for (int k = 1; k < 9; ++k) unnormalised += 2.0 * std::exp(-(k * k) / 8.0);
    EXPECT_NEAR(g[0], 1.0 / unnormalised, 1e-15);
}

TEST(PlotBroadeningKernel, StepThatIsNotPositiveAndFiniteLeavesTheCentreAlone) {
    EXPECT_EQ(kernel_extent(0.3, 0.0), 1.0);
    EXPECT_EQ(kernel_extent(0.3, -0.1), 1.0);
    EXPECT_EQ(kernel_extent(0.3, std::nan("")), 1.0);
    EXPECT_EQ(kernel_extent(0.3, INFINITY), 1.0);
    std::vector<double> g(1);
    gaussian_kernel(0.3, 0.0, 1, g);
    EXPECT_EQ(g[0], 1.0);
}

TEST(PlotBroadeningKernel, HugeWidthIsMeasuredWithoutIntegerOverflow) {
    EXPECT_GT(kernel_extent(1.0e12, 0.001), 1.0e15);
    EXPECT_EQ(kernel_extent(24999.75, 1.0), 100000.0);
}

TEST(PlotBroadeningWidth, PositiveIsSigmaNegativeIsFwhm) {
    const GaussianWidth s = gaussian_width(0.2);
    EXPECT_EQ(s.sigma, 0.2);
    EXPECT_EQ(s.fwhm, 2.3548200130462646 * 0.2);
    const GaussianWidth f = gaussian_width(-0.5);
    EXPECT_EQ(f.fwhm, -0.5);
    EXPECT_EQ(f.sigma, 0.5 / 2.3548200130462646);
}

// A spike of height 1 in the middle of a long table becomes the kernel
// itself; a spike at the first point keeps only the right half.
TEST(PlotBroadeningConvolution, SpikeBecomesTheKernel) {
    const int ne = 201;
    const int ng = 9;
    std::vector<double> g(ng);
    gaussian_kernel(0.2, 0.1, ng, g);
    std::vector<double> y(ne, 0.0);
    std::vector<double> z(ne);

    y[100] = 1.0;
    convolve(y, ne, g, ng, z);
    EXPECT_EQ(z[100], g[0]);
    double sum = 0.0;
    for (int d = 1; d < ng; ++d) {
        EXPECT_EQ(z[100 - d], g[d]);
        EXPECT_EQ(z[100 + d], g[d]);
    }
    for (double v : z) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_EQ(z[100 - ng], 0.0);
    EXPECT_EQ(z[100 + ng], 0.0);

    y[100] = 0.0;
    y[0] = 1.0;
    convolve(y, ne, g, ng, z);
    double half = 0.0;
    for (double v : g) half += v;
    sum = 0.0;
    for (double v : z) sum += v;
    EXPECT_NEAR(sum, half, 1e-15);
    EXPECT_EQ(z[0], g[0]);
    EXPECT_EQ(z[ng - 1], g[ng - 1]);
}

}  // namespace
}  // namespace qv
