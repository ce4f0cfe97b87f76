// Drawing a full graph: 31 curves of 100000 points each through linrgb,
// clipped to the frame and thinned, into graph.ps in a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "format/io.h"
#include "plotlib/graph.h"

namespace {

// Measures the drawing of one complete graph. The curves are computed once per process and kept,
// so the timed loop covers a new Io and Graph, the ticks, the frame, one linrgb call per curve,
// endfrm and the flush to graph.ps. Because that file name is relative, the process moves into a
// temporary directory before the loop and goes back before deleting it.
constexpr int points = 100000;
constexpr int curves = 31;

// Spectra like the program draws: a few broadened peaks on a slope, each
// curve shifted upwards, the highest running off the top of the frame.
struct Spectra {
    std::vector<float> x = std::vector<float>(points);
    std::vector<std::vector<float>> y = std::vector<std::vector<float>>(curves, std::vector<float>(points));

    Spectra() {
        for (int i = 0; i < points; ++i) x[i] = 700.0f + 40.0f * static_cast<float>(i) / (points - 1);
        for (int c = 0; c < curves; ++c) {
            for (int i = 0; i < points; ++i) {
                const float e = x[i];
                // The centre moves by 0.1 per curve, from 708 for curve 0 to 711 for curve 30, so
                // the curves differ in shape and not just in height.
                const float peak1 = std::exp(-0.5f * std::pow((e - 708.0f - 0.1f * c) / 0.8f, 2.0f));
                const float peak2 = 0.6f * std::exp(-0.5f * std::pow((e - 721.0f) / 1.2f, 2.0f));
                const float ripple = 0.002f * std::sin(0.05f * static_cast<float>(i));
                // The offset of 0.2 per curve meets a frame top of 6.0: curve 25 already crosses
                // it at its peak near 710.5, with 5.0 + 1.0 + 0.021 of slope.
                y[c][i] = 0.2f * static_cast<float>(c) + peak1 + peak2 + 0.002f * (e - 700.0f) + ripple;
            }
        }
    }
};

void BM_linrgb_31_curves(benchmark::State& state) {
    static const Spectra spectra;
    const std::filesystem::path home = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_bench_plot_XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern afterwards holds the real directory name for
    // the change of directory and the removal.
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(pattern);

    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        qv::Io io;
        qv::Graph graph(io);
        std::array<float, 9> xtic{};
        std::array<float, 9> ytic{};
        int nxt = 0;
        int nyt = 0;
        qv::Text<4> xfmt;
        qv::Text<4> yfmt;
        graph.autotic(xtic, nxt, xfmt, 740.0f, 700.0f);
        graph.autotic(ytic, nyt, yfmt, 6.0f, 0.0f);
        graph.frameb(700.0f, 740.0f, 130.0f, nxt, xtic, xtic, xfmt, 0.0f, 6.0f, 100.0f, nyt, ytic,
                     ytic, yfmt, 2.0f, 1.5f, "Energy (eV) ", "Int.");
        for (int c = 0; c < curves; ++c) {
            const float shade = static_cast<float>(c) / curves;
            graph.linrgb(points, spectra.x, spectra.y[c], shade, 0.0f, 1.0f - shade);
        }
        graph.endfrm(nxt, xtic, nyt, ytic);
        // Records still buffered would be missing from the file size taken next.
        io.flush_all();
        bytes = std::filesystem::file_size("graph.ps");
        io.close(qv::Graph::channel);
    }
    state.counters["bytes_written"] = static_cast<double>(bytes);
    state.counters["points_per_second"] =
        benchmark::Counter(static_cast<double>(points) * curves, benchmark::Counter::kIsIterationInvariantRate);

    std::filesystem::current_path(home);
    std::filesystem::remove_all(pattern);
}

BENCHMARK(BM_linrgb_31_curves)->Unit(benchmark::kMillisecond);

}  // namespace
