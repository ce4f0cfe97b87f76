// The spectrum stages between the reader and the graph: normalisation and
// the energy mesh, the background dialogue and its least-squares fit, and
// the resampling onto the mesh with the background removed. Broadening,
// asked for in the plot dialogue, is in broadening.h.
#pragma once

#include <array>

#include "state/run_state.h"

namespace qv {

// Normalisation and the mesh decision; true when an energy mesh is prepared
// (equi_en open on channel 26).
bool prepare_mesh(RunState& s);
// The background question, its methods and the fit ranges.
void background_dialogue(RunState& s);
// A background given as numbers rather than typed: the method, and for a
// Legendre polynomial its order and the four energy bounds e1 <= e2 <= e3
// <= e4 (the stretches e1..e2 and e3..e4 are left out of the fit; e3 = e4
// = e2 when there is no middle range).
enum class BackgroundMethod { none, line, quadratic, legendre };
struct BackgroundChoice {
    BackgroundMethod method = BackgroundMethod::none;
    int order = 0;
    std::array<double, 4> bounds{};
};
// Settles the background as the dialogue does once it has understood an
// answer, with the numbers as given (no text in between), and writes the
// same lines. A choice the dialogue would warn about, change or retry is
// refused with std::invalid_argument saying which limit it breaks: an order
// outside 0 to 40, bounds outside the table's energies or out of order,
// fewer fit points than coefficients, the quadratic on fewer than 12
// points. Too many fit points stop the run as the dialogue does.
void choose_background(RunState& s, const BackgroundChoice& choice);
// One Legendre fit per spectrum when a polynomial background was chosen.
void fit_background(RunState& s);
// The question on the spectra as read, resampling onto the mesh with the
// background removed, and the equi_en records.
void resample_to_mesh(RunState& s);
// The messages on negative intensities after a polynomial background.
void closing_messages(RunState& s);

}  // namespace qv
