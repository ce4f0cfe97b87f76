// Support for the tests of the start of the run, the table readers and the
// mesh: expected console fields formatted independently with printf, the
// expected start-up lines, and an in-process run of the reader and mesh
// stages on a table in a scratch directory, with the console captured.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/io.h"
#include "state/run_state.h"
#include "tests/support/run_program.h"

namespace qv::test {

// Blank lines for every question that the stages after the reader may
// ask: each takes its default.
inline const std::string default_answers(60, '\n');

// An fw.d field for ordinary values (no zero dropped before the point).
std::string fixed(double v, int w, int d);
// An iw field, asterisks when the value does not fit.
std::string integer(int v, int w);
// A 1p,e12.2 field for exponents of two digits.
std::string scientific(double v);
// The text padded with blanks (or cut) to n characters.
std::string padded(std::string_view text, std::size_t n);

// The banner and the argument echo for the given arguments: the table name
// padded to 24 characters, or whole when longer.
std::vector<std::string> start_lines(std::string_view file_arg, std::string_view normalize_arg = "");
// "last line" with the row, xmin and xmax.
std::string last_line(int row, double xmin, double xmax);

// A directly named table of 9001 lines and 31 spectra: energies 0 .. 90 eV
// with steps alternating 0.009 and 0.011, peaks on a sloping background.
// Large enough that every stage cuts its work into several chunks and the
// side files take several blocks of output.
std::string large_table();

// The first n lines of standard output (fewer if there are fewer).
std::vector<std::string> head(const RunResult& run, std::size_t n);

// Thrown by the exit handler of a StageRun when the run stops.
struct RunEnded {
    int status;
};

// The reader and the mesh stage run in this process: the table is written
// into a scratch directory and opened on channel 15 as the start of the
// run would, with `kind` and `file` set as the kind choice leaves them.
class StageRun {
public:
    StageRun(std::string_view kind, const std::string& table, std::string_view file = "table.dat",
             std::string_view normalize = "");

    RunState& state() { return *state_; }
    void read();
    // Runs the mesh stage in the scratch directory (where equi_en goes).
    bool mesh();
    const std::string& console() const { return console_; }
    std::vector<std::string> console_lines() const { return split_lines(console_); }
    const ScratchDir& dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::string console_;
    Io io_;
    std::unique_ptr<RunState> state_;
};

}  // namespace qv::test
