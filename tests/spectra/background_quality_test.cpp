// The polynomial background end to end: the fit lines of a fit that can be
// done by hand, the order reductions with their tags in the graph label, and
// the closing messages on dips below the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/background_e2e.h"

namespace {

using namespace qv::test;
using namespace qv::test::background;

// Eleven points 0..10 of one spectrum with the given intensities.
std::string eleven_points(const std::vector<double>& y) {
    return table(energies(0, 10), [&](double x) { return std::vector<double>{y[static_cast<std::size_t>(x)]}; });
}

RunResult run_with(const std::string& table_text, const std::string& input) {
    return run_program({.args = {"t.dat"}, .input = input, .files = {{"t.dat", table_text}}});
}

// The last lines of the console output.
std::vector<std::string> last_lines(const RunResult& run, std::size_t n) {
    const std::vector<std::string> lines = run.out_lines();
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

const std::string lower_upper_only =
    "Warning: background data from lower and upper energy range only, may only support least squares fitting up to "
    "order L1";

// The graph label: all 40 characters of the answer as the run left it.
std::string label(const char* placement, std::string answer) {
    answer.resize(40, ' ');
    return std::string("gr gs ") + placement + " m (" + answer + ") show gr";
}

TEST(BackgroundQuality, ConstantFitByHandAndTheWarningOnDips) {
    // Fit points 0, 1, 2 and 8, 9, 10 alternate 0 and 2: the constant is 1,
    // chi-square 6, rms 1 (4 rms = 4). The dip to -5 at 5 lies 6 below the
    // model: below -4 rms, not below -12 rms.
    const RunResult run = run_with(eleven_points({0, 2, 0, 1, 1, -5, 1, 1, 2, 0, 2}), "L0 2.5 7.5\n");
    expect_lines_in_order(console_lines(run),
                          {"ck_fit        1.0000", "ck_sng      2.45E+00", "covariance analysis    1   41    1",
                           "  0.16667", "significance of fit coeffs", "  2.44949",
                           "ck_ndata  1  1    6    6.00E+00    4.00E+00   -6.00E+00    2.45E+00    2.45E+00"});
    EXPECT_EQ(last_lines(run, 7),
              (std::vector<std::string>{"", "WARNING: significant negative spectral intensities after background removal:",
                                        "Polynomial order ? too high ?", "", "", lower_upper_only, ""}));
    expect_ending(run, normal_end());
}

TEST(BackgroundQuality, ErrorOnDeepDipsOnlyWithMoreThanThreeFitPoints) {
    const std::string dip = eleven_points({1, 1, 1, 1, 1, -10, 1, 1, 1, 1, 1});
    const std::string error_text = "ERROR: significant negative spectral intensities after background removal:";
    {
        SCOPED_TRACE("six fit points");
        const RunResult run = run_with(dip, "L0 2.5 7.5\n");
        EXPECT_EQ(last_lines(run, 7), (std::vector<std::string>{"", error_text, "Polynomial order too high !", "", "",
                                                                 lower_upper_only, ""}));
        expect_ending(run, normal_end());
    }
    // A straight line through the first and the last point fits them
    // exactly; the dip sets both flags but two or three points say nothing.
    for (const char* answer : {"L1 0.5 9.5\n", "L1 0.5 0.5 0.5 8.5\n"}) {
        SCOPED_TRACE(answer);
        const RunResult run = run_with(dip, answer);
        EXPECT_FALSE(mentions(run, "significant negative"));
        EXPECT_EQ(last_lines(run, 3), (std::vector<std::string>{"", lower_upper_only, ""}));
        expect_ending(run, normal_end());
    }
}

TEST(BackgroundQuality, NoClosingMessageWithAMiddleRangeAndNoDips) {
    // Fit points 0 and 2..7, 9, 10 of 1 +- 0.5: the mean is 9.5/9 and 4 rms
    // about 2, while the left-out points 1 and 8 lie at most 0.56 below.
    const RunResult run = run_with(eleven_points({1.5, 0.5, 1.5, 0.5, 1.5, 0.5, 1.5, 0.5, 1.5, 0.5, 1.5}), "L0 1 2 8 9\n");
    EXPECT_FALSE(mentions(run, "significant negative"));
    EXPECT_FALSE(mentions(run, "Warning: background data"));
    expect_ending(run, normal_end());
}

TEST(BackgroundQuality, OrderResetsTagTheAnswer) {
    const std::string smooth = eleven_points({1, 1.2, 1.3, 1.5, 1.6, 1.9, 2.0, 2.2, 2.5, 2.6, 2.8});
    struct Case {
        const char* input;
        std::string warning;
        std::string label;
    };
    const std::vector<Case> cases = {
        // Points 0, 9 and 10.
        {"L5 0.5 0.5 0.5 8.5\n", "Warning: polynomial order reset to    2", label("300 300", "2W 0.5 0.5 0.5 8.5")},
        // Points 0, 1..8 and 10: ten points for eleven coefficients.
        {"L10 0.5 1 9 9.5\n", "Warning: polynomial order reset to    9", label("300 300", "9W  0.5 1 9 9.5")},
        {"L10 0.5 1 9 9.5\ny\n", "Warning: polynomial order reset to    9", label("140 70", "9W  0.5 1 9 9.5")},
        {"L10 0.5 1 9 9.5\nYes\n", "Warning: polynomial order reset to    9", label("140 70", "9W  0.5 1 9 9.5")},
        {"L10 0.5 1 9 9.5\nn\n", "Warning: polynomial order reset to    9", label("300 300", "9W  0.5 1 9 9.5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult run = run_with(smooth, c.input);
        expect_lines_in_order(console_lines(run), {c.warning});
        EXPECT_FALSE(mentions(run, "Reset to"));
        EXPECT_NE(run.file("graph.ps").find(c.label), std::string::npos) << c.label;
        expect_ending(run, normal_end());
    }
    {
        SCOPED_TRACE("bounds typed after the prompt are shown from column 5");
        const RunResult run = run_with(smooth, "L5\n1 2 8 9\n");
        EXPECT_NE(run.file("graph.ps").find(label("300 300", "L5  1 2 8 9")), std::string::npos);
    }
}

TEST(BackgroundQuality, SmallSingularValuesLowerTheOrder) {
    // Five points at each end of the range: the Legendre columns of degree 2
    // and 3 repeat those of degree 0 and 1, so two singular values vanish.
    // The order kept is one less than the smallest such index.
    const std::vector<double> x = {0, 0, 0, 0, 0, 5, 10, 10, 10, 10, 10};
    const std::string text = table(x, [](double e) { return std::vector<double>{1.0 + 0.1 * e, 2.0 - 0.05 * e}; });
    const RunResult run = run_with(text, "L3 1 1 1 9\n");
    int smallest = 5;
    for (const std::string& line : console_lines(run)) {
        int k = 0;
        if (std::sscanf(line.c_str(), "ck_sing %d", &k) == 1) smallest = std::min(smallest, k);
    }
    ASSERT_LT(smallest, 5) << run.out;
    const int kept = smallest - 1;
    char reset[64], first[32], second[32];
    std::snprintf(reset, sizeof reset, "Warning: Polynomial Order Reset to%5d", kept - 1);
    std::snprintf(first, sizeof first, "ck_ndata  1%3d   10", kept);
    std::snprintf(second, sizeof second, "ck_ndata  2%3d   10", kept);
    expect_lines_in_order(console_lines(run), {reset});
    EXPECT_TRUE(mentions(run, first)) << run.out;
    EXPECT_TRUE(mentions(run, second)) << run.out;
    char tag[8];
    std::snprintf(tag, sizeof tag, kept - 1 <= 9 ? "%1dW " : "%2dW", kept - 1);
    EXPECT_NE(run.file("graph.ps").find(label("300 300", std::string(tag) + "1 1 1 9")), std::string::npos);
    expect_ending(run, normal_end());
}

}  // namespace
