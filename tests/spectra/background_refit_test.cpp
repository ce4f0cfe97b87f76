// A Legendre background whose order the singular-value test lowers is
// fitted again with the lowered order, whole runs through the program: the
// coefficients, the summary line and the mesh file then describe a real
// fit of the order reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/background_e2e.h"
#include "tests/support/plot_helpers.h"

namespace qv::test::background {
namespace {

RunResult run_table(const std::string& text, const std::string& answers) {
    return run_program({.args = {"t.dat"}, .input = answers, .files = {{"t.dat", text}}});
}

std::vector<std::string> lines_starting(const RunResult& run, std::string_view start) {
    std::vector<std::string> found;
    for (const std::string& line : console_lines(run))
        if (line.starts_with(start)) found.push_back(line);
    return found;
}

// Two absorption edges on sloping backgrounds, 121 points 700 to 730 eV;
// "L40 701 730" leaves five fit points.
std::string two_edges() {
    std::string text;
    for (int i = 0; i < 121; ++i) {
        const double e = 700 + 0.25 * i;
        const double a = 0.2 + 0.004 * i + 1.5 * std::exp(-std::pow((e - 710) / 1.2, 2)) + 0.8 / (1 + std::exp(-(e - 712)));
        const double b = 0.1 + 0.006 * i + 1.0 * std::exp(-std::pow((e - 711) / 1.0, 2)) + 0.6 / (1 + std::exp(-(e - 713)));
        text += printed("%.2f %.5f %.5f\n", e, a, b);
    }
    return text;
}

TEST(BackgroundRefit, LoweredOrderIsFittedAgain) {
    const RunResult run = run_table(two_edges(), "L40 701 730\nn\nn\n");
    expect_ending(run, normal_end());
    expect_lines_in_order(console_lines(run),
                          {"Warning: polynomial order reset to    4", "ck_sing   4    0.00E+00",
                           "Warning: Polynomial Order Reset to    2", "ck_fit        0.7034      0.6400      0.1367",
                           "ck_ndata  1  3    5    1.41E-08    2.13E-04   -3.19E-02    3.41E+00    1.61E+00"});
    // Spectrum 2 starts from the lowered order and is fitted once.
    EXPECT_EQ(lines_starting(run, "Warning: Polynomial Order Reset to").size(), 1u);
    EXPECT_EQ(lines_starting(run, "ck_ndata  2  3    5").size(), 1u) << run.out;
    const std::vector<std::string> mesh = split_lines(run.file("equi_en"));
    ASSERT_GE(mesh.size(), 3u);
    EXPECT_EQ(mesh[0], "    700.0000  -5.9349E-05 -4.2300E-05");
    EXPECT_EQ(mesh[1], "    700.2500   6.1143E-05  4.2871E-05");
    EXPECT_EQ(mesh[2], "    700.5000   5.7742E-05  4.2582E-05");
}

// A table whose fit ranges cannot carry order 36: the order comes down in
// several steps within the first spectrum. Fitted again each time, the
// result is the fit of the final order asked for directly.
TEST(BackgroundRefit, OrderLoweredInStepsEqualsTheFitOfTheFinalOrder) {
    std::string text;
    for (int i = 0; i < 121; ++i) {
        const double e = 5000.0 + i;
        text += printed("%.4f %.5f %.5f\n", e, 1.0 + 0.01 * i + std::sin(e), 0.5 + 0.3 * std::cos(0.1 * i));
    }
    const RunResult lowered = run_table(text, "L36 5033 5035 5064 5105\nn\nn\n");
    expect_ending(lowered, normal_end());
    const std::vector<std::string> resets = lines_starting(lowered, "Warning: Polynomial Order Reset to");
    ASSERT_GE(resets.size(), 2u) << lowered.out;
    int final_order = 0;
    ASSERT_EQ(std::sscanf(resets.back().c_str(), "Warning: Polynomial Order Reset to %d", &final_order), 1);

    const RunResult direct = run_table(text, printed("L%d 5033 5035 5064 5105\nn\nn\n", final_order));
    expect_ending(direct, normal_end());
    EXPECT_TRUE(lines_starting(direct, "Warning: Polynomial Order Reset to").empty()) << direct.out;
    EXPECT_EQ(lines_starting(lowered, "ck_ndata"), lines_starting(direct, "ck_ndata"));
    EXPECT_TRUE(lowered.file("equi_en") == direct.file("equi_en")) << "equi_en differs";
}

// Every coefficient dropped: the fit of no coefficient leaves a zero
// background, so equi_en holds the spectra as resampled without one, and
// chi-square is the sum of the squared intensities of the fit points.
TEST(BackgroundRefit, OrderFallingToNothingLeavesNoBackground) {
    const std::string text = "0 1 2\n0 1.1 2\n0 1.2 2\n0 1 2\n0 1.3 2\n5 3 4\n10 2 1\n10 2.1 1\n10 2 1.2\n10 2.2 1\n10 2 1\n";
    const RunResult run = run_table(text, "L6 1 1 1 9\nn\nn\n");
    expect_ending(run, normal_end());
    expect_lines_in_order(console_lines(run), {"ck_sing   1    0.00E+00", "Warning: Polynomial Order Reset to   -1"});
    const double first_fit_points[] = {1, 1.1, 1.2, 1, 1.3, 2, 2.1, 2, 2.2, 2};
    double chisq = 0.0;
    for (double v : first_fit_points) chisq += v * v;
    EXPECT_EQ(lines_starting(run, "ck_ndata  1")[0].substr(0, 31), printed("ck_ndata  1  0   10%12.2E", chisq));

    const RunResult plain = run_table(text, "N\n\n");
    expect_ending(plain, normal_end());
    EXPECT_TRUE(run.file("equi_en") == plain.file("equi_en")) << run.file("equi_en") << "\n" << plain.file("equi_en");
}

}  // namespace
}  // namespace qv::test::background
