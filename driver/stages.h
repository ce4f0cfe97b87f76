// The stages of one run, in the order run() calls them. Each takes the run
// state and leaves its results there for the stages after it.
#pragma once

#include <span>

#include "driver/run_state.h"

namespace qv {

// Banner, arguments, kind choice, stale graph files, table opened on 15.
void start_run(RunState& s);
// The same without touching any file but the table: no stale graph file is
// removed, no copy command prepared.
void open_table_only(RunState& s);
// Reads the table on channel 15 into the spectrum arrays; settles ne, nt.
void read_table(RunState& s);
// The same for a directly named table given as numbers: energies[i] and
// intensities[(j - 1) ne + i] of spectrum j = 1 .. nt (1 <= nt <= 31, ne
// from 1), taken as its lines would be (at most max_points - 1 rows kept).
void read_arrays(RunState& s, std::span<const double> energies, std::span<const double> intensities, int nt);
// Normalisation and the mesh decision; true when an energy mesh is prepared
// (equi_en open on channel 26).
bool prepare_mesh(RunState& s);
// The background question, its methods and the fit ranges.
void background_dialogue(RunState& s);
// One Legendre fit per spectrum when a polynomial background was chosen.
void fit_background(RunState& s);
// The question on the spectra as read, resampling onto the mesh with the
// background removed, and the equi_en records.
void resample_to_mesh(RunState& s);
// Default plot limits per kind and the optional dialogue, broadening
// included.
void plot_options(RunState& s);
// The graph: ticks, frame, curves, labels, end of page, copy command.
void compose_plot(RunState& s);
// The messages on negative intensities after a polynomial background.
void closing_messages(RunState& s);

// Every stage in order on a prepared run state, then the normal end
// through the state's Io; returns only through the stops and that end.
[[noreturn]] void run_stages(RunState& s);

// The whole run of the program on the process's console and arguments.
[[noreturn]] void run(int argc, char** argv);

}  // namespace qv
