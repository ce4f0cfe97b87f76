// The command line: options, wherever they stand, are taken out before the
// kind word or table name and the normalisation argument are looked at.
//
//     quorvane [options] KIND|TABLE [n] [options]
//     quorvane --convert [--pdf] [--svg] [--png] [--dpi N] FILE.ps...
//
// "--" ends the options, so that a table whose name begins with "-" can be
// named. A lone "-" is an argument, not an option.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The figures written beside a graph file, besides the graph itself.
struct FigureRequest {
    bool pdf = false;
    bool svg = false;
    bool png = false;
    int dpi = 300;  // resolution of the PNG

    bool any() const { return pdf || svg || png; }
};

enum class Action {
    run,      // the dialogue on a table, as without options
    help,     // the usage text on standard output
    version,  // the banner and the project version
    convert,  // existing graph files to figures, no dialogue
    refuse,   // a malformed command line: `error` says why
};

struct CommandLine {
    Action action = Action::run;
    FigureRequest figures;
    // The arguments that are not options, in order. For a run these are the
    // kind word or table and the normalisation switch; for a conversion,
    // the graph files.
    std::vector<std::string> arguments;
    // Why the command line is refused, without the "quorvane: " prefix.
    std::string error;
};

// The accepted range of --dpi.
inline constexpr int min_dpi = 1;
inline constexpr int max_dpi = 2400;

CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace qv
