// Least-squares fit of a degree-40 Legendre series to 5000 points, the
// largest background fit the program does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "format/io.h"
#include "numerics/legendre.h"
#include "numerics/svd.h"

namespace {

// Times two fits of the same data: the whole of svdfit, and svdfit_solve alone on a decomposition
// prepared before the loop. Problem owns the inputs and the arrays u, v and w, through which
// svdfit_decompose hands its result to svdfit_solve, so nothing may change them between the two
// calls.
constexpr int ndata = 5000;
// Degrees 0 to 40 give 41 coefficients.
constexpr int ma = 41;

struct Problem {
    qv::LegendreBasis basis{500.0, 540.0};
    std::vector<double> x, y, sig = std::vector<double>(ndata, 1.0);
    std::vector<double> u = std::vector<double>(static_cast<std::size_t>(ndata) * ma);
    std::vector<double> v = std::vector<double>(ma * ma);
    std::vector<double> w = std::vector<double>(ma);
    std::vector<double> a = std::vector<double>(ma);
    double chisq = 0.0;

    Problem() {
        for (int i = 0; i < ndata; ++i) {
            // Dividing by ndata - 1 puts the last point (i = 4999) at 540, the upper end given to
            // basis, so the energies span exactly its interval.
            const double energy = 500.0 + 40.0 * i / (ndata - 1);
            x.push_back(energy);
            y.push_back(std::exp(-0.01 * (energy - 500.0)) + 0.3 * std::sin(0.7 * energy));
        }
    }
};

void BM_svdfit(benchmark::State& state) {
    qv::Io io;
    Problem p;
    for (auto _ : state) {
        qv::svdfit(io, p.x, p.y, p.sig, ndata, p.a, ma, {p.u, ndata}, {p.v, ma}, p.w, p.chisq, p.basis);
        benchmark::DoNotOptimize(p.a.data());
    }
}
BENCHMARK(BM_svdfit)->Unit(benchmark::kMillisecond);

// The per-spectrum part when the decomposition is shared between spectra.
void BM_svdfit_solve(benchmark::State& state) {
    qv::Io io;
    Problem p;
    // The decomposition takes x and sig but no y, so one result can serve several spectra with the
    // same energies and errors.
    qv::svdfit_decompose(io, p.x, p.sig, ndata, ma, {p.u, ndata}, {p.v, ma}, p.w, p.basis);
    for (auto _ : state) {
        qv::svdfit_solve(io, p.x, p.y, p.sig, ndata, p.a, ma, qv::MatrixView{p.u, ndata}, qv::MatrixView{p.v, ma},
                         p.w, p.chisq, p.basis);
        benchmark::DoNotOptimize(p.a.data());
    }
}
BENCHMARK(BM_svdfit_solve)->Unit(benchmark::kMillisecond);

}  // namespace
