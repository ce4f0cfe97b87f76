// The Legendre basis: mapping of the energy interval and the recurrence.
#include "numerics/legendre.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Values = std::array<double, 41>;

// Every slot starts at the same marker value, so a test can tell an element the code wrote from
// one it left alone.
Values filled(double v) {
    Values p{};
    p.fill(v);
    return p;
}

TEST(Legendre, OnePolynomialWritesOnlyTheFirstValue) {
    Values p = filled(7.0);
    qv::legen0(0.3, p, 1);
    EXPECT_EQ(p[0], 1.0);
    for (std::size_t k = 1; k < p.size(); ++k) EXPECT_EQ(p[k], 7.0) << "element " << k + 1;
}

TEST(Legendre, TwoPolynomialsGiveTheMappedArgument) {
    Values p = filled(7.0);
    // 510 in the interval 500 to 540 maps to t = (2 * 510 - 500 - 540) / 40 = -0.5, which is the
    // degree 1 value.
    qv::LegendreBasis(500.0, 540.0).legenm(510.0, p, 2);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], -0.5);
    EXPECT_EQ(p[2], 7.0);
}

TEST(Legendre, EndsOfTheIntervalGiveAlternatingAndUnitValues) {
    const qv::LegendreBasis basis(500.0, 540.0);
    Values low{}, high{};
    basis.legenm(500.0, low, 41);
    basis.legenm(540.0, high, 41);
    for (int k = 1; k <= 41; ++k) {
        // k counts from one while the degree is k - 1, so odd k means even degree, where the
        // polynomial at t = -1 is 1; odd degrees give -1.
        EXPECT_EQ(low[k - 1], k % 2 == 1 ? 1.0 : -1.0) << "degree " << k - 1;
        EXPECT_EQ(high[k - 1], 1.0) << "degree " << k - 1;
    }
}

TEST(Legendre, MidpointAndInnerPoint) {
    const qv::LegendreBasis basis(500.0, 540.0);
    Values p{};
    basis.legenm(520.0, p, 3);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(p[2], -0.5);
    basis.legenm(530.0, p, 3);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 0.5);
    // 530 maps to t = 0.5, and (3 * 0.25 - 1) / 2 = -0.125 is exact in binary, so equality can be
    // tested.
    EXPECT_EQ(p[2], -0.125);
}

TEST(Legendre, OutsideTheIntervalIsNotClamped) {
    Values p{};
    qv::legen0(2.0, p, 3);
    // At t = 2 the degree 2 polynomial is (3 * 4 - 1) / 2 = 5.5.
    EXPECT_EQ(p[2], 5.5);
    qv::LegendreBasis(500.0, 540.0).legenm(560.0, p, 3);  // maps to t = 2
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[2], 5.5);
}

TEST(Legendre, AgreesWithTheLibraryPolynomialsUpToDegree40) {
    Values p{};
    for (double t : {-0.97, -0.4, 0.123, 0.5, 0.999}) {
        qv::legen0(t, p, 41);
        for (unsigned degree = 0; degree <= 40; ++degree)
            EXPECT_NEAR(p[degree], std::legendre(degree, t), 1e-13) << "t " << t << " degree " << degree;
    }
}

// The recurrence multiplies by the reciprocal 1.0/j instead of dividing by
// j; the two differ in the last bit for some arguments.
TEST(Legendre, RecurrenceMultipliesByTheReciprocal) {
    int differing = 0;
    for (int step = 1; step < 200; ++step) {
        const double t = step / 199.0;
        const double p2 = t;
        // The grouping of the products here and in the numerator affects rounding, so it has to
        // match the recurrence for the exact comparison to hold.
        const double p3 = (t * 3.0 * p2 - 1.0 * 1.0) * (1.0 / 2);
        const double numerator = t * 5.0 * p3 - 2.0 * p2;
        // Arguments where both forms round alike cannot tell them apart and are skipped.
        if (numerator * (1.0 / 3) == numerator / 3.0) continue;
        ++differing;
        Values p{};
        qv::legen0(t, p, 4);
        EXPECT_EQ(p[3], numerator * (1.0 / 3)) << "t " << t;
    }
    // Without a differing argument the loop would have compared nothing and passed.
    EXPECT_GT(differing, 0);
}

}  // namespace
