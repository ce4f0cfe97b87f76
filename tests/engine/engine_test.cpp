// The engine gives the program's numbers: its mesh and broadened spectra,
// written with the program's record formats, are the bytes of the
// program's equi_en and broadened file for the same table and answers; a
// stop comes out as Stopped with the program's status and line; tables
// given as numbers are read as the same table written out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/support/run_program.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace qv::engine;

// Reads in binary so the copy handed to the program has the same bytes the engine reads; a file
// that cannot be opened gives an empty string, not an error.
std::string example(const std::string& name) {
    std::ifstream in(fs::path(QUORVANE_SOURCE_DIR) / "examples" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string examples = std::string(QUORVANE_SOURCE_DIR) + "/examples";

// One dialogue to run through both the engine and the program. The answers must hold at least one
// entry, since the trace takes the first; an empty string stands for a blank line.
struct MeshCase {
    const char* table;
    std::vector<std::string> answers;  // background, then the rest of the program's dialogue
    bool normalize;
};

TEST(Engine, MeshIsTheProgramsEquiEn) {
    const MeshCase cases[] = {
        {"nio-l23-series.dat", {""}, false},
        {"nio-l23-series.dat", {"1"}, false},
        {"nio-l23-series.dat", {"2"}, true},
        {"nio-l23-series.dat", {"L3 848 860 866 885"}, false},
        {"nio-l23-series.dat", {"L8", "845 850 875 880"}, true},
        {"spectrum.dat", {"L2 -4 -2 8 14"}, false},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.answers.front());
        const Table table = Table::read(c.table, examples);
        const Mesh mesh = remove_background(table, c.answers, c.normalize);
        // Each answer becomes one input line, with the closing answers added after them: {"L8",
        // "845 850 875 880"} is sent as "L8\n845 850 875 880\nn\n\n". The engine gets the same
        // answers as a list.
        std::string input;
        for (const std::string& a : c.answers) input += a + "\n";
        std::vector<std::string> args{c.table};
        // The second argument switches normalisation on in the program, so it has to follow the
        // flag given to the engine.
        if (c.normalize) args.push_back("n");
        const RunResult run = run_program({.args = args, .input = input + "n\n\n", .files = {{c.table, example(c.table)}}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files whole.
        EXPECT_TRUE(mesh_records(mesh) == run.file("equi_en"));
    }
}

TEST(Engine, BroadeningIsTheProgramsFile) {
    // The kind is the program's argument, the table is the file put in its directory and the mod
    // is the output read back. Kind and table are equal when the table is named directly.
    const struct {
        const char* kind;
        const char* table;
        const char* mod;
        double width;
    } cases[] = {
        {"xas", "spect-xas.dat", "spect-xas.mod", 0.3},
        {"xmcd", "spect-xmcd.dat", "spect-xmcd.mod", -0.5},
        {"nio-l23-series.dat", "nio-l23-series.dat", "nio-l23-sermod", 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Table table = Table::read(c.kind, examples);
        const Broadened wide = broaden(table, c.width);
        char width[32];
        // The program gets the width as text, and %g keeps six significant digits. A width with
        // more digits would reach the two sides as different numbers.
        std::snprintf(width, sizeof width, "%g", c.width);
        // A directly named table takes one blank line more at the start and xmcd takes two, so
        // xmcd sends "\n\ny\n-0.5\n\n\n\n". The std::string makes this a comparison of text, not
        // of pointers.
        const std::string named = std::string(c.kind) == c.table ? "\n" : "";
        const std::string dichroism = std::string(c.kind) == "xmcd" ? "\n\n" : "";
        const RunResult run = run_program({.args = {c.kind},
                                           .input = named + dichroism + "y\n" + width + "\n\n\n\n",
                                           .files = {{c.table, example(c.table)}}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(broadened_records(wide) == run.file(c.mod)) << run.out;
    }
}

TEST(Engine, StopsAreThrownWithTheProgramsStatusAndReason) {
    try {
        Table::read("missing.dat", examples);
        // Reached only when nothing was thrown; without it a read that succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "no stop";
    } catch (const Stopped& e) {
        EXPECT_EQ(e.status(), 1);
        // The console's line without "Error" and the padding of the name.
        EXPECT_EQ(std::string(e.what()), "file missing.dat does not exist");
        // The name has 11 characters, so 13 blanks fill its field of 24. Only the end of the
        // console text is compared.
        EXPECT_TRUE(e.console().ends_with("Error file missing.dat" + std::string(13, ' ') + " does not exist\n"));
        EXPECT_EQ(e.errors(), "STOP Error\n");
    }
    const Table table = Table::read("nio-l23-series.dat", examples);
    try {
        // Three ranges are needed, because the stop comes with the third one refused.
        remove_background(table, {"L3 1 2 3 4", "5 6 7 8", "9 10 11 12"});
        ADD_FAILURE() << "no stop";
    } catch (const Stopped& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_EQ(std::string(e.what()), "the energy range for the background is not OK, for the third time");
        EXPECT_EQ(e.errors(), "STOP Error bounds\n");
    }
    // The engine goes on after a stop.
    EXPECT_EQ(remove_background(table, {"1"}).spectra(), 4);
}

TEST(Engine, ArraysAreReadAsTheTableTheyWrite) {
    const Table file = Table::read("nio-l23-series.dat", examples);
    std::vector<double> intensities;
    // Spectra count from 1 and are laid end to end, all points of one before the next. The two
    // calls for begin and end must refer to the same storage, so intensities() may not return a
    // fresh container.
    for (int j = 1; j <= file.spectra(); ++j) intensities.insert(intensities.end(), file.intensities(j).begin(), file.intensities(j).end());
    const Table arrays = Table::from_arrays(file.energies(), intensities, file.spectra());
    ASSERT_EQ(arrays.points(), file.points());
    EXPECT_EQ(arrays.last_line(), file.last_line());
    const Mesh a = remove_background(arrays, {"L3 848 860 866 885"});
    const Mesh b = remove_background(file, {"L3 848 860 866 885"});
    EXPECT_TRUE(mesh_records(a) == mesh_records(b));
    EXPECT_THROW(Table::from_arrays(std::vector<double>{}, std::vector<double>{}, 1), std::invalid_argument);
    EXPECT_THROW(Table::from_arrays(std::vector<double>{1, 2}, std::vector<double>{1, std::nan("")}, 1), std::invalid_argument);
    // 64 values are 2 energies times 32 spectra, so the lengths agree and are not what is refused.
    EXPECT_THROW(Table::from_arrays(std::vector<double>{1, 2}, std::vector<double>(64), 32), std::invalid_argument);
}

// Two threads at once give what one after the other gives.
TEST(Engine, ThreadsShareNothing) {
    const Table a = Table::read("nio-l23-series.dat", examples);
    const Table b = Table::read("spectrum.dat", examples);
    // The expected records are made before any thread starts, so they come from undisturbed runs.
    const std::string mesh_a = mesh_records(remove_background(a, {"L3 848 860 866 885"}));
    const std::string mesh_b = mesh_records(remove_background(b, {"L2 -4 -2 8 14"}));
    std::string got_a, got_b;
    std::thread ta([&] {
        // Repeating the work gives the threads more chance to overlap; only the last result is
        // kept. Each thread writes its own string, which is read only after the joins.
        for (int k = 0; k < 5; ++k) got_a = mesh_records(remove_background(a, {"L3 848 860 866 885"}));
    });
    std::thread tb([&] {
        for (int k = 0; k < 5; ++k) got_b = mesh_records(remove_background(b, {"L2 -4 -2 8 14"}));
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(got_a == mesh_a);
    EXPECT_TRUE(got_b == mesh_b);
}

}  // namespace
}  // namespace qv::test
