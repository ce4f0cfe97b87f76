// Figures end to end through the program: --convert on hostile documents
// and on good ones, the names of the figures, failures while writing, and
// figures after a run.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

const std::string header = "%!PS-Adobe-3.0\n%%BoundingBox:   30    6  496  355\n";

// A small complete graph in the vocabulary of the graph files.
const std::string good_graph = header +
                               "/m {moveto} def\n/l {lineto} def\n"
                               "/LbFnt {/Helvetica findfont   18 scalefont setfont} def\nLbFnt\n"
                               "  120.00   60.00 m\n  488.50   60.00 l\n  488.50  343.46 l\nstroke\n"
                               "  105.00   36.00 m (700)       show\n  showpage\n%%EOF\n";

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Hostile {
    const char* what;
    std::string document;
    std::string message;  // after "quorvane: bad.ps "
};

// Each document ends its conversion with one line naming the line of the
// file, status 2, and leaves nothing beside it, whatever was asked for.
TEST(ConvertHostileDocuments, OneMessageStatusTwoAndNoFile) {
    const std::vector<Hostile> cases = {
        {"deep nesting", header + std::string(100000, '{'), "line 3: procedures nested more than 32 deep"},
        {"recursion", header + "/a {a} def\na\n", "line 4: procedures call each other more than 32 deep"},
        {"huge number", header + "1e308 0 moveto\n", "line 3: number out of range: 1e308"},
        {"huge integer", header + "0 99999999999999999999999 moveto\n", "line 3: number out of range: 99999999999999999999999"},
        {"unterminated string", header + "0 0 moveto\n(abc\n(de\n", "line 4: string not closed before the end of the file"},
        {"100 MB line", header + std::string(100u << 20, 'x') + "\n", "line 3: name or number longer than 127 characters"},
        {"100 MB comment line", header + "%" + std::string(100u << 20, 'x') + "\nbogus\n", "line 4: unknown operator 'bogus'"},
        {"NUL bytes", header + "0 0 moveto\n\0\0\0\n"s, "line 4: unexpected byte 0x00"},
        {"binary garbage", file_contents(QUORVANE_BIN), "line 1: unexpected byte 0x7F"},
        {"unknown operator", header + "0 0 moveto\n1 1 2 2 3 3 curveto\n", "line 4: unknown operator 'curveto'"},
        {"no bounding box", "%!PS-Adobe-3.0\n/m {moveto} def\n", "line 2: no %%BoundingBox comment before the first operator"},
        {"stack underflow", header + "\n1 lineto\n", "line 4: stack underflow in 'lineto'"},
        {"unbalanced braces", header + "/a { 1 2\nshowpage\n", "line 3: '{' not closed before the end of the file"},
        {"empty file", "", "line 1: no %%BoundingBox comment in the file"},
        {"graph cut short", good_graph.substr(0, good_graph.find("  showpage")), "line 11: the file ends without showpage"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = run_program({.args = {"--convert", "--pdf", "--svg", "--png", "bad.ps"}, .files = {{"bad.ps", c.document}}});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "quorvane: bad.ps " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files_in(run.dir.path()), std::set<std::string>{"bad.ps"});
    }
}

