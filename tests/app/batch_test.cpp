// Many tables in one command (--batch), end to end: a mixed batch and its
// summary, run folders that never collide, the kind's tables, progress on
// a terminal and off it, resuming and --force, an interrupt, and every
// refusal before a run starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The summary's lines as fields (table, run, status, error, why), the
// seconds left out; by table.
std::map<std::string, std::vector<std::string>> summary(const fs::path& file) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(read(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "table\trun\tstatus\tseconds\terror\twhy");
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
        while (fields.size() < 6) fields.emplace_back();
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

// Tables of 99999 points and four spectra, and answers that fit a Legendre
// background of order 40 on 4500 points and broaden: a tenth of a second
// or more a run.
const std::string& slow_table() {
    static const std::string table = [] {
        std::string big;
        char row[96];
        for (int i = 0; i < 99999; ++i) {
            const double e = 0.01 * i;
            std::snprintf(row, sizeof row, "%.2f %.3f %.3f %.3f %.3f\n", e, 1 + 0.0005 * e + std::sin(e), 2 + std::cos(e / 3),
                          1.5 + 0.001 * e, 1 + 0.3 * std::sin(e / 7));
            big += row;
        }
        return big;
    }();
    return table;
}
const std::string slow_answers = "L40 15 500 510 980\nn\ny\n0.4975\n\n\n\n";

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

// An interrupt: no new run, the running one ended and marked, every table
// in the summary (those never started as such), status 130; nothing listed
// as done that did not finish, and a resumed batch runs exactly the rest.
TEST(Batch, InterruptEndsTheBatch) {
    std::vector<FixtureFile> files;
    std::vector<std::string> args{"-j", "1"};
    for (int k = 0; k < 12; ++k) {
        files.push_back({"t" + std::to_string(k) + ".dat", slow_table()});
        args.push_back("t" + std::to_string(k) + ".dat");
    }
    ProgramRun run = batch(args, files);
    run.files.back() = {"answers.txt", slow_answers};
    run.interrupt_after_ms = 700;
    const RunResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 130) << result.out << result.err;
    const fs::path dir = result.dir.path() / "runs";
    const auto rows = summary(dir / "summary.tsv");
    EXPECT_EQ(rows.size(), 12u);
    int interrupted = 0;
    int not_started = 0;
    for (const auto& [table, row] : rows) {
        if (row[2] == "interrupted") {
            ++interrupted;
        } else if (row[2] == "not started") {
            ++not_started;
            EXPECT_EQ(row[1], "") << table;
        } else {
            EXPECT_EQ(row[2], "0") << table;
            EXPECT_TRUE(fs::exists(dir / row[1] / "graph.ps")) << table;
        }
    }
    // The one run going, unless the interrupt fell between two.
    EXPECT_LE(interrupted, 1);
    EXPECT_GT(not_started, 0);
    EXPECT_NE(result.out.find(std::to_string(interrupted) + " interrupted, " + std::to_string(not_started) + " not started"),
              std::string::npos)
        << result.out;
    // Resumed: the interrupted run again, the ones never started, no other.
    const auto [status, said] = run_in(result.dir.path(), run.args);
    EXPECT_EQ(status, 0) << said;
    const auto resumed = summary(dir / "summary.tsv");
    for (const auto& [table, row] : rows) {
        const std::string why = row[2] == "interrupted" ? "failed" : row[2] == "not started" ? "new" : "unchanged";
        EXPECT_EQ(resumed.at(table)[2], "0") << table;
        EXPECT_EQ(resumed.at(table)[4], why == "unchanged" ? "" : why) << table;
    }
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


// A second batch into the same folder reruns a table exactly when what was
// asked differs, or a file its run made is gone or altered, and says why.
TEST(Batch, ResumeRerunsWhatChangedAndSaysWhy) {
    const struct {
        const char* change;
        std::vector<std::string> options;
        std::string why;
    } cases[] = {
        {"nothing", {}, ""},
        {"answers", {}, "changed"},
        {"figure option", {"--svg"}, "changed"},
        {"kind", {"--kind", "xas"}, "changed"},
        {"table", {}, "changed"},
        {"graph deleted", {}, "missing"},
        {"graph altered", {}, "missing"},
        {"console deleted", {}, "missing"},
        {"nothing, forced", {"--force"}, "forced"},
    };
    for (const auto& c : cases) {
        const RunResult first = run_program(batch({"a.dat", "b.dat"}, {{"a.dat", small}, {"b.dat", small}}));
        ASSERT_EQ(first.exit_code, 0) << first.err;
        const fs::path dir = first.dir.path();
        const fs::path folder = dir / "runs" / summary(dir / "runs" / "summary.tsv").at("a.dat")[1];
        const std::string change = c.change;
        if (change == "answers") std::ofstream(dir / "answers.txt") << "2\nn\nn\n";
        if (change == "table") std::ofstream(dir / "a.dat", std::ios::app) << "14 2\n";
        if (change == "graph deleted") fs::remove(folder / "graph.ps");
        if (change == "graph altered") std::ofstream(folder / "graph.ps", std::ios::app) << "%\n";
        if (change == "console deleted") fs::remove(folder / "console.txt");
        const bool only_a = change != "answers" && change != "figure option" && change != "kind" && change != "nothing, forced";
        std::vector<std::string> args{"--batch", "answers.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"a.dat", "b.dat"});
        const auto [status, said] = run_in(dir, args);
        EXPECT_EQ(status, 0) << c.change << said;
        const auto rows = summary(dir / "runs" / "summary.tsv");
        EXPECT_EQ(rows.at("a.dat")[4], c.why) << c.change;
        EXPECT_EQ(rows.at("b.dat")[4], only_a ? "" : c.why) << c.change;
        EXPECT_TRUE(fs::exists(folder / "graph.ps")) << c.change;
        if (!c.why.empty()) {
            const std::size_t n = only_a ? 1 : 2;
            const std::string running = "running " + std::to_string(n) + (n == 1 ? " table: 1 " : " tables: 2 ") + c.why + "\n";
            EXPECT_NE(said.find(running), std::string::npos) << c.change << said;
        }
    }
}

// The answers are read once: a pipe, /dev/stdin or a process substitution
// answers every run, not the first alone.
TEST(Batch, AnswersFromAPipeServeEveryRun) {
    const std::vector<FixtureFile> tables{{"a.dat", small}, {"b.dat", small}, {"c.dat", small}};
    const RunResult from_stdin =
        run_program({.args = {"--batch", "/dev/stdin", "-j", "2", "a.dat", "b.dat", "c.dat"}, .input = "1\nn\nn\n", .files = tables});
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    for (const auto& [table, row] : summary(from_stdin.dir.path() / "runs" / "summary.tsv")) {
        EXPECT_EQ(row[2], "0") << table;
        const std::string console = read(from_stdin.dir.path() / "runs" / row[1] / "console.txt");
        EXPECT_NE(console.find("want to see original data"), std::string::npos) << table;
    }
    const ScratchDir dir;
    for (const auto& t : tables) std::ofstream(dir.path() / t.name) << t.contents;
    const std::string line = "cd '" + dir.path().string() + "' && bash -c \"'" QUORVANE_BIN
                             "' --batch <(printf '1\\nn\\nn\\n') a.dat b.dat c.dat\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0);
    for (const auto& [table, row] : summary(dir.path() / "runs" / "summary.tsv"))
        EXPECT_NE(read(dir.path() / "runs" / row[1] / "console.txt").find("want to see original data"), std::string::npos)
            << table;
}

// Every table is looked at before any run: what is no regular file of a
// table's size is a failed line, read from nowhere and given no folder; a
// FIFO neither hangs the batch nor is waited on.
TEST(Batch, WhatIsNoTableFailsBeforeAnyRunAndMakesNoFolder) {
    const ScratchDir dir;
    std::ofstream(dir.path() / "answers.txt") << "1\nn\nn\n";
    std::ofstream(dir.path() / "good.dat") << small;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0666), 0);
    fs::create_directory(dir.path() / "folder");
    {
        std::ofstream huge(dir.path() / "huge.dat");
        huge << "1 1\n";
    }
    fs::resize_file(dir.path() / "huge.dat", (64ull << 20) + 1);  // sparse: no disk taken
    const auto [status, said] = run_in(dir.path(), {"--batch", "answers.txt", "--", "good.dat", "/dev/zero", "fifo", "folder",
                                                    "huge.dat", "missing.dat"});
    EXPECT_EQ(status, 2) << said;
    const auto rows = summary(dir.path() / "runs" / "summary.tsv");
    const std::map<std::string, std::string> expected{
        {"/dev/zero", "quorvane: cannot read /dev/zero: a character device, not a regular file"},
        {"fifo", "quorvane: cannot read fifo: a FIFO, not a regular file"},
        {"folder", "quorvane: cannot read folder: Is a directory"},
        {"huge.dat", "quorvane: cannot read huge.dat: longer than 67108864 bytes"},
        {"missing.dat", "quorvane: cannot read missing.dat: No such file or directory"},
    };
    for (const auto& [table, error] : expected) {
        EXPECT_EQ(rows.at(table)[1], "") << table;
        EXPECT_EQ(rows.at(table)[2], "2") << table;
        EXPECT_EQ(rows.at(table)[3], error) << table;
    }
    EXPECT_EQ(rows.at("good.dat")[2], "0");
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(dir.path() / "runs"))
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{rows.at("good.dat")[1]});
}

