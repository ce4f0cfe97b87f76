#include "tests/curves/curve_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>

namespace qv::curves {

namespace {

struct Point {
    double x = 0.0, y = 0.0;
};

// A record of graph.ps: its point, and whether a line is drawn to it (" l")
// or the path only moves there (" m").
struct Record {
    Point p;
    bool line = true;
};

struct Segment {
    Point a, b;
};

struct Rect {
    double x0, x1, y0, y1;
};

// One psline call of the point file.
struct DataCall {
    int n = 0;
    bool continues = false;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0, xfac = 0, yfac = 0, xorg = 0, yorg = 0;
    std::vector<Point> points;  // user units, in table order
};

// One header of graph.ps ("n %" or "% re") with the point records after it.
struct DrawnCall {
    bool continues = false;
    int first = 0, last = 0, istep = 0;
    int line = 0;  // of the header, from 1
    std::vector<Record> records;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A point record: two numbers, then " m" or " l" and perhaps a comment.
bool read_record(const std::string& line, Record& r) {
    char op = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %c", &r.p.x, &r.p.y, &op) != 3) return false;
    r.line = op == 'l';
    return op == 'm' || op == 'l';
}

std::vector<DrawnCall> drawn_calls(const std::string& graph_ps) {
    std::vector<DrawnCall> calls;
    const std::vector<std::string> lines = split(graph_ps);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        const bool starts = line.rfind("n %", 0) == 0;
        const bool continues = line.rfind("% re", 0) == 0;
        if (!starts && !continues) continue;
        DrawnCall call;
        call.continues = continues;
        call.line = static_cast<int>(k + 1);
        // Three i5 fields after the header's text.
        const std::string fields = line.substr(starts ? 3 : 4) + std::string(15, ' ');
        call.first = std::atoi(fields.substr(0, 5).c_str());
        call.last = std::atoi(fields.substr(5, 5).c_str());
        call.istep = std::atoi(fields.substr(10, 5).c_str());
        Record r;
        while (k + 1 < lines.size() && read_record(lines[k + 1], r)) {
            call.records.push_back(r);
            ++k;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<DataCall> data_calls(const std::string& points) {
    std::vector<DataCall> calls;
    std::istringstream in(points);
    std::string word;
    while (in >> word) {
        if (word != "path") break;
        DataCall c;
        int cont = 0;
        in >> c.n >> cont >> c.xlo >> c.xhi >> c.ylo >> c.yhi >> c.xfac >> c.yfac >> c.xorg >> c.yorg;
        c.continues = cont != 0;
        const int count = c.n > 0 ? c.n : -c.n;
        for (int i = 0; i < count; ++i) {
            std::string xs, ys;
            in >> xs >> ys;
            c.points.push_back({std::strtod(xs.c_str(), nullptr), std::strtod(ys.c_str(), nullptr)});
        }
        calls.push_back(std::move(c));
    }
    return calls;
}

// A point with an infinite coordinate and no finite neighbour on its
// segment stands for a point very far away in its direction: a billion
// points off the page, where double precision still places the crossings
// of the frame to a millionth of a point.
double page(double u, double lo, double fac, double org) {
    constexpr double far = 1.0e9;
    if (std::isinf(u)) return (u > 0) == (fac > 0) ? far : -far;
    return (u - lo) * fac + org;
}

Point to_page(const DataCall& c, Point u) { return {page(u.x, c.xlo, c.xfac, c.xorg), page(u.y, c.ylo, c.yfac, c.yorg)}; }

bool is_finite(Point u) { return std::isfinite(u.x) && std::isfinite(u.y); }

// The far end of the ray from the finite point `from` (on the page) toward
// the infinite coordinates of `u` (user units): far beyond the page and
// beyond `from` itself.
Point ray_end(const DataCall& c, Point from, Point u) {
    const double reach = 1.0e9 + 10.0 * std::max(std::fabs(from.x), std::fabs(from.y));
    const auto direction = [](double v, double fac) { return std::isinf(v) ? ((v > 0) == (fac > 0) ? 1.0 : -1.0) : 0.0; };
    return {from.x + reach * direction(u.x, c.xfac), from.y + reach * direction(u.y, c.yfac)};
}

// The data in drawing order as page polylines, broken at every point that
// is not a number. An infinite point becomes the end of the ray from its
// finite neighbour before it and the start of the ray into its finite
// neighbour after it; beside another infinite point (or none), its own
// far point joins them, so that two infinite points are joined far point
// to far point.
std::vector<std::vector<Point>> data_lines(const std::vector<const DataCall*>& data) {
    std::vector<Point> user;
    std::vector<const DataCall*> owner;
    for (const DataCall* c : data) {
        const int count = static_cast<int>(c->points.size());
        for (int k = 0; k < count; ++k) {
            user.push_back(c->points[static_cast<std::size_t>(c->n > 0 ? k : count - 1 - k)]);
            owner.push_back(c);
        }
    }
    std::vector<std::vector<Point>> lines(1);
    const auto usable = [&](std::size_t k) { return k < user.size() && !std::isnan(user[k].x) && !std::isnan(user[k].y); };
    for (std::size_t k = 0; k < user.size(); ++k) {
        const DataCall& c = *owner[k];
        if (!usable(k)) {
            if (!lines.back().empty()) lines.emplace_back();
            continue;
        }
        if (is_finite(user[k])) {
            lines.back().push_back(to_page(c, user[k]));
            continue;
        }
        const bool before = k > 0 && usable(k - 1) && is_finite(user[k - 1]);
        const bool after = usable(k + 1) && is_finite(user[k + 1]);
        if (before) lines.back().push_back(ray_end(c, to_page(*owner[k - 1], user[k - 1]), user[k]));
        if (!before || !after) lines.back().push_back(to_page(c, user[k]));
        if (after) lines.back().push_back(ray_end(c, to_page(*owner[k + 1], user[k + 1]), user[k]));
    }
    return lines;
}

// Cohen-Sutherland: the part of segment s inside r, if any. An end
// outside is moved onto the edge it lies beyond, the coordinate across that
// edge set to the edge exactly and the other interpolated, so that an end
// very far away costs no precision where the segment meets the frame.
int outcode(Point p, const Rect& r) {
    return (p.x < r.x0 ? 1 : 0) | (p.x > r.x1 ? 2 : 0) | (p.y < r.y0 ? 4 : 0) | (p.y > r.y1 ? 8 : 0);
}

// Where the segment from (u1, v1) to (u2, v2) meets u = edge: its v there,
// interpolated from the end nearer the edge, so that a far end cancels
// nothing away.
double across(double u1, double v1, double u2, double v2, double edge) {
    if (std::fabs(u1 - edge) > std::fabs(u2 - edge)) {
        std::swap(u1, u2);
        std::swap(v1, v2);
    }
    return v1 + (v2 - v1) * ((edge - u1) / (u2 - u1));
}

bool clip(Segment s, const Rect& r, Segment& out) {
    int ca = outcode(s.a, r), cb = outcode(s.b, r);
    for (int round = 0; round < 8; ++round) {
        if ((ca | cb) == 0) {
            out = s;
            return true;
        }
        if ((ca & cb) != 0) return false;
        const bool move_a = ca != 0;
        Point& p = move_a ? s.a : s.b;
        const Point& q = move_a ? s.b : s.a;
        const int code = move_a ? ca : cb;
        if (code & 3) {
            const double x = (code & 1) ? r.x0 : r.x1;
            p = {x, across(p.x, p.y, q.x, q.y, x)};
        } else {
            const double y = (code & 4) ? r.y0 : r.y1;
            p = {across(p.y, p.x, q.y, q.x, y), y};
        }
        (move_a ? ca : cb) = outcode(p, r);
    }
    return false;
}

double distance(Point p, const Segment& s) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = s.a.x + t * dx - p.x, ey = s.a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Segments binned into square cells over a rectangle, each segment in
// every cell its box (grown by the reach of a query) touches, so that one
// cell answers whether a point lies within `reach` of any of them.
class SegmentGrid {
public:
    SegmentGrid(const Rect& r, double reach) : r_(r), reach_(reach) {
        nx_ = std::max(1, static_cast<int>((r.x1 - r.x0) / cell) + 1);
        ny_ = std::max(1, static_cast<int>((r.y1 - r.y0) / cell) + 1);
        cells_.resize(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_));
    }

    void add(const Segment& s) {
        const int id = static_cast<int>(segments_.size());
        segments_.push_back(s);
        const int i0 = column(std::min(s.a.x, s.b.x) - reach_), i1 = column(std::max(s.a.x, s.b.x) + reach_);
        const int k0 = row(std::min(s.a.y, s.b.y) - reach_), k1 = row(std::max(s.a.y, s.b.y) + reach_);
        for (int i = i0; i <= i1; ++i)
            for (int k = k0; k <= k1; ++k) cells_[index(i, k)].push_back(id);
    }

    // The distance to the nearest segment, when it is within reach; else
    // a value above reach.
    double nearest(Point p) const {
        double best = 2.0 * reach_ + 1.0;
        for (const int id : cells_[index(column(p.x), row(p.y))])
            best = std::min(best, distance(p, segments_[static_cast<std::size_t>(id)]));
        return best;
    }

private:
    static constexpr double cell = 8.0;
    int column(double x) const { return std::clamp(static_cast<int>(std::floor((x - r_.x0) / cell)), 0, nx_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>(std::floor((y - r_.y0) / cell)), 0, ny_ - 1); }
    std::size_t index(int i, int k) const { return static_cast<std::size_t>(k) * static_cast<std::size_t>(nx_) + i; }

    Rect r_;
    double reach_;
    int nx_ = 1, ny_ = 1;
    std::vector<Segment> segments_;
    std::vector<std::vector<int>> cells_;
};

// The segments of a polyline; a single point is one segment of no length.
std::vector<Segment> segments_of(const std::vector<Point>& line) {
    std::vector<Segment> segments;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) segments.push_back({line[k], line[k + 1]});
    if (line.size() == 1) segments.push_back({line[0], line[0]});
    return segments;
}

// The lines the records draw: one to every record that draws a line, from
// the record before it. A record that begins a piece with no line after it
// is a stroke of no length, as a single point of the data is.
std::vector<Segment> strokes_of(const std::vector<Record>& records) {
    std::vector<Segment> strokes;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const bool begins = k == 0 || !records[k].line;
        const bool followed = k + 1 < records.size() && records[k + 1].line;
        if (k > 0 && records[k].line) strokes.push_back({records[k - 1].p, records[k].p});
        if (begins && !followed) strokes.push_back({records[k].p, records[k].p});
    }
    return strokes;
}

template <typename Visit>
void along(const Segment& s, double step, Visit&& visit) {
    const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    const int parts = std::max(1, static_cast<int>(std::ceil(length / step)));
    for (int i = 0; i <= parts; ++i) {
        const double t = static_cast<double>(i) / parts;
        visit(Point{s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)});
    }
}

std::string where(const char* what, Point p, double d) {
    char text[160];
    std::snprintf(text, sizeof text, "%s at (%.2f, %.2f) is %.2f pt from the %s", what, p.x, p.y, d,
                  what[0] == 'i' ? "data" : "drawing");
    return text;
}

// The program places points in single precision user units: in a frame
// of a small range far from zero (a few meV at 5 keV) one step of that
// precision spans more than a point on the page. The page distance of one
// such step at the frame's largest coordinates.
double page_resolution(const DataCall& c) {
    const auto step = [](double limit) {
        const float v = static_cast<float>(std::fabs(limit));
        return static_cast<double>(std::nextafter(v, std::numeric_limits<float>::infinity()) - v);
    };
    return std::max(step(std::max(std::fabs(c.xlo), std::fabs(c.xhi))) * std::fabs(c.xfac),
                    step(std::max(std::fabs(c.ylo), std::fabs(c.yhi))) * std::fabs(c.yfac));
}

// One path: its calls of the point file and of graph.ps.
void check_path(const std::vector<const DataCall*>& data, const std::vector<const DrawnCall*>& drawn,
                const CheckOptions& o, CheckResult& result) {
    ++result.paths;
    const DataCall& f = *data.front();
    const Rect frame{f.xorg, (f.xhi - f.xlo) * f.xfac + f.xorg, f.yorg, (f.yhi - f.ylo) * f.yfac + f.yorg};

    std::vector<Record> ink;
    for (const DrawnCall* c : drawn) ink.insert(ink.end(), c->records.begin(), c->records.end());

    const double tolerance = o.tolerance + 2.0 * page_resolution(f);
    const Rect grown{frame.x0 - 2 * tolerance, frame.x1 + 2 * tolerance, frame.y0 - 2 * tolerance,
                     frame.y1 + 2 * tolerance};
    SegmentGrid clipped(grown, tolerance), drawing(grown, tolerance);
    std::vector<Segment> pieces;
    for (const std::vector<Point>& line : data_lines(data)) {
        for (const Segment& s : segments_of(line)) {
            Segment piece;
            if (clip(s, frame, piece)) {
                pieces.push_back(piece);
                clipped.add(piece);
            }
        }
    }
    const std::vector<Segment> strokes = strokes_of(ink);
    for (const Segment& s : strokes) drawing.add(s);

    const std::string path = "path at graph.ps line " + std::to_string(drawn.front()->line) + ": ";
    int faults = 0;
    const auto fault = [&](const std::string& text) {
        if (faults++ < 3) result.faults.push_back(path + text);
    };
    for (const Segment& s : strokes) {
        along(s, o.step, [&](Point p) {
            const bool inside = p.x > frame.x0 + o.border_margin && p.x < frame.x1 - o.border_margin &&
                                p.y > frame.y0 + o.border_margin && p.y < frame.y1 - o.border_margin;
            if (!inside) return;
            const double d = clipped.nearest(p);
            if (d > tolerance) fault(where("ink", p, d));
        });
    }
    for (const Segment& piece : pieces) {
        along(piece, o.step, [&](Point p) {
            const double d = drawing.nearest(p);
            if (d > tolerance) fault(where("data", p, d));
        });
    }
}

}  // namespace

