// The start of the run through the real program: banner and argument echo,
// the kind words and directly named tables, the removal of stale graph
// files, and the two ways start-up stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/table_support.h"

namespace qv::test {
namespace {

const std::string small_table = "1.0 2.0\n2.0 3.0\n3.0 1.0\n";

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// A start-up that stops: the whole console output is known.
struct StoppingCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<FixtureFile> files;
    std::string error_line;
    std::string stop_message;               // standard error
    std::vector<std::string> gone_files{};  // removed by the run
    std::vector<std::string> kept_files{};  // still there after it
};

class StartStops : public testing::TestWithParam<StoppingCase> {};

TEST_P(StartStops, WritesBannerEchoAndErrorThenStops) {
    const StoppingCase& c = GetParam();
    const RunResult run = run_program({.args = c.args, .files = c.files});
    std::vector<std::string> expected = start_lines(c.args.empty() ? "" : c.args[0], c.args.size() > 1 ? c.args[1] : "");
    expected.push_back(c.error_line);
    EXPECT_EQ(run.out, joined(expected));
    EXPECT_EQ(run.err, c.stop_message);
    EXPECT_EQ(run.exit_code, 1);
    for (const std::string& f : c.gone_files) EXPECT_FALSE(run.has_file(f)) << f;
    for (const std::string& f : c.kept_files) EXPECT_TRUE(run.has_file(f)) << f;
}

const std::string blanks24(24, ' ');
const std::string name25 = "abcdefghijklmnopqrstuvwxy";
// A computed-spectrum table name of 29 characters.
const std::string long_name = "SPCALC_2022_Mo2C_out_conv.dat";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartStops,
    testing::Values(
        StoppingCase{"NoArguments", {}, {}, "Error file " + blanks24 + " does not exist", "STOP Error\n"},
        StoppingCase{"UpperCaseXasIsATableName",
                     {"XAS"},
                     {{"spect-xas.dat", small_table}},
                     "Error file XAS" + std::string(21, ' ') + " does not exist",
                     "STOP Error\n"},
        // A name longer than 24 characters is used and shown whole: a file
        // that carries its first 24 characters is not the one asked for.
        StoppingCase{"LongNameMissingThoughItsCutNameExists",
                     {long_name},
                     {{long_name.substr(0, 24), small_table}},
                     "Error file SPCALC_2022_Mo2C_out_conv.dat does not exist",
                     "STOP Error\n"},
        StoppingCase{"Name25Missing",
                     {name25},
                     {{name25.substr(0, 24), small_table}},
                     "Error file abcdefghijklmnopqrstuvwxy does not exist",
                     "STOP Error\n"},
        // 24 characters fill the field exactly, as they always did.
        StoppingCase{"Name24Missing",
                     {name25.substr(0, 24)},
                     {{name25, small_table}},
                     "Error file abcdefghijklmnopqrstuvwx does not exist",
                     "STOP Error\n"},
        StoppingCase{"LongNameThatCannotBeOpened",
                     {long_name},
                     {{long_name, "", true}},
                     "Error: no file SPCALC_2022_Mo2C_out_conv.dat to plot",
                     ""},
        // The test for a named table comes before graph.ps is removed.
        StoppingCase{"MissingNamedTableKeepsGraph",
                     {"missing.dat"},
                     {{"graph.ps", "old"}},
                     "Error file missing.dat" + std::string(13, ' ') + " does not exist",
                     "STOP Error\n",
                     {},
                     {"graph.ps"}},
        StoppingCase{"RixPrefixSelectsRixsTable",
                     {"rixs_new.dat"},
                     {{"rixs_new.dat", small_table}},
                     "Error: no file spect-rixs.dat           to plot",
                     ""},
        StoppingCase{"NeutronSelectsInsTable", {"neutron"}, {}, "Error: no file spect-ins.dat            to plot", ""},
        StoppingCase{"InsSelectsInsTable", {"ins"}, {}, "Error: no file spect-ins.dat            to plot", ""},
        StoppingCase{"XldReadsXmldTable", {"xld"}, {}, "Error: no file spect-xmld.dat           to plot", ""},
        StoppingCase{"XmcdTable", {"xmcd"}, {}, "Error: no file spect-xmcd.dat           to plot", ""},
        StoppingCase{"StaleGraphFilesRemovedThoughTableMissing",
                     {"xas", "n"},
                     {{"gxas.eps", "old copy"}, {"graph.ps", "old graph"}},
                     "Error: no file spect-xas.dat" + std::string(11, ' ') + " to plot",
                     "",
                     {"gxas.eps", "graph.ps"}},
        StoppingCase{"StaleRixsCopyRemoved",
                     {"rix"},
                     {{"grix.eps", "old copy"}, {"gxas.eps", "other kind"}},
                     "Error: no file spect-rixs.dat           to plot",
                     "",
                     {"grix.eps"},
                     {"gxas.eps"}},
        StoppingCase{"DirectoryAsTableIsAFailedOpen",
                     {"tables"},
                     {{"tables", "", true}, {"graph.ps", "old graph"}},
                     "Error: no file tables" + std::string(18, ' ') + " to plot",
                     "",
                     {"graph.ps"}}),
    [](const testing::TestParamInfo<StoppingCase>& info) { return std::string(info.param.name); });

// The table of the whole name is read, not the one named by its first 24
// characters (which has a different energy range).
TEST(Start, LongTableNameIsReadWhole) {
    const RunResult run = run_program({.args = {long_name},
                                       .input = default_answers,
                                       .files = {{long_name, small_table}, {long_name.substr(0, 24), "7.0 1.0\n9.0 2.0\n"}}});
    const std::vector<std::string> lines = run.out_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "ck_normalize >>    << file= SPCALC_2022_Mo2C_out_conv.dat");
    EXPECT_EQ(lines[3], last_line(4, 1.0, 3.0));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.has_file("graph.ps"));
}

TEST(Start, XasCopiesTheFinishedGraph) {
    const RunResult run = run_program({.args = {"xas"}, .input = default_answers, .files = {{"spect-xas.dat", small_table}}});
    ASSERT_TRUE(run.has_file("graph.ps"));
    EXPECT_EQ(run.file("gxas.eps"), run.file("graph.ps"));
}

// The second argument switches normalisation on when it begins with a
// lower-case n; it is echoed cut or padded to four characters.
struct NormalizeCase {
    const char* name;
    std::vector<std::string> args;
    bool on;
};

class SecondArgument : public testing::TestWithParam<NormalizeCase> {};

TEST_P(SecondArgument, SwitchesNormalisation) {
    const NormalizeCase& c = GetParam();
    std::vector<std::string> args = {"t.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_program({.args = args, .input = default_answers, .files = {{"t.dat", small_table}}});
    const std::vector<std::string> lines = run.out_lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], start_lines("t.dat", c.args.empty() ? "" : c.args[0])[1]);
    EXPECT_EQ(lines[3], last_line(4, 1.0, 3.0));
    EXPECT_EQ(lines[4].starts_with("normalize to RMS=1"), c.on) << lines[4];
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondArgument,
                         testing::Values(NormalizeCase{"n", {"n"}, true}, NormalizeCase{"nx", {"nx"}, true},
                                         NormalizeCase{"LongCutToFour", {"normalise"}, true},
                                         NormalizeCase{"UpperN", {"N"}, false},
                                         NormalizeCase{"BlankThenN", {" n"}, false},
                                         NormalizeCase{"Absent", {}, false},
                                         NormalizeCase{"ThirdArgumentIgnored", {"x", "n"}, false}),
                         [](const testing::TestParamInfo<NormalizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
