// Fresh memory is expensive the first time each page is written: every
// small page costs a fault. A region the program is about to write in full
// can instead be backed by large pages (2 MiB), one fault each.
//
// Only large pages whose every small page will be written anyway are asked
// for, so untouched memory still never becomes resident. The kernel may
// refuse; nothing depends on whether it does.
#pragma once

#include <cstddef>

namespace qv {

// The bytes about to be written: `count` runs of `length` bytes, the first
// at `first`, each `stride` bytes after the one before (the used rows of the
// columns of a matrix; one run for a plain array).
void expect_writes(const void* first, std::size_t length, std::size_t stride, std::size_t count);

// The small pages of the `length` bytes at `first`, every one about to be
// written, faulted in by one call instead of one fault each (where no large
// page can back them). Nothing depends on whether the system does it.
void fault_in(void* first, std::size_t length);

}  // namespace qv
