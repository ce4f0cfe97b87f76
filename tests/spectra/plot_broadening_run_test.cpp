// End-to-end runs of the broadening question: the width lines, the
// broadened-spectrum file and its name, the new default upper limit, and
// the answers that broaden nothing. The kernel is recomputed here from the
// Gaussian itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/plot_helpers.h"
#include "tests/support/stepped_gaussian.h"

namespace qv::test {
namespace {

struct Record {
    double energy;
    double value;
};

// The blocks of the broadened-spectrum file: records, each block ended by
// an empty record.
std::vector<std::vector<Record>> read_blocks(const std::string& text) {
    std::vector<std::vector<Record>> blocks(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            blocks.emplace_back();
            continue;
        }
        EXPECT_EQ(line.size(), 24u) << line;
        blocks.back().push_back({std::strtod(line.substr(0, 12).c_str(), nullptr), std::strtod(line.substr(12).c_str(), nullptr)});
    }
    EXPECT_TRUE(blocks.back().empty()) << "the file ends with an empty record";
    blocks.pop_back();
    return blocks;
}

// XAS: 21 points over 700 .. 702 eV; the first block a spike of 1 at
// 701 eV, the second the constant 0.5.
std::string spike_and_constant() {
    std::string t;
    for (int block = 0; block < 2; ++block) {
        if (block == 1) t += "\n";
        for (int i = 0; i < 21; ++i) t += printed("%.1f %.4f\n", 700.0 + 0.1 * i, block == 0 ? (i == 10 ? 1.0 : 0.0) : 0.5);
    }
    return t;
}

// sigma = 0.2 over steps of 0.1: nine kernel values.
TEST(PlotBroadeningRun, SigmaBroadensEverySpectrumIntoTheModFile) {
    const auto run = run_program({.args = {"xas"}, .input = "y\n0.2\n\n\n\n", .files = {{"spect-xas.dat", spike_and_constant()}}});
    expect_graph(run);
    EXPECT_NE(run.out.find("convolution with Gaussian sigma or FWHM for <0 ( 0 [eV] ) "), std::string::npos);
    EXPECT_EQ(line_from(run.out, "SIGMA ="), printed("SIGMA =%9.5f  FWHM =%9.5f", 0.2, fwhm_per_sigma * 0.2));

    const std::vector<double> g = reference_kernel(0.2, 0.1);
    ASSERT_EQ(g.size(), 9u);
    ASSERT_TRUE(run.has_file("spect-xas.mod"));
    const std::string mod = run.file("spect-xas.mod");
    EXPECT_NE(mod.find(printed("%12.4f%12.3E\n", 701.0, g[0])), std::string::npos);
    const auto blocks = read_blocks(mod);
    ASSERT_EQ(blocks.size(), 2u);
    for (int i = 0; i < 21; ++i) {
        const int d = std::abs(i - 10);
        const double spike = d < 9 ? g[d] : 0.0;
        double constant = g[0];
        for (int k = 1; k < 9; ++k) constant += (i - k >= 0 ? g[k] : 0.0) + (i + k <= 20 ? g[k] : 0.0);
        constant *= 0.5;
        EXPECT_NEAR(blocks[0][i].energy, 700.0 + 0.1 * i, 5e-5);
        EXPECT_NEAR(blocks[0][i].value, spike, 5e-4 * spike) << i;
        EXPECT_NEAR(blocks[1][i].value, constant, 5e-4 * constant) << i;
    }
    // The new default: the constant (0.5 inside) is the highest, plus 5 %.
    const double ymax = 0.5 + 0.05f * 0.5;
    EXPECT_NE(run.out.find(printed("ymax (%10.4f) ", ymax)), std::string::npos);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(21, 2, 700, 702, 0, ymax));
}

