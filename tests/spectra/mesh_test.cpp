// Normalisation and the energy mesh: the "normalize to RMS=1" and "Prep
// file" lines through the program, and the chosen mesh, step and scaled
// spectra through an in-process run of the reader and the mesh stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

namespace qv::test {
namespace {

// One line per energy, "%.4f" energy and the given intensities.
std::string energy_table(const std::vector<double>& energies, const std::vector<double>& values = {1.0}) {
    std::string t;
    char buf[64];
    for (double e : energies) {
        std::snprintf(buf, sizeof buf, "%.4f", e);
        t += buf;
        for (double v : values) {
            std::snprintf(buf, sizeof buf, " %g", v);
            t += buf;
        }
        t += '\n';
    }
    return t;
}

// n + 1 energies from a to b written with one decimal, as a table would
// hold them.
std::vector<double> tenths(int from_tenth, int to_tenth, int every = 1) {
    std::vector<double> e;
    for (int k = from_tenth; k <= to_tenth; k += every) e.push_back(k / 10.0);
    return e;
}

std::string prep_line(int nmesh, int ne, int ixmin, double dxmin, double dxmax, double dx, double xmin, double xmax) {
    return "Prep file: equi energy mesh" + integer(nmesh, 5) + integer(ne, 5) + integer(ixmin, 5) + fixed(dxmin, 12, 4) +
           fixed(dxmax, 12, 4) + fixed(dx, 12, 4) + fixed(xmin, 12, 4) + fixed(xmax, 12, 4);
}

std::string ck_dx(const char* label, int ne, double e0, double ee, double dx, double dxmin, double dxmax) {
    return label + integer(ne, 5) + fixed(e0, 12, 4) + fixed(ee, 12, 4) + fixed(dx, 12, 4) + fixed(dxmin, 12, 4) +
           fixed(dxmax, 12, 4);
}

std::string normalize_line(const std::vector<double>& sums) {
    std::string s = "normalize to RMS=1";
    for (double v : sums) s += scientific(v);
    return s;
}

std::string ck_y2(double e, double v) { return "ck_Y" + fixed(e, 12, 7) + fixed(v, 12, 7); }

const std::string falling_warning = "Warning: energies fall, the table is used in rising order";

// Energies that fall from every point to the next, 709 down to 700 eV, with
// the intensities 1.9 down to 1.0.
std::string falling_table() {
    std::string t;
    for (int k = 9; k >= 0; --k) {
        char line[32];
        std::snprintf(line, sizeof line, "%.1f %.1f\n", 700.0 + k, 1.0 + 0.1 * k);
        t += line;
    }
    return t;
}

// ---------------------------------------------------------------------------
// Through the program.

struct MeshCase {
    const char* name;
    std::vector<std::string> args;  // the table is the file named by args[0]
    std::string table;
    std::vector<std::string> expected;  // the lines after the banner and the echo
    bool mesh_file;                     // equi_en is created
};

class MeshConsole : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshConsole, WritesNormalisationAndMeshLines) {
    const MeshCase& c = GetParam();
    std::string file = c.args[0];
    if (file == "xas") file = "spect-xas.dat";
    if (file == "ins") file = "spect-ins.dat";
    if (file == "xmcd") file = "spect-xmcd.dat";
    if (file == "xld") file = "spect-xmld.dat";
    const RunResult run = run_program({.args = c.args, .input = default_answers, .files = {{file, c.table}}});
    std::vector<std::string> expected = start_lines(c.args[0], c.args.size() > 1 ? c.args[1] : "");
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(head(run, expected.size()), expected);
    EXPECT_EQ(run.has_file("equi_en"), c.mesh_file);
    if (!c.mesh_file) {
        EXPECT_EQ(run.out.find("Prep file"), std::string::npos);
    }
    EXPECT_EQ(run.signal, 0);
}

std::vector<MeshCase> mesh_cases() {
    std::vector<MeshCase> cases;
    cases.push_back({"EvenSteps", {"t.dat"}, energy_table(tenths(0, 100)),
                     {ck_y2(0.1, 1.0), last_line(102, 0.0, 10.0), prep_line(101, 101, 1, 0.1, 0.1, 0.1, 0.0, 10.0)},
                     true});
    {
        std::vector<double> e = tenths(0, 100);
        const std::vector<double> coarse = tenths(105, 200, 5);
        e.insert(e.end(), coarse.begin(), coarse.end());
        cases.push_back({"FinerStepsBelowTen", {"t.dat"}, energy_table(e),
                         {ck_y2(0.1, 1.0), ck_dx("ck_dx>", 102, 10.0, 10.5, 0.5, 0.1, 0.1), last_line(122, 0.0, 20.0),
                          prep_line(201, 121, 1, 0.1, 0.5, 0.1, 0.0, 20.0)},
                         true});
    }
    cases.push_back({"EnergiesFalling", {"t.dat"}, energy_table({1.0, 2.0, 1.5, 3.0}),
                     {ck_y2(2.0, 1.0), ck_dx("ck_dx<", 3, 2.0, 1.5, -0.5, 1.0, 1.0),
                      ck_dx("ck_dx>", 4, 1.5, 3.0, 1.5, -0.5, 1.0), last_line(5, 1.0, 3.0),
                      prep_line(2001, 4, 1, -0.5, 1.5, 0.001, 1.0, 3.0)},
                     true});
    {
        // The reader's lines stay those of the falling table; the warning
        // follows "last line", and the steps are taken again over the
        // rising table.
        std::vector<std::string> lines = {ck_y2(708.0, 1.8)};
        for (int row = 3; row <= 10; ++row) {
            const double e0 = 709.0 - (row - 2);
            lines.push_back(ck_dx("ck_dx<", row, e0, e0 - 1.0, -1.0, -1.0, 0.0));
        }
        lines.push_back(last_line(11, 700.0, 709.0));
        lines.push_back(falling_warning);
        lines.push_back("Prep file: equi energy mesh   10   10    1      1.0000      1.0000      1.0000    700.0000    709.0000");
        cases.push_back({"EnergiesFallingThroughout", {"t.dat"}, falling_table(), lines, true});
    }
    cases.push_back({"FallingAfterNormalisation", {"t.dat", "n"}, "3 1\n2 1\n1 1\n",
                     {ck_y2(2.0, 1.0), ck_dx("ck_dx<", 3, 2.0, 1.0, -1.0, -1.0, 0.0), last_line(4, 1.0, 3.0),
                      normalize_line({3.0}), falling_warning, prep_line(3, 3, 1, 1.0, 1.0, 1.0, 1.0, 3.0)},
                     true});
    // An equal pair is no fall: the table keeps its order.
    cases.push_back({"EqualThenFallingKeepsItsOrder", {"t.dat"}, energy_table({3.0, 3.0, 2.0, 1.0}),
                     {ck_y2(3.0, 1.0), ck_dx("ck_dx<", 3, 3.0, 2.0, -1.0, 0.0, 0.0),
                      ck_dx("ck_dx<", 4, 2.0, 1.0, -1.0, -1.0, 0.0), last_line(5, 1.0, 3.0),
                      prep_line(2001, 4, 1, -1.0, 0.0, 0.001, 1.0, 3.0)},
                     true});
    cases.push_back({"MeshCappedAt100000", {"t.dat"}, energy_table({0.0, 0.001, 1000.0}),
                     {ck_y2(0.001, 1.0), ck_dx("ck_dx>", 3, 0.001, 1000.0, 999.999, 0.001, 0.001), last_line(4, 0.0, 1000.0),
                      prep_line(100000, 3, 1, 0.001, 999.999, 1000.0 / 99999.0, 0.0, 1000.0)},
                     true});
    cases.push_back({"KindWordGetsNoMesh", {"xas"}, energy_table({0.0, 0.1, 5.0, 5.2}), {last_line(5, 0.0, 5.2)}, false});
    cases.push_back({"InsGetsNoMesh", {"ins"}, energy_table({0.0, 0.1, 5.0, 5.2}),
                     {ck_y2(0.1, 1.0), ck_dx("ck_dx>", 3, 0.1, 5.0, 4.9, 0.1, 0.1), last_line(5, 0.0, 5.2)}, false});
    cases.push_back({"PspectGetsNoMesh", {"pspect"}, energy_table({0.0, 0.1, 5.0, 5.2}),
                     {ck_y2(0.1, 1.0), ck_dx("ck_dx>", 3, 0.1, 5.0, 4.9, 0.1, 0.1), last_line(5, 0.0, 5.2)}, false});
    cases.push_back({"TitleOnlyGetsNoMesh", {"t.dat"}, "a title and no data\n", {last_line(1, 100000.0, -10.0)}, false});
    cases.push_back({"ThreeSpectraOneOfZeros", {"t.dat", "n"}, "1 1 2 0\n2 2 0 0\n3 2 1 0\n",
                     {ck_y2(2.0, 2.0) + fixed(0.0, 12, 7) + fixed(0.0, 12, 7), last_line(4, 1.0, 3.0),
                      normalize_line({9.0, 5.0, 0.0}), prep_line(3, 3, 3, 1.0, 1.0, 1.0, 1.0, 3.0)},
                     true});
    {
        std::vector<double> values, sums;
        for (int j = 1; j <= 12; ++j) {
            values.push_back(j);
            sums.push_back(3.0 * j * j);
        }
        cases.push_back({"TwelveSumsOnOneLine", {"ins", "n"}, energy_table({1.0, 2.0, 3.0}, values),
                         {"ck_Y" + fixed(2.0, 12, 7) + [&] {
                              std::string f;
                              for (double v : values) f += fixed(v, 12, 7);
                              return f;
                          }(),
                          last_line(4, 1.0, 3.0), normalize_line(sums)},
                         false});
    }
    // Kind tables: the sums are formed after reading over the columns the
    // kind fills.
    cases.push_back({"XasSumsPerBlock", {"xas", "n"}, "1 1\n2 2\n\n1 3\n2 1\n",
                     {last_line(3, 1.0, 2.0), normalize_line({5.0, 10.0})}, false});
    cases.push_back({"XmcdSumsOfFourColumns", {"xmcd", "n"}, "1 1 2 3 4\n2 1 1 1 1\n",
                     {last_line(3, 1.0, 2.0), normalize_line({2.0, 5.0, 10.0, 17.0})}, false});
    cases.push_back({"XldSumsAfterScaling", {"xld", "n"}, "1 2 4\n2 1 2\n",
                     {last_line(3, 1.0, 2.0), normalize_line({1.25, 1.25})}, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tables, MeshConsole, testing::ValuesIn(mesh_cases()),
                         [](const testing::TestParamInfo<MeshCase>& info) { return std::string(info.param.name); });

TEST(MeshStop, OneDataLineLeavesEmptyMeshFileAndStops) {
    const RunResult run = run_program({.args = {"t.dat"}, .input = default_answers, .files = {{"t.dat", "title\n5.5 1 2\n"}}});
    std::vector<std::string> expected = start_lines("t.dat");
    expected.push_back(last_line(2, 5.5, 5.5));
    expected.push_back("Error: at least two data points are needed for the energy mesh");
    EXPECT_EQ(run.out_lines(), expected);
    EXPECT_EQ(run.err, "STOP Error\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.has_file("equi_en"));
    EXPECT_EQ(run.file("equi_en"), "");
}

// equi_en is emptied when it is opened, so a run that stops before its
// first mesh record leaves nothing of an earlier run in it.
TEST(MeshStop, MeshFileOfAnEarlierRunIsEmptied) {
    const RunResult run = run_program({.args = {"t.dat"}, .files = {{"t.dat", "1 1\n"}, {"equi_en", "old\n"}}});
    EXPECT_NE(run.out.find("\nError: at least two data points are needed for the energy mesh\n"), std::string::npos);
    EXPECT_EQ(run.err, "STOP Error\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.has_file("equi_en"));
    EXPECT_EQ(run.file("equi_en"), "");
}

// The table is used in rising order, so the mesh has the ten table points
// and equi_en rises from 700 eV with 1.0 to 709 eV with 1.9.
TEST(MeshFalling, FallingTableGivesARisingMeshFile) {
    const RunResult run = run_program({.args = {"t.dat"}, .input = default_answers, .files = {{"t.dat", falling_table()}}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string mesh;
    for (int k = 0; k <= 9; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%12.4f %12.4E\n", 700.0 + k, 1.0 + 0.1 * k);
        mesh += line;
    }
    EXPECT_EQ(run.file("equi_en"), mesh);
}

// Only a table that gets a mesh is turned around: an INS table keeps its
// falling energies and no warning is written.
TEST(MeshFalling, TablesWithoutAMeshKeepTheirOrder) {
    for (const char* kind : {"ins", "pspect"}) {
        SCOPED_TRACE(kind);
        const std::string file = std::string(kind) == "ins" ? "spect-ins.dat" : kind;
        const RunResult run = run_program({.args = {kind}, .input = default_answers, .files = {{file, falling_table()}}});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.find(falling_warning), std::string::npos);
        EXPECT_FALSE(run.has_file("equi_en"));
    }
}

// ---------------------------------------------------------------------------
// In process: the chosen mesh and the scaled spectra.

struct StepCase {
    const char* name;
    std::vector<double> energies;
    int nmesh;
    double step;  // 0 when the steps are even and no step is formed
    double dx;
};

class MeshChoice : public testing::TestWithParam<StepCase> {};

TEST_P(MeshChoice, ChoosesPointsStepAndSpacing) {
    const StepCase& c = GetParam();
    StageRun r("", energy_table(c.energies));
    r.read();
    ASSERT_TRUE(r.mesh());
    RunState& s = r.state();
    EXPECT_EQ(s.nmesh, c.nmesh);
    EXPECT_EQ(s.step, c.step);
    EXPECT_EQ(s.fit.dx, c.dx);
    EXPECT_EQ(s.mao, 0);
    EXPECT_TRUE(s.io.is_open(26));
}

std::vector<double> finer_below_ten() {
    std::vector<double> e = tenths(0, 100);
    const std::vector<double> coarse = tenths(105, 200, 5);
    e.insert(e.end(), coarse.begin(), coarse.end());
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MeshChoice,
    testing::Values(StepCase{"EvenTenths", tenths(0, 100), 101, 0.0, 0.1},
                    // The step is the single-precision 0.1, widened.
                    StepCase{"FinerBelowTen", finer_below_ten(), 201, static_cast<double>(0.1f), 0.1},
                    // nint(2000 * 0.0123) = 25, so the step is 0.0125 in single precision.
                    StepCase{"StepRoundedTo00125", {0.0, 0.0123, 0.1}, 9, static_cast<double>(0.0125f), 0.1 / 8},
                    StepCase{"FallingEnergy", {1.0, 2.0, 1.5, 3.0}, 2001, 0.0, 2.0 / 2000},
                    StepCase{"CappedAt100000", {0.0, 0.001, 1000.0}, 100000, static_cast<double>(0.001f), 1000.0 / 99999},
                    // 2000 * 0.0001 rounds to 0: the smallest step itself is used.
                    StepCase{"StepRoundingToZeroUsesSmallestStep", {0.0, 0.0001, 0.0101}, 102, 0.0001, 0.0101 / 101}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(Normalisation, ScalesEachSpectrumToUnitSumOfSquares) {
    StageRun r("", "1 1 2 0\n2 2 0 0\n3 2 1 -9\n4 0 0 0\n", "t.dat", "n");
    r.read();
    r.mesh();
    RunState& s = r.state();
    const double f1 = 1.0 / std::sqrt(9.0);
    const double f2 = 1.0 / std::sqrt(5.0);
    const double f3 = 1.0 / std::sqrt(81.0);
    const double col1[] = {1, 2, 2, 0}, col2[] = {2, 0, 1, 0}, col3[] = {0, 0, -9, 0};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(s.y(i, 1), col1[i - 1] * f1);
        EXPECT_EQ(s.y(i, 2), col2[i - 1] * f2);
        EXPECT_EQ(s.y(i, 3), col3[i - 1] * f3);
    }
    EXPECT_EQ(s.ycmax[0], 2.0 * f2);
    for (int j = 2; j <= 31; ++j) EXPECT_EQ(s.ycmax[j - 1], 0.0);
    EXPECT_EQ(s.ymin, -9.0);  // not recomputed
}

TEST(Normalisation, ZeroSpectrumStaysZero) {
    StageRun r("", "1 1 0\n2 2 0\n", "t.dat", "n");
    r.read();
    r.mesh();
    EXPECT_EQ(r.state().y(1, 2), 0.0);
    EXPECT_EQ(r.state().y(2, 2), 0.0);
    EXPECT_FALSE(std::signbit(r.state().y(1, 2)));
}

TEST(Normalisation, KindTableColumnsScaledOverTheirPoints) {
    StageRun r("XAS ", "1 1\n2 2\n\n1 3\n2 1\n", "spect-xas.dat", "n");
    r.read();
    r.mesh();
    RunState& s = r.state();
    EXPECT_EQ(s.y(1, 1), 1.0 * (1.0 / std::sqrt(5.0)));
    EXPECT_EQ(s.y(2, 1), 2.0 * (1.0 / std::sqrt(5.0)));
    EXPECT_EQ(s.y(1, 2), 3.0 * (1.0 / std::sqrt(10.0)));
    EXPECT_EQ(s.ycmax[0], 3.0 * (1.0 / std::sqrt(10.0)));
    EXPECT_EQ(s.nmesh, 2);
}

}  // namespace
}  // namespace qv::test
