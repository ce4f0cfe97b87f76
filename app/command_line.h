// The command line: options, wherever they stand, are taken out before the
// kind word or table name and the normalisation argument are looked at.
//
//     quorvane [options] KIND|TABLE [n] [options]
//     quorvane --convert [--pdf] [--svg] [--png] [--dpi N] FILE.ps...
//     quorvane --batch ANSWERS [-j N] [--out DIR] [--kind WORD] [--force]
//              [--pdf] [--svg] [--png] [--dpi N] TABLE...
//
// "--" ends the options, so that a table whose name begins with "-" can be
// named. A lone "-" is an argument, not an option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/figures.h"

namespace qv {

// Many tables, each an ordinary run in a folder of its own (batch.h).
struct BatchRequest {
    std::string answers;      // the file the dialogue of every run is answered from
    int jobs = 0;             // runs at a time; 0: the processors available
    std::string out = "runs"; // where the run folders go
    std::string kind;         // a kind word every table is run as; empty: read directly
    bool force = false;       // run again the tables done before
};

enum class Action {
    run,      // the dialogue on a table, as without options
    help,     // the usage text on standard output
    version,  // the banner and the project version
    convert,  // existing graph files to figures, no dialogue
    batch,    // many tables, a run each
    refuse,   // a malformed command line: `error` says why
};

struct CommandLine {
    Action action = Action::run;
    FigureRequest figures;
    BatchRequest batch;
    // The arguments that are not options, in order. For a run these are the
    // kind word or table and the normalisation switch; for a conversion,
    // the graph files; for a batch, the tables.
    std::vector<std::string> arguments;
    // Why the command line is refused, without the "quorvane: " prefix.
    std::string error;
};

CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace qv
