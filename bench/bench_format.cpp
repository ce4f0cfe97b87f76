// Rates of record writing through format strings and of free-form reads.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/edit.h"
#include "format/format.h"
#include "format/freeform.h"
#include "format/io.h"

namespace {

// A file unit on /dev/null: buffered records, written out with write(2).
struct NullFile {
    NullFile() { io.open(26, "/dev/null"); }
    qv::Io io;
};

void BM_WriteF12_4(benchmark::State& state) {
    NullFile out;
    static const qv::Format format("(f12.4)");
    double v = 1.0;
    for (auto _ : state) {
        qv::write(out.io.unit(26), format, {v});
        v += 0.37;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteF12_4);

void BM_WriteRowF12_4_1pE12_4(benchmark::State& state) {
    NullFile out;
    static const qv::Format format("(f12.4,1x,1p,14e12.4)");
    std::array<double, 14> y{};
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = 1.234567e-3 * static_cast<double>(k + 1);
    double x = 280.0;
    for (auto _ : state) {
        qv::write(out.io.unit(26), format, {x, std::span<const double>(y)});
        x += 0.05;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRowF12_4_1pE12_4);

// A record of the broadened-spectrum file: energy and one broadened value.
void BM_WriteF12_4_1pE12_3(benchmark::State& state) {
    NullFile out;
    static const qv::Format format("(f12.4,1p,e12.3)");
    double x = 0.0;
    double y = 0.52971;
    for (auto _ : state) {
        qv::write(out.io.unit(26), format, {x, y});
        x = x < 1000.0 ? x + 0.009 : 0.0;
        y = y < 2.0 ? y * 1.0001 : 0.52971;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteF12_4_1pE12_3);

// A PostScript point from single-precision coordinates.
void BM_WritePointFromFloats(benchmark::State& state) {
    NullFile out;
    static const qv::Format format("(2f8.2,a)");
    float x = 100.0f;
    float y = 50.0f;
    for (auto _ : state) {
        qv::write(out.io.unit(26), format, {x, y, " l"});
        x += 0.37f;
        y += 0.11f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WritePointFromFloats);

// Values like those of the side files, drawn once: intensities of both signs
// spread evenly over the decades 1e-6 to 1e3, and energies 0 to 2000.
std::vector<double> sample_intensities() {
    std::mt19937_64 random(1216);
    std::uniform_real_distribution<double> decade(-6.0, 3.0);
    std::vector<double> values(4096);
    for (double& v : values) v = ((random() & 1) != 0 ? -1.0 : 1.0) * std::pow(10.0, decade(random));
    return values;
}
std::vector<double> sample_energies() {
    std::mt19937_64 random(1217);
    std::uniform_real_distribution<double> energy(0.0, 2000.0);
    std::vector<double> values(4096);
    for (double& v : values) v = energy(random);
    return values;
}

// One edit per value into a 12-column field. The calls of a loop over
// independent values overlap in the processor; in the record writer each
// edit follows other work, so "chained" makes each value wait for the
// field before it (an added zero that depends on it) and measures the
// latency of one edit instead.
template <class Edit>
void edit_each(benchmark::State& state, const std::vector<double>& values, bool chained, Edit edit) {
    std::array<char, 12> field{};
    int zero = 0;
    benchmark::DoNotOptimize(zero);
    for (auto _ : state) {
        for (double v : values) {
            if (chained) v += static_cast<double>(field[11] & zero);
            edit(field, v);
            benchmark::DoNotOptimize(field);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// Arguments: digits, scale, chained.
void BM_EditExponent(benchmark::State& state) {
    const auto digits = static_cast<int>(state.range(0));
    const auto scale = static_cast<int>(state.range(1));
    edit_each(state, sample_intensities(), state.range(2) != 0,
              [&](std::span<char> field, double v) { qv::edit_exponent(field, v, digits, scale); });
}
BENCHMARK(BM_EditExponent)->Args({4, 1, 0})->Args({3, 1, 0})->Args({4, 0, 0})->Args({4, 1, 1});

// f12.4 of energies, or of intensities (small ones round to zero);
// argument: chained.
void edit_fixed_of(benchmark::State& state, const std::vector<double>& values) {
    edit_each(state, values, state.range(0) != 0,
              [](std::span<char> field, double v) { qv::edit_fixed(field, v, 4, 0); });
}
void BM_EditFixedEnergies(benchmark::State& state) { edit_fixed_of(state, sample_energies()); }
BENCHMARK(BM_EditFixedEnergies)->Arg(0)->Arg(1);
void BM_EditFixedIntensities(benchmark::State& state) { edit_fixed_of(state, sample_intensities()); }
BENCHMARK(BM_EditFixedIntensities)->Arg(0);

void BM_ReadList32Numbers(benchmark::State& state) {
    std::string line;
    for (int k = 0; k < 32; ++k) line += "  " + std::to_string(700.125 + 0.731 * k) + (k % 3 == 0 ? "d-2" : "");
    std::array<double, 32> row{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::read_list(line, {std::span<double>(row)}));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadList32Numbers);

}  // namespace
