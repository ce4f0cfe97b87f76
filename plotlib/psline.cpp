// The clipped polyline: turns a point table into path records clipped to
// the frame, follows the frame border while the curve is outside, thins
// nearly collinear points and can continue the previous path backwards.
#include <algorithm>
#include <cmath>

#include "format/format.h"
#include "plotlib/counts.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

constexpr float thrd = 0.3f;  // collinearity threshold, points

const Format& point_format() {
    static const Format f("(2f8.2,2a,3f8.2)");
    return f;
}

// min(v, hi), then max with lo; a v that is not a number gives hi, as min
// takes the number of a pair with one NaN.
float clamp_to(float v, float lo, float hi) {
    const float below_hi = v <= hi ? v : hi;
    return below_hi < lo ? lo : below_hi;
}

}  // namespace

void Graph::find_border(float& xc, float& yc, bool& vis, float& x1, float& y1, float xlo,
                        float xhi, float ylo, float yhi, bool& go_out, bool& cross) {
    vis = go_out = cross = false;

    // Previous point into the frame along the segment (the entry point).
    bool moved_in_x = false;
    bool moved_in_y = false;
    if (x1 < xlo && xlo < xc) {
        y1 = yc + ((y1 - yc) * (xlo - xc)) / (x1 - xc);
        x1 = xlo;
        moved_in_x = true;
    } else if (x1 > xhi && xhi > xc) {
        y1 = yc + ((y1 - yc) * (xhi - xc)) / (x1 - xc);
        x1 = xhi;
        moved_in_x = true;
    }
    if (y1 < ylo && ylo < yc) {
        x1 = xc + ((x1 - xc) * (ylo - yc)) / (y1 - yc);
        y1 = ylo;
        moved_in_y = true;
    } else if (y1 > yhi && yhi > yc) {
        x1 = xc + ((x1 - xc) * (yhi - yc)) / (y1 - yc);
        y1 = yhi;
        moved_in_y = true;
    }
    if (xlo <= x1 && x1 <= xhi && ylo <= y1 && y1 <= yhi) cross = moved_in_x || moved_in_y;

    // Current point into the frame along the segment (the exit point). The
    // tests are "inside, else below, else above": a coordinate that is not a
    // number fails the first two and is taken as above the frame.
    bool x_inside = true;
    if (!(xlo <= xc && xc <= xhi)) {
        const bool below = xc < xlo;
        const float edge = below ? xlo : xhi;
        x_inside = below ? x1 > xlo : x1 < xhi;
        if (x_inside) {
            yc = y1 + ((yc - y1) * (edge - x1)) / (xc - x1);
            xc = edge;
            go_out = true;
        }
    }
    bool y_inside = true;
    if (!(ylo <= yc && yc <= yhi)) {
        const bool below = yc < ylo;
        const float edge = below ? ylo : yhi;
        y_inside = below ? y1 > ylo : y1 < yhi;
        if (y_inside) {
            xc = x1 + ((xc - x1) * (edge - y1)) / (yc - y1);
            yc = edge;
            go_out = true;
        }
    }
    vis = x_inside && y_inside;
    go_out = go_out && vis;
    cross = cross && vis;

    xc = clamp_to(xc, xlo, xhi);
    yc = clamp_to(yc, ylo, yhi);
}

void Graph::collinear(float xn, float yn, float& xi, float& yi, float xp, float yp, int& keep,
                      float thrd) {
    const float d1 = std::sqrt((xn - xi) * (xn - xi) + (yn - yi) * (yn - yi));
    const float d2 = std::sqrt((xp - xi) * (xp - xi) + (yp - yi) * (yp - yi));
    float dm = std::min(d1, d2);
    if (dm < 0.000001f) dm = 0.000001f;
    const float dist = std::fabs(((yp - yi) * (xn - xi) - (xp - xi) * (yn - yi)) / dm);
    if (thrd > dist) {
        keep = 0;
        xi = xn;
        yi = yn;
    } else {
        keep = 1;
    }
}

bool Graph::path_too_short(int n) { return n == 0 || n == -1; }

void Graph::refuse_path(int n) {
    static const Format range_error("(a,i9)");
    write(console(), range_error, {"Error: psline requires at least n=2, n=", n});
    io_.stop("psline");
}

void Graph::psline(int n, std::span<const float> xv, std::span<const float> yv, int& inew) {
    n = usable_count(n, {xv, yv});
    if (path_too_short(n)) refuse_path(n);
    trace_path(out(), psline_, n, xv, yv, inew);
}

