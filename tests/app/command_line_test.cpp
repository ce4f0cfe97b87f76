// Taking the options out of the command line: where they may stand, what
// "--" does, the figure options and the command lines that are refused.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Stands in for main: it puts the program name in front, so a case lists just what a user would
// type. The vector is taken by value, so the insert leaves the shared test parameter as it was. No
// null pointer follows the last argument, so the count alone marks the end.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quorvane");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

// The action, remaining arguments and figure options expected of a command line that parses. A
// case that leaves out figures expects the defaults of FigureRequest, the dpi included.
struct Accepted {
    const char* name;
    std::vector<const char*> args;
    Action action;
    std::vector<std::string> arguments;
    FigureRequest figures{};
};

class CommandLineAccepted : public testing::TestWithParam<Accepted> {};

// The figure options are compared one by one, so a failure names the option that differs; a field
// added to FigureRequest needs its own line here to be checked.
TEST_P(CommandLineAccepted, TakesOptionsOutAndKeepsTheArgumentsInOrder) {
    const Accepted& c = GetParam();
    const CommandLine cl = parse(c.args);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.arguments, c.arguments);
    EXPECT_EQ(cl.figures.pdf, c.figures.pdf);
    EXPECT_EQ(cl.figures.svg, c.figures.svg);
    EXPECT_EQ(cl.figures.png, c.figures.png);
    EXPECT_EQ(cl.figures.dpi, c.figures.dpi);
    EXPECT_EQ(cl.error, "");
}

// In "--png --dpi 150 t.dat" the 150 is taken as the value of --dpi, so t.dat alone remains.
// --convert turns pdf on when no format is given; with --png and --svg named, pdf stays off.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAccepted,
    testing::Values(
        Accepted{"NoArguments", {}, Action::run, {}},
        Accepted{"KindAndNormalisation", {"xas", "n"}, Action::run, {"xas", "n"}},
        Accepted{"OptionsBeforeAndAfter", {"--svg", "xas", "n", "--pdf"}, Action::run, {"xas", "n"},
                 {.pdf = true, .svg = true}},
        Accepted{"DpiSeparateAndJoined", {"--png", "--dpi", "150", "t.dat"}, Action::run, {"t.dat"},
                 {.png = true, .dpi = 150}},
        Accepted{"DpiJoined", {"t.dat", "--dpi=72"}, Action::run, {"t.dat"}, {.dpi = 72}},
        Accepted{"DoubleDashEndsOptions", {"--", "-odd.dat", "--pdf"}, Action::run, {"-odd.dat", "--pdf"}},
        Accepted{"LoneDashIsAnArgument", {"-", "--png"}, Action::run, {"-"}, {.png = true}},
        Accepted{"HelpWinsOverARun", {"xas", "--help"}, Action::help, {"xas"}},
        Accepted{"ShortHelp", {"-h"}, Action::help, {}},
        Accepted{"HelpWinsOverVersion", {"--version", "--help"}, Action::help, {}},
        Accepted{"Version", {"--version"}, Action::version, {}},
        Accepted{"ConvertMakesPdfByDefault", {"--convert", "a.ps", "b.ps"}, Action::convert, {"a.ps", "b.ps"},
                 {.pdf = true}},
        Accepted{"ConvertWithFormats", {"old/graph.ps", "--png", "--convert", "--svg"}, Action::convert,
                 {"old/graph.ps"}, {.svg = true, .png = true}}),
    [](const testing::TestParamInfo<Accepted>& info) { return info.param.name; });

// The error is the bare message: the program name in front and the hint about --help appear in the
// console output, not here.
struct Refused {
    const char* name;
    std::vector<const char*> args;
    std::string error;
};

class CommandLineRefused : public testing::TestWithParam<Refused> {};

// Just the action and the message are compared; what a refused line leaves in arguments and
// figures is not pinned down.
TEST_P(CommandLineRefused, SaysWhy) {
    const Refused& c = GetParam();
    const CommandLine cl = parse(c.args);
    EXPECT_EQ(cl.action, Action::refuse);
    EXPECT_EQ(cl.error, c.error);
}

// Each case appends the rejected value in single quotes, exactly as typed.
const std::string dpi_range = "option '--dpi' needs a whole number from 1 to 2400, not ";

// The values 0 and 2401 lie just outside the range at either end. "--dpi=" carries an empty value
// and gets the range message, while a final "--dpi" has none and gets "needs a value".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefused,
    testing::Values(Refused{"UnknownLongOption", {"xas", "--x"}, "unknown option '--x'"},
                    Refused{"UnknownShortOption", {"-x.dat"}, "unknown option '-x.dat'"},
                    Refused{"UnknownBeatsHelp", {"--help", "--pfd"}, "unknown option '--pfd'"},
                    Refused{"DpiWithoutValue", {"--png", "--dpi"}, "option '--dpi' needs a value"},
                    Refused{"DpiNotANumber", {"--dpi", "high"}, dpi_range + "'high'"},
                    Refused{"DpiZero", {"--dpi=0"}, dpi_range + "'0'"},
                    Refused{"DpiTooLarge", {"--dpi", "2401"}, dpi_range + "'2401'"},
                    Refused{"DpiWithTrailingText", {"--dpi", "300dpi"}, dpi_range + "'300dpi'"},
                    Refused{"DpiEmpty", {"--dpi="}, dpi_range + "''"},
                    Refused{"ConvertWithoutFiles", {"--convert", "--pdf"},
                            "option '--convert' needs at least one graph file"}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
