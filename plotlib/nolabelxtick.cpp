// A row of extra unlabelled ticks on the top and bottom edges.
#include "format/format.h"
#include "plotlib/counts.h"
#include "plotlib/graph.h"

namespace qv {

// Writes a pair of inward marks for each x value straight to the output unit, bypassing the page
// guard of psmoveto and pslineto. Values outside the frame limits, and NaN, are skipped.
void Graph::nolabelxtick(int nxt, std::span<const float> xtic, float tlen, float red, float blue,
                         float green) {
    static const Format text_only("(a)");
    static const Format point("(2f8.2,a,3f8.2)");
    static const Format stroke("(3f5.2,a)");

    Unit& ps = out();
    write(ps, text_only, {"% NoLabelXtick"});
    const float tl = tlen > 0.0f ? tlen : 5.0f;
    // User units, because page_y multiplies by yfac again: with yfac 2, tlen 0 becomes 5 points,
    // 2.5 units, then 5 points on the page.
    const float tick = tl / bgraph.yfac;
    write(ps, text_only, {"n"});
    for (float x : leading(xtic, nxt)) {
        if (!(bgraph.xlo <= x && x <= bgraph.xhi)) continue;
        const float xpt = page_x(x);
        write(ps, point, {xpt, page_y(bgraph.yhi), " m"});
        write(ps, point, {xpt, page_y(bgraph.yhi - tick), " l"});
        write(ps, point, {xpt, page_y(bgraph.ylo), " m"});
        write(ps, point, {xpt, page_y(tick + bgraph.ylo), " l"});
    }
    write(ps, stroke, {red, green, blue, " sc st"});
}

}  // namespace qv
