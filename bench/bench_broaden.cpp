// Broadening of the largest table: 31 spectra of 99999 points, 0.01 eV
// apart, with kernels of 1000 and 200 one-sided values (sigma 2.4975 eV, and
// 0.4975 eV as the largest run asks), once per instruction set; and the
// same spectra and widths broadened by energy, on the largest table's
// energies (steps alternating 0.009 and 0.011), which the stepped kernel
// would treat as evenly 0.01 apart.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numerics/convolution.h"
#include "numerics/energy_broadening.h"
#include "spectra/broadening.h"

namespace {

constexpr int points = 99999;
constexpr int spectra = 31;
constexpr double de = 0.01;

std::vector<double> largest_spectra() {
    std::vector<double> y(static_cast<std::size_t>(points) * spectra);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 1.0 + std::sin(0.001 * static_cast<double>(i));
    return y;
}

// The sigma whose kernel has `values` one-sided values: 4 sigma / de + 1.
double sigma_of(int values) { return (values - 1) * de / 4.0 + 0.00005; }

void broaden_largest_table(benchmark::State& state, qv::SimdLevel level) {
    if (static_cast<int>(level) > static_cast<int>(qv::best_simd_level())) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    const int kernel_values = static_cast<int>(state.range(0));
    const std::vector<double> y = largest_spectra();
    std::vector<double> g(static_cast<std::size_t>(kernel_values));
    qv::gaussian_kernel(sigma_of(kernel_values), de, kernel_values, g);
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
    for (int i = 0; i < points; ++i) x[static_cast<std::size_t>(i)] = de * i + (i % 2 == 1 ? -0.001 : 0.0);
    const qv::EnergyGaussian gaussian(sigma_of(static_cast<int>(state.range(0))));
    std::vector<double> z(y.size());
    std::vector<double> work(qv::energy_work_size(points, spectra));
    for (auto _ : state) {
        qv::broaden_by_energy(gaussian, x, y.data(), points, spectra, z.data(), 0, points, work);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(broaden_largest_table_by_energy)->Arg(1000)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, baseline, qv::SimdLevel::baseline)->Arg(1000)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx2, qv::SimdLevel::avx2)->Arg(1000)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(broaden_largest_table, avx512, qv::SimdLevel::avx512)->Arg(1000)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
