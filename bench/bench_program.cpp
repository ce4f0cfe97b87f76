// The whole program on the largest table it takes: a directly named table of
// 99999 points and 31 spectra (lines under 240 characters, uneven steps), an
// L40 background fitted to 4500 points, the spectra shown as read with their
// background models, and a broadening with a kernel of 200 values, so both
// side files (equi_en and the broadened spectra) are written.
//
// Each iteration runs the built program (app/quorvane next to this
// benchmark's folder, or $QUORVANE_BIN) in a scratch folder and reports the
// wall time of a run and, as counters, its processor time (user and system,
// all threads) and its peak resident set size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/largest_table.h"

namespace {

namespace fs = std::filesystem;

using qv::bench::program_path;

// The largest table and its answers in a scratch folder.
struct Scratch : qv::bench::ScratchFolder {
    Scratch() { qv::bench::write_largest_run(dir); }
};

struct Outcome {
    int status = -1;
    long peak_kib = 0;
    double cpu_seconds = 0.0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Runs the program in the scratch folder with the answers on standard
// input and its output discarded.
Outcome run_once(const fs::path& program, const fs::path& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((dir / "answers").c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(program.c_str(), program.c_str(), qv::bench::largest_table_name, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Outcome o;
    rusage usage{};
    int status = 0;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.peak_kib = usage.ru_maxrss;
        o.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return o;
}

void whole_program_largest_table(benchmark::State& state) {
    const fs::path program = program_path();
    if (!fs::exists(program)) {
        state.SkipWithError("program not found: build the quorvane target or set QUORVANE_BIN");
        return;
    }
    static const Scratch scratch;
    long peak = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        const Outcome o = run_once(program, scratch.dir);
        if (o.status != 0) {
            state.SkipWithError("the run did not end normally");
            return;
        }
        peak = std::max(peak, o.peak_kib);
        cpu += o.cpu_seconds;
    }
    // Milliseconds of processor time per run, beside the wall time.
    state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["graph_ps_MiB"] = static_cast<double>(fs::file_size(scratch.dir / "graph.ps")) / (1024.0 * 1024.0);
}

BENCHMARK(whole_program_largest_table)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace
