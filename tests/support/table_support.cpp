/*
 * Builds the text that tests expect on the console, generates a large input table, and runs single
 * stages of the program inside the test process. A StageRun writes its table to a scratch
 * directory, captures the console and opens the table on unit 15; read() and mesh() then work on
 * the one RunState it holds. An exit requested through its io_ surfaces as a RunEnded exception.
 */
#include "tests/support/table_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "spectra/spectra.h"
#include "table/reader.h"

namespace qv::test {

// A number too wide for its field becomes stars: fixed(3.14159, 8, 2) is "    3.14", but
// fixed(12345.678, 7, 2) needs 8 characters and gives seven stars.
std::string fixed(double v, int w, int d) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    std::string s = buf;
    return static_cast<int>(s.size()) > w ? std::string(static_cast<std::size_t>(w), '*') : s;
}

std::string integer(int v, int w) {
    std::string s = std::to_string(v);
    // Tested before the subtraction below, which is unsigned and would wrap round for a number
    // wider than w.
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string scientific(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%12.2E", v);
    return buf;
}

// Cuts or fills to exactly n characters: with n = 4, "xas" becomes "xas " and "spectrum" becomes
// "spec".
std::string padded(std::string_view text, std::size_t n) {
    std::string s(text.substr(0, std::min(n, text.size())));
    s.resize(n, ' ');
    return s;
}

// The normalize argument is cut to 4 characters, whereas a file name longer than 24 is shown
// whole.
std::vector<std::string> start_lines(std::string_view file_arg, std::string_view normalize_arg) {
    return {padded("quorvane vers 231007_QZ", 30),
            "ck_normalize >>" + padded(normalize_arg, 4) + "<< file= " +
                padded(file_arg, std::max<std::size_t>(24, file_arg.size()))};
}

std::string last_line(int row, double xmin, double xmax) {
    return "last line" + integer(row, 5) + fixed(xmin, 12, 4) + fixed(xmax, 12, 4);
}

std::string large_table() {
    std::string t = "energy and 31 spectra\n";
    char line[240];
    for (int i = 0; i <= 9000; ++i) {
        // Odd rows sit 0.001 low (0.000, 0.009, 0.020, 0.029), so the steps alternate between
        // 0.009 and 0.011 and the energies still increase.
        const double e = 0.01 * i - (i % 2 == 1 ? 0.001 : 0.0);
        int n = std::snprintf(line, sizeof line, "%.3f", e);
        for (int j = 0; j < 31; ++j) {
            // Spectrum j peaks at 30 + 1.5 j, from 30 for the first to 75 for the last.
            const double peak = (e - 30.0 - 1.5 * j) / 2.0;
            const double v = 1.0 + 0.01 * e + 0.3 / (1.0 + peak * peak) + 0.001 * ((i * 7 + j * 3) % 11);
            // n is the running end of the line; values stay below 2.3, so 31 of them at 6
            // characters each fit the buffer with the energy.
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %.3f", v);
        }
        t += line;
        t += '\n';
    }
    return t;
}

std::vector<std::string> head(const RunResult& run, std::size_t n) {
    std::vector<std::string> lines = run.out_lines();
    if (lines.size() > n) lines.resize(n);
    return lines;
}

namespace {

// Throwing unwinds out of the stage to the test, where a real exit would end the whole test
// process.
[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

// Works in another directory for the lifetime of the object.
class InDirectory {
public:
    // The current directory belongs to the whole process; the destructor puts it back even when
    // the stage leaves by RunEnded.
    explicit InDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace

StageRun::StageRun(std::string_view kind, const std::string& table, std::string_view file, std::string_view normalize)
    : state_(std::make_unique<RunState>(0, nullptr, io_)) {
    io_.capture_console(&console_);
    io_.set_exit_handler(throw_run_ended);
    RunState& s = *state_;
    s.kind = kind;
    s.file = file;
    s.normalize = normalize;
    s.skiphead = s.kind == "";
    const std::filesystem::path path = dir_.path() / "table.dat";
    // The temporary stream closes at the end of this statement, so the table is on disk before it
    // is opened below.
    std::ofstream(path, std::ios::binary) << table;
    int ios = 0;
    if (io_.open(15, path.string(), OpenStatus::old_file, ios) != 0) throw std::runtime_error("cannot open the table");
}

void StageRun::read() { read_table(*state_); }

bool StageRun::mesh() {
    // Files the stage names by relative path resolve inside the scratch directory.
    InDirectory here(dir_.path());
    return prepare_mesh(*state_);
}

}  // namespace qv::test
