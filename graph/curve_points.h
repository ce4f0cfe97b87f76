// A developer's look at the curves: with QUORVANE_CURVE_POINTS=FILE set,
// the points of every clipped polyline of the graph are written to FILE as
// its path is written to graph.ps, so that a check can compare what
// graph.ps draws with the data it was drawn from (tests/corpus). Nothing
// else of the run changes.
#pragma once

#include "plotlib/graph.h"

namespace qv {

// Installs the writer of FILE on the graph when the setting names one.
void observe_curve_points(Graph& graph);

}  // namespace qv
