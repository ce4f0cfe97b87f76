// The clipped polyline: turns a point table into path records clipped to
// the frame, follows the frame border while the curve is outside, thins
// nearly collinear points and can continue the previous path backwards.
#include <algorithm>
#include <array>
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

// An infinite coordinate is taken as the limit of a far point in its
// direction: `far` beyond the frame, far enough that a segment to it
// crosses the frame where the limit does (to well within the 0.01 pt of a
// record), near enough that the clipping's products stay finite. Without
// it, clipping would divide infinity by infinity. Both coordinates use the
// same distance, so that a point infinite in both lies diagonally away.
float far_if_infinite(float v, float lo, float hi, double far) {
    if (!std::isinf(v)) return v;
    constexpr double largest = 1.0e30;
    return static_cast<float>(std::clamp(v > 0 ? hi + far : lo - far, -largest, largest));
}

// The far point that stands for an infinite point on its segment with the
// finite point `near`: a segment to an infinite coordinate tends to the ray
// from the finite point in that direction, so the far point lies on that
// ray (the finite coordinates of the infinite point do not matter), beyond
// the frame and no nearer than the finite point.
float toward_infinity(float v, float near, float lo, float hi, double far) {
    if (!std::isinf(v)) return near;
    const float beyond = far_if_infinite(v, lo, hi, far);
    return v > 0 ? std::max(beyond, near) : std::min(beyond, near);
}

bool is_infinite(float x, float y) { return std::isinf(x) || std::isinf(y); }

// Ten million times the larger span of the frame.
double far_distance(const Bgraph& b) {
    const double span = std::max(static_cast<double>(b.xhi) - b.xlo, static_cast<double>(b.yhi) - b.ylo);
    return 1.0e7 * std::max(span, 1.0e-30);
}

bool beyond_corner(float xu, float yu, float xlo, float xhi, float ylo, float yhi) {
    return (xu < xlo || xu > xhi) && (yu < ylo || yu > yhi);
}

// The part of a segment, as parameters t0 <= t <= t1 of a + t (b - a) with
// 0 <= t <= 1, on the side of `edge` given by `side` (+1 at or above it, -1
// at or below it); false when no part is.
bool side_of(double a, double b, double edge, int side, double& t0, double& t1) {
    const double fa = side * (a - edge), fb = side * (b - edge);
    if (fa < 0 && fb < 0) return false;
    t0 = 0.0;
    t1 = 1.0;
    if (fa < 0) t0 = fa / (fa - fb);
    if (fb < 0) t1 = fa / (fa - fb);
    return true;
}

// Whether (x, y) lies within `reach` of the segment from (xa, ya) to (xb, yb).
bool near_segment(double x, double y, double xa, double ya, double xb, double yb, double reach) {
    const double dx = xb - xa, dy = yb - ya;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0.0 ? std::clamp(((x - xa) * dx + (y - ya) * dy) / length2, 0.0, 1.0) : 0.0;
    const double ex = xa + t * dx - x, ey = ya + t * dy - y;
    return ex * ex + ey * ey < reach * reach;
}

struct Corner {
    float x = 0.0f, y = 0.0f;
    double t = 0.0;  // where the segment reaches it
};

// The frame corners that a segment lying wholly outside the frame passes
// on its way from (xa, ya) to (xb, yb), in that order: corners whose
// region (beyond the frame in both coordinates) it crosses, or whose point
// it goes through, between its ends. The corner of an end that lies in a
// corner region is not among them: that end has its own record.
struct CornersPassed {
    std::array<Corner, 4> corner;
    int count = 0;
};

