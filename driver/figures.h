// The figures beside a graph: graph.pdf, graph.svg and graph.png after a
// run, and the conversion of existing graph files (--convert).
#pragma once

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "format/io.h"

namespace qv {

// Converts one graph file into the requested figures beside it (FILE.ps
// and FILE.eps give FILE.pdf, ...; another name gets the ending added);
// returns the one-line reason of a failure, or an empty text.
std::string convert_graph(const std::string& graph, const FigureRequest& figures);
// The names of the figures that conversion writes.
std::vector<std::string> figure_names(const std::string& graph, const FigureRequest& figures);

// Writes the requested figures of graph.ps, which the run has completed.
// A failure ends the run through io.fail (exit status 2).
void write_run_figures(Io& io, const FigureRequest& figures);

// Converts every file named on the command line; reports each failure on
// a line of its own and ends the process: status 0 when every conversion
// succeeded, 2 otherwise.
[[noreturn]] void convert_graphs(Io& io, const CommandLine& command_line);

}  // namespace qv
