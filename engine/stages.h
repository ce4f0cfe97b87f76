// A whole run of the program: its start (banner, arguments, kind choice,
// stale graph files, the table opened) and every stage in order on one run
// state. Callers other than the console program use engine.h.
#pragma once

#include "state/run_state.h"

namespace qv {

// Banner, arguments, kind choice, stale graph files, table opened on 15.
void start_run(RunState& s);
// The same without touching any file but the table: no stale graph file is
// removed, no copy command prepared.
void open_table_only(RunState& s);

// Every stage in order on a prepared run state, then the normal end
// through the state's Io; returns only through the stops and that end.
[[noreturn]] void run_stages(RunState& s);

}  // namespace qv