// A negative width is a full width at half maximum. Steps of 1 eV leave a
// kernel of one value, so the spectra are written unchanged; the file
// holds the three spectra shown, the dichroism column first.
TEST(PlotBroadeningRun, FwhmOnXmldWritesTheShownSpectra) {
    const std::string table = table_rows(11, 700.0, 1.0, 2, [](int i, int j) { return j == 0 ? 1.0 + i : 20.0 - i; });
    const auto run = run_program({.args = {"xmld"}, .input = "\ny\n-0.5\n\n\n\n", .files = {{"spect-xmld.dat", table}}});
    expect_graph(run);
    EXPECT_EQ(line_from(run.out, "FWHM ="), printed("FWHM =%9.5f  SIGMA =%9.5f", -0.5, 0.5 / fwhm_per_sigma));
    ASSERT_TRUE(run.has_file("spect-xmld.mod"));
    const auto blocks = read_blocks(run.file("spect-xmld.mod"));
    ASSERT_EQ(blocks.size(), 3u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(blocks[0][i].value, 0.0);
        EXPECT_NEAR(blocks[1][i].value, 20.0 - i, 1e-9);
        EXPECT_NEAR(blocks[2][i].value, 1.0 + i, 1e-9);
    }
}

// XMCD with three spectra: the sum column is neither broadened nor written.
TEST(PlotBroadeningRun, XmcdSumColumnStaysOutOfTheFile) {
    const std::string table = table_rows(41, 700.0, 0.25, 4, [](int i, int j) { return (j + 1) * (i == 20 ? 1.0 : 0.1); });
    const auto run = run_program({.args = {"xmcd"}, .input = "\n\ny\n0.5\n\n\n\n", .files = {{"spect-xmcd.dat", table}}});
    expect_graph(run);
    const auto blocks = read_blocks(run.file("spect-xmcd.mod"));
    ASSERT_EQ(blocks.size(), 3u);
    for (const auto& b : blocks) EXPECT_EQ(b.size(), 41u);
}

TEST(PlotBroadeningRun, AnswersThatBroadenNothing) {
    for (const char* answer : {"0", "", "abc", "0.0"}) {
        SCOPED_TRACE(answer);
        const auto run = run_program({.args = {"xas"},
                                      .input = std::string("y\n") + answer + "\n\n\n\n",
                                      .files = {{"spect-xas.dat", spike_and_constant()}}});
        expect_graph(run);
        EXPECT_NE(run.out.find("( 0 [eV] ) using no Gaussian broadening\n"), std::string::npos);
        EXPECT_FALSE(run.has_file("spect-xas.mod"));
        EXPECT_EQ(run.out.find("SIGMA ="), std::string::npos);
    }
}

// 4 sigma / de + 1 = 4 x 3000 / 0.1 + 1 would need 120001 kernel values.
TEST(PlotBroadeningRun, WidthBeyondTheKernelTableBroadensNothing) {
    const auto run = run_program({.args = {"xas"}, .input = "y\n3000\n\n\n\n", .files = {{"spect-xas.dat", spike_and_constant()}}});
    expect_graph(run);
    EXPECT_EQ(line_from(run.out, "SIGMA ="), "SIGMA =*********  FWHM =*********");
    EXPECT_NE(run.out.find("\nWarning: Gaussian width too large for this table, no broadening\n"), std::string::npos);
    EXPECT_FALSE(run.has_file("spect-xas.mod"));
    const double ymax = 1.0 + 0.05f * 1.0;  // the default, from the spike
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(21, 2, 700, 702, 0, ymax));
}

