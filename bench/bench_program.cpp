// The whole program on the largest table it takes: a directly named table of
// 99999 points and 31 spectra (lines under 240 characters, uneven steps), an
// L40 background fitted to 4500 points, the spectra shown as read with their
// background models, and a broadening with a kernel of 200 values, so both
// side files (equi_en and the broadened spectra) are written.
//
// Each iteration runs the built program (driver/quorvane next to this
// benchmark's folder, or $QUORVANE_BIN) in a scratch folder and reports the
// wall time and, as a counter, the peak resident set size of the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/largest_table.h"

namespace {

namespace fs = std::filesystem;
using qv::bench::write_largest_table;

constexpr const char* table_name = "largest.dat";

// Background L40 over 0 .. 15 eV (1500 points), 500 .. 510 (1000) and
// 980 .. 1000 (2000); no original-data question answered y; then the
// dialogue: broadening sigma 0.4975 (4 sigma / de + 1 = 200 values), and the
// offered energy limits, frame size and ordinate limits.
constexpr const char* answers = "L40 15 500 510 980\ny\ny\n0.4975\n\n\n\n";

fs::path program_path() {
    if (const char* bin = std::getenv("QUORVANE_BIN")) return bin;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "driver" / "quorvane";
}

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        write_largest_table(dir / table_name);
        std::ofstream(dir / "answers") << answers;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

struct Outcome {
    int status = -1;
    long peak_kib = 0;
};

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
        ::execl(program.c_str(), program.c_str(), table_name, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Outcome o;
    rusage usage{};
    int status = 0;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.peak_kib = usage.ru_maxrss;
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
    for (auto _ : state) {
        const Outcome o = run_once(program, scratch.dir);
        if (o.status != 0) {
            state.SkipWithError("the run did not end normally");
            return;
        }
        peak = std::max(peak, o.peak_kib);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["graph_ps_MiB"] = static_cast<double>(fs::file_size(scratch.dir / "graph.ps")) / (1024.0 * 1024.0);
}

BENCHMARK(whole_program_largest_table)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
