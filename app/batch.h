// Many tables in one command: each table one ordinary run of the program,
// in a process and a folder of its own, N at a time.
//
//     quorvane --batch answers.txt -j 4 --out runs calc1/t.dat calc2/t.dat
//
// Before any run, the answers are read once into memory (so a pipe or
// /dev/stdin serves every run) and every table is checked: only a regular
// file of bounded size is read, and digested; anything else, and a second
// mention of the same file, is a line of the summary and touches no folder.
// Names inside DIR are never taken as tables.
//
// Every run is `quorvane [figure options] -- NAME` in DIR/RUN/ (RUN made
// of the table's name and a digest of its path, so that no two tables
// share a folder), with a copy of the table there under its own name
// (under the kind's fixed name with --kind), its console answered from the
// answers, its console in console.txt and its standard error in errors.txt
// (through the batch, which keeps the first line for the summary even when
// the file cannot be written). A run dies with the batch, and holds a lock
// on its folder; a folder locked by another batch is left alone.
//
// DIR/summary.tsv has a header and a line per table, in the order given:
// table, run folder, exit status (or "interrupted", "not started",
// "locked"), seconds, first error line, and why the table was run (new,
// changed, missing, failed, forced). It is rewritten whole under a
// temporary name as runs end. A later batch into the same DIR skips a
// table whose run ended with 0 for the same table, answers, kind, figure
// options and version, and whose files are all there unchanged, unless
// forced. SIGINT and SIGTERM start no new run, end the running ones (marked
// "interrupted") and end the batch with status 130. Progress goes to
// standard error: one line updated in place on a terminal, plain lines
// otherwise.
#pragma once

#include "app/command_line.h"

namespace qv {

// Runs the batch and ends the process: status 0 when every run ended with
// 0, else the highest status seen (a run ended by a signal counts as 128
// plus its number), 130 after an interrupt, 2 when the batch cannot start
// (no answers, a DIR that cannot be written), when a folder was locked or
// when the summary could not be written.
[[noreturn]] void run_batch(const CommandLine& command_line, const char* program);

}  // namespace qv
