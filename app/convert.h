// --convert: existing graph files into figures, no dialogue.
#pragma once

#include "app/command_line.h"
#include "format/io.h"

namespace qv {

// Converts every file named on the command line; reports each failure on
// a line of its own and ends the process: status 0 when every conversion
// succeeded, 2 otherwise.
[[noreturn]] void convert_graphs(Io& io, const CommandLine& command_line);

}  // namespace qv
