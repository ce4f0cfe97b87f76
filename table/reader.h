// Reading a spectrum table into the run's spectrum arrays: the kind
// tables (XAS, XMCD, XMLD, XLD, RIXS) in blocks of fixed items, INS and
// directly named tables by columns, and a directly named table given as
// numbers.
#pragma once

#include <span>

#include "state/run_state.h"

namespace qv {

// Reads the table on channel 15 into the spectrum arrays; settles ne, nt.
void read_table(RunState& s);
// The same for a directly named table given as numbers: energies[i] and
// intensities[(j - 1) ne + i] of spectrum j = 1 .. nt (1 <= nt <= 31, ne
// from 1), taken as its lines would be (at most max_points - 1 rows kept).
void read_arrays(RunState& s, std::span<const double> energies, std::span<const double> intensities, int nt);

}  // namespace qv
