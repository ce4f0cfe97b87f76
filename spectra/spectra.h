// The spectrum stages between the reader and the graph: normalisation and
// the energy mesh, the background dialogue and its least-squares fit, and
// the resampling onto the mesh with the background removed. Broadening,
// asked for in the plot dialogue, is in broadening.h.
#pragma once

#include "state/run_state.h"

namespace qv {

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
// The messages on negative intensities after a polynomial background.
void closing_messages(RunState& s);

}  // namespace qv
