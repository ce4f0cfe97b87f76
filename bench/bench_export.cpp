// The figure export on the largest graph the program draws: the largest
// table (31 spectra of 99999 points, bench/largest_table.h) without a
// background, so that graph.ps holds 31 curves over the 99999-point mesh.
// The graph is made once by the built program (app/quorvane next to this
// benchmark's folder, or $QUORVANE_BIN); each benchmark then converts it to
// one format in this process, as --convert does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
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

// A blank square PNG page of about state.range(0) million pixels at 300 dpi:
// the page's own rendering and encoding, which the conversion charges when
// the page begins (cairo's encoding up to 2^23 pixels, the cheaper one
// beyond). CPU time, as the charge is.
void blank_png_page(benchmark::State& state) {
    const qv::bench::ScratchFolder folder;
    const double side_points = std::sqrt(static_cast<double>(state.range(0)) * 1e6) * 72.0 / 300.0;
    const fs::path page = folder.dir / "blank.ps";
    std::ofstream(page) << "%%BoundingBox: 0 0 " << static_cast<int>(side_points) << " " << static_cast<int>(side_points)
                        << "\nshowpage\n";
    const std::vector<qv::ps::FigureTarget> targets{{qv::ps::FigureFormat::png, (folder.dir / "blank.png").string()}};
    for (auto _ : state) {
        const std::string failure = qv::ps::export_graph(page.string(), targets, 300);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.range(0)) * 1e6 * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

BENCHMARK(pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(svg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(png_300_dpi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(blank_png_page)->Unit(benchmark::kMillisecond)->Arg(8)->Arg(9)->Arg(64)->Arg(200)->Iterations(2);

}  // namespace