CornersPassed corners_between(float xa, float ya, float xb, float yb, float xlo, float xhi, float ylo, float yhi) {
    CornersPassed passed;
    for (const int sx : {-1, 1}) {
        for (const int sy : {-1, 1}) {
            const float xk = sx < 0 ? xlo : xhi, yk = sy < 0 ? ylo : yhi;
            const auto in_region = [&](float x, float y) { return sx * (x - xk) > 0 && sy * (y - yk) > 0; };
            if (in_region(xa, ya) || in_region(xb, yb)) continue;
            double tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
            if (!side_of(xa, xb, xk, sx, tx0, tx1) || !side_of(ya, yb, yk, sy, ty0, ty1)) continue;
            const double t0 = std::max(tx0, ty0), t1 = std::min(tx1, ty1);
            if (!(t0 < t1 || (t0 == t1 && t0 > 0.0 && t0 < 1.0))) continue;
            // In order along the segment.
            int k = passed.count++;
            for (; k > 0 && passed.corner[k - 1].t > t0; --k) passed.corner[k] = passed.corner[k - 1];
            passed.corner[k] = {xk, yk, t0};
        }
    }
    return passed;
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
    // The measure above is small also where the path turns back on itself
    // at the pending point; a point is only dropped when it also lies near
    // the segment that replaces it.
    if (thrd > dist && near_segment(xi, yi, xp, yp, xn, yn, thrd)) {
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
    if (observer_) observer_(bgraph, n, inew == 0, xv, yv);
    trace_path(out(), psline_, n, xv, yv, inew);
}

void Graph::prepare_path(int n, std::span<const float> xv, std::span<const float> yv, PreparedPath& path) const {
    path.records_.clear();
    path.n_ = usable_count(n, {xv, yv});
    if (path_too_short(path.n_)) return;  // refused when it is written
    if (observer_) {
        const auto count = static_cast<std::size_t>(path.n_ > 0 ? path.n_ : -path.n_);
        path.xv_.assign(xv.begin(), xv.begin() + static_cast<std::ptrdiff_t>(count));
        path.yv_.assign(yv.begin(), yv.begin() + static_cast<std::ptrdiff_t>(count));
    }
    int inew = 1;
    trace_path(path.records_, path.state_, path.n_, xv, yv, inew);
}

void Graph::put_path(const PreparedPath& path) {
    if (path_too_short(path.n_)) refuse_path(path.n_);
    if (observer_) observer_(bgraph, path.n_, false, path.xv_, path.yv_);
    out().put(path.records_.text());
    psline_ = path.state_;
}

void Graph::trace_path(Unit& ps, PslineState& s, int n, std::span<const float> xv, std::span<const float> yv,
                       int& inew) const {
    static const Format path_start("(a,3i5)");
    static const Format last_point("(2f8.2,a,3f8.2)");
    const Format& point = point_format();

    const int first = n >= 1 ? 1 : -n;
    const int last = n >= 1 ? n : 1;
    const int istep = n >= 1 ? 1 : -1;
    const float xlo = bgraph.xlo, xhi = bgraph.xhi, ylo = bgraph.ylo, yhi = bgraph.yhi;
    const double far = far_distance(bgraph);

    std::string_view cmd;
    // Begins a new piece of the path at the point (xu, yu): the path's start,
    // or the first point after a break.
    const auto begin_piece = [&](float xu, float yu) {
        cmd = " m";
        s.x1 = xu;
        s.y1 = yu;
        s.j = 0;
        s.go_out = false;
        s.pending = false;
        s.corner_written = false;
    };
    // The first point of a call is written as it comes (a continued path
    // joins the previous call's last point by a line); so is the first
    // point of a new piece.
    bool starting = true;
    bool new_piece = inew != 0;
    if (new_piece) {
        write(ps, path_start, {"n %", first, last, istep});
    } else {
        // The previous call wrote its last point: nothing is pending.
        cmd = " l";
        write(ps, path_start, {"% re", first, last, istep});
        s.pending = false;
    }
    inew = 0;

    // The last point written, from which the thinning measures; the points
    // dropped since are measured from it anew.
    const auto mark_written = [&](float xpt, float ypt) {
        s.xp = xpt;
        s.yp = ypt;
        s.witness = false;
    };
    // Whether the pending point must be written before the path goes on to
    // (xn, yn). Dropping points one at a time, each near the segment that
    // replaces it, lets the drawing drift from points dropped earlier (a
    // narrow peak of many close points is worn down step by step): the
    // dropped point farthest from the last written one stands for them, and
    // the pending point is kept when that one would end up more than twice
    // the threshold from the drawing.
    const auto keep_pending = [&](float xn, float yn) {
        if (s.j <= 2 || !s.pending) return false;
        if (s.witness && !near_segment(s.xw, s.yw, s.xp, s.yp, xn, yn, 2.0f * thrd)) return true;
        const float xd = s.xi, yd = s.yi;
        int keep = 0;
        collinear(xn, yn, s.xi, s.yi, s.xp, s.yp, keep, thrd);
        if (keep != 0) return true;
        const float reach = std::hypot(xd - s.xp, yd - s.yp);
        if (!s.witness || reach > s.reach_w) {
            s.xw = xd;
            s.yw = yd;
            s.reach_w = reach;
            s.witness = true;
        }
        return false;
    };
    // A frame corner the path passes while outside, unless it was the last
    // one written since the path was last inside.
    const auto pass_corner = [&](float xk, float yk) {
        if (s.corner_written && xk == s.x3 && yk == s.y3) return false;
        s.j += 1;
        static const Format corner("(2f8.2,2a)");
        // The corner is the last point written: the thinning of a return
        // onto the border measures from it.
        mark_written(page_x(xk), page_y(yk));
        write(ps, corner, {s.xp, s.yp, cmd, " %ex"});
        s.x3 = xk;
        s.y3 = yk;
        s.corner_written = true;
        cmd = " l";
        return true;
    };
    // Where the path leaves the frame it has nothing pending, and a corner
    // reached afterwards is a new visit.
    const auto leave_frame = [&] {
        s.pending = false;
        s.corner_written = false;
    };

    float xpt = 0.0f, ypt = 0.0f;
    bool written = true;
    // One step of the path, to the point (xu, yu) in user units (finite,
    // or far away for an infinite coordinate).
    const auto step_to = [&](float xu, float yu) {
        const float xprev = s.x1, yprev = s.y1;
        float xc = xu, yc = yu;
        bool vis = false, cross = false;
        find_border(xc, yc, vis, s.x1, s.y1, xlo, xhi, ylo, yhi, s.go_out, cross);
        if (cross) {
            mark_written(page_x(s.x1), page_y(s.y1));
            write(ps, point, {s.xp, s.yp, cmd, " %in"});
            cmd = " l";
            s.j = 1;
        }
        xpt = page_x(xc);
        ypt = page_y(yc);
        s.x1 = xu;
        s.y1 = yu;

        if (starting) {
            write(ps, point, {xpt, ypt, cmd});
            written = true;
        } else if (s.go_out) {
            s.j += 1;
            if (keep_pending(xpt, ypt)) write(ps, point, {s.xi, s.yi, cmd});
            write(ps, point, {xpt, ypt, cmd, " %out"});
            leave_frame();
            written = true;
        } else {
            written = false;
            if (vis) {
                s.j += 1;
                if (keep_pending(xpt, ypt)) {
                    write(ps, point, {s.xi, s.yi, cmd});
                    mark_written(s.xi, s.yi);
                }
                s.xi = xpt;
                s.yi = ypt;
                s.pending = true;
            } else {
                // A pending point here is the previous point, on the border,
                // where the path steps straight out: that is its exit.
                if (s.pending) {
                    write(ps, point, {s.xi, s.yi, cmd, " %out"});
                    cmd = " l";
                    mark_written(s.xi, s.yi);
                    s.j = 1;
                    leave_frame();
                }
                const CornersPassed passed = corners_between(xprev, yprev, xu, yu, xlo, xhi, ylo, yhi);
                for (int k = 0; k < passed.count; ++k) pass_corner(passed.corner[k].x, passed.corner[k].y);
            }
        }
        if (written) {
            cmd = " l";
            mark_written(xpt, ypt);
            s.j = 1;
        }

        // A point beyond a corner of the frame: the path follows the border
        // through that corner.
        if (!starting && beyond_corner(xu, yu, xlo, xhi, ylo, yhi) &&
            pass_corner(clamp_to(xu, xlo, xhi), clamp_to(yu, ylo, yhi)))
            written = true;
        starting = false;
    };

    for (int i = first;; i += istep) {
        const float xr = xv[i - 1], yr = yv[i - 1];
        if (std::isnan(xr) || std::isnan(yr)) {
            // A point that is not a number breaks the path: what is pending
            // is written, no step is taken to or from it, and the next point
            // begins a new piece.
            if (!written) write(ps, last_point, {xpt, ypt, cmd});
            written = true;
            starting = true;
            new_piece = true;
        } else if (new_piece) {
            const float xu = far_if_infinite(xr, xlo, xhi, far), yu = far_if_infinite(yr, ylo, yhi, far);
            begin_piece(xu, yu);
            step_to(xu, yu);
            new_piece = false;
        } else if (is_infinite(xr, yr) && !is_infinite(s.xr, s.yr)) {
            step_to(toward_infinity(xr, s.xr, xlo, xhi, far), toward_infinity(yr, s.yr, ylo, yhi, far));
        } else if (is_infinite(s.xr, s.yr) && !is_infinite(xr, yr)) {
            // From the infinite point along the ray into this one.
            step_to(toward_infinity(s.xr, xr, xlo, xhi, far), toward_infinity(s.yr, yr, ylo, yhi, far));
            step_to(xr, yr);
        } else {
            // Between two infinite points the segment runs from the one's
            // far point to the other's; the path reaches the first one's
            // far point from where its ray ended.
            if (is_infinite(s.xr, s.yr)) step_to(far_if_infinite(s.xr, xlo, xhi, far), far_if_infinite(s.yr, ylo, yhi, far));
            step_to(far_if_infinite(xr, xlo, xhi, far), far_if_infinite(yr, ylo, yhi, far));
        }
        s.xr = xr;
        s.yr = yr;
        if (i == last) break;
    }
    if (!written) write(ps, last_point, {xpt, ypt, cmd});
}

}  // namespace qv