// A directly named table whose steps differ by more than 1 % is broadened
// by energy, and the console says so after the width line; the evenly
// stepped table of the same spectrum is not. The spike at 701 eV, with
// steps of 0.1 eV around it and 1 eV beyond, is spread as the Gaussian of
// sigma 0.2 spreads it: at the spike, the integral of the triangle 0.1 eV
// wide each side against the normalised Gaussian, worked out here by the
// midpoint rule on 20000 pieces.
TEST(PlotBroadeningRun, UnevenlySteppedTableIsBroadenedByEnergy) {
    std::string uneven;
    for (int i = 0; i <= 20; ++i) uneven += printed("%.1f %.4f\n", 700.0 + 0.1 * i, i == 10 ? 1.0 : 0.0);
    for (int i = 1; i <= 5; ++i) uneven += printed("%.1f %.4f\n", 702.0 + i, 0.0);
    const auto run = run_program({.args = {"t.dat"}, .input = "N\ny\n0.2\n\n\n\n", .files = {{"t.dat", uneven}}});
    expect_graph(run);
    EXPECT_NE(run.out.find(printed("SIGMA =%9.5f  FWHM =%9.5f\nunevenly stepped table: broadened by energy\n", 0.2,
                                   fwhm_per_sigma * 0.2)),
              std::string::npos)
        << run.out;
    const auto blocks = read_blocks(run.file("t.dat      mod"));
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 26u);
    const double sigma = 0.2;
    double peak = 0.0, norm = 0.0;
    const int pieces = 20000;
    for (int m = 0; m < pieces; ++m) {
        const double u = -4.0 * sigma + (m + 0.5) * 8.0 * sigma / pieces;
        const double g = std::exp(-u * u / (2.0 * sigma * sigma));
        norm += g;
        peak += g * std::max(0.0, 1.0 - std::fabs(u) / 0.1);
    }
    EXPECT_NEAR(blocks[0][10].value, peak / norm, 5e-4 * peak / norm);
    EXPECT_EQ(blocks[0][25].value, 0.0);

    const auto even = run_program({.args = {"t.dat"}, .input = "N\ny\n0.2\n\n\n\n", .files = {{"t.dat", uneven.substr(0, uneven.find("703.0"))}}});
    expect_graph(even);
    EXPECT_NE(even.out.find("SIGMA =  0.20000"), std::string::npos);
    EXPECT_EQ(even.out.find("unevenly"), std::string::npos);
}

// A directly named table with a straight-line background removed and the
// mesh spectra drawn: the broadening applies to the mesh spectra (steps of
// 0.25 eV, so the stepped kernel with that step), the file holds the mesh
// energies and those spectra, the offered upper limit clears their highest
// peak by 5 %, and the curves drawn are the broadened ones. The expected
// values are the table's values less the line through its first and last
// point, convolved here with the kernel of the Gaussian.
TEST(PlotBroadeningRun, MeshSpectraDrawnAreTheOnesBroadened) {
    const auto spectrum = [](int i, int j) {
        const double e = 700.0 + 0.25 * i;
        return j == 0 ? 1.0 + 10.0 * std::exp(-((e - 750.0) / 0.6) * ((e - 750.0) / 0.6)) + 0.01 * i
                      : 2.0 + 8.0 * std::exp(-((e - 760.0) / 0.5) * ((e - 760.0) / 0.5));
    };
    const std::string table = table_rows(400, 700.0, 0.25, 2, spectrum);
    const ScratchDir points_dir;
    const std::string points = (points_dir.path() / "points").string();
    const auto run = run_program({.args = {"t.dat"},
                                  .input = "1\nn\ny\n-2\n\n\n\n",
                                  .files = {{"t.dat", table}},
                                  .env = {"QUORVANE_CURVE_POINTS=" + points}});
    expect_graph(run);

    const std::vector<double> g = reference_kernel(2.0 / fwhm_per_sigma, 0.25);
    const int ng = static_cast<int>(g.size());
    const auto blocks = read_blocks(run.file("t.dat      mod"));
    ASSERT_EQ(blocks.size(), 2u);
    double highest = 0.0;
    std::vector<double> peaks;
    for (int j = 0; j < 2; ++j) {
        std::vector<double> mesh(400);
        for (int i = 0; i < 400; ++i) {
            const double first = std::round(spectrum(0, j) * 1e6) / 1e6, last = std::round(spectrum(399, j) * 1e6) / 1e6;
            mesh[i] = std::round(spectrum(i, j) * 1e6) / 1e6 - (first + (last - first) * i / 399.0);
        }
        ASSERT_EQ(blocks[j].size(), 400u);
        double peak = 0.0;
        for (int i = 0; i < 400; ++i) {
            double z = mesh[i] * g[0];
            for (int d = 1; d < ng; ++d) z += g[d] * ((i - d >= 0 ? mesh[i - d] : 0.0) + (i + d < 400 ? mesh[i + d] : 0.0));
            EXPECT_NEAR(blocks[j][i].energy, 700.0 + 0.25 * i, 5e-5);
            EXPECT_NEAR(blocks[j][i].value, z, 5e-4 * std::fabs(z) + 1e-12) << "spectrum " << j << " point " << i;
            peak = std::max(peak, z);
        }
        peaks.push_back(peak);
        highest = std::max(highest, peak);
    }
    // The first peak, 10 high, broadened to well under half its height.
    EXPECT_LT(peaks[0], 5.0);
    EXPECT_GT(peaks[0], 4.0);
    const double ymax = highest + 0.05f * highest;
    EXPECT_NE(run.out.find(printed("ymax (%10.4f)", ymax)), std::string::npos) << run.out;

    // The ordinates handed to the curves: the highest of each is its
    // broadened peak.
    std::ifstream in(points);
    std::vector<double> drawn;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("path", 0) == 0) {
            drawn.push_back(-1e30);
            continue;
        }
        double e = 0.0, v = 0.0;
        if (!drawn.empty() && std::sscanf(line.c_str(), "%lf %lf", &e, &v) == 2) drawn.back() = std::max(drawn.back(), v);
    }
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_NEAR(drawn[drawn.size() - 2], peaks[1], 1e-5 * peaks[1]);
    EXPECT_NEAR(drawn[drawn.size() - 1], peaks[0], 1e-5 * peaks[0]);
}

