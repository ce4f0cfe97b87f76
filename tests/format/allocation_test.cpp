// Writing records and reading lines allocate nothing once warmed up: every
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "format/format.h"
#include "format/freeform.h"
#include "format/io.h"

namespace {
std::size_t allocations = 0;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

TEST(SteadyState, WritingAndReadingAllocateNothing) {
    std::string console;  // outlives io, which flushes into it when destroyed
    console.reserve(1 << 16);
    Io io;
    io.open(26, "/dev/null");
    io.capture_console(&console);
    static const Format row("(f12.4,1x,1p,14e12.4)");
    static const Format label("(a,i3,(t9,10f12.4))");
    std::array<double, 14> y{};
    std::array<double, 3> read_back{};
    const std::string line = "1.5 2.5d0 , 3";
    const auto one_round = [&] {
        write(io.unit(26), row, {280.0, std::span<const double>(y)});
        write(io.unit(26), label, {"ck_label", 3, std::span<const double>(y)});
        write_list(io.unit(6), {"ck_tick ", 1.5f, 3});
        EXPECT_EQ(read_list(line, {std::span<double>(read_back)}), status_ok);
    };
    one_round();
    io.flush_all();  // the file's first write notes its name once, as the run's files are listed
    const std::size_t before = allocations;
    for (int k = 0; k < 1000; ++k) one_round();
    EXPECT_EQ(allocations, before);
}

}  // namespace
}  // namespace qv
