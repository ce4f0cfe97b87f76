// The figure export on the largest graph the program draws: the largest
// table (31 spectra of 99999 points, bench/largest_table.h) without a
// background, so that graph.ps holds 31 curves over the 99999-point mesh.
// The graph is made once by the built program (app/quorvane next to this
// benchmark's folder, or $QUORVANE_BIN); each benchmark then converts it to
// one format in this process, as --convert does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/largest_table.h"
#include "export/figure_export.h"

namespace {

namespace fs = std::filesystem;

using qv::bench::program_path;

// The scratch folder with graph.ps of the largest table; empty when the
// program could not make it.
struct LargestGraph : qv::bench::ScratchFolder {
    bool made = false;

    LargestGraph() {
        qv::bench::write_largest_table(dir / "largest.dat");
        // No background, no further controls: the spectra on the mesh.
        std::ofstream(dir / "answers") << "\n\n";
        const std::string command = "cd '" + dir.string() + "' && '" + program_path().string() +
                                    "' largest.dat < answers > /dev/null 2>&1";
        made = std::system(command.c_str()) == 0 && fs::exists(dir / "graph.ps");
    }
};

void convert_largest_graph(benchmark::State& state, qv::ps::FigureFormat format, const char* ending) {
    static const LargestGraph graph;
    if (!graph.made) {
        state.SkipWithError("graph.ps not made: build the quorvane target or set QUORVANE_BIN");
        return;
    }
    const std::string target = (graph.dir / "graph").string() + ending;
    const std::vector<qv::ps::FigureTarget> targets{{format, target}};
    for (auto _ : state) {
        const std::string failure = qv::ps::export_graph((graph.dir / "graph.ps").string(), targets, 300);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    constexpr double mib = 1024.0 * 1024.0;
    state.counters["graph_ps_MiB"] = static_cast<double>(fs::file_size(graph.dir / "graph.ps")) / mib;
    state.counters["figure_MiB"] = static_cast<double>(fs::file_size(target)) / mib;
}

void pdf(benchmark::State& state) { convert_largest_graph(state, qv::ps::FigureFormat::pdf, ".pdf"); }
void svg(benchmark::State& state) { convert_largest_graph(state, qv::ps::FigureFormat::svg, ".svg"); }
void png_300_dpi(benchmark::State& state) { convert_largest_graph(state, qv::ps::FigureFormat::png, ".png"); }

BENCHMARK(pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(svg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(png_300_dpi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
