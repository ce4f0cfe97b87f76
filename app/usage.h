// What the program says about itself: the usage text, the version line and
// the answer to a command line it refuses.
#pragma once

#include <string_view>

#include "format/io.h"

namespace qv {

// The usage text on standard output; ends the process with status 0.
[[noreturn]] void show_usage(Io& io);
// The banner and the project version on one line; status 0.
[[noreturn]] void show_version(Io& io);
// "quorvane: <why>" and a hint to --help on standard error; status 2.
[[noreturn]] void refuse_command_line(std::string_view why);

}  // namespace qv
