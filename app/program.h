// The console program: the command line decides between a run of the
// dialogue, the usage text, the version, a conversion of graph files and a
// batch of many tables.
#pragma once

namespace qv {

// The whole program on the process's console and arguments.
[[noreturn]] void run(int argc, char** argv);

}  // namespace qv
