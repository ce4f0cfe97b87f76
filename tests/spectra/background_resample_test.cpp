// Resampling onto the mesh, run in process against a literal reference: the
// plain bracket scan restarted at the second point for every mesh energy,
// the two weights, the background of each method evaluated on its own, the
// mesh energies accumulated by repeated addition.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "numerics/legendre.h"
#include "spectra/spectra.h"
#include "state/run_state.h"
#include "tests/support/background_e2e.h"
#include "tests/support/run_program.h"

namespace {

// The in-process tests build a run state by hand, let resample_to_mesh fill it, and recompute
// every mesh value from the coefficients and table left in that same state. The order is fixed:
// construct the fixture, call choose, resample, then compare and read equi_en. Values are compared
// by their bits, so the reference arithmetic depends on its order of operations: regrouping a sum
// or product can fail a test although the mathematics is the same. The last tests run the whole
// program and compare printed records with values worked out by hand.
enum class Method { none, straight_line, quadratic, polynomial };

// Members are destroyed in reverse order: the state goes before the io it was built with, and io
// before the string and the directory it writes to. Keep this declaration order.
struct ResampleFixture {
    qv::test::ScratchDir dir;
    std::string console;
    qv::Io io;
    std::unique_ptr<qv::RunState> s;

    explicit ResampleFixture(const std::vector<double>& x, int nt, int nmesh) {
        io.capture_console(&console);
        s = std::make_unique<qv::RunState>(0, nullptr, io);
        s->ne = static_cast<int>(x.size());
        s->nt = nt;
        s->nmesh = nmesh;
        for (int i = 1; i <= s->ne; ++i) {
            s->x(i) = x[static_cast<std::size_t>(i - 1)];
            for (int j = 1; j <= nt; ++j) s->y(i, j) = std::cos(0.7 * i + j) * (j + 1) + 0.1 * i;
        }
        s->fit.xmin = *std::min_element(x.begin(), x.end());
        s->fit.xmax = *std::max_element(x.begin(), x.end());
        // A mesh of nmesh points has nmesh - 1 steps and includes both ends, so nmesh must be at
        // least 2. The range 1 to 2 with 5 points gives a step of 0.25.
        s->fit.dx = (s->fit.xmax - s->fit.xmin) / (nmesh - 1);
        // Unit 26 has to be open before the resampling runs, since mesh_file reads the records
        // back from this path.
        io.open(26, (dir.path() / "equi_en").string());
    }

    // Background coefficients of every method, set directly: the resampling
    // only reads them.
    void choose(Method m) {
        // At most one flag is true; Method::none clears all three, which stands for no background.
        s->meth1 = m == Method::straight_line;
        s->meth2 = m == Method::quadratic;
        s->methl = m == Method::polynomial;
        s->showorig = false;  // the mesh spectra are drawn: yi is kept
        s->xav = {s->fit.xmin + 0.3, 0.5 * (s->fit.xmin + s->fit.xmax), s->fit.xmax - 0.2};
        // The order falls from spectrum to spectrum, to none at all from
        // the sixth on; each spectrum keeps its own number of coefficients.
        s->mao = std::max(6 - s->nt, 0);
        for (int j = 1; j <= s->nt; ++j) {
            const auto c = static_cast<std::size_t>(j - 1);
            // With three spectra the counts are 5, 4 and 3 while mao is 3, so using mao for every
            // spectrum would drop terms from the first two and fail the comparison.
            s->coef_count[c] = std::max(6 - j, 0);
            s->dyb[c] = 0.01 * j - 0.003;
            s->ylow[c] = 0.5 + j;
            s->curv[c] = -0.002 * j;
            // Coefficients beyond the spectrum's own count are filled as well, so that a sum
            // running too far gives a different background instead of adding zeros.
            for (int k = 1; k <= qv::max_coefficients; ++k)
                s->coef[c * qv::max_coefficients + static_cast<std::size_t>(k - 1)] = 1.0 / (k + j) - 0.1 * k;
        }
    }