// The same file named three ways runs once, in one folder; the other
// mentions say whose line holds the run.
TEST(Batch, TheSameTableTwiceRunsOnce) {
    const RunResult first = run_program(batch({"-j", "2", "a.dat", "b.dat"}, {{"a.dat", small}, {"b.dat", small}}));
    const fs::path dir = first.dir.path();
    const std::string absolute = (dir / "a.dat").string();
    const auto [status, said] = run_in(dir, {"--batch", "answers.txt", "--force", "-j", "2", "a.dat", "./a.dat", absolute, "b.dat"});
    EXPECT_EQ(status, 0) << said;
    const auto rows = summary(dir / "runs" / "summary.tsv");
    ASSERT_EQ(rows.size(), 4u);
    for (const std::string& t : {std::string("./a.dat"), absolute}) {
        EXPECT_EQ(rows.at(t)[1], rows.at("a.dat")[1]) << t;
        EXPECT_EQ(rows.at(t)[2], "0") << t;
        EXPECT_EQ(rows.at(t)[3], "duplicate of a.dat") << t;
    }
    EXPECT_NE(said.find("4 tables: 2 done, 0 failed, 0 skipped, 2 duplicates"), std::string::npos) << said;
    EXPECT_NE(said.find("running 2 tables: 2 forced\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '['), 2) << said;  // a progress line for each run
}

// A table that can no longer be read leaves the folder of its good run as
// it was.
TEST(Batch, AnUnreadableTableLeavesItsGoodRunAlone) {
    const RunResult first = run_program(batch({"a.dat"}, {{"a.dat", small}}));
    ASSERT_EQ(first.exit_code, 0);
    const fs::path dir = first.dir.path();
    const fs::path folder = dir / "runs" / summary(dir / "runs" / "summary.tsv").at("a.dat")[1];
    const std::string graph = read(folder / "graph.ps");
    fs::rename(dir / "a.dat", dir / "moved.dat");
    const auto [status, said] = run_in(dir, {"--batch", "answers.txt", "a.dat"});
    EXPECT_EQ(status, 2) << said;
    EXPECT_EQ(summary(dir / "runs" / "summary.tsv").at("a.dat")[3], "quorvane: cannot read a.dat: No such file or directory");
    EXPECT_EQ(read(folder / "graph.ps"), graph);
    EXPECT_TRUE(fs::exists(folder / "a.dat"));
    EXPECT_TRUE(fs::exists(folder / "equi_en"));
}

// A run in the batch is the plain run on that table in that folder: the
// same name, the same console and the same files; only a name a plain run
// cannot take (a kind word) is given "table-" in front.
TEST(Batch, EachRunIsThePlainRunOnItsTable) {
    const std::string answers = "1\nn\ny\n0.5\n\n\n\n";  // broadened too: the side file is named after the table
    const RunResult batched = run_program(
        {.args = {"--batch", "answers.txt", "my table.dat", "rixs.dat"},
         .files = {{"answers.txt", answers}, {"my table.dat", small}, {"rixs.dat", small}}});
    ASSERT_EQ(batched.exit_code, 0) << batched.err << batched.out;
    const auto rows = summary(batched.dir.path() / "runs" / "summary.tsv");
    const RunResult plain = run_program({.args = {"--", "my table.dat"}, .input = answers, .files = {{"my table.dat", small}}});
    ASSERT_EQ(plain.exit_code, 0);
    const fs::path folder = batched.dir.path() / "runs" / rows.at("my table.dat")[1];
    EXPECT_EQ(read(folder / "console.txt"), plain.out);
    std::vector<std::string> made;
    std::vector<std::string> plain_made;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "console.txt" && name != "errors.txt" && !name.starts_with(".")) made.push_back(name);
    }
    for (const auto& entry : fs::directory_iterator(plain.dir.path())) plain_made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    std::sort(plain_made.begin(), plain_made.end());
    EXPECT_EQ(made, plain_made);
    EXPECT_TRUE(fs::exists(batched.dir.path() / "runs" / rows.at("rixs.dat")[1] / "table-rixs.dat"));
}

