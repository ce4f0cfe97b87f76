// An independent check of the curves of graph.ps against their data.
//
// The data of every path (the points handed to the clipped polyline, as
// QUORVANE_CURVE_POINTS writes them) is taken as a polyline in page points,
// in double precision, and clipped to the frame rectangle with the textbook
// Cohen-Sutherland segment clipper. The path's records in graph.ps are read
// back as the drawn polyline. Then:
//
//  - every drawn point inside the frame (more than `border_margin` from its
//    edges: ink on the border follows the frame, where the frame line is
//    drawn anyway) lies within `tolerance` of the clipped data, and
//  - every point of the clipped data lies within `tolerance` of the drawing.
//
// Where single-precision user units cannot place a point that finely (a
// frame of a few meV at 5 keV), the tolerance grows by two steps of that
// precision on the page. Both are checked on points spaced at most `step` apart along the
// segments. A point with a coordinate that is not a number breaks the
// data: no segment leads to it or from it, so nothing may be drawn across
// the break (the drawing breaks where a record moves instead of drawing a
// line). A segment between a finite point and an infinite coordinate is its
// limit: the ray from the finite point in the infinite direction. Nothing
// here shares code with the program's own tracing.
#pragma once

#include <string>
#include <vector>

namespace qv::curves {

struct CheckOptions {
    double tolerance = 1.0;      // points
    double border_margin = 0.05; // points
    double step = 0.4;           // points
};

struct CheckResult {
    int paths = 0;          // paths compared
    std::vector<std::string> faults;  // one line per fault, the first few of each path
    bool ok() const { return faults.empty(); }
};

// graph.ps and the point file of the same run, as text.
CheckResult check_curves(const std::string& graph_ps, const std::string& points, const CheckOptions& options = {});

}  // namespace qv::curves
