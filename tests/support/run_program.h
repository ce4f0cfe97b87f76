// Runs the built quorvane program end to end, the way a user does: in a
// fresh scratch directory, with command-line arguments, bytes on standard
// input and some files laid out beforehand; then hands back what it wrote.
//
//     using qv::test::run_program;
//     const auto run = run_program({.args = {"xas"},
//                                   .input = "\n",
//                                   .files = {{"spect-xas.dat", "1 2\n3 4\n"}}});
//     EXPECT_EQ(run.exit_code, 0);
//     EXPECT_EQ(run.out.substr(0, 24), "quorvane vers 231007_QZ ");
//     EXPECT_TRUE(run.has_file("graph.ps"));
//     std::string ps = run.file("graph.ps");
//
// The scratch directory lives as long as the result and is removed with it.
// The program is QUORVANE_BIN (set by the build); a run that takes longer
// than `timeout_seconds` is killed, so a hanging dialogue fails the test
// instead of blocking the suite.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// A file (or an empty directory) placed in the scratch directory before the
// program starts.
struct FixtureFile {
    std::string name{};
    std::string contents{};
    bool is_directory = false;
};

struct ProgramRun {
    std::vector<std::string> args{};   // argv[1], argv[2], ...
    std::string input{};               // standard input; closed after it
    std::vector<FixtureFile> files{};  // laid out before the run
    std::vector<std::string> env{};    // "NAME=value" added to the environment
    int timeout_seconds = 120;
    // RLIMIT_AS of the program in bytes, 0 for none. Not applied in a
    // sanitizer build, whose runtime maps terabytes of shadow memory.
    std::size_t address_space_limit = 0;
    // When positive, the program is sent `interrupt` so many milliseconds
    // after it starts.
    int interrupt_after_ms = 0;
    int interrupt = 2;  // SIGINT
};

// Whether the tests and the program are built with a sanitizer (they run
// slower and take more memory).
bool sanitized_build();

// A scratch directory under the system's temporary folder, removed with
// everything in it when the object goes away. Move-only.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
    int exit_code = -1;      // exit status; -1 when ended by a signal
    int signal = 0;          // the signal that ended it, 0 if it exited
    bool timed_out = false;  // killed after timeout_seconds
    double seconds = 0.0;    // wall-clock time of the run (varies with the machine's load)
    double cpu_seconds = 0.0;  // user and system CPU time of the program, for bounds on its cost
    long peak_kib = 0;       // its largest resident set, KiB
    ScratchDir dir;          // the working directory of the run

    bool has_file(std::string_view name) const;
    bool has_directory(std::string_view name) const;
    // Contents of a file the run left in its directory; empty when absent.
    std::string file(std::string_view name) const;
    // Standard output split at line feeds (a last line without one is kept).
    std::vector<std::string> out_lines() const;
};

// Runs QUORVANE_BIN as described by `run` and waits for it to end.
RunResult run_program(const ProgramRun& run);

// Splits text at line feeds; a last piece without a line feed is a line too.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace qv::test
