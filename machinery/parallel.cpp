#include "machinery/parallel.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

int processors_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

int threads_from_setting(const char* setting, int available) {
    if (setting == nullptr) return available;
    const char* end = setting + std::strlen(setting);
    int n = 0;
    const auto r = std::from_chars(setting, end, n);
    if (r.ec != std::errc() || r.ptr != end || n < 1) return available;
    return n;
}

int thread_count() {
    static const int threads = threads_from_setting(std::getenv("QUORVANE_THREADS"), processors_available());
    return threads;
}

int LineWriter::write_pending() {
    int error = pending_.empty() ? 0 : out_.put_now(pending_);
    if (error == 0 && !tail_.empty()) error = out_.put_now(tail_);
    pending_ = {};
    tail_.clear();
    return error;
}

void LineWriter::finish() {
    if (!pending_.empty()) out_.put(pending_);
    if (!tail_.empty()) out_.put(tail_);
    pending_ = {};
    tail_.clear();
}

// Each thread that writes side files has its own pair: runs on several
// threads of one process (the Python module) do not share them.
std::vector<char>& line_block(int which) {
    thread_local std::vector<char> blocks[2];
    return blocks[which];
}

}  // namespace qv
