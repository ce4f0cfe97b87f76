// Line ends: pslineto with its page guard and thinning, and the pen of
// psline2 that clips every new segment to the frame with border.
#include <cmath>

#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

constexpr float thinning = 0.5f;  // points

bool moved(float xpt, float ypt, float xo, float yo) {
    return std::fabs(xpt - xo) > thinning || std::fabs(ypt - yo) > thinning;
}

}  // namespace

void Graph::pslineto(float xu, float yu) {
    static const Format point("(2f8.2,a,3f8.2)");
    const float xpt = page_x(xu);
    const float ypt = page_y(yu);
    if (!on_page(xpt, ypt)) {
        report_off_page(" line outside frame", pslineto_mx_, xpt, ypt, xu, yu);
        return;
    }
    if (moved(xpt, ypt, pslineto_xo_, pslineto_yo_)) {
        write(out(), point, {xpt, ypt, " l"});
        pslineto_xo_ = xpt;
        pslineto_yo_ = ypt;
    }
}

// Cuts the segment from the anchor (xa, ya) to (xt, yt) at the first frame
// edge that (xt, yt) violates and adds that edge's code (1 left, 2 bottom,
// 4 right, 8 top) to kode. One edge per call.
void Graph::border(float& xc, float& yc, float xa, float ya, float xt, float yt, int& kode) const {
    xc = xt;
    yc = yt;
    if (xt < bgraph.xlo) {
        xc = bgraph.xlo;
        yc = ya + (yt - ya) * ((bgraph.xlo - xa) / (xt - xa));
        kode += 1;
    } else if (yt < bgraph.ylo) {
        xc = xa + (xt - xa) * ((bgraph.ylo - ya) / (yt - ya));
        yc = bgraph.ylo;
        kode += 2;
    } else if (xt > bgraph.xhi) {
        xc = bgraph.xhi;
        yc = ya + (yt - ya) * ((bgraph.xhi - xa) / (xt - xa));
        kode += 4;
    } else if (yt > bgraph.yhi) {
        xc = xa + (xt - xa) * ((bgraph.yhi - ya) / (yt - ya));
        yc = bgraph.yhi;
        kode += 8;
    }
}

// The page point of (xu, yu) for a pen record; true, and the point becomes
// the last one written, when it lies more than the thinning distance away.
bool Graph::psline2_pen_moved(float xu, float yu, float& xpt, float& ypt) {
    xpt = page_x(xu);
    ypt = page_y(yu);
    if (!moved(xpt, ypt, psline2_xo_, psline2_yo_)) return false;
    psline2_xo_ = xpt;
    psline2_yo_ = ypt;
    return true;
}

// The pen: kpen < 0 waits for the first point inside the frame, 0 draws
// inside, > 0 is outside after the pen left the frame. A segment that
// leaves is drawn to the frame; one that comes back starts at the frame.
void Graph::psline2(float xu, float yu, int& kpen) {
    static const Format line_record("(2f8.2,a,a,2i3,6f9.4)");
    static const Format entry_record("(2f8.2,a,a,3i3,6f9.4)");
    const int k0 = kpen;
    kpen = 0;
    float xq = 0.0f, yq = 0.0f, xr = 0.0f, yr = 0.0f;
    float xpt = 0.0f, ypt = 0.0f;
    float& x0 = psline2_x0_;
    float& y0 = psline2_y0_;

    if (k0 == 0) {
        border(xq, yq, x0, y0, xu, yu, kpen);
        border(xr, yr, x0, y0, xq, yq, kpen);
        if (psline2_pen_moved(xr, yr, xpt, ypt)) {
            write(out(), line_record, {xpt, ypt, " l"});
            x0 = xu;
            y0 = yu;
        }
    } else if (k0 > 0) {
        int t = 0;
        border(xq, yq, x0, y0, xu, yu, t);
        if (t != 0) {
            x0 = xu;
            y0 = yu;
            kpen = t;
            return;
        }
        border(xq, yq, xu, yu, x0, y0, kpen);
        border(xr, yr, x0, y0, xq, yq, kpen);
        if (psline2_pen_moved(xr, yr, xpt, ypt)) {
            write(out(), entry_record, {xpt, ypt, " m"});
            x0 = xr;
            y0 = yr;
            kpen = 0;
        }
    } else {
        border(xq, yq, x0, y0, xu, yu, kpen);
        border(xr, yr, x0, y0, xq, yq, kpen);
        if (kpen == 0) {
            if (psline2_pen_moved(xu, yu, xpt, ypt)) {
                write(out(), line_record, {xpt, ypt, " m", " %d", k0, kpen, x0, y0, xu, yu});
            }
        } else {
            kpen = k0;
        }
        x0 = xu;
        y0 = yu;
    }
}

}  // namespace qv
