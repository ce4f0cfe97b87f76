// The stages the Python module calls, through the engine, on the largest
// table (99999 points, 31 spectra): the background removal of the
// whole-program benchmark (L40 on 4500 points, the mesh and its records)
// and its broadening (a kernel of 200 values). bench/bench_python.py times
// the same calls from Python; the two are compared in the closing note of
// the module's work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/largest_table.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;

const qv::engine::Table& largest() {
    static const qv::engine::Table table = [] {
        const fs::path dir = fs::temp_directory_path() / "quorvane_bench_engine";
        fs::create_directories(dir);
        qv::bench::write_largest_table(dir / qv::bench::largest_table_name);
        return qv::engine::Table::read(qv::bench::largest_table_name, dir.string());
    }();
    return table;
}

void BM_EngineRemoveBackground(benchmark::State& state) {
    const qv::engine::Table& table = largest();
    for (auto _ : state) benchmark::DoNotOptimize(qv::engine::remove_background(table, {"L40 15 500 510 980"}));
}
BENCHMARK(BM_EngineRemoveBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EngineBroaden(benchmark::State& state) {
    const qv::engine::Table& table = largest();
    for (auto _ : state) benchmark::DoNotOptimize(qv::engine::broaden(table, 0.4975));
}
BENCHMARK(BM_EngineBroaden)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
