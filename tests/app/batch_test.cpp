// Many tables in one command (--batch), end to end: a mixed batch and its
// summary, run folders that never collide, the kind's tables, progress on
// a terminal and off it, resuming and --force, an interrupt, and every
// refusal before a run starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const std::string small = "1 1\n2 2\n3 1\n4 3\n5 2\n6 1\n7 2\n8 1\n9 2\n10 1\n11 1\n12 2\n13 1\n";

std::string example(const std::string& name) {
    std::ifstream in(fs::path(QUORVANE_SOURCE_DIR) / "examples" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The summary's lines as fields, the seconds left out; by table.
std::map<std::string, std::vector<std::string>> summary(const fs::path& file) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(read(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "table\trun\tstatus\tseconds\terror");
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
        while (fields.size() < 5) fields.emplace_back();
        fields.erase(fields.begin() + 3);  // seconds
        rows[fields[0]] = fields;
    }
    return rows;
}

std::vector<std::string> table_order(const fs::path& file) {
    std::vector<std::string> order;
    std::istringstream in(read(file));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) order.push_back(line.substr(0, line.find('\t')));
    return order;
}

// The program in a folder of the test's, again and again: its exit status
// and everything it wrote.
std::pair<int, std::string> run_in(const fs::path& dir, const std::vector<std::string>& args) {
    std::string line = "cd '" + dir.string() + "' && '" QUORVANE_BIN "'";
    for (const std::string& a : args) line += " '" + a + "'";
    FILE* p = ::popen((line + " 2>&1").c_str(), "r");
    std::string said;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
    const int status = ::pclose(p);
    return {WEXITSTATUS(status), said};
}

ProgramRun batch(std::vector<std::string> args, std::vector<FixtureFile> files) {
    ProgramRun run{.args = {"--batch", "answers.txt"}, .files = std::move(files)};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.files.push_back({"answers.txt", "1\nn\nn\n"});
    return run;
}

