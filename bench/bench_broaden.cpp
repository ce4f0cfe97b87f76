// Broadening of the largest table: 31 spectra of 99999 points with a
// kernel of 1000 one-sided values, once per instruction set; and the same
// spectra and width broadened by energy, on the largest table's energies
// (steps alternating 0.009 and 0.011), which the stepped kernel would
// treat as evenly 0.01 apart.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numerics/convolution.h"
#include "numerics/energy_broadening.h"
#include "spectra/broadening.h"

namespace {

constexpr int points = 99999;
constexpr int spectra = 31;
constexpr int kernel_values = 1000;

std::vector<double> largest_spectra() {
    std::vector<double> y(static_cast<std::size_t>(points) * spectra);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 1.0 + std::sin(0.001 * static_cast<double>(i));
    return y;
}

void broaden_largest_table(benchmark::State& state, qv::SimdLevel level) {
    if (static_cast<int>(level) > static_cast<int>(qv::best_simd_level())) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    const std::vector<double> y = largest_spectra();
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

void broaden_largest_table_by_energy(benchmark::State& state) {
    const std::vector<double> y = largest_spectra();
    std::vector<double> x(points);
    for (int i = 0; i < points; ++i) x[static_cast<std::size_t>(i)] = 0.01 * i + (i % 2 == 1 ? -0.001 : 0.0);
    const qv::EnergyGaussian gaussian(2.4975);
    std::vector<double> z(y.size());
    std::vector<double> work(qv::energy_work_size(points, spectra));
    for (auto _ : state) {
        qv::broaden_by_energy(gaussian, x, y.data(), points, spectra, z.data(), 0, points, work);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(broaden_largest_table_by_energy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, baseline, qv::SimdLevel::baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx2, qv::SimdLevel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx512, qv::SimdLevel::avx512)->Unit(benchmark::kMillisecond);

}  // namespace
