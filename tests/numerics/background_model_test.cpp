// The background model evaluated many points at a time: every value the
// same to the last bit as legenm followed by the running single-precision
// sum, point by point, at every instruction-set level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numerics/background_model.h"
#include "numerics/legendre.h"

namespace qv {
namespace {

// The model of one point the plain way: the polynomials of the point, then
// the terms added in order of degree, rounding to single after each.
float model_by_point(const LegendreBasis& basis, const std::vector<double>& coef, int mao, double x) {
    std::vector<double> p(static_cast<std::size_t>(std::max(mao, 1)));
    basis.legenm(x, p, mao);
    float model = 0.0f;
    for (int k = 0; k < mao; ++k)
        model = static_cast<float>(static_cast<double>(model) + p[static_cast<std::size_t>(k)] * coef[static_cast<std::size_t>(k)]);
    return model;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BackgroundModel, SameBitsAsPointByPointAtEveryLevel) {
    std::mt19937_64 random(41);
    std::uniform_real_distribution<double> energy(-20.0, 1020.0);  // beyond both ends too
    std::normal_distribution<double> coefficient(0.0, 3.0);
    const LegendreBasis basis(0.0, 1000.0);
    // Point counts below, at and between block sizes; orders from none to 41.
    for (const std::size_t n : {1u, 7u, 8u, 31u, 32u, 33u, 100u, 1000u}) {
        for (const int mao : {0, 1, 2, 3, 12, 41}) {
            std::vector<double> x(n);
            for (double& v : x) v = energy(random);
            x[0] = 0.0;
            if (n > 1) x[n - 1] = 1000.0;
            std::vector<double> coef(41);
            for (double& c : coef) c = coefficient(random);
            for (const SimdLevel level : supported_simd_levels()) {
                std::vector<float> model(n, -1.0f);
                evaluate_model(level, basis, coef, mao, x, model);
                for (std::size_t i = 0; i < n; ++i) {
                    const float expected = model_by_point(basis, coef, mao, x[i]);
                    ASSERT_TRUE(same_bits(model[i], expected))
                        << "level " << static_cast<int>(level) << " n " << n << " mao " << mao << " i " << i << ": "
                        << model[i] << " vs " << expected;
                }
            }
        }
    }
}

TEST(BackgroundModel, NonFiniteEnergiesAndCoefficientsAsPointByPoint) {
    const LegendreBasis basis(500.0, 510.0);
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {500.0, std::nan(""), inf, -inf, 505.0, -0.0, 1e300, 510.0, 499.0};
    const std::vector<double> coef = {1.0, -2.0, 1e300, 0.5, -0.0};
    for (const SimdLevel level : supported_simd_levels()) {
        std::vector<float> model(x.size());
        evaluate_model(level, basis, coef, 5, x, model);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float expected = model_by_point(basis, coef, 5, x[i]);
            EXPECT_TRUE(same_bits(model[i], expected) || (std::isnan(model[i]) && std::isnan(expected)))
                << "level " << static_cast<int>(level) << " x " << x[i];
        }
    }
}

}  // namespace
}  // namespace qv