TEST(Batch, MixedBatchAndItsSummary) {
    const std::string newline_name = "two\nlines.dat";
    const std::string long_name = std::string(200, 'l') + ".dat";
    const RunResult run = run_program(batch(
        {"-j", "3", "--", "calc1/t.dat", "calc2/t.dat", "with blank.dat", newline_name, "-dash.dat", long_name, "one.dat",
         "missing.dat"},
        {{"calc1", "", true}, {"calc2", "", true}, {"calc1/t.dat", small}, {"calc2/t.dat", small}, {"with blank.dat", small},
         {newline_name, small}, {"-dash.dat", small}, {long_name, small}, {"one.dat", "1 1\n"}}));
    EXPECT_EQ(run.exit_code, 2) << run.err;
    const fs::path dir = run.dir.path() / "runs";
    const auto rows = summary(dir / "summary.tsv");
    ASSERT_EQ(rows.size(), 8u) << run.err << run.out;
    for (const std::string& t : std::vector<std::string>{"calc1/t.dat", "calc2/t.dat", "with blank.dat", "two\\nlines.dat",
                                                          "-dash.dat", long_name}) {
        ASSERT_TRUE(rows.count(t)) << t;
        EXPECT_EQ(rows.at(t)[2], "0") << t;
        EXPECT_EQ(rows.at(t)[3], "") << t;
        EXPECT_TRUE(fs::exists(dir / rows.at(t)[1] / "graph.ps")) << t;
        EXPECT_TRUE(fs::exists(dir / rows.at(t)[1] / "console.txt")) << t;
        EXPECT_EQ(read(dir / rows.at(t)[1] / "errors.txt"), "") << t;
    }
    EXPECT_NE(rows.at("calc1/t.dat")[1], rows.at("calc2/t.dat")[1]);
    EXPECT_EQ(rows.at("one.dat")[2], "1");
    EXPECT_EQ(rows.at("one.dat")[3], "STOP Error");
    EXPECT_EQ(rows.at("missing.dat")[2], "2");
    EXPECT_EQ(rows.at("missing.dat")[3], "quorvane: cannot read missing.dat: No such file or directory");
    EXPECT_EQ(table_order(dir / "summary.tsv"),
              (std::vector<std::string>{"calc1/t.dat", "calc2/t.dat", "with blank.dat", "two\\nlines.dat", "-dash.dat",
                                        long_name, "one.dat", "missing.dat"}));
    EXPECT_NE(run.out.find("8 tables: 6 done, 2 failed, 0 skipped; summary in runs/summary.tsv\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("failed: missing.dat (status 2): quorvane: cannot read missing.dat"), std::string::npos);
}

// A run folder that cannot be made fails that run alone.
TEST(Batch, UnwritableRunFailsAlone) {
    const RunResult first = run_program(batch({"a.dat", "b.dat"}, {{"a.dat", small}, {"b.dat", small}}));
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const fs::path dir = first.dir.path();
    const std::string folder = summary(dir / "runs" / "summary.tsv").at("a.dat")[1];
    fs::remove_all(dir / "runs" / folder);
    std::ofstream(dir / "runs" / folder) << "a file where the run folder goes\n";
    const auto [status, said] = run_in(dir, {"--batch", "answers.txt", "--force", "a.dat", "b.dat"});
    EXPECT_EQ(status, 2) << said;
    const auto rows = summary(dir / "runs" / "summary.tsv");
    EXPECT_EQ(rows.at("a.dat")[2], "2");
    EXPECT_TRUE(rows.at("a.dat")[3].starts_with("quorvane: cannot make the run folder runs/" + folder)) << rows.at("a.dat")[3];
    EXPECT_EQ(rows.at("b.dat")[2], "0");
}

// --kind runs every table as the kind: the kind's fixed name, its copy of
// the graph, its dialogue.
TEST(Batch, KindWordRunsEveryTableAsThatKind) {
    ProgramRun run = batch({"--kind", "xas", "--svg", "a/x.dat", "b/x.dat"},
                           {{"a", "", true}, {"b", "", true}, {"a/x.dat", example("spect-xas.dat")}, {"b/x.dat", example("spect-xas.dat")}});
    run.files.back() = {"answers.txt", "\n"};  // no more controls
    const RunResult result = run_program(run);
    ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
    const auto rows = summary(result.dir.path() / "runs" / "summary.tsv");
    for (const auto& [table, row] : rows) {
        const fs::path folder = result.dir.path() / "runs" / row[1];
        EXPECT_TRUE(fs::exists(folder / "spect-xas.dat")) << table;
        EXPECT_TRUE(fs::exists(folder / "gxas.eps")) << table;
        EXPECT_TRUE(fs::exists(folder / "graph.svg")) << table;
    }
}

TEST(Batch, ProgressOffATerminalIsPlainLines) {
    const RunResult run = run_program(batch({"a.dat", "b.dat"}, {{"a.dat", small}, {"b.dat", small}}));
    ASSERT_EQ(run.exit_code, 0);
    for (const char c : run.err) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 127)) << "control byte " << int(c);
    EXPECT_NE(run.err.find("[2/2] "), std::string::npos) << run.err;
}

// On a terminal: one line, written over, ended by a line feed.
TEST(Batch, ProgressOnATerminalIsOneLineUpdatedInPlace) {
    const ScratchDir dir;
    std::ofstream(dir.path() / "answers.txt") << "1\nn\nn\n";
    std::ofstream(dir.path() / "a.dat") << small;
    std::ofstream(dir.path() / "b.dat") << small;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        // Standard output away from the terminal: only the progress is on it.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(QUORVANE_BIN, "quorvane", "--batch", "answers.txt", "a.dat", "b.dat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(seen.find("\r\033[K[1/2] 0 failed"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\033[K[2/2] 0 failed"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with(" left\r\n")) << seen;  // the terminal turns the line feed into CR LF
}

