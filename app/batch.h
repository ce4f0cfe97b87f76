// Many tables in one command: each table one ordinary run of the program,
// in a process and a folder of its own, N at a time.
//
//     quorvane --batch answers.txt -j 4 --out runs calc1/t.dat calc2/t.dat
//
// Every run is `quorvane [figure options] -- NAME` in DIR/RUN/ (RUN made
// of the table's name and a digest of its path, so that no two tables
// share a folder), with a copy of the table there (under the kind's fixed
// name with --kind), its console answered from the answers file, its
// console in console.txt and its standard error in errors.txt.
//
// DIR/summary.tsv has a header and a line per table (table, run folder,
// exit status, seconds, first error line), appended as runs end and put in
// the order of the tables at the end. A later batch into the same DIR
// skips the tables whose run ended with status 0 and that have not changed
// since (size and SHA-256), unless forced. SIGINT and SIGTERM start no new
// run, end the running ones (marked "interrupted") and end the batch with
// status 130. Progress goes to standard error: one line updated in place on
// a terminal, plain lines otherwise.
#pragma once

#include "app/command_line.h"

namespace qv {

// Runs the batch and ends the process: status 0 when every run ended with
// 0, else the highest status seen (a run ended by a signal counts as 128
// plus its number), 130 after an interrupt, 2 when the batch cannot start
// (no answers file, a DIR that cannot be written).
[[noreturn]] void run_batch(const CommandLine& command_line, const char* program);

}  // namespace qv
