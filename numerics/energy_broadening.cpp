#include "numerics/energy_broadening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "machinery/simd_level.h"

namespace qv {

namespace {

// The Gaussian is cut this many standard deviations from its centre.
constexpr double reach = 4.0;

// Outputs whose weights are made before they are applied to the spectra:
// enough to use a block of weights for every spectrum while it is in the
// cache.
constexpr int rows_per_block = 256;

// sum of w[k] y[k] for k < n, in a fixed order whatever the processor:
// eight running sums (k modulo 8), added pairwise, then the last n mod 8
// terms in order.
double weighted_sum(const double* w, const double* y, int n) {
    Vec4 low{}, high{};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Vec4 wl, wh, yl, yh;
        std::memcpy(&wl, w + k, sizeof wl);
        std::memcpy(&wh, w + k + 4, sizeof wh);
        std::memcpy(&yl, y + k, sizeof yl);
        std::memcpy(&yh, y + k + 4, sizeof yh);
        low = wl * yl + low;
        high = wh * yh + high;
    }
    const Vec4 both = low + high;
    double sum = (both[0] + both[1]) + (both[2] + both[3]);
    for (; k < n; ++k) sum = w[k] * y[k] + sum;
    return sum;
}

}  // namespace

bool evenly_stepped(std::span<const double> x, double de) {
    if (!(de > 0.0 && std::isfinite(de))) return true;
    const double allowed = 0.01 * de;
    for (std::size_t k = 1; k < x.size(); ++k)
        if (!(std::fabs(std::fabs(x[k] - x[k - 1]) - de) <= allowed)) return false;
    return true;
}

bool one_way(std::span<const double> x) {
    bool up = false, down = false;
    for (std::size_t k = 1; k < x.size(); ++k) {
        up = up || x[k] > x[k - 1];
        down = down || x[k] < x[k - 1];
    }
    return !(up && down);
}

EnergyGaussian::EnergyGaussian(double sigma)
    : sigma_(sigma),
      erf_edge_(std::erf(reach / std::sqrt(2.0))),
      exp_edge_(std::exp(-0.5 * reach * reach)),
      norm_(std::sqrt(2.0 * std::acos(-1.0)) * erf_edge_) {}

double EnergyGaussian::integral_to(double u) const { return (std::erf(u / std::sqrt(2.0)) + erf_edge_) / (2.0 * erf_edge_); }

double EnergyGaussian::moment_to(double u) const { return (exp_edge_ - std::exp(-0.5 * u * u)) / norm_; }

double EnergyGaussian::scale(std::span<const double> x) const { return (x.back() < x.front() ? -1.0 : 1.0) / sigma_; }

// From the last node at or beyond 4 sigma on one side to the first on the
// other, or the table's ends.
EnergyWindow EnergyGaussian::window(std::span<const double> x, int i) const {
    const int n = static_cast<int>(x.size());
    const double to_sigmas = scale(x);
    const double centre = x[static_cast<std::size_t>(i)];
    const auto u = [&](int k) { return (x[static_cast<std::size_t>(k)] - centre) * to_sigmas; };
    int first = i;
    while (first > 0 && u(first) > -reach) --first;
    int last = i;
    while (last < n - 1 && u(last) < reach) ++last;
    return {first, last - first + 1};
}

void EnergyGaussian::weights(std::span<const double> x, int i, EnergyWindow window, std::span<double> w) const {
    const double to_sigmas = scale(x);
    const double centre = x[static_cast<std::size_t>(i)];
    const auto u = [&](int k) { return (x[static_cast<std::size_t>(k)] - centre) * to_sigmas; };
    const int first = window.first;
    const int last = window.first + window.count - 1;
    // Along the pieces: the Gaussian's integral (p0) and first moment (p1)
    // over each piece's part within 4 sigma, shared out between its ends as
    // the piece's linear interpolation weighs them.
    double ua = u(first);
    double fa = integral_to(std::clamp(ua, -reach, reach));
    double ma = moment_to(std::clamp(ua, -reach, reach));
    w[0] = 0.0;
    for (int k = first + 1; k <= last; ++k) {
        const double ub = u(k);
        const double cb = std::clamp(ub, -reach, reach);
        const double fb = integral_to(cb);
        const double mb = moment_to(cb);
        const auto at = static_cast<std::size_t>(k - first);
        w[at] = 0.0;
        const double length = ub - ua;
        if (length > 0.0) {
            const double p0 = fb - fa;
            const double p1 = mb - ma;
            const double to_b = (p1 - ua * p0) / length;
            w[at - 1] += p0 - to_b;
            w[at] += to_b;
        }
        ua = ub;
        fa = fb;
        ma = mb;
    }
}

// The outputs go in blocks: the weights of up to rows_per_block outputs
// (as many as `work` holds), then each spectrum's outputs of the block.
void broaden_by_energy(const EnergyGaussian& gaussian, std::span<const double> x, const double* y,
                       std::size_t stride, int spectra, double* z, int first, int last, std::span<double> work) {
    std::array<EnergyWindow, rows_per_block> windows;
    std::array<std::size_t, rows_per_block> offsets;
    for (int start = first; start < last;) {
        int rows = 0;
        std::size_t used = 0;
        while (start + rows < last && rows < rows_per_block) {
            const EnergyWindow window = gaussian.window(x, start + rows);
            const auto count = static_cast<std::size_t>(window.count);
            if (rows > 0 && work.size() - used < count) break;
            gaussian.weights(x, start + rows, window, work.subspan(used, count));
            windows[static_cast<std::size_t>(rows)] = window;
            offsets[static_cast<std::size_t>(rows)] = used;
            used += count;
            ++rows;
        }
        for (int c = 0; c < spectra; ++c) {
            const double* column = y + static_cast<std::size_t>(c) * stride;
            double* out = z + static_cast<std::size_t>(c) * stride;
            for (int r = 0; r < rows; ++r) {
                const EnergyWindow& win = windows[static_cast<std::size_t>(r)];
                out[start + r] = weighted_sum(work.data() + offsets[static_cast<std::size_t>(r)],
                                              column + win.first, win.count);
            }
        }
        start += rows;
    }
}

}  // namespace qv