// Names that are not UTF-8 are escaped in the summary and on the screen;
// names inside the output folder are never tables.
TEST(Batch, OddNamesAndTheOutputFolder) {
    const std::string odd = "caf\xE9.dat";  // Latin-1
    const RunResult first = run_program(batch({"--", odd, "a.dat"}, {{odd, small}, {"a.dat", small}}));
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto rows = summary(first.dir.path() / "runs" / "summary.tsv");
    EXPECT_TRUE(rows.count("caf\\xE9.dat")) << read(first.dir.path() / "runs" / "summary.tsv");
    EXPECT_NE(first.err.find("caf\\xE9.dat: status 0"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find('\xE9'), std::string::npos);
    const fs::path dir = first.dir.path();
    const std::string in_out = "runs/" + rows.at("a.dat")[1] + "/a.dat";
    const auto [status, said] = run_in(dir, {"--batch", "answers.txt", "a.dat", "runs", "runs/summary.tsv", in_out});
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("quorvane: left out 3 names inside the output folder runs\n"), std::string::npos) << said;
    EXPECT_EQ(summary(dir / "runs" / "summary.tsv").size(), 1u);
}

// Whether this process may mount a file system (root with the capability).
bool can_mount(const fs::path& where) {
    if (::geteuid() != 0) return false;
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    ::umount(where.c_str());
    return true;
}