TEST(Batch, ResumingSkipsTablesDoneAndUnchanged) {
    ProgramRun run = batch({"a.dat", "b.dat", "c.dat"}, {{"a.dat", small}, {"b.dat", small}, {"c.dat", "1 1\n"}});
    const RunResult first = run_program(run);
    ASSERT_EQ(first.exit_code, 1);
    // The same folder: the scratch directory of the first run.
    const fs::path dir = first.dir.path();
    std::ofstream(dir / "b.dat", std::ios::app) << "14 2\n";
    const auto again = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"--batch", "answers.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_in(dir, args);
    };
    const auto [status, said] = again({"a.dat", "b.dat", "c.dat"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("skipped 1 table done before and unchanged (--force runs them again)"), std::string::npos) << said;
    EXPECT_NE(said.find("3 tables: 1 done, 1 failed, 1 skipped"), std::string::npos) << said;
    const auto [forced_status, forced] = again({"--force", "a.dat", "b.dat"});
    EXPECT_EQ(forced_status, 0);
    EXPECT_NE(forced.find("2 tables: 2 done, 0 failed, 0 skipped"), std::string::npos) << forced;
}

// An interrupt: no new run, the running one ended and marked, the summary
// written for what finished, status 130; nothing listed as done that did
// not finish.
TEST(Batch, InterruptEndsTheBatch) {
    // Tables of 99999 points and four spectra: a Legendre background of
    // order 40 on 4500 points and a broadening, a tenth of a second a run.
    std::string big;
    char row[96];
    for (int i = 0; i < 99999; ++i) {
        const double e = 0.01 * i;
        std::snprintf(row, sizeof row, "%.2f %.3f %.3f %.3f %.3f\n", e, 1 + 0.0005 * e + std::sin(e), 2 + std::cos(e / 3),
                      1.5 + 0.001 * e, 1 + 0.3 * std::sin(e / 7));
        big += row;
    }
    std::vector<FixtureFile> files;
    std::vector<std::string> args{"-j", "1"};
    for (int k = 0; k < 12; ++k) {
        files.push_back({"t" + std::to_string(k) + ".dat", big});
        args.push_back("t" + std::to_string(k) + ".dat");
    }
    ProgramRun run = batch(args, files);
    run.files.back() = {"answers.txt", "L40 15 500 510 980\nn\ny\n0.4975\n\n\n\n"};
    run.interrupt_after_ms = 700;
    const RunResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 130) << result.out << result.err;
    const fs::path dir = result.dir.path() / "runs";
    const auto rows = summary(dir / "summary.tsv");
    EXPECT_LT(rows.size(), 12u);
    int interrupted = 0;
    for (const auto& [table, row] : rows) {
        if (row[2] == "interrupted") {
            ++interrupted;
            EXPECT_FALSE(fs::exists(dir / row[1] / ".batch")) << table;
        } else {
            EXPECT_EQ(row[2], "0") << table;
            EXPECT_TRUE(fs::exists(dir / row[1] / "graph.ps")) << table;
        }
    }
    // The one run going, unless the interrupt fell between two.
    EXPECT_LE(interrupted, 1);
    EXPECT_NE(result.out.find(std::to_string(interrupted) + " interrupted"), std::string::npos) << result.out;
}

TEST(Batch, BadInputIsRefusedBeforeAnyRun) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--batch", "nothing.txt", "a.dat"}, "quorvane: cannot read the answers nothing.txt: No such file or directory\n"},
        {{"--batch", "answers.txt"}, "quorvane: option '--batch' needs at least one table\n"},
        {{"--batch", "answers.txt", "-j", "0", "a.dat"}, "quorvane: option '-j' needs a whole number of runs from 1, not '0'\n"},
        {{"--batch", "answers.txt", "-j", "two", "a.dat"},
         "quorvane: option '-j' needs a whole number of runs from 1, not 'two'\n"},
        {{"--batch", "answers.txt", "--out", "file/runs", "a.dat"},
         "quorvane: cannot write into the folder file/runs: Not a directory\n"},
        {{"--batch", "answers.txt", "--kind", "xyz", "a.dat"},
         "quorvane: option '--kind' needs a kind word (xas, xmcd, xmld, xld, rix..., ins, neutron), not 'xyz'\n"},
        {{"-j", "2", "a.dat"}, "quorvane: option '-j' needs '--batch ANSWERS'\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = run_program({.args = c.args, .files = {{"answers.txt", "\n"}, {"a.dat", small}, {"file", "x"}}});
        EXPECT_EQ(run.exit_code, 2) << c.message;
        EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
        EXPECT_FALSE(run.has_directory("runs")) << c.message;
    }
}

}  // namespace
}  // namespace qv::test