    // Flushes first, because records still buffered in io would be absent from the file. The
    // binary read keeps the bytes as written for the comparison of two files.
    std::string mesh_file() {
        io.flush_all();
        std::ifstream in(dir.path() / "equi_en", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

double reference_background(const qv::RunState& s, Method m, int j, double ee) {
    const auto c = static_cast<std::size_t>(j - 1);
    switch (m) {
        case Method::none:
            return 0.0;
        case Method::straight_line:
            // The line is anchored at the first table point's intensity but measured from xmin,
            // which are different places when the table is unsorted.
            return s.dyb[c] * (ee - s.fit.xmin) + s.y(1, j);
        case Method::quadratic: {
            const double d1 = ee - s.xav[0];
            const double d3 = s.xav[2] - ee;
            // At xav[0] the factor d1 is zero and the value is ylow; at xav[2] d3 is zero and the
            // curvature drops out. For spectrum 1 of the table 1, 2 the outer positions are 1.3
            // and 1.8, giving 1.5 and 0.007 * 0.5 + 1.5 = 1.5035.
            return (s.curv[c] * d3 + s.dyb[c]) * d1 + s.ylow[c];
        }
        case Method::polynomial: {
            std::vector<double> p(qv::max_coefficients);
            const int terms = s.coef_count[c];
            // A spectrum with no coefficients skips the evaluation and keeps a background of
            // exactly zero.
            if (terms >= 1) qv::LegendreBasis(s.fit.xmin, s.fit.xmax).legenm(ee, p, terms);
            double sum = 0.0;
            for (int k = 1; k <= terms; ++k)
                sum = sum + p[static_cast<std::size_t>(k - 1)] * s.coef[c * qv::max_coefficients + static_cast<std::size_t>(k - 1)];
            return sum;
        }
    }
    return 0.0;
}

// The ASSERT macros return from this function only, at the first mismatch; the calling test then
// goes on to its next check.
void expect_reference_mesh(const qv::RunState& s, Method m) {
    double ee = s.fit.xmin;
    for (int i = 1; i <= s.nmesh; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(s.xs(i)), std::bit_cast<std::uint32_t>(static_cast<float>(ee)));
        // Starting at 2 keeps km at 1 or above, and the limit ne stops the scan when rounding
        // carries ee past the last energy. In an unsorted table the first k that satisfies the
        // test wins, even if a later pair encloses ee. There xmin lies below both of the first two
        // energies, so k stays 2 and the weights extrapolate: wk is negative and wkm above 1.
        int k = 2;
        while (ee > s.x(k) && k < s.ne) ++k;
        const int km = k - 1;
        const double h = s.x(k) - s.x(km);
        // These defaults take point k alone when the step is zero or negative, which avoids
        // dividing by zero. In the table 0, 0, 0, 1, ... the energy 0 stops at k = 2 with h = 0
        // and yields y(2).
        double wk = 1.0, wkm = 0.0;
        if (h > 0) {
            wk = (ee - s.x(km)) / h;
            wkm = (s.x(k) - ee) / h;
        }
        for (int j = 1; j <= s.nt; ++j) {
            double want = s.y(k, j) * wk + s.y(km, j) * wkm;
            if (m != Method::none) want = want - reference_background(s, m, j, ee);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(s.yi(i, j)), std::bit_cast<std::uint64_t>(want))
                << "mesh point " << i << ", spectrum " << j << ": " << s.yi(i, j) << " vs " << want;
        }
        // Rounding errors build up in this running sum, so computing xmin + (i - 1) * dx instead
        // could differ in the last bits.
        ee = ee + s.fit.dx;
    }
}

struct TableCase {
    const char* name;
    std::vector<double> x;
    int nmesh;
    int nt;
};

std::vector<TableCase> tables() {
    std::vector<double> uneven, falling, repeated;
    // Steps are 0.1 up to 703.0 at i = 30 and 0.5 from there on.
    for (int i = 0; i < 60; ++i) uneven.push_back(700.0 + 0.1 * i + (i > 30 ? 0.4 * (i - 30) : 0.0));
    for (int i = 0; i < 40; ++i) falling.push_back(10.0 + 3.0 * std::sin(0.4 * i) + 0.05 * i);
    // Integer division gives each energy from 0 to 15 three times and 16 twice.
    for (int i = 0; i < 50; ++i) repeated.push_back(static_cast<double>(i / 3));
    // Only the case with max_spectra reaches spectra without coefficients, which begin at the
    // sixth. Two points are the smallest table the bracket scan can handle.
    return {{"uneven steps", uneven, 173, 3},       {"all 31 spectra", uneven, 59, qv::max_spectra},
            {"unsorted", falling, 97, 2},          {"repeated energies", repeated, 2001, 3},
            {"two points", {1.0, 2.0}, 5, 1}};
}

TEST(BackgroundResample, MatchesTheLiteralComputationForEveryMethod) {
    for (const TableCase& t : tables()) {
        for (Method m : {Method::none, Method::straight_line, Method::quadratic, Method::polynomial}) {
            SCOPED_TRACE(std::string(t.name) + ", method " + std::to_string(static_cast<int>(m)));
            // A new fixture for each method gives it its own state and directory, so no mesh
            // values or file records carry over from the previous method.
            ResampleFixture f(t.x, t.nt, t.nmesh);
            f.choose(m);
            qv::resample_to_mesh(*f.s);
            expect_reference_mesh(*f.s, m);
            const std::string mesh = f.mesh_file();
            EXPECT_EQ(std::count(mesh.begin(), mesh.end(), '\n'), t.nmesh);
        }
    }
}

// With the spectra drawn as read, yi is not needed: it stays untouched
// (all zeros, never resident), and equi_en is the same as when it is kept.
TEST(BackgroundResample, SpectraShownAsReadLeaveTheMeshIntensitiesUntouched) {
    const TableCase t = tables()[0];
    ResampleFixture kept(t.x, t.nt, t.nmesh);
    kept.choose(Method::polynomial);
    qv::resample_to_mesh(*kept.s);
    ResampleFixture shown_as_read(t.x, t.nt, t.nmesh);
    shown_as_read.choose(Method::polynomial);
    // This has to follow choose, which sets the flag to false.
    shown_as_read.s->showorig = true;  // no question asked
    qv::resample_to_mesh(*shown_as_read.s);
    EXPECT_EQ(shown_as_read.mesh_file(), kept.mesh_file());
    for (int i = 1; i <= t.nmesh; ++i)
        for (int j = 1; j <= t.nt; ++j) ASSERT_EQ(shown_as_read.s->yi(i, j), 0.0) << i << ", " << j;
}

// The mesh file end to end.

using qv::test::run_program;
using qv::test::background::energies;
using qv::test::background::mentions;
using qv::test::background::table;

std::vector<std::string> mesh_records(const qv::test::RunResult& run) {
    return qv::test::split_lines(run.file("equi_en"));
}

TEST(BackgroundResample, StraightLineLeavesZeroAtBothEnds) {
    // 2x + 1 and x^2 on 0..10 less the lines through their end points.
    const auto run = run_program({.args = {"t.dat"}, .input = "1\n", .files = {{"t.dat", qv::test::background::line_and_square()}}});
    const auto records = mesh_records(run);
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[0], "      0.0000   0.0000E+00  0.0000E+00");
    // The line under x^2 is 10x, so at 5 the remainder is 25 - 50 = -25.
    EXPECT_EQ(records[5], "      5.0000   0.0000E+00 -2.5000E+01");
    EXPECT_EQ(records[10], "     10.0000   0.0000E+00  0.0000E+00");
    EXPECT_TRUE(mentions(run, "want to see original data ? [N/y] "));
}

TEST(BackgroundResample, WithoutBackgroundTheSpectraAreOnlyInterpolated) {
    // Steps of 0.1 up to 10 and of 0.5 above: a mesh of 201 points 0.1
    // apart; 3x + 1 stays 3x + 1 between the points.
    std::vector<double> x;
    for (int i = 0; i <= 100; ++i) x.push_back(0.1 * i);
    for (int i = 1; i <= 20; ++i) x.push_back(10.0 + 0.5 * i);
    const auto run = run_program({.args = {"t.dat"}, .input = "\n",
                                  .files = {{"t.dat", table(x, [](double e) { return std::vector<double>{3 * e + 1}; })}}});
    const auto records = mesh_records(run);
    ASSERT_EQ(records.size(), 201u);
    EXPECT_EQ(records[0], "      0.0000   1.0000E+00");
    // The energy 10.2 lies between the table points 10.0 and 10.5 with weights 0.6 and 0.4: 0.6 *
    // 31 + 0.4 * 32.5 = 31.6.
    EXPECT_EQ(records[102], "     10.2000   3.1600E+01");
    EXPECT_EQ(records[200], "     20.0000   6.1000E+01");
    EXPECT_FALSE(mentions(run, "want to see original data"));
}

TEST(BackgroundResample, EqualFirstEnergiesTakeTheSecondPoint) {
    const auto run = run_program({.args = {"t.dat"}, .input = "\n", .files = {{"t.dat", "0 1\n0 2\n1 3\n2 4\n"}}});
    const auto records = mesh_records(run);
    ASSERT_EQ(records.size(), 2001u);  // a zero step: 2001 mesh points
    // The first two energies are equal, so the weight goes wholly to the second point, whose
    // intensity is 2; the first would give 1.
    EXPECT_EQ(records[0], "      0.0000   2.0000E+00");
}

TEST(BackgroundResample, MoreThanFourteenSpectraStayOnOneRecord) {
    const auto run = run_program(
        {.args = {"t.dat"}, .input = "\n", .files = {{"t.dat", table(energies(0, 10), [](double) {
                                                            std::vector<double> v;
                                                            // Each spectrum is constant at its own number, so a
                                                            // missing or swapped column shows in the record.
                                                            for (int j = 1; j <= 16; ++j) v.push_back(j);
                                                            return v;
                                                        })}}});
    const auto records = mesh_records(run);
    ASSERT_EQ(records.size(), 11u);
    // Values are 12 characters wide after one separating blank, hence the two blanks before each
    // positive number; a minus sign would take the second.
    std::string want = "      3.0000 ";
    for (const char* v : {"1.0000E+00", "2.0000E+00", "3.0000E+00", "4.0000E+00", "5.0000E+00", "6.0000E+00",
                          "7.0000E+00", "8.0000E+00", "9.0000E+00", "1.0000E+01", "1.1000E+01", "1.2000E+01",
                          "1.3000E+01", "1.4000E+01", "1.5000E+01", "1.6000E+01"})
        want += std::string("  ") + v;
    EXPECT_EQ(records[3], want);
}

}  // namespace
