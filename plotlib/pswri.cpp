// Texts at a point of the graph: coloured (pswric), black (pswri) and at
// the user origin (pswri0). Positions far off the page are refused and the
// first five refusals per counter are reported.
#include <cmath>

#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

constexpr int reported_refusals = 5;
constexpr float origin_limit = 999.99f;

bool outside_text_range(float pt) { return pt < -999.0f || pt > 9999.0f; }

bool outside_origin_range(float pt) { return pt < -origin_limit || pt > origin_limit; }

}  // namespace

// True when the point is refused; reports the user coordinate of each
// refused direction.
bool Graph::refuse_text_position(RefusalCounters& counters, float xpt, float ypt, float xu,
                                 float yu) {
    const bool x_out = outside_text_range(xpt);
    const bool y_out = outside_text_range(ypt);
    if (x_out && ++counters.mx <= reported_refusals) {
        write_list(console(), {" wri outside frame x", xu});
    }
    if (y_out && ++counters.my <= reported_refusals) {
        write_list(console(), {" wri outside frame y", yu});
    }
    return x_out || y_out;
}

void Graph::pswric(float xu, float yu, std::string_view text, float red, float green, float blue) {
    static const Format record("(3f5.2,a,2f8.2,a,a,a)");
    const float xpt = page_x(xu);
    const float ypt = page_y(yu);
    if (refuse_text_position(pswric_, xpt, ypt, xu, yu)) return;
    write(out(), record, {red, green, blue, " setrgbcolor", xpt, ypt, " m (", text, ") show"});
}

void Graph::pswri(float xu, float yu, std::string_view text) {
    static const Format record("(a,2f8.2,a,a,a)");
    const float xpt = page_x(xu);
    const float ypt = page_y(yu);
    if (refuse_text_position(pswri_, xpt, ypt, xu, yu)) return;
    write(out(), record, {" 0 0 0 1  setcmykcolor", xpt, ypt, " m (", text, ") show"});
}

void Graph::pswri0(std::string_view text) {
    static const Format report("(a,2f15.2)");
    static const Format record("(2f8.2,4a)");
    const float xpt = (0.0f - bgraph.xlo) * bgraph.xfac + bgraph.xorg;
    const float ypt = (0.0f - bgraph.ylo) * bgraph.yfac + bgraph.yorg;
    if (outside_origin_range(xpt)) {
        if (++pswri0_.mx <= reported_refusals) write(console(), report, {" wri outside frame X", xpt, ypt});
        // The same direction scaled back to the edge of the accepted square.
        const float a = std::fabs(xpt);
        const float yscaled = a * ypt / origin_limit;
        const float xscaled = origin_limit * xpt / a;
        if (outside_origin_range(yscaled) && ++pswri0_.my <= reported_refusals) {
            write(console(), report, {" wri outside frame y", xscaled, yscaled});
        }
        return;
    }
    if (outside_origin_range(ypt)) {
        if (++pswri0_.my <= reported_refusals) write(console(), report, {" wri outside frame Y", xpt, ypt});
        return;
    }
    write(out(), record, {xpt, ypt, " m", text, " show"});
}

}  // namespace qv
