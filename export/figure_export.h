// Converting a graph file into figures.
#pragma once

#include <span>
#include <string>

#include "export/cairo_canvas.h"

namespace qv::ps {

// Reads the PostScript graph `source` and writes every target (PNG at
// `dpi`). Returns an empty string on success, otherwise the one-line reason
// for the failure without the program's name:
//   "graph.ps line 7: unknown operator 'foo'"
//   "write to graph.pdf failed: No space left on device"
//   "cannot open old.ps: No such file or directory"
// No target is left under its final name by a failed conversion, unless
// it was complete before the failure.
std::string export_graph(const std::string& source, std::span<const FigureTarget> targets, int dpi);

}  // namespace qv::ps
