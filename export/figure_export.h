// Converting a graph file into figures.
#pragma once

#include <span>
#include <string>

#include "export/cairo_canvas.h"

namespace qv::ps {

// Reads the PostScript graph `source` and writes every target (PNG at
// `dpi`). Returns an empty string on success, otherwise the one-line reason
// for the failure without the program's name, control bytes in file names
// escaped:
//   "graph.ps line 7: unknown operator 'foo'"
//   "graph.ps line 2: the page would be 32763 x 32763 pixels at 300 dpi, ..."
//   "write to graph.pdf failed: No space left on device"
//   "cannot open old.ps: No such file or directory"
// A failed conversion leaves no new target under its final name: the
// targets take their final names together once all are complete.
std::string export_graph(const std::string& source, std::span<const FigureTarget> targets, int dpi);

}  // namespace qv::ps
