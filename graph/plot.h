// The page of a run: the plot options dialogue (with the broadening it
// asks for first) and the composition of graph.ps through the plotting
// library. The figures beside the graph are in figures.h.
#pragma once

#include "state/run_state.h"

namespace qv {

// Default plot limits per kind and the optional dialogue, broadening
// included.
void plot_options(RunState& s);
// The graph: ticks, frame, curves, labels, end of page, copy command.
void compose_plot(RunState& s);

}  // namespace qv
