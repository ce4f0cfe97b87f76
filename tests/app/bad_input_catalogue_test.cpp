// The catalogue of bad input: one row per kind of fault a user, a table or
// the machine can bring, each run end to end through the real program, with
// the console text, the standard-error text and the exit status it must
// give. Every run has a time limit, so a hang fails its row; in the
// sanitizer build the same rows also prove that nothing is written past an
// array.
//
// Rows whose fault lies in the environment (an unreadable table, a
// read-only working directory, a file size limit, a full console) prepare
// their scratch directory with a shell snippet and run the program through
// /bin/sh; the others use the ordinary end-to-end harness.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

namespace {

using qv::test::FixtureFile;
using qv::test::run_program;
using qv::test::ScratchDir;
using namespace std::string_literals;

// A 24-character table name as the messages show it.
std::string name24(std::string_view name) {
    std::string s(name);
    s.resize(24, ' ');
    return s;
}

// How standard error must look.
struct ErrorText {
    enum class Kind { exact, failure } kind = Kind::exact;
    std::string text;  // exact: the whole text; failure: a word the line must name
};
ErrorText nothing() { return {ErrorText::Kind::exact, ""}; }
ErrorText stop_text(std::string_view t) { return {ErrorText::Kind::exact, "STOP " + std::string(t) + "\n"}; }
ErrorText failure_naming(std::string_view what) { return {ErrorText::Kind::failure, std::string(what)}; }

struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::vector<FixtureFile> files;
    int exit_code = 0;
    ErrorText err;
    std::vector<std::string> console;  // texts that appear in this order
    std::vector<std::string> absent{};  // texts that must not appear
    std::optional<bool> graph{};        // graph.ps written or not (unset: either)
    std::string setup{};                // shell snippet run in the directory first
    bool unprivileged = false;          // run as nobody (only possible as root)
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// --- tables ----------------------------------------------------------------

// Eleven XAS points 700..710 eV rising quadratically.
std::string xas_table(std::string_view eol = "\n") {
    std::string t;
    for (int i = 0; i <= 10; ++i) t += std::to_string(700 + i) + " " + std::to_string(0.1 + 0.01 * i * i) + std::string(eol);
    return t;
}

// A directly named table of two spectra, 41 points 700..720 eV, a peak at
// 710 eV on a sloping background.
std::string named_table() {
    std::string t = "energy  first second\n";
    for (int i = 0; i <= 40; ++i) {
        const double e = 700.0 + 0.5 * i;
        const double peak = 1.0 / (1.0 + (e - 710.0) * (e - 710.0));
        t += std::to_string(e) + " " + std::to_string(0.2 + 0.01 * i + peak) + " " + std::to_string(0.1 + peak) + "\n";
    }
    return t;
}

// An XMCD table: energy, dichroism and three absorption spectra.
std::string xmcd_table() {
    std::string t;
    for (int i = 0; i <= 40; ++i) {
        const double e = 770.0 + 0.5 * i;
        const double peak = 1.0 / (1.0 + (e - 780.0) * (e - 780.0));
        t += std::to_string(e) + " " + std::to_string(-0.3 * peak) + " " + std::to_string(peak) + " " +
             std::to_string(0.7 * peak) + " " + std::to_string(1.7 * peak) + "\n";
    }
    return t;
}

// Letters, punctuation and bytes above 127 in lines: nothing begins with a
// number, so a directly named table of it has no data line.
std::string garbage() {
    std::string t;
    unsigned state = 12345u;
    for (int k = 0; k < 4000; ++k) {
        state = state * 1103515245u + 12345u;
        const unsigned r = (state >> 16) & 0xff;
        if (r % 37 == 0) {
            t += '\n';
        } else if (r < 128) {
            t += static_cast<char>('a' + r % 26);
        } else {
            t += static_cast<char>(r);
        }
    }
    return t;
}

FixtureFile xas_file(std::string contents = xas_table()) { return {"spect-xas.dat", std::move(contents)}; }
FixtureFile named_file() { return {"t.dat", named_table()}; }
FixtureFile xmcd_file() { return {"spect-xmcd.dat", xmcd_table()}; }

// --- expected texts ----------------------------------------------------------

const std::string banner = "quorvane vers 231007_QZ       \n";
const std::string controls = "need more controls [N/y] ";
const std::string background_question = "remove background for equi_en ? [N/1/2/L0...L40] ";
const std::string broadening_question = "convolution with Gaussian sigma or FWHM for <0 ( 0 [eV] ) ";
const std::string no_broadening = "using no Gaussian broadening";
// The range of a table that gave no data line: the starting values.
const std::string no_data_last_line = "last line    1 100000.0000    -10.0000";
const std::string no_data_ticks = "Error-autotic amin, amax  1.0000E+05 -1.0000E+01";
const std::string frame_prompt = "width and heigth of frame (  130.  100. [mm]) ";
const std::string xas_limits_prompt = "lower ,upper energy limit(   700.00   710.00 ) ";

std::vector<Row> catalogue() {
    std::vector<Row> rows;
    // --- the table itself ---
    rows.push_back({.name = "missing_named_table", .args = {"missing.dat"}, .input = "", .files = {},
                    .exit_code = 1, .err = stop_text("Error"),
                    .console = {banner, "Error file " + name24("missing.dat") + " does not exist\n"}, .graph = false});
    rows.push_back({.name = "missing_kind_table", .args = {"xas"}, .input = "", .files = {}, .exit_code = 1,
                    .err = nothing(), .console = {"Error: no file " + name24("spect-xas.dat") + " to plot\n"},
                    .graph = false});
    rows.push_back({.name = "directory_as_table", .args = {"d.dat"}, .input = "",
                    .files = {{.name = "d.dat", .is_directory = true}}, .exit_code = 1, .err = nothing(),
                    .console = {"Error: no file " + name24("d.dat") + " to plot\n"}, .graph = false});
    rows.push_back({.name = "unreadable_table", .args = {"t.dat"}, .input = "", .files = {named_file()},
                    .exit_code = 1, .err = nothing(), .console = {"Error: no file " + name24("t.dat") + " to plot\n"},
                    .graph = false, .setup = "chmod 000 t.dat", .unprivileged = true});
    rows.push_back({.name = "binary_garbage", .args = {"t.dat"}, .input = "", .files = {{"t.dat", garbage()}},
                    .exit_code = 1, .err = nothing(), .console = {no_data_last_line, controls, no_data_ticks},
                    .graph = false});
    rows.push_back({.name = "empty_named_table", .args = {"t.dat"}, .input = "", .files = {{"t.dat", ""}},
                    .exit_code = 1, .err = nothing(), .console = {no_data_last_line, controls, no_data_ticks},
                    .graph = false});
    rows.push_back({.name = "empty_kind_table", .args = {"xas"}, .input = "", .files = {xas_file("")},
                    .exit_code = 1, .err = nothing(), .console = {no_data_last_line, controls, no_data_ticks},
                    .graph = false});
    // The energy of an INS table's first line is read without a status.
    rows.push_back({.name = "ins_table_beginning_with_text", .args = {"ins"}, .input = "",
                    .files = {{"spect-ins.dat", "energy a b\n1 2 3\n"}}, .exit_code = 2,
                    .err = failure_naming("spect-ins.dat"), .console = {banner}, .absent = {"last line"},
                    .graph = false});
    // A line of NUL bytes is no data line: it separates two blocks.
    rows.push_back({.name = "nul_bytes", .args = {"xas"}, .input = "",
                    .files = {xas_file("700 1\n701 2\n\0\0\0\n702 3\n703 4\n"s)}, .exit_code = 0,
                    .err = nothing(), .console = {"last line    3    700.0000    703.0000\n", "ck_p     2     2"},
                    .graph = true});
    // "nan" and "inf" are not numbers of the free-form notation: such a
    // line separates blocks like any line that does not read.
    rows.push_back({.name = "nan_and_inf", .args = {"xas"}, .input = "",
                    .files = {xas_file("700 1\n701 nan\n702 2\n703 inf\n704 3\n")}, .exit_code = 0, .err = nothing(),
                    .console = {"last line    2    700.0000    704.0000\n", "ck_p     1     3"}, .graph = true});
    // What a value beyond the double range becomes is not fixed; the run
    // must end in order either way.
    rows.push_back({.name = "number_too_large_for_a_double", .args = {"xas"}, .input = "",
                    .files = {xas_file("700 1\n701 1e400\n702 2\n703 1e-400\n704 -1e999\n")}, .exit_code = 1,
                    .err = nothing(), .console = {"last line"}});
    rows.push_back({.name = "intensities_near_the_double_limit", .args = {"t.dat"}, .input = "",
                    .files = {{"t.dat", "700 1e308 -1e308\n701 1.7e308 1\n702 1 1e-308\n"}}, .exit_code = 1,
                    .err = nothing(), .console = {"last line    4    700.0000    702.0000\n"}});
    {
        std::string line = "700 1" + std::string(1 << 20, ' ') + "9 9 9\n";
        rows.push_back({.name = "one_megabyte_line", .args = {"xas"},
                        .input = "y" + std::string(1 << 20, 'x') + "\n0\n\n\n\n", .files = {xas_file(line + "701 2\n702 3\n")},
                        .exit_code = 0, .err = nothing(),
                        .console = {"last line    4    700.0000    702.0000\n", controls + broadening_question +
                                                                                  no_broadening + "\n"},
                        .graph = true});
    }
    rows.push_back({.name = "crlf_line_ends", .args = {"xas"}, .input = "y\r\n0\r\n\r\n\r\n\r\n",
                    .files = {xas_file(xas_table("\r\n"))}, .exit_code = 0, .err = nothing(),
                    .console = {"last line   12    700.0000    710.0000\n", controls + broadening_question + no_broadening +
                                                                                 "\n" + xas_limits_prompt + frame_prompt},
                    .graph = true});
    {
        std::string wide;
        for (int i = 0; i < 20; ++i) {
            wide += std::to_string(700 + i);
            for (int k = 1; k <= 40; ++k) wide += " " + std::to_string(1.0 + 0.01 * k + 0.001 * i);
            wide += "\n";
        }
        rows.push_back({.name = "forty_columns", .args = {"t.dat"}, .input = "", .files = {{"t.dat", wide}},
                        .exit_code = 0, .err = nothing(), .console = {"last line   21    700.0000    719.0000\n"},
                        .absent = {"ck_c T 32"}, .graph = true});
    }
    {
        std::string blocks;
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < 5; ++i) blocks += std::to_string(700 + i) + " " + std::to_string(1 + b + i) + "\n";
            blocks += "\n";
        }
        rows.push_back({.name = "forty_blocks", .args = {"xas"}, .input = "", .files = {xas_file(blocks)},
                        .exit_code = 0, .err = nothing(), .console = {"last line"}, .absent = {"ck_c T 32"},
                        .graph = true});
    }
    // --- end of input at every question ---
    rows.push_back({.name = "eof_at_background_question", .args = {"t.dat"}, .input = "", .files = {named_file()},
                    .exit_code = 0, .err = nothing(), .console = {background_question + "ck_dx ", controls + "ck_p"},
                    .absent = {"WARNING"}, .graph = true});
    rows.push_back({.name = "eof_at_bounds_prompt", .args = {"t.dat"}, .input = "L3\n", .files = {named_file()},
                    .exit_code = 2, .err = failure_naming("console"),
                    .console = {"Polynomial background LSQ fit order 3 four energy bounds are needed \n"},
                    .graph = false});
    rows.push_back({.name = "eof_at_order_retry", .args = {"t.dat"}, .input = "Lx\n", .files = {named_file()},
                    .exit_code = 1, .err = stop_text("Error input"), .console = {"try again\n"}, .graph = false});
    rows.push_back({.name = "eof_at_bounds_retry", .args = {"t.dat"}, .input = "L1 800 801 802 803\n",
                    .files = {named_file()}, .exit_code = 1, .err = stop_text("Error input"),
                    .console = {"Energy range for background is not OK", "try again\n"}, .graph = false});
    rows.push_back({.name = "eof_at_show_original", .args = {"t.dat"}, .input = "1\n", .files = {named_file()},
                    .exit_code = 0, .err = nothing(), .console = {"want to see original data ? [N/y] ", controls},
                    .graph = true});
    rows.push_back({.name = "eof_at_more_controls", .args = {"xas"}, .input = "", .files = {xas_file()},
                    .exit_code = 0, .err = nothing(), .console = {controls + "ck_p"}, .graph = true});
    rows.push_back({.name = "eof_at_broadening", .args = {"xas"}, .input = "y\n", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("console"), .console = {controls + broadening_question},
                    .graph = false});
    rows.push_back({.name = "eof_at_energy_limits", .args = {"xas"}, .input = "y\n0\n", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("console"), .console = {no_broadening + "\n" + xas_limits_prompt},
                    .graph = false});
    rows.push_back({.name = "eof_at_frame_size", .args = {"xas"}, .input = "y\n0\n\n", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("console"), .console = {xas_limits_prompt + frame_prompt},
                    .graph = false});
    rows.push_back({.name = "eof_at_ordinate_limits", .args = {"xas"}, .input = "y\n0\n\n\n", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("console"), .console = {frame_prompt + "ymax ("},
                    .graph = false});
    rows.push_back({.name = "eof_at_show_xas", .args = {"xmcd"}, .input = "", .files = {xmcd_file()}, .exit_code = 2,
                    .err = failure_naming("console"), .console = {"\nshow XAS in addition to XMCD/XMLD [Y/n] "},
                    .graph = false});
    rows.push_back({.name = "eof_at_show_sum_xas", .args = {"xmcd"}, .input = "\n", .files = {xmcd_file()},
                    .exit_code = 2, .err = failure_naming("console"),
                    .console = {"show XAS in addition to XMCD/XMLD [Y/n] show sum-XAS in addition to XMCD [N/y] "},
                    .graph = false});
    // --- answers that are not numbers where numbers are asked ---
    rows.push_back({.name = "nonnumeric_bounds", .args = {"t.dat"}, .input = "L3\nabc def\n", .files = {named_file()},
                    .exit_code = 1, .err = stop_text("Error 4 energies needed"),
                    .console = {"four energy bounds are needed \n"}, .graph = false});
    rows.push_back({.name = "nonnumeric_order_three_times", .args = {"t.dat"},
                    .input = "Lq 702 705 715 718\nLz\nLw\n", .files = {named_file()}, .exit_code = 1,
                    .err = stop_text("Error bounds"), .console = {"try again\n", "try again\n"}, .graph = false});
    rows.push_back({.name = "nonnumeric_plot_numbers_named", .args = {"t.dat"}, .input = "\ny\nabc\nabc\nabc\nabc\n",
                    .files = {named_file()}, .exit_code = 0, .err = nothing(),
                    .console = {broadening_question + no_broadening + "\n", frame_prompt, "ymax (", "ck_p"},
                    .absent = {"SIGMA", "ck_x3", "width,height"}, .graph = true});
    rows.push_back({.name = "nonnumeric_plot_numbers_xas", .args = {"xas"}, .input = "y\nabc\nx1\n#\n?\n",
                    .files = {xas_file()}, .exit_code = 0, .err = nothing(),
                    .console = {no_broadening + "\n" + xas_limits_prompt + frame_prompt + "ymax (", "ck_p"},
                    .absent = {"SIGMA", "ck_x3", "width,height"}, .graph = true});
    // --- frame and ordinate limits the graph cannot use ---
    rows.push_back({.name = "frame_of_zero", .args = {"xas"}, .input = "y\n0\n\n0 0\n\n", .files = {xas_file()},
                    .exit_code = 1, .err = stop_text("error"),
                    // free-form zero: eight significant digits in 11 columns, then 4 blanks
                    .console = {"width,height     0.0     0.0 mm\n",
                                " Error with frameb width height   0.0000000       0.0000000    \n",
                                " argument values   700.00000       710.00000       0.0000000     "},
                    .graph = false});
    rows.push_back({.name = "frame_of_400_mm", .args = {"xas"}, .input = "y\n0\n\n400 100\n\n", .files = {xas_file()},
                    .exit_code = 1, .err = stop_text("error"),
                    .console = {"width,height   400.0   100.0 mm\n", " Error with frameb width height"}, .graph = false});
    rows.push_back({.name = "ordinate_inverted_one_value", .args = {"xas"}, .input = "y\n0\n\n\n-1\n",
                    .files = {xas_file()}, .exit_code = 1, .err = nothing(),
                    .console = {"ymax   -1.0000\n", "Error-autotic amin, amax  0.0000E+00 -1.0000E+00\n"},
                    .graph = false});
    rows.push_back({.name = "ordinate_inverted_two_values", .args = {"t.dat"}, .input = "\ny\n0\n\n\n1 5\n",
                    .files = {named_file()}, .exit_code = 1, .err = nothing(),
                    .console = {"ymax    1.0000   ymin    5.0000\n", "Error-autotic amin, amax  5.0000E+00  1.0000E+00\n"},
                    .graph = false});
    // --- the machine: files that cannot be created or written ---
    rows.push_back({.name = "graph_ps_is_a_directory", .args = {"xas"}, .input = "",
                    .files = {xas_file(), {.name = "graph.ps", .is_directory = true}}, .exit_code = 2,
                    .err = failure_naming("graph.ps"), .console = {banner}});
    rows.push_back({.name = "read_only_working_directory", .args = {"xas"}, .input = "", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("graph.ps"), .console = {controls + "ck_p"}, .graph = false,
                    .setup = "chmod 555 .", .unprivileged = true});
    // 1024 bytes are enough for the console but not for graph.ps, which
    // is complete only when the run ends: the final flush must fail.
    rows.push_back({.name = "file_size_limit_at_final_close", .args = {"xmcd"}, .input = "\n\n\n",
                    .files = {xmcd_file()}, .exit_code = 2, .err = failure_naming("graph.ps"), .console = {"ck_p"},
                    .setup = "ulimit -f 2; trap '' XFSZ"});
    // For XAS the copy command flushes graph.ps before it runs.
    rows.push_back({.name = "file_size_limit_before_the_copy", .args = {"xas"}, .input = "", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("graph.ps"), .console = {"ck_p"},
                    .setup = "ulimit -f 2; trap '' XFSZ"});
    rows.push_back({.name = "mesh_file_on_a_full_disk", .args = {"t.dat"}, .input = "", .files = {named_file()},
                    .exit_code = 2, .err = failure_naming("equi_en"), .console = {"Prep file: equi energy mesh"},
                    .setup = "ln -s /dev/full equi_en"});
    // equi_en of the large table takes several blocks: the first fails
    // while the next is made on the threads.
    rows.push_back({.name = "mesh_file_on_a_full_disk_after_its_first_block", .args = {"large.dat"},
                    .input = "", .files = {{"large.dat", qv::test::large_table()}}, .exit_code = 2,
                    .err = failure_naming("equi_en"), .console = {"Prep file: equi energy mesh"},
                    .setup = "ln -s /dev/full equi_en"});
    // The broadened file of the large table (its name keeps the blanks of
    // the table's first 11 characters): each spectrum's records are written
    // while the next spectrum's are made, so the first write fails with the
    // threads at work.
    rows.push_back({.name = "broadened_file_on_a_full_disk", .args = {"large.dat"},
                    .input = "L12 5 20 21 80\ny\ny\n0.1\n\n\n\n", .files = {{"large.dat", qv::test::large_table()}},
                    .exit_code = 2, .err = failure_naming("large.dat  mod"), .console = {"SIGMA ="},
                    .setup = "ln -s /dev/full 'large.dat  mod'"});
    rows.push_back({.name = "console_on_a_full_disk", .args = {"xas"}, .input = "", .files = {xas_file()},
                    .exit_code = 2, .err = failure_naming("console"), .console = {}, .setup = "exec >/dev/full"});
    return rows;
}

