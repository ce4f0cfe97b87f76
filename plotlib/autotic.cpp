// Chooses the ticks of one axis: a step of 1, 2 or 5 times a power of ten,
// the tick positions and the edit descriptor of their labels.
#include <array>
#include <cstdint>

#include "format/format.h"
#include "plotlib/float_int.h"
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
    const int i1 = nearest_int(amin / dtic + 0.0f);
    const int i2 = nearest_int(amax / dtic - 0.51f);
    const std::int64_t count = i1 > i2 ? 0 : std::int64_t{i2} - i1 + 1;
    const bool overflow = count > static_cast<std::int64_t>(tics.size());
    ntic = overflow ? 0 : static_cast<int>(count);
    for (int k = 0; k < ntic; ++k) tics[k] = static_cast<float>(i1 + k) * dtic;

    write_descriptor(fmt, integer_digits(amax, amin), step_decimals(dtic));

    const float sum = amax + amin;
    if (!(sum > -1.0e30f && sum < 1.0e30f)) {
        write_list(console(), {"CK_tick ", fmt.view(), "<<", amax, amin, ntic, dtic});
    }
    if (amin >= amax || overflow) {
        write(console(), range_error, {"Error-autotic amin, amax", amin, amax});
        io_.stop();
    }
}

}  // namespace qv
