// Chooses the ticks of one axis: a step of 1, 2 or 5 times a power of ten,
// the tick positions and the edit descriptor of their labels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

// 10^k for k = -20 ... 20, each the nearest single precision value.
constexpr std::array<float, 41> powers_of_ten = {
    1e-20f, 1e-19f, 1e-18f, 1e-17f, 1e-16f, 1e-15f, 1e-14f, 1e-13f, 1e-12f, 1e-11f, 1e-10f,
    1e-9f,  1e-8f,  1e-7f,  1e-6f,  1e-5f,  1e-4f,  1e-3f,  1e-2f,  1e-1f,  1e0f,   1e1f,
    1e2f,   1e3f,   1e4f,   1e5f,   1e6f,   1e7f,   1e8f,   1e9f,   1e10f,  1e11f,  1e12f,
    1e13f,  1e14f,  1e15f,  1e16f,  1e17f,  1e18f,  1e19f,  1e20f,
};

// The last power d with 3d < r sets the step to d, 2d or 5d.
float tick_step(float r) {
    float dtic = 10000000.0f;
    for (float d : powers_of_ten) {
        if (3.0f * d < r) dtic = d;
        if (r > 6.0f * d) dtic = 2.0f * d;
        if (r > 15.0f * d) dtic = 5.0f * d;
    }
    return dtic;
}

// Characters the integer part of a label needs, minus sign included.
int integer_digits(float amax, float amin) {
    int nd = amin < 0.0f ? 2 : 1;
    float g = 9.5f;
    for (int m = 2; m <= 8; ++m) {
        if (amin < 0.0f) {
            if (amax > g) nd = std::max(nd, m);
            if (-amin > g) nd = std::max(nd, m + 1);
        } else if (amax > g || amin > g) {
            nd = std::max(nd, m);
        }
        g = g * 10.0f;
    }
    return nd;
}

// Decimals the step needs.
int step_decimals(float dtic) {
    int ndec = 0;
    float t = 0.95f;
    for (int m = 1; m <= 6; ++m) {
        if (dtic < t) ndec = m;
        t = t * 0.1f;
    }
    return ndec;
}

// The tick indices i1 .. i2, nearest integers of amin/dtic and
// amax/dtic - 0.51 formed in single precision, and how many ticks they give.
struct TickIndices {
    float first = 0.0f;  // i1
    int count = 0;       // ntic
    bool too_long = false;
};

// The largest single-precision value below 2^31: an index beyond it has no
// exact integer tick.
constexpr float largest_index = 2147483520.0f;

bool beyond_index_range(float index) { return std::fabs(index) > largest_index; }

// Halves are rounded away from zero. A list of more than max_ticks ticks
// (or more than the caller's array holds), or an index beyond the integer
// range, is too long: no ticks. An index that is not a number gives no
// ticks either; the range check of the caller then decides.
TickIndices tick_indices(float amin, float amax, float dtic, std::size_t capacity) {
    const float i1 = std::round(amin / dtic + 0.0f);
    const float i2 = std::round(amax / dtic - 0.51f);
    TickIndices t;
    t.first = i1;
    if (beyond_index_range(i1) || beyond_index_range(i2)) {
        t.too_long = true;
        return t;
    }
    if (!(i1 <= i2)) return t;
    // Both indices are exact integers of at most 31 bits here.
    const std::int64_t count = static_cast<std::int64_t>(i2) - static_cast<std::int64_t>(i1) + 1;
    const std::int64_t limit = std::min<std::int64_t>(Graph::max_ticks, static_cast<std::int64_t>(capacity));
    t.too_long = count > limit;
    if (!t.too_long) t.count = static_cast<int>(count);
    return t;
}

void write_descriptor(Text<4>& fmt, int nd, int ndec) {
    static const Format integer_descriptor("(a,i1)");
    static const Format fixed_descriptor("(a,i1,a,i1)");
    static const Format exponent_descriptor("(a)");
    if (ndec == 0 && nd <= 7) {
        write(fmt.buffer(), integer_descriptor, {"i", nd});
    } else if (nd + ndec + 1 <= 8) {
        write(fmt.buffer(), fixed_descriptor, {"f", nd + ndec + 1, ".", ndec});
    } else {
        write(fmt.buffer(), exponent_descriptor, {"e8.1"});
    }
}

}  // namespace

void Graph::autotic(std::span<float> tics, int& ntic, Text<4>& fmt, float amax, float amin) {
    static const Format range_error("(a,1p,2e12.4)");

    const float dtic = tick_step(amax - amin);
    const TickIndices ticks = tick_indices(amin, amax, dtic, tics.size());
    ntic = ticks.count;
    for (int k = 0; k < ntic; ++k) tics[k] = (ticks.first + static_cast<float>(k)) * dtic;

    write_descriptor(fmt, integer_digits(amax, amin), step_decimals(dtic));

    const float sum = amax + amin;
    if (!(sum > -1.0e30f && sum < 1.0e30f)) {
        write_list(console(), {"CK_tick ", fmt.view(), "<<", amax, amin, ntic, dtic});
    }
    if (amin >= amax || ticks.too_long) {
        write(console(), range_error, {"Error-autotic amin, amax", amin, amax});
        io_.stop();
    }
}

}  // namespace qv