// --- running a row --------------------------------------------------------

struct Outcome {
    std::string out;
    std::string err;
    int exit_code = -1;
    bool timed_out = false;
    bool graph = false;
};

constexpr int time_limit_seconds = 120;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shell_quoted(std::string_view s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool running_as_root() { return ::geteuid() == 0; }

const char* const as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Runs the program through /bin/sh after the row's setup snippet, as the
// user nobody when asked to (and when running as root); the console text
// and the messages go to files outside the working directory.
Outcome run_in_environment(const Row& row) {
    ScratchDir work, io;
    ::chmod(work.path().c_str(), 0755);
    for (const FixtureFile& f : row.files) {
        if (f.is_directory) {
            std::filesystem::create_directory(work.path() / f.name);
            continue;
        }
        std::ofstream(work.path() / f.name, std::ios::binary) << f.contents;
    }
    std::ofstream(io.path() / "in", std::ios::binary) << row.input;
    std::string program = "exec ";
    if (row.unprivileged && running_as_root()) program += as_nobody;
    program += shell_quoted(QUORVANE_BIN);
    for (const std::string& a : row.args) program += " " + shell_quoted(a);
    const std::string script = "cd " + shell_quoted(work.path().string()) + " && " + row.setup + "; " + program;
    const std::string command = "timeout -s KILL " + std::to_string(time_limit_seconds) + " /bin/sh -c " +
                                shell_quoted(script) + " <" + shell_quoted((io.path() / "in").string()) + " >" +
                                shell_quoted((io.path() / "out").string()) + " 2>" + shell_quoted((io.path() / "err").string());
    const int status = std::system(command.c_str());
    Outcome o;
    o.out = read_file(io.path() / "out");
    o.err = read_file(io.path() / "err");
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.timed_out = o.exit_code == 128 + SIGKILL || o.exit_code == 124;
    o.graph = std::filesystem::is_regular_file(work.path() / "graph.ps");
    ::chmod(work.path().c_str(), 0755);  // so that the scratch directory can be removed
    return o;
}

Outcome run_row(const Row& row) {
    if (!row.setup.empty()) return run_in_environment(row);
    auto r = run_program({.args = row.args, .input = row.input, .files = row.files, .timeout_seconds = time_limit_seconds});
    return {r.out, r.err, r.signal == 0 ? r.exit_code : -1, r.timed_out, r.has_file("graph.ps")};
}

// The texts appear in the console output in the given order.
void expect_in_order(const std::string& out, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (const std::string& t : texts) {
        const std::size_t found = out.find(t, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: \"" << t << "\"\nconsole:\n" << out.substr(0, 4000);
        at = found + t.size();
    }
}

void expect_error_text(const ErrorText& expected, const std::string& err) {
    if (expected.kind == ErrorText::Kind::exact) {
        EXPECT_EQ(err, expected.text);
        return;
    }
    // One line, "quorvane: " first, naming the file or the console.
    EXPECT_EQ(err.rfind("quorvane: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(expected.text), std::string::npos) << err;
}

// Whether the environment can make the fault this row needs. As root,
// unreadable and unwritable files need the program to run as nobody, which
// needs setpriv and a program that nobody can reach.
std::string why_not_possible(const Row& row) {
    if (!row.unprivileged || !running_as_root()) return {};
    const std::string probe = std::string(as_nobody) + "test -x " + shell_quoted(QUORVANE_BIN) + " 2>/dev/null";
    if (std::system(probe.c_str()) != 0)
        return "running as root, and the program cannot be run as nobody: files cannot be made unreadable or unwritable";
    return {};
}

class BadInputCatalogue : public ::testing::TestWithParam<Row> {};

TEST_P(BadInputCatalogue, EndsInOrderWithTheStatedTexts) {
    const Row& row = GetParam();
    if (const std::string why = why_not_possible(row); !why.empty()) GTEST_SKIP() << why;
    const Outcome o = run_row(row);
    ASSERT_FALSE(o.timed_out) << "the run did not end within " << time_limit_seconds << " s";
    ASSERT_NE(o.exit_code, -1) << "ended by a signal; standard error:\n" << o.err;
    EXPECT_EQ(o.exit_code, row.exit_code) << o.err;
    expect_error_text(row.err, o.err);
    expect_in_order(o.out, row.console);
    for (const std::string& t : row.absent) EXPECT_EQ(o.out.find(t), std::string::npos) << "unexpected: " << t;
    if (row.graph) {
        EXPECT_EQ(o.graph, *row.graph) << "graph.ps written";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputCatalogue, ::testing::ValuesIn(catalogue()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