// A tmpfs of `kib` KiB mounted over a folder for as long as it lives.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, int kib) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// On a full disk the summary is never emptied: it is whole, or the old one
// stays and the batch says it could not be written and ends with 2; a run
// that failed for want of space says so in the summary even though its
// errors.txt could not be written.
TEST(Batch, AFullDiskNeverEmptiesTheSummary) {
    const ScratchDir dir;
    if (!can_mount(dir.path())) GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::ofstream(dir.path() / "answers.txt") << "1\nn\nn\n";
    std::vector<std::string> args{"--batch", "answers.txt", "-j", "1", "--out", "disk/runs"};
    for (int k = 0; k < 6; ++k) {
        std::ofstream(dir.path() / ("t" + std::to_string(k) + ".dat")) << slow_table().substr(0, 9000);
        args.push_back("t" + std::to_string(k) + ".dat");
    }
    for (const int kib : {64, 96, 160}) {
        const SmallDisk disk(dir.path() / "disk", kib);
        ASSERT_TRUE(disk.mounted());
        const auto [status, said] = run_in(dir.path(), args);
        EXPECT_NE(status, 0) << kib << said;
        const std::string text = read(dir.path() / "disk" / "runs" / "summary.tsv");
        ASSERT_FALSE(text.empty()) << kib << said;
        const auto rows = summary(dir.path() / "disk" / "runs" / "summary.tsv");
        EXPECT_EQ(rows.size(), 6u) << kib << text;
        const bool summary_failed = said.find("cannot write disk/runs/summary.tsv: No space left on device") != std::string::npos;
        if (summary_failed) {
            EXPECT_EQ(status, 2) << kib << said;
        } else {
            for (const auto& [table, row] : rows) {
                if (row[2] != "0") {
                    EXPECT_NE(row[3], "") << kib << " " << table << " " << row[2];
                }
            }
        }
        bool some_failed_for_space = false;
        for (const auto& [table, row] : rows) some_failed_for_space |= row[3].find("No space left on device") != std::string::npos;
        EXPECT_TRUE(some_failed_for_space || summary_failed) << kib << text << said;
    }
}

