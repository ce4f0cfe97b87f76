// The command line through the real program: the help text, the version
// line and the refusal of an unknown option answer without reading a table
// and without creating or removing a file; options may stand anywhere, and
// "--" lets a table carry a name that looks like an option.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must name the project version"
#endif

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const std::string small_table = "1.0 2.0\n2.0 3.0\n3.0 1.0\n";

// Every file a run could touch: the tables it could read, the old graph and
// the copy that a run of the xas kind removes at its start.
const std::vector<FixtureFile> laid_out = {
    {"spect-xas.dat", small_table}, {"t.dat", small_table}, {"graph.ps", "old graph"}, {"gxas.eps", "old copy"}};

// The names and contents of everything in the run's folder.
std::map<std::string, std::string> folder_contents(const RunResult& run) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& e : fs::directory_iterator(run.dir.path())) {
        std::ifstream in(e.path(), std::ios::binary);
        contents[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return contents;
}

std::map<std::string, std::string> as_laid_out() {
    std::map<std::string, std::string> contents;
    for (const FixtureFile& f : laid_out) contents[f.name] = f.contents;
    return contents;
}

RunResult run_with(std::vector<std::string> args) {
    return run_program({.args = std::move(args), .input = default_answers, .files = laid_out});
}

const std::string version_line = "quorvane vers 231007_QZ (version " QUORVANE_VERSION ")\n";
const std::string unknown_x = "quorvane: unknown option '--x'\n";

enum class Answer { help, version, refusal };

struct FrontDoorCase {
    const char* name;
    std::vector<std::string> args;
    Answer answer;
    std::string refusal_line{};  // the first line on standard error
};

class FrontDoor : public testing::TestWithParam<FrontDoorCase> {};

TEST_P(FrontDoor, AnswersWithoutTouchingAFile) {
    const FrontDoorCase& c = GetParam();
    const RunResult run = run_with(c.args);
    switch (c.answer) {
        case Answer::help:
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out, run_with({"--help"}).out);
            EXPECT_EQ(run.err, "");
            break;
        case Answer::version:
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out, version_line);
            EXPECT_EQ(run.err, "");
            break;
        case Answer::refusal:
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.refusal_line + "Try 'quorvane --help' for more information.\n");
            break;
    }
    EXPECT_EQ(folder_contents(run), as_laid_out());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDoor,
    testing::Values(FrontDoorCase{"ShortHelp", {"-h"}, Answer::help},
                    FrontDoorCase{"HelpBeforeTheKind", {"--help", "xas"}, Answer::help},
                    FrontDoorCase{"HelpAfterTheKind", {"xas", "--help"}, Answer::help},
                    FrontDoorCase{"HelpAfterTableAndNormalisation", {"t.dat", "n", "-h"}, Answer::help},
                    FrontDoorCase{"Version", {"--version"}, Answer::version},
                    FrontDoorCase{"VersionAfterTheKind", {"xas", "--version"}, Answer::version},
                    FrontDoorCase{"UnknownOption", {"--x"}, Answer::refusal, unknown_x},
                    FrontDoorCase{"UnknownOptionAfterTheKind", {"xas", "--x"}, Answer::refusal, unknown_x},
                    FrontDoorCase{"UnknownOptionWinsOverHelp", {"--help", "--x"}, Answer::refusal, unknown_x},
                    FrontDoorCase{"UnknownShortOption", {"t.dat", "-q"}, Answer::refusal,
                                  "quorvane: unknown option '-q'\n"},
                    FrontDoorCase{"DpiWithoutValue", {"xas", "--dpi"}, Answer::refusal,
                                  "quorvane: option '--dpi' needs a value\n"}),
    [](const testing::TestParamInfo<FrontDoorCase>& info) { return std::string(info.param.name); });

// The usage text: what the arguments select, every option, the files a run
// writes, the exit statuses and where the manual is; no banner.
TEST(HelpText, TellsTheArgumentsOptionsFilesStatusesAndManual) {
    const RunResult run = run_with({"--help"});
    EXPECT_TRUE(run.out.starts_with("Usage: quorvane ")) << run.out;
    EXPECT_EQ(run.out.find("231007_QZ"), std::string::npos) << "no banner";
    const char* told[] = {
        // kind words and the tables they read
        "xas", "xmcd", "xmld", "xld", "rix", "ins", "neutron", "spect-xas.dat", "spect-xmcd.dat", "spect-xmld.dat",
        "spect-rixs.dat", "spect-ins.dat", "TABLE", " n ",
        // options
        "--pdf", "--svg", "--png", "--dpi", "--convert", "--help", "-h", "--version", "--  ",
        // files written and the environment
        "graph.ps", "gxas.eps", "grix.eps", "equi_en", ".mod", "QUORVANE_THREADS",
        // exit statuses and the manual
        "0 graph written", "1 the run stopped", "2 a file", "man quorvane"};
    for (const char* word : told) EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

// "--" ends the options: what follows is a table name or the normalisation
// switch even when it looks like an option.
struct EndOfOptionsCase {
    const char* name;
    std::vector<std::string> args;
    std::string table;
    std::string echo;  // the argument echo line
};

class EndOfOptions : public testing::TestWithParam<EndOfOptionsCase> {};

TEST_P(EndOfOptions, ReadsTheTableOfThatName) {
    const EndOfOptionsCase& c = GetParam();
    const RunResult run = run_program({.args = c.args, .input = default_answers, .files = {{c.table, small_table}}});
    const std::vector<std::string> lines = run.out_lines();
    ASSERT_GE(lines.size(), 4u) << run.out << run.err;
    EXPECT_EQ(lines[1], c.echo);
    EXPECT_EQ(lines[3], last_line(4, 1.0, 3.0));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.has_file("graph.ps"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfOptions,
    testing::Values(EndOfOptionsCase{"TableNamedLikeHelp", {"--", "--help"}, "--help",
                                     "ck_normalize >>    << file= --help" + std::string(18, ' ')},
                    EndOfOptionsCase{"DashTableAndNormalisation", {"--", "-odd.dat", "n"}, "-odd.dat",
                                     "ck_normalize >>n   << file= -odd.dat" + std::string(16, ' ')},
                    EndOfOptionsCase{"AfterTheTable", {"t.dat", "--", "-n"}, "t.dat",
                                     "ck_normalize >>-n  << file= t.dat" + std::string(19, ' ')}),
    [](const testing::TestParamInfo<EndOfOptionsCase>& info) { return std::string(info.param.name); });

// A "--" anywhere changes nothing in a run that needs no options: every
// byte on the console and in the graph is that of the plain run.
TEST(EndOfOptions, ChangesNoByteOfAPlainRun) {
    const RunResult plain = run_with({"xas"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--", "xas"}, {"xas", "--"}}) {
        const RunResult run = run_with(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err, plain.err);
        EXPECT_EQ(folder_contents(run), folder_contents(plain));
    }
}

}  // namespace
}  // namespace qv::test
