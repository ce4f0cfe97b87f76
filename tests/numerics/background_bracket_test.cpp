// The resampling's bracket search must give exactly the bracket of the plain
// scan (first k >= 2 with ee <= x(k), else ne) for any table: sorted,
// unsorted, with repeated energies, infinities or NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numerics/bracket_search.h"

namespace {

// The scan as the resampling describes it, restarted for every energy.
int plain_bracket(const std::vector<double>& x, double ee) {
    const int ne = static_cast<int>(x.size());
    int k = 2;
    while (k < ne && ee > x[static_cast<std::size_t>(k - 1)]) ++k;
    return k;
}

// Energies to probe a table with: every table value, the points between
// neighbours, values outside the range, infinities and NaN.
std::vector<double> probes(const std::vector<double>& x) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> e = {-inf, inf, std::nan(""), -1.0e300, 1.0e300, 0.0, -0.0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        e.push_back(x[i]);
        e.push_back(std::nextafter(x[i], inf));
        e.push_back(std::nextafter(x[i], -inf));
        if (i + 1 < x.size()) e.push_back(0.5 * (x[i] + x[i + 1]));
    }
    return e;
}

void expect_same_brackets(const std::vector<double>& x) {
    qv::BracketSearch search;
    search.reset(x);
    for (double ee : probes(x)) {
        ASSERT_EQ(search.bracket(ee), plain_bracket(x, ee)) << "ee = " << ee << ", ne = " << x.size();
    }
}

TEST(BackgroundBracket, SmallTablesByHand) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> tables = {
        {},
        {5.0},
        {1.0, 2.0},
        {0.0, 0.0, 1.0, 2.0},          // first two energies equal
        {3.0, 1.0, 2.0, 0.5, 4.0},     // falling and rising
        {1.0, 1.0, 1.0, 1.0, 1.0},     // all equal
        {1.0, 2.0, 2.0, 2.0, 3.0, 3.0},
        {10.0, 9.0, 8.0, 7.0, 6.0},    // falling throughout
        {1.0, nan, 3.0, 4.0},          // the scan stops at a NaN
        {1.0, 2.0, nan, 0.0, 5.0, 6.0},
        {1.0, -inf, inf, 2.0, 3.0},
    };
    for (const auto& x : tables) expect_same_brackets(x);
}

TEST(BackgroundBracket, RandomTablesSortedUnsortedAndDuplicated) {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> energy(-50.0, 50.0);
    std::uniform_int_distribution<int> small(0, 6);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t ne = static_cast<std::size_t>(trial % 60);
        std::vector<double> x(ne);
        for (double& v : x) v = (trial % 3 == 2) ? static_cast<double>(small(random)) : energy(random);
        if (trial % 3 == 0) std::sort(x.begin(), x.end());
        expect_same_brackets(x);
    }
}

TEST(BackgroundBracket, ResetReusesTheSearchForAnotherTable) {
    qv::BracketSearch search;
    search.reset(std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0, 5.0});
    search.reset(std::vector<double>{5.0, 4.0, 6.0});
    EXPECT_EQ(search.bracket(3.0), 2);
    EXPECT_EQ(search.bracket(4.5), 3);
    EXPECT_EQ(search.bracket(100.0), 3);
}

}  // namespace