// A batch killed outright takes its runs with it (the lock of a run's
// folder, held by the run too, is free at once); a folder locked by
// another batch is skipped with a message and left as it is.
TEST(Batch, RunsDieWithTheirBatchAndLockTheirFolders) {
    const ScratchDir dir;
    std::ofstream(dir.path() / "answers.txt") << slow_answers;
    std::ofstream(dir.path() / "t.dat") << slow_table();
    const pid_t batch_pid = ::fork();
    ASSERT_GE(batch_pid, 0);
    if (batch_pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(QUORVANE_BIN, "quorvane", "--batch", "answers.txt", "t.dat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait for the run to have its folder, then kill the batch.
    fs::path lock;
    for (int i = 0; i < 1000 && lock.empty(); ++i) {
        std::error_code e;
        for (const auto& entry : fs::directory_iterator(dir.path() / "runs", e))
            if (fs::exists(entry.path() / "console.txt")) lock = entry.path() / ".lock";
        if (lock.empty()) ::usleep(2000);
    }
    ASSERT_FALSE(lock.empty());
    const int held = ::open(lock.c_str(), O_RDWR);
    EXPECT_NE(::flock(held, LOCK_EX | LOCK_NB), 0);  // the run holds it
    ::kill(batch_pid, SIGKILL);
    ::waitpid(batch_pid, nullptr, 0);
    bool freed = false;
    for (int i = 0; i < 500 && !freed; ++i) {
        freed = ::flock(held, LOCK_EX | LOCK_NB) == 0;
        if (!freed) ::usleep(2000);
    }
    EXPECT_TRUE(freed) << "a run outlived its batch";
    // Held now by this test as another batch would hold it.
    std::ofstream(lock.parent_path() / "graph.ps") << "kept\n";
    const auto [status, said] = run_in(dir.path(), {"--batch", "answers.txt", "t.dat"});
    EXPECT_EQ(status, 2) << said;
    EXPECT_NE(said.find("t.dat: skipped, the run folder runs/" + lock.parent_path().filename().string() +
                        " is in use by another batch\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(summary(dir.path() / "runs" / "summary.tsv").at("t.dat")[2], "locked");
    EXPECT_EQ(read(lock.parent_path() / "graph.ps"), "kept\n");
    ::close(held);
}

}  // namespace
}  // namespace qv::test