void Graph::prepare_path(int n, std::span<const float> xv, std::span<const float> yv, PreparedPath& path) const {
    path.records_.clear();
    path.n_ = usable_count(n, {xv, yv});
    if (path_too_short(path.n_)) return;  // refused when it is written
    int inew = 1;
    trace_path(path.records_, path.state_, path.n_, xv, yv, inew);
}

void Graph::put_path(const PreparedPath& path) {
    if (path_too_short(path.n_)) refuse_path(path.n_);
    out().put(path.records_.text());
    psline_ = path.state_;
}

void Graph::trace_path(Unit& ps, PslineState& s, int n, std::span<const float> xv, std::span<const float> yv,
                       int& inew) const {
    static const Format path_start("(a,3i5)");
    static const Format corner("(2f8.2,2a)");
    static const Format last_point("(2f8.2,a,3f8.2)");
    const Format& point = point_format();

    const int first = n >= 1 ? 1 : -n;
    const int last = n >= 1 ? n : 1;
    const int istep = n >= 1 ? 1 : -1;

    std::string_view cmd;
    if (inew != 0) {
        cmd = " m";
        write(ps, path_start, {"n %", first, last, istep});
        s.x1 = xv[first - 1];
        s.y1 = yv[first - 1];
        s.x3 = s.y3 = 0.0f;
        s.j = 0;
        s.go_out = false;
        s.pending = false;
    } else {
        cmd = " l";
        write(ps, path_start, {"% re", first, last, istep});
        inew = 1;
    }

    const float xlo = bgraph.xlo, xhi = bgraph.xhi, ylo = bgraph.ylo, yhi = bgraph.yhi;
    float xpt = 0.0f, ypt = 0.0f;
    bool written = false;
    for (int i = first;; i += istep) {
        const float xu = xv[i - 1];
        const float yu = yv[i - 1];
        float xc = xu, yc = yu;
        bool vis = false, cross = false;
        find_border(xc, yc, vis, s.x1, s.y1, xlo, xhi, ylo, yhi, s.go_out, cross);
        if (cross) {
            s.xp = page_x(s.x1);
            s.yp = page_y(s.y1);
            write(ps, point, {s.xp, s.yp, cmd, " %in"});
            cmd = " l";
            s.j = 1;
        }
        xpt = page_x(xc);
        ypt = page_y(yc);
        s.x1 = xu;
        s.y1 = yu;

        if (inew != 0) {
            write(ps, point, {xpt, ypt, cmd});
            written = true;
        } else if (s.go_out) {
            s.j += 1;
            int keep = 0;
            if (s.j > 2 && s.pending) collinear(xpt, ypt, s.xi, s.yi, s.xp, s.yp, keep, thrd);
            if (keep != 0) write(ps, point, {s.xi, s.yi, cmd});
            write(ps, point, {xpt, ypt, cmd, " %out"});
            written = true;
        } else {
            written = false;
            if (vis) {
                s.j += 1;
                int keep = 0;
                if (s.j > 2 && s.pending) collinear(xpt, ypt, s.xi, s.yi, s.xp, s.yp, keep, thrd);
                if (keep != 0) {
                    write(ps, point, {s.xi, s.yi, cmd});
                    s.xp = s.xi;
                    s.yp = s.yi;
                }
                s.xi = xpt;
                s.yi = ypt;
                s.pending = true;
            }
        }
        if (written) {
            cmd = " l";
            s.xp = xpt;
            s.yp = ypt;
            s.j = 1;
        }

        // A point beyond a corner of the frame: the path follows the border
        // through that corner.
        const bool x_beyond = xu < xlo || xu > xhi;
        const bool y_beyond = yu < ylo || yu > yhi;
        if (x_beyond && y_beyond && inew == 0) {
            const float xk = clamp_to(xu, xlo, xhi);
            const float yk = clamp_to(yu, ylo, yhi);
            if (xk != s.x3 || yk != s.y3) {
                s.j += 1;
                write(ps, corner, {page_x(xk), page_y(yk), cmd, " %ex"});
                s.x3 = xk;
                s.y3 = yk;
                cmd = " l";
                written = true;
            }
        }
        inew = 0;
        if (i == last) break;
    }
    if (!written) write(ps, last_point, {xpt, ypt, cmd});
}

}  // namespace qv
