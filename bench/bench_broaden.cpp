// Broadening of the largest table: 31 spectra of 99999 points with a
// kernel of 1000 one-sided values, once per instruction set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numerics/convolution.h"
#include "spectra/broadening.h"

namespace {

constexpr int points = 99999;
constexpr int spectra = 31;
constexpr int kernel_values = 1000;

void broaden_largest_table(benchmark::State& state, qv::SimdLevel level) {
    if (static_cast<int>(level) > static_cast<int>(qv::best_simd_level())) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    std::vector<double> y(static_cast<std::size_t>(points) * spectra);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 1.0 + std::sin(0.001 * static_cast<double>(i));
    // de = 0.01 and sigma = 2.4975 give 4 sigma / de + 1 = 1000 values.
    const double de = 0.01;
    const double sigma = 2.4975;
    std::vector<double> g(kernel_values);
    qv::gaussian_kernel(sigma, de, kernel_values, g);
    std::vector<double> z(points);
    for (auto _ : state) {
        for (int j = 0; j < spectra; ++j) {
            const std::span<const double> column(y.data() + static_cast<std::size_t>(j) * points, points);
            qv::convolve(level, column, points, g, kernel_values, z);
            benchmark::DoNotOptimize(z.data());
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(broaden_largest_table, baseline, qv::SimdLevel::baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx2, qv::SimdLevel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx512, qv::SimdLevel::avx512)->Unit(benchmark::kMillisecond);

}  // namespace
