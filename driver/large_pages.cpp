#include "driver/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qv {

namespace {

constexpr std::uintptr_t small_page = 4096;
constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;

std::uintptr_t round_down(std::uintptr_t a, std::uintptr_t page) { return a & ~(page - 1); }
std::uintptr_t round_up(std::uintptr_t a, std::uintptr_t page) { return round_down(a + page - 1, page); }

// [begin, end) is made of small pages that will all be written: the large
// pages inside it may back them.
void advise(std::uintptr_t begin, std::uintptr_t end) {
    const std::uintptr_t first = round_up(begin, large_page);
    const std::uintptr_t last = round_down(end, large_page);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void expect_writes(const void* first, std::size_t length, std::size_t stride, std::size_t count) {
    if (length == 0 || count == 0) return;
    // Runs whose small pages touch or overlap are joined into one span.
    const auto base = reinterpret_cast<std::uintptr_t>(first);
    std::uintptr_t span_begin = round_down(base, small_page);
    std::uintptr_t span_end = round_up(base + length, small_page);
    for (std::size_t k = 1; k < count; ++k) {
        const std::uintptr_t run = base + k * stride;
        const std::uintptr_t run_begin = round_down(run, small_page);
        if (run_begin > span_end) {
            advise(span_begin, span_end);
            span_begin = run_begin;
        }
        span_end = round_up(run + length, small_page);
    }
    advise(span_begin, span_end);
}

}  // namespace qv
