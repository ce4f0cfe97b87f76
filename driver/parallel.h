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
#include <vector>

#include "format/io.h"

namespace qv {

// Threads a parallel call may use (at least 1); read once per process.
int thread_count();

// The thread count that `QUORVANE_THREADS` asks for, or `available` when it
// is unset, empty, not a number or not positive.
int threads_from_setting(const char* setting, int available);

// Calls work(c) once for every chunk c in [0, chunks), on up to
// thread_count() threads, the calling thread among them.
template <typename Work>
void for_each_chunk(int chunks, Work&& work) {
    const int threads = std::min(thread_count(), chunks);
    if (threads <= 1) {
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
    take_chunks();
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

// The buffer write_lines fills, kept for the whole run.
std::vector<char>& line_block();

// Writes `count` lines of `line_length` characters each (line feed
// included) to `out`, in order. fill(first, last, at) writes lines first ..
// last-1 (from 0) at `at`. The lines are made `per_chunk` at a time, the
// chunks of a block spread over the threads, straight into their places in a
// block buffer that goes to `out` in one piece. Every thread count, one
// included, goes through the same blocks. The buffer is kept between calls
// (fresh memory is costly to touch), so calls come from one thread at a time.
template <typename Fill>
void write_lines(Unit& out, int count, std::size_t line_length, int per_chunk, Fill&& fill) {
    constexpr std::size_t block_bytes = std::size_t{4} << 20;
    const std::size_t chunk_bytes = static_cast<std::size_t>(per_chunk) * line_length;
    const int chunks = (count + per_chunk - 1) / per_chunk;
    const int chunks_per_block = static_cast<int>(std::max<std::size_t>(1, block_bytes / chunk_bytes));
    std::vector<char>& block = line_block();
    for (int first_chunk = 0; first_chunk < chunks; first_chunk += chunks_per_block) {
        const int first_line = first_chunk * per_chunk;
        const int lines = std::min(chunks_per_block * per_chunk, count - first_line);
        const std::size_t bytes = static_cast<std::size_t>(lines) * line_length;
        if (block.size() < bytes) block.resize(bytes);
        for_each_chunk(std::min(chunks_per_block, chunks - first_chunk), [&](int c) {
            const int first = first_line + c * per_chunk;
            const int last = std::min(first + per_chunk, count);
            fill(first, last, block.data() + static_cast<std::size_t>(first - first_line) * line_length);
        });
        out.put(std::string_view(block.data(), bytes));
    }
}

}  // namespace qv
