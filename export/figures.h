// The figures beside a graph file: which are asked for, their names, and
// graph.pdf, graph.svg and graph.png written after a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/io.h"

namespace qv {

// The figures written beside a graph file, besides the graph itself.
struct FigureRequest {
    bool pdf = false;
    bool svg = false;
    bool png = false;
    int dpi = 300;  // resolution of the PNG

    bool any() const { return pdf || svg || png; }
    // Asks for the figure of a format word ("pdf", "svg", "png"); false for
    // any other word.
    bool select(std::string_view format);
};

// The accepted range of resolutions of a PNG figure, dots per inch.
inline constexpr int min_dpi = 1;
inline constexpr int max_dpi = 2400;

// Converts one graph file into the requested figures beside it (FILE.ps
// and FILE.eps give FILE.pdf, ...; another name gets the ending added);
// returns the one-line reason of a failure, or an empty text.
std::string convert_graph(const std::string& graph, const FigureRequest& figures);
// The names of the figures that conversion writes.
std::vector<std::string> figure_names(const std::string& graph, const FigureRequest& figures);

// Writes the requested figures of graph.ps, which the run has completed.
// A failure ends the run through io.fail (exit status 2).
void write_run_figures(Io& io, const FigureRequest& figures);

}  // namespace qv