CheckResult check_curves(const std::string& graph_ps, const std::string& points, const CheckOptions& options) {
    CheckResult result;
    const std::vector<DataCall> data = data_calls(points);
    const std::vector<DrawnCall> drawn = drawn_calls(graph_ps);
    if (data.size() != drawn.size()) {
        result.faults.push_back("graph.ps has " + std::to_string(drawn.size()) + " paths, the point file " +
                                std::to_string(data.size()));
        return result;
    }
    for (std::size_t k = 0; k < data.size(); ++k) {
        const int first = data[k].n > 0 ? 1 : -data[k].n;
        if (data[k].continues != drawn[k].continues || drawn[k].first != first) {
            result.faults.push_back("path at graph.ps line " + std::to_string(drawn[k].line) +
                                    ": does not match the point file's path " + std::to_string(k + 1));
            return result;
        }
    }
    for (std::size_t k = 0; k < data.size();) {
        std::vector<const DataCall*> path_data{&data[k]};
        std::vector<const DrawnCall*> path_drawn{&drawn[k]};
        for (++k; k < data.size() && data[k].continues; ++k) {
            path_data.push_back(&data[k]);
            path_drawn.push_back(&drawn[k]);
        }
        check_path(path_data, path_drawn, options, result);
    }
    return result;
}

}  // namespace qv::curves
