/*
 * Maps zeroed memory straight from the kernel and passes on hints about coming writes. Mappings of
 * 2 MiB or more start on a large-page boundary, so a later hint can cover them from their first
 * byte. Hints help only when given before the first write.
 */
#include "machinery/large_pages.h"

#include "machinery/zero_array.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

constexpr std::uintptr_t small_page = 4096;
constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;

// The mask works only because page is a power of two.
std::uintptr_t round_down(std::uintptr_t a, std::uintptr_t page) { return a & ~(page - 1); }
std::uintptr_t round_up(std::uintptr_t a, std::uintptr_t page) { return round_down(a + page - 1, page); }

// [begin, end) is made of small pages that will all be written: the large
// pages inside it may back them.
void advise(std::uintptr_t begin, std::uintptr_t end) {
    // Rounds inward, so a large page never reaches past the span: 1 to 7 MiB gives 2 to 6 MiB,
    // while 3 to 5 MiB gives nothing.
    const std::uintptr_t first = round_up(begin, large_page);
    const std::uintptr_t last = round_down(end, large_page);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void* map_zero_pages(std::size_t bytes) {
    const std::size_t length = round_up(std::max<std::size_t>(bytes, 1), small_page);
    // Room to move the start onto a large-page boundary, given back after.
    const std::size_t slack = length >= large_page ? large_page : 0;
    void* p = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto mapped = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = slack > 0 ? round_up(mapped, large_page) : mapped;
    if (start > mapped) ::munmap(p, start - mapped);
    // With 3 MiB mapped at 5 MiB, start is 6 MiB, and 1 MiB goes back at each end.
    if (mapped + slack > start) ::munmap(reinterpret_cast<void*>(start + length), mapped + slack - start);
    return reinterpret_cast<void*>(start);
}

void unmap_zero_pages(void* p, std::size_t bytes) {
    // Repeats the rounding of map_zero_pages, so bytes must be the count given there; the slack is
    // already gone.
    if (p != nullptr) ::munmap(p, round_up(std::max<std::size_t>(bytes, 1), small_page));
}

void expect_writes(const void* first, std::size_t length, std::size_t stride, std::size_t count) {
    if (length == 0 || count == 0) return;
    // Runs whose small pages touch or overlap are joined into one span.
    const auto base = reinterpret_cast<std::uintptr_t>(first);
    std::uintptr_t span_begin = round_down(base, small_page);
    std::uintptr_t span_end = round_up(base + length, small_page);
    for (std::size_t k = 1; k < count; ++k) {
        const std::uintptr_t run = base + k * stride;
        const std::uintptr_t run_begin = round_down(run, small_page);
        // span_end is exclusive, so a run beginning exactly there still joins; only a whole
        // untouched small page between runs splits the span.
        if (run_begin > span_end) {
            advise(span_begin, span_end);
            span_begin = run_begin;
        }
        span_end = round_up(run + length, small_page);
    }
    advise(span_begin, span_end);
}

void fault_in(void* first, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    if (length == 0) return;
    const auto base = reinterpret_cast<std::uintptr_t>(first);
    // madvise demands a page-aligned start.
    const std::uintptr_t begin = round_down(base, small_page);
    ::madvise(reinterpret_cast<void*>(begin), round_up(base + length, small_page) - begin, MADV_POPULATE_WRITE);
#else
    (void)first;
    (void)length;
#endif
}

}  // namespace qv
