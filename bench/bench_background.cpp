// Background removal on the largest table: 99999 points, 31 spectra, a
// Legendre background of order 40 fitted to 5000 points, then the
// resampling onto a 99999-point mesh with the equi_en records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "numerics/bracket_search.h"
#include "spectra/fit_ranges.h"
#include "spectra/spectra.h"
#include "state/run_state.h"

namespace {

constexpr int points = 99999;
constexpr int spectra = 31;
constexpr int order = 40;

// The fit ranges spread over the whole energy range, so that all 41
// coefficients stay significant: 2000 points from 0 to 400, 1000 from 450 to
// 550 and 1500 from 600 to 1000; the 94499 left-out points lie densely
// between them.
double energy(int i) {
    if (i <= 2000) return 0.2 * (i - 1);
    if (i <= 47000) return 400.0 + (i - 2001) * (50.0 / 45000.0);
    if (i <= 48000) return 450.0 + 0.1 * (i - 47001);
    if (i <= 98499) return 550.0 + (i - 48001) * (50.0 / 50499.0);
    return 600.0 + (i - 98500) * (400.0 / 1499.0);
}

struct LargeTable {
    std::string console;
    qv::Io io;
    std::unique_ptr<qv::RunState> s;
    std::string mesh_file = "/tmp/quorvane_bench_background_equi_en";

    LargeTable() {
        io.capture_console(&console);
        s = std::make_unique<qv::RunState>(0, nullptr, io);
        qv::RunState& r = *s;
        r.ne = points;
        r.nt = spectra;
        r.nmesh = points;
        for (int i = 1; i <= points; ++i) {
            const double e = energy(i);
            r.x(i) = e;
            for (int j = 1; j <= spectra; ++j)
                r.y(i, j) = 1.0 + 0.001 * j * e + 5.0 / (1.0 + (e - 500.0) * (e - 500.0));
        }
        r.fit.xmin = r.x(1);
        r.fit.xmax = r.x(points);
        r.fit.dx = (r.fit.xmax - r.fit.xmin) / (points - 1);
        r.eb = {400.0, 450.0, 550.0, 600.0};
        qv::select_fit_ranges(r);
        r.methl = true;
        io.flush_all();
        console.clear();
    }

    // The order as the dialogue chose it; the fit may lower it.
    void choose_order() {
        s->answer = "L40";
        s->iorder = order;
        s->mao = order + 1;
    }

    void fit() {
        choose_order();
        qv::fit_background(*s);
        io.flush_all();
        console.clear();
    }

    void resample() {
        s->showorig = true;  // no question on the console
        io.open(26, mesh_file);
        qv::resample_to_mesh(*s);
        io.close(26);
    }

    ~LargeTable() { std::remove(mesh_file.c_str()); }
};

LargeTable& table() {
    static LargeTable t;
    return t;
}

void BM_FitL40_31Spectra(benchmark::State& state) {
    LargeTable& t = table();
    for (auto _ : state) t.fit();
    state.counters["ndata"] = t.s->ndata;
    state.counters["mao"] = t.s->mao;
}
BENCHMARK(BM_FitL40_31Spectra)->Unit(benchmark::kMillisecond);

void BM_ResampleAndEquiEn(benchmark::State& state) {
    LargeTable& t = table();
    t.fit();
    for (auto _ : state) t.resample();
}
BENCHMARK(BM_ResampleAndEquiEn)->Unit(benchmark::kMillisecond);

void BM_FitResampleAndEquiEn(benchmark::State& state) {
    LargeTable& t = table();
    for (auto _ : state) {
        t.fit();
        t.resample();
    }
}
BENCHMARK(BM_FitResampleAndEquiEn)->Unit(benchmark::kMillisecond);

// The bracket search alone: one bracket per mesh point of the large table.
void BM_BracketSearch(benchmark::State& state) {
    LargeTable& t = table();
    qv::BracketSearch search;
    search.reset(t.s->x.span().first(points));
    for (auto _ : state) {
        double ee = t.s->fit.xmin;
        long sum = 0;
        for (int i = 1; i <= points; ++i) {
            sum += search.bracket(ee);
            ee = ee + t.s->fit.dx;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BracketSearch)->Unit(benchmark::kMillisecond);

}  // namespace
