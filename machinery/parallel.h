// Work spread over the processor's cores, with results that do not depend on
// how many threads do it: the work is cut into chunks fixed by the caller,
// every chunk is done by exactly one thread, and what the chunks produce is
// put together in chunk order.
//
// The number of threads is QUORVANE_THREADS when set to a positive number,
// else the number of processors the process may run on. Threads are started
// per call and joined before it returns; a call with one chunk, or with one
// thread allowed, runs in the calling thread and starts none.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "format/io.h"
#include "machinery/tuning.h"

namespace qv {

// Threads a parallel call may use (at least 1); read once per process.
int thread_count();

// The thread count that `QUORVANE_THREADS` asks for, or `available` when it
// is unset, empty, not a number or not positive.
int threads_from_setting(const char* setting, int available);

// Calls work(c) once for every chunk c in [0, chunks), on up to
// thread_count() threads, the calling thread among them. The calling thread
// first does first(), while the others start on the chunks.
template <typename First, typename Work>
void for_each_chunk_after(First&& first, int chunks, Work&& work) {
    const int threads = std::min(thread_count(), chunks);
    if (threads <= 1) {
        first();
        for (int c = 0; c < chunks; ++c) work(c);
        return;
    }
    std::atomic<int> next{0};
    const auto take_chunks = [&] {
        for (int c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) work(c);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(take_chunks);
    first();
    take_chunks();
}

template <typename Work>
void for_each_chunk(int chunks, Work&& work) {
    for_each_chunk_after([] {}, chunks, std::forward<Work>(work));
}

// Runs aside() on a second thread while the calling thread runs here(), and
// returns when both are done; with one thread allowed, or when `worth_a_thread`
// is false, the calling thread runs aside() and then here(). The two must
// not touch the same data.
template <typename Aside, typename Here>
void side_by_side(bool worth_a_thread, Aside&& aside, Here&& here) {
    if (!worth_a_thread || thread_count() <= 1) {
        aside();
        here();
        return;
    }
    std::jthread helper(aside);
    here();
}

// The two buffers line writers fill in turn, kept for the whole run, one
// pair for each thread that writes.
std::vector<char>& line_block(int which);

// Lines of a fixed length made on the threads and written to `out` in
// order, a block at a time: `per_chunk` lines at a time, the chunks of a
// block spread over the threads, straight into their places in the block's
// buffer. While the threads make a block, the calling thread writes out the
// block before, also from one call of add_lines to the next, so that a file
// written in parts (one per spectrum) keeps every thread busy. Every thread
// count, one included, goes through the same blocks. Until finish(),
// nothing else may write to `out`: text between the lines goes through
// add_text. One writer at a time on a thread (they share the thread's
// block buffers, which are kept for the run: fresh memory is costly to
// touch).
class LineWriter {
public:
    explicit LineWriter(Unit& out) : out_(out) {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Adds `count` lines of `line_length` characters each (line feed
    // included): fill(first, last, at) writes lines first .. last-1 (from 0)
    // at `at`.
    template <typename Fill>
    void add_lines(int count, std::size_t line_length, int per_chunk, Fill&& fill);
    // Text that follows the lines added so far.
    void add_text(std::string_view text) { tail_.append(text); }
    // Writes what is still pending.
    void finish();

private:
    // Writes the pending block and the text after it at once; returns 0 or
    // the error number of a failed write, for the caller to report once its
    // threads are done.
    int write_pending();

    Unit& out_;
    std::string_view pending_;  // the block made last
    std::string tail_;          // text that follows it
    int which_ = 0;             // the buffer of the next block
};

template <typename Fill>
void LineWriter::add_lines(int count, std::size_t line_length, int per_chunk, Fill&& fill) {
    const std::size_t chunk_bytes = static_cast<std::size_t>(per_chunk) * line_length;
    const int chunks = (count + per_chunk - 1) / per_chunk;
    const int chunks_per_block = static_cast<int>(std::max<std::size_t>(1, tuning().line_block_bytes / chunk_bytes));
    for (int first_chunk = 0; first_chunk < chunks; first_chunk += chunks_per_block) {
        const int first_line = first_chunk * per_chunk;
        const int lines = std::min(chunks_per_block * per_chunk, count - first_line);
        const std::size_t bytes = static_cast<std::size_t>(lines) * line_length;
        std::vector<char>& block = line_block(which_);
        if (block.size() < bytes) block.resize(bytes);
        int error = 0;
        for_each_chunk_after([&] { error = write_pending(); }, std::min(chunks_per_block, chunks - first_chunk),
                             [&](int c) {
                                 const int first = first_line + c * per_chunk;
                                 const int last = std::min(first + per_chunk, count);
                                 fill(first, last,
                                      block.data() + static_cast<std::size_t>(first - first_line) * line_length);
                             });
        if (error != 0) out_.fail_write(error);  // the threads are done
        pending_ = std::string_view(block.data(), bytes);
        which_ = 1 - which_;
    }
}

// A LineWriter of one part: the lines, then everything written.
template <typename Fill>
void write_lines(Unit& out, int count, std::size_t line_length, int per_chunk, Fill&& fill) {
    LineWriter writer(out);
    writer.add_lines(count, line_length, per_chunk, std::forward<Fill>(fill));
    writer.finish();
}

}  // namespace qv
