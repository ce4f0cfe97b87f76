// Moves the current point. A point off the page is reported, marked with
// comments in the file and pulled onto the frame.
#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

namespace {
constexpr int reported_off_page_points = 5;
}  // namespace

void Graph::psmoveto(float xu, float yu) {
    static const Format point("(2f8.2,a,3f8.2)");
    static const Format comment("(a,2f9.2,a)");

    float xpt = page_x(xu);
    float ypt = page_y(yu);
    if (on_page(xpt, ypt)) {
        write(out(), point, {xpt, ypt, " m"});
        return;
    }
    write(out(), comment, {"%", xpt, ypt, " m % out of bounds"});
    report_off_page(" move outside frame", psmoveto_mx_, xpt, ypt, xu, yu);
    if (xu < bgraph.xlo) xpt = bgraph.xorg;
    if (yu < bgraph.ylo) ypt = bgraph.yorg;
    if (xu > bgraph.xhi) xpt = page_x(bgraph.xhi);
    if (yu > bgraph.yhi) ypt = page_y(bgraph.yhi);
    write(out(), point, {xpt, ypt, " m % out of bounds"});
}

// Counts an off-page point and reports the first five on the console.
void Graph::report_off_page(std::string_view message, int& count, float xpt, float ypt, float xu,
                            float yu) {
    static const Format report("(a,2f15.2,1p,2e11.2)");
    ++count;
    if (count <= reported_off_page_points) write(console(), report, {message, xpt, ypt, xu, yu});
}

}  // namespace qv
