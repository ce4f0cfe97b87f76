// The sizes that decide how the work of a run is cut up: batches of table
// lines, blocks of rows, chunks of points spread over the threads, the
// buffers of the side files, and how many points make the curves worth
// several threads. They decide which code paths a table takes, never a
// result: every output is the same, byte for byte, whatever they are.
//
// A small table normally stays on the simple paths (one batch, one block,
// one chunk, no thread). For the tests, the developer setting
// QUORVANE_TUNING=small shrinks every size to a few lines or points, so
// that the smallest table goes through every batched, blocked, chunked and
// threaded path that only the largest tables take otherwise. Any other
// value, or none, leaves the sizes as they are.
#pragma once

#include <cstddef>

namespace qv {

struct Tuning {
    int reader_first_batch = 512;     // lines of the reader's first batch
    int reader_batch = 2048;          // lines of every later batch (at most LineBatch::capacity)
    int parse_chunk = 128;            // lines parsed at a time by one thread
    std::size_t first_row_block_bytes = std::size_t{256} << 10;  // the reader's first block of rows
    std::size_t row_block_bytes = std::size_t{2} << 20;          // every later block of rows
    int fixed_block_rows = 0;         // when positive, every block of rows holds so many rows
    int model_chunk = 4096;           // background model points per chunk
    int resample_chunk = 1024;        // mesh points per chunk
    int broadening_chunk = 4096;      // broadened points per chunk
    std::size_t line_block_bytes = std::size_t{2} << 20;  // side-file bytes made per block
    long curve_thread_points = 1L << 16;  // points of all curves that make their paths worth threads
};

// The sizes for this process, read once from QUORVANE_TUNING.
const Tuning& tuning();

// The sizes a setting asks for: the small ones for "small", else the
// normal ones.
Tuning tuning_from_setting(const char* setting);

}  // namespace qv
