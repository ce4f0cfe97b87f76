#include "app/convert.h"

#include <unistd.h>

#include <string>

#include "export/figures.h"
#include "format/units.h"

namespace qv {

void convert_graphs(Io& io, const CommandLine& command_line) {
    // Every failure is reported when the next one comes, the last one by
    // io.fail, which ends the process with status 2.
    std::string reported;
    for (const std::string& graph : command_line.arguments) {
        const std::string failure = convert_graph(graph, command_line.figures);
        if (failure.empty()) continue;
        if (!reported.empty()) write_fully(STDERR_FILENO, "quorvane: " + reported + "\n");
        reported = failure;
    }
    if (reported.empty()) io.finish();
    io.fail(reported);
}

}  // namespace qv
