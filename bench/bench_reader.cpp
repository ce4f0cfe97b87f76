// Reading a large directly named table: 99999 lines of an energy and 31
// intensities (about 23 MB, every line under 240 characters), through the
// multi-column reader. Reports the rate in bytes of table per second of
// wall time (the reader parses on a second thread) and the peak resident
// set of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "format/freeform.h"
#include "state/run_state.h"
#include "table/reader.h"

namespace {

constexpr int table_lines = 99999;
constexpr int numbers_per_line = 32;

// Writes the table once per process; returns its path and size.
const std::filesystem::path& large_table(std::uintmax_t& bytes) {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("bench_reader_" + std::to_string(::getpid()) + ".dat");
        std::ofstream out(p, std::ios::binary);
        out << "  energy   and 31 spectra\n";
        char field[32];
        for (int i = 0; i < table_lines; ++i) {
            std::string line;
            std::snprintf(field, sizeof field, "%.3f", 500.0 + 0.01 * i);
            line += field;
            for (int j = 1; j < numbers_per_line; ++j) {
                std::snprintf(field, sizeof field, " %.4f", 1.0 + 0.5 * ((i * 7 + j * 13) % 97) / 97.0);
                line += field;
            }
            out << line << '\n';
        }
        return p;
    }();
    bytes = std::filesystem::file_size(path);
    return path;
}

// Removes the generated table when the process ends.
struct RemoveAtExit {
    std::filesystem::path path;
    ~RemoveAtExit() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void BM_ReadLargeTable(benchmark::State& state) {
    std::uintmax_t bytes = 0;
    const std::filesystem::path& path = large_table(bytes);
    static const RemoveAtExit remove_at_exit{path};
    for (auto _ : state) {
        std::string console;
        qv::Io io;
        io.capture_console(&console);
        auto s = std::make_unique<qv::RunState>(0, nullptr, io);
        s->skiphead = true;
        int ios = 0;
        if (io.open(15, path.string(), qv::OpenStatus::old_file, ios) != 0) {
            state.SkipWithError("cannot open the table");
            return;
        }
        qv::read_table(*s);
        benchmark::DoNotOptimize(s->ne);
        if (s->ne != table_lines || s->nt != numbers_per_line - 1) state.SkipWithError("table not read in full");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["table_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReadLargeTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bound of the reader: the free-form reads of the same lines from
// memory, without the file, the arrays or the statistics.
void BM_ParseLinesOnly(benchmark::State& state) {
    std::uintmax_t bytes = 0;
    std::ifstream in(large_table(bytes), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::array<double, numbers_per_line> row{};
    for (auto _ : state) {
        std::string_view rest(text);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            benchmark::DoNotOptimize(qv::read_list(rest.substr(0, end), {std::span<double>(row)}));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        benchmark::DoNotOptimize(row);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ParseLinesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
