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

// An output unit that collects records in memory, for records formatted on
// a worker thread and written out later in order. Its storage is kept
// between uses.
class MemoryUnit final : public Unit {
public:
    void put(std::string_view chars) override { text_.append(chars); }
    void end_record() override { text_.push_back('\n'); }
    void flush() override {}
    std::string_view name() const override { return "memory"; }

    std::string_view text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Records [0, count) written to `out` in order, formatted `per_chunk` at a
// time by format(first, last, unit) (records first .. last-1 into unit),
// several chunks at once on the worker threads. With one thread, or too
// few records for two chunks, format writes straight into `out`. Called
// from one thread at a time (its pieces are kept between calls).
template <typename Format>
void write_in_order(Unit& out, int count, int per_chunk, Format&& format) {
    const int chunks = (count + per_chunk - 1) / per_chunk;
    if (thread_count() <= 1 || chunks <= 1) {
        format(0, count, out);
        return;
    }
    // A few chunks per thread at a time: the threads share the work of a
    // batch, and the memory held stays that of one batch. The pieces are
    // kept for the next call from the same place (fresh memory is costly
    // to touch).
    const int batch = std::min(chunks, 2 * thread_count());
    static std::vector<MemoryUnit> pieces;
    if (pieces.size() < static_cast<std::size_t>(batch)) pieces.resize(static_cast<std::size_t>(batch));
    for (int first_chunk = 0; first_chunk < chunks; first_chunk += batch) {
        const int in_batch = std::min(batch, chunks - first_chunk);
        for_each_chunk(in_batch, [&](int c) {
            MemoryUnit& piece = pieces[static_cast<std::size_t>(c)];
            piece.clear();
            const int first = (first_chunk + c) * per_chunk;
            format(first, std::min(first + per_chunk, count), piece);
        });
        for (int c = 0; c < in_batch; ++c) out.put(pieces[static_cast<std::size_t>(c)].text());
    }
}

}  // namespace qv
