// Ends the graph: endfrm redraws ticks and frame over the curves, both end
// the page and the document.
#include "format/format.h"
#include "plotlib/counts.h"
#include "plotlib/graph.h"

namespace qv {

// Finishes a graph in one of two ways: endfrm draws from the frame state that frameb filled, while
// psendframe adds no ticks or outline. Each writes the page end and the EOF record, so a graph
// takes just one of them, after its last curve.
void Graph::endfrm(int nxt, std::span<const float> xtic, int nyt, std::span<const float> ytic) {
    static const Format text_only("(a)");
    // Y ticks run horizontally, so their 5 points are converted with the x scale.
    const float xlen = 5.0f / bgraph.xfac;
    const float ylen = 5.0f / bgraph.yfac;
    Unit& ps = out();
    write(ps, text_only, {" gr flw 0 0 0 sc n"});
    for (float y : leading(ytic, nyt)) {
        if (bgraph.ylo <= y && y <= bgraph.yhi) draw_y_tick(y, xlen);
    }
    for (float x : leading(xtic, nxt)) {
        if (bgraph.xlo <= x && x <= bgraph.xhi) draw_x_tick(x, ylen);
    }
    write(ps, text_only, {"st"});
    draw_frame_outline();
    write(ps, text_only, {"closepath st"});
    write(ps, text_only, {"  showpage"});
    write(ps, text_only, {"%%EOF"});
}

void Graph::psendframe() {
    static const Format text_only("(a)");
    Unit& ps = out();
    write(ps, text_only, {});
    write(ps, text_only, {" gr 0 0 0 sc st"});
    write(ps, text_only, {"  showpage"});
    write(ps, text_only, {"%%EOF"});
}

}  // namespace qv