// The file is opened before the width line is written; a name that cannot
// be created ends the run with status 2.
TEST(PlotBroadeningRun, ModFileThatCannotBeCreatedEndsTheRun) {
    const auto run = run_program({.args = {"xas"},
                                  .input = "y\n0.2\n\n\n\n",
                                  .files = {{"spect-xas.dat", spike_and_constant()}, {"spect-xas.mod", "", true}}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind("quorvane: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("SIGMA ="), std::string::npos);
    EXPECT_FALSE(run.has_file("graph.ps"));
}

struct NameCase {
    const char* table;
    const char* mod;
};

// The file is named after the table: its first 10 characters when the 13th
// is "t", else its first 11, blanks included, then "mod".
TEST(PlotBroadeningRun, ModFileNameFollowsTheTableName) {
    const NameCase cases[] = {
        {"spectrum.dat", "spectrum.damod"},
        {"spect-abc.dat", "spect-abc.mod"},
        {"abcdef", "abcdef     mod"},
        {"my-long-table-name.txt", "my-long-tabmod"},
        {"SPCALC_2022_Mo2C_out_conv.dat", "SPCALC_2022mod"},
    };
    const std::string table = "energy intensity\n" + table_rows(31, 10.0, 0.5, 2, [](int i, int j) { return (j + 1.0) * (i == 15); });
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.table);
        const auto run = run_program({.args = {c.table}, .input = "\ny\n0.5\n\n\n\n", .files = {{c.table, table}}});
        expect_graph(run);
        EXPECT_TRUE(run.has_file(c.mod));
        EXPECT_EQ(read_blocks(run.file(c.mod)).size(), 2u);
    }
}

// The broadened-spectrum file is emptied when it is opened: a broadening
// that writes no record (a table of energies only, no spectrum) must not
// leave an earlier run's records behind.
TEST(PlotBroadeningRun, ModFileOfAnEarlierRunIsEmptied) {
    const auto run = run_program({.args = {"one"},
                                  .input = "\ny\n0.5\n\n\n20 -5\n",
                                  .files = {{"one", "1\n2\n3\n"}, {"one        mod", "old\n"}}});
    EXPECT_NE(run.out.find("SIGMA =  0.50000"), std::string::npos);
    EXPECT_TRUE(run.has_file("one        mod"));
    EXPECT_EQ(run.file("one        mod"), "");
}

}  // namespace
}  // namespace qv::test