TEST(Convert, FigureNamesFollowTheGraphFile) {
    const auto run = run_program({.args = {"--convert", "a.ps", "b.eps", "c", "sub/d.ps", "e.ps.txt"},
                                  .files = {{"sub", "", true},
                                            {"a.ps", good_graph},
                                            {"b.eps", good_graph},
                                            {"c", good_graph},
                                            {"sub/d.ps", good_graph},
                                            {"e.ps.txt", good_graph}}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::set<std::string> expected = {"a.ps", "a.pdf", "b.eps", "b.pdf", "c", "c.pdf", "sub", "sub/d.ps",
                                            "sub/d.pdf", "e.ps.txt", "e.ps.txt.pdf"};
    EXPECT_EQ(files_in(run.dir.path()), expected);
}

TEST(Convert, OnlyTheNamedFormats) {
    const auto run = run_program({.args = {"--svg", "--convert", "a.ps", "--png", "--dpi", "72"}, .files = {{"a.ps", good_graph}}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(files_in(run.dir.path()), (std::set<std::string>{"a.ps", "a.svg", "a.png"}));
    EXPECT_TRUE(run.file("a.svg").starts_with("<?xml"));
    // PNG signature; width and height of the 466 x 349 point page at 72 dpi.
    const std::string png = run.file("a.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(16, 8), "\0\0\x01\xd2\0\0\x01\x5d"s);
}

// A failed file does not stop the others; every failure has its line, in
// the order of the files, and the status is 2.
TEST(Convert, EveryFileIsTriedAndEveryFailureReported) {
    const auto run = run_program({.args = {"--convert", "one.ps", "missing.ps", "two.ps", "dir.ps", "three.ps"},
                                  .files = {{"one.ps", good_graph},
                                            {"two.ps", header + "bogus\n"},
                                            {"dir.ps", "", true},
                                            {"three.ps", good_graph}}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "quorvane: cannot open missing.ps: No such file or directory\n"
              "quorvane: two.ps line 3: unknown operator 'bogus'\n"
              "quorvane: cannot open dir.ps: Is a directory\n");
    EXPECT_TRUE(run.has_file("one.pdf"));
    EXPECT_TRUE(run.has_file("three.pdf"));
    EXPECT_FALSE(run.has_file("two.pdf"));
}

TEST(Convert, FailedWriteLeavesNoFile) {
    const auto run = run_program({.args = {"--convert", "a.ps"}, .files = {{"a.ps", good_graph}, {"a.pdf", "", true}}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "quorvane: write to a.pdf failed: Is a directory\n");
    EXPECT_EQ(files_in(run.dir.path()), (std::set<std::string>{"a.ps", "a.pdf"}));
}

// What a shell command says on its standard output, and the CPU time the
// processes it started used (getrusage of the waited-for children).
struct ShellRun {
    std::string said;
    double cpu_seconds = 0.0;
};

double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

ShellRun run_shell(const std::string& command) {
    ShellRun run;
    const double before = children_cpu_seconds();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.said.append(buf, n);
    ::pclose(pipe);
    run.cpu_seconds = children_cpu_seconds() - before;
    return run;
}

// `quorvane --convert ARGS` in the folder, with its messages and status.
std::string convert_command(const fs::path& dir, const std::string& args, const std::string& before = "") {
    return "cd '" + dir.string() + "' && " + before + "'" QUORVANE_BIN "' --convert " + args + " 2>&1; echo status $?";
}

// A disk that fills up: the file size limit makes every write beyond it
// fail, which the program reports like a full disk.
TEST(Convert, WriteBeyondTheFileSizeLimit) {
    ScratchDir dir;
    std::ofstream(dir.path() / "a.ps") << good_graph;
    EXPECT_EQ(run_shell(convert_command(dir.path(), "a.ps", "ulimit -f 1 && ")).said,
              "quorvane: write to a.pdf failed: File too large\nstatus 2\n");
    EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"a.ps"});
}

// Mounting a file system and running as another user need the superuser.
bool running_as_root() { return ::geteuid() == 0; }

// A small file system that is full long before the PNG is: the rendering
// stops at the first write that fails, at a small part of the CPU time the
// whole page takes (12500 x 12500 pixels and a line, a few hundred
// kilobytes encoded).
TEST(Convert, FullDiskStopsTheRenderingAtOnce) {
    if (!running_as_root()) GTEST_SKIP() << "mounting a small file system needs the superuser";
    const std::string page = "%!PS\n%%BoundingBox: 0 0 3000 3000\n0 0 moveto 3000 3000 lineto stroke\nshowpage\n";
    ScratchDir roomy;
    std::ofstream(roomy.path() / "p.ps") << page;
    const ShellRun whole = run_shell(convert_command(roomy.path(), "--png p.ps"));
    ASSERT_EQ(whole.said, "status 0\n");

    ScratchDir dir;
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    ASSERT_EQ(run_shell("mount -t tmpfs -o size=4k tmpfs '" + small.string() + "' 2>&1; echo status $?").said,
              "status 0\n");
    std::ofstream(small / "p.ps") << page;
    const ShellRun full = run_shell(convert_command(small, "--png p.ps"));
    EXPECT_EQ(full.said, "quorvane: write to p.png failed: No space left on device\nstatus 2\n");
    EXPECT_EQ(files_in(small), std::set<std::string>{"p.ps"});
    EXPECT_LT(full.cpu_seconds, 0.5 * whole.cpu_seconds) << full.cpu_seconds << " s of " << whole.cpu_seconds << " s";
    run_shell("umount '" + small.string() + "'");
}

// In a sticky folder (as /tmp) a figure that belongs to another user
// cannot be replaced: the conversion fails before any figure takes its
// name, and the old figures stay as they were.
TEST(Convert, StickyFolderKeepsTheOldFigures) {
    if (!running_as_root()) GTEST_SKIP() << "files of two users need the superuser";
    const std::string as_other_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (run_shell(as_other_user + "test -x '" QUORVANE_BIN "' && echo yes").said != "yes\n")
        GTEST_SKIP() << "the program cannot be run as another user from where it is built";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(dir.path() / "g.ps") << good_graph;
    std::ofstream(dir.path() / "g.png") << "old figure";
    ASSERT_EQ(::chown((dir.path() / "g.png").c_str(), 65533, 65533), 0);
    const ShellRun run = run_shell(convert_command(dir.path(), "--pdf --png g.ps", as_other_user));
    EXPECT_EQ(run.said, "quorvane: write to g.png failed: Operation not permitted\nstatus 2\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"g.ps", "g.png"}));
    EXPECT_EQ(file_contents((dir.path() / "g.png").string()), "old figure");
}

TEST(Convert, PngTooLargeForItsResolution) {
    const std::string big = "%!PS\n%%BoundingBox: 0 0 14400 100\nshowpage\n";
    const auto run = run_program({.args = {"--convert", "--png", "--dpi", "2400", "big.ps"}, .files = {{"big.ps", big}}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "quorvane: big.ps line 2: the page would be 480000 x 3334 pixels at 2400 dpi, more than 268435456\n");
    EXPECT_EQ(files_in(run.dir.path()), std::set<std::string>{"big.ps"});
}

// The same graph gives the same bytes: no creation date, unless
// SOURCE_DATE_EPOCH names one (1700000000 s is 2023-11-14 22:13:20 UTC).
TEST(Convert, ReproduciblePdf) {
    const ProgramRun convert{.args = {"--convert", "--svg", "--png", "--pdf", "a.ps"}, .files = {{"a.ps", good_graph}}};
    ::unsetenv("SOURCE_DATE_EPOCH");
    const auto first = run_program(convert);
    const auto second = run_program(convert);
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const auto dated = run_program(convert);
    ::unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    for (const char* figure : {"a.pdf", "a.svg", "a.png"}) {
        EXPECT_TRUE(first.file(figure) == second.file(figure)) << figure;
    }
    EXPECT_EQ(first.file("a.pdf").find("/CreationDate"), std::string::npos);
    EXPECT_NE(dated.file("a.pdf").find("/CreationDate (20231114221320Z)"), std::string::npos);
}

// --- figures after a run ---

std::string xas_table() {
    std::string t;
    for (int i = 0; i <= 40; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.6f\n", 690.0 + i, 1.0 + 0.05 * i);
        t += line;
    }
    return t;
}

ProgramRun xas_run(std::vector<std::string> options, std::string input = "\n") {
    options.push_back("xas");
    return ProgramRun{.args = options, .input = input, .files = {{"spect-xas.dat", xas_table()}}};
}

// The console, the status and graph.ps are those of the run without the
// options; the figures come in addition.
TEST(RunFigures, WrittenBesideAnUnchangedGraph) {
    const auto plain = run_program(xas_run({}));
    const auto with = run_program(xas_run({"--pdf", "--svg", "--png", "--dpi", "100"}));
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(with.err, plain.err);
    EXPECT_EQ(with.file("graph.ps"), plain.file("graph.ps"));
    EXPECT_EQ(with.file("gxas.eps"), plain.file("gxas.eps"));
    EXPECT_EQ(files_in(plain.dir.path()), (std::set<std::string>{"spect-xas.dat", "graph.ps", "gxas.eps"}));
    EXPECT_EQ(files_in(with.dir.path()),
              (std::set<std::string>{"spect-xas.dat", "graph.ps", "gxas.eps", "graph.pdf", "graph.svg", "graph.png"}));
    EXPECT_TRUE(with.file("graph.pdf").starts_with("%PDF-"));
}

TEST(RunFigures, FailedWriteAfterACompleteGraph) {
    ProgramRun run = xas_run({"--pdf"});
    run.files.push_back({"graph.pdf", "", true});
    const auto with = run_program(run);
    const auto plain = run_program(xas_run({}));
    EXPECT_EQ(with.exit_code, 2);
    EXPECT_EQ(with.err, "quorvane: write to graph.pdf failed: Is a directory\n");
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(with.file("graph.ps"), plain.file("graph.ps"));
}

// A run that stops before its graph is complete exports nothing.
TEST(RunFigures, NoneAfterAStop) {
    const auto run = run_program(xas_run({"--pdf", "--png"}, "y\n\n\n0 0\n\n"));
    EXPECT_NE(run.out.find("Error with frameb width height"), std::string::npos);
    EXPECT_EQ(run.err.find("quorvane:"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(run.dir.path()), std::set<std::string>{"spect-xas.dat"});
}

}  // namespace
}  // namespace qv::test
