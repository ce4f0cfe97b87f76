// The graph of the run: ticks and frame, the curves in their layout and
// colours, the background overlay of a Legendre fit, minor ticks, the end
// of the page and the copy of the finished graph.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "graph/curve_points.h"
#include "graph/plot.h"
#include "machinery/parallel.h"
#include "machinery/tuning.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

// Room for the longest tick list autotic gives.
constexpr std::size_t max_ticks = Graph::max_ticks;
constexpr int max_minor_ticks = max_points;

// The single-precision constants of the colour ramp and the label place.
constexpr float green_cap = 0.85f;
constexpr float shared_component = 0.67f;
constexpr double point_eight = 0.8f;
constexpr double point_two = 0.2f;

float single(double v) { return static_cast<float>(v); }

struct Rgb {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

struct Axes {
    std::array<float, max_ticks> xtic{};
    std::array<float, max_ticks> ytic{};
    int nxt = 0;
    int nyt = 0;
    Text<4> xfmt;
    Text<4> yfmt;
};

// The corners of a grey band; afterwards the two ends of the zero line.
struct Box {
    std::array<float, 4> x{};
    std::array<float, 4> y{};
};

void write_summary_line(RunState& s) {
    static const Format fmt("(a,2i6,5f12.4)");
    // The curve offset has no value yet at this point; 0 is printed.
    write(s.console(), fmt, {"ck_p", s.ne, s.nt, s.fit.xmin, s.fit.xmax, s.ymin, s.ymax, 0.0});
}

Axes choose_axes(Graph& graph, const RunState& s) {
    Axes a;
    graph.autotic(a.xtic, a.nxt, a.xfmt, single(s.fit.xmax), single(s.fit.xmin));
    graph.autotic(a.ytic, a.nyt, a.yfmt, single(s.ymax), single(s.ymin));
    // Three spectra of a named table share integer labels four wide.
    if (s.kind == "    " && s.nt == 3 && a.yfmt.column(1) == 'i') a.yfmt = "i4  ";
    return a;
}

void draw_frame(Graph& graph, const RunState& s, const Axes& a) {
    const Text<12> xtext(s.kind == "INS " ? "Energy [meV]" : "Energy [eV] ");
    graph.frameb(single(s.fit.xmin), single(s.fit.xmax), s.wframe, a.nxt, a.xtic, a.xtic, a.xfmt.view(),
                 single(s.ymin), single(s.ymax), s.hframe, a.nyt, a.ytic, a.ytic, a.yfmt.view(), 2.0f, 1.5f,
                 xtext.view(), s.kind.view());
}

void write_banner_comment(Graph& graph, const RunState& s) {
    static const Format fmt("(2a)");
    write(graph.out(), fmt, {"% ", s.fit.version.view()});
}

// The answer is text the user typed; inside a PostScript string a
// backslash or an unbalanced parenthesis would end the string early and run
// the rest as PostScript. Escaping them keeps the label a plain text.
using EscapedAnswer = std::array<char, 2 * Text<40>::size()>;

std::string_view postscript_string_body(std::string_view answer, EscapedAnswer& out) {
    std::size_t n = 0;
    for (const char c : answer.substr(0, out.size() / 2)) {
        if (c == '(' || c == ')' || c == '\\') out[n++] = '\\';
        out[n++] = c;
    }
    return {out.data(), n};
}

// Grey bands over the three energy ranges of the background fit and the
// answer that chose it. Leaves the ends of the zero line in the box.
Box draw_fit_ranges(Graph& graph, const RunState& s) {
    static const Format line("(a)");
    static const Format label("(3a)");
    constexpr float grey = 0.9f;
    const float xmin = single(s.fit.xmin);
    const float xmax = single(s.fit.xmax);
    const std::array<float, 4> eb{single(s.eb[0]), single(s.eb[1]), single(s.eb[2]), single(s.eb[3])};
    Box box;
    write(graph.out(), line, {"gs"});
    box.y = {single(s.ymin), single(s.ymax), single(s.ymax), single(s.ymin)};
    box.x = {xmin, xmin, eb[0], eb[0]};
    graph.areargb(4, box.x, box.y, grey, grey, grey);
    box.x = {eb[1], eb[1], eb[2], eb[2]};
    graph.areargb(4, box.x, box.y, grey, grey, grey);
    box.x = {eb[3], eb[3], xmax, xmax};
    graph.areargb(4, box.x, box.y, grey, grey, grey);
    box.x[0] = xmin;
    box.x[1] = xmax;
    box.y[0] = 0.0f;
    box.y[1] = 0.0f;
    const std::string_view place = s.showorig ? "gr gs 140 70 m (" : "gr gs 300 300 m (";
    EscapedAnswer escaped{};
    write(graph.out(), label, {place, postscript_string_body(s.answer.view(), escaped), ") show gr"});
    return box;
}

// Puts spectrum j into ys: the table values, or the mesh values, in which
// case ne becomes the mesh size for the rest of the run.
void fill_curve(RunState& s, int j) {
    if (s.showorig) {
        for (int i = 1; i <= s.ne; ++i) s.ys(i) = single(s.y(i, j));
    } else {
        for (int i = 1; i <= s.nmesh; ++i) s.ys(i) = single(s.yi(i, j));
        s.ne = s.nmesh;
    }
}

bool shows_background_model(const RunState& s) { return s.showorig && s.methl; }

// Three spectra of a named table: 2 green, 3 blue, 1 red on top, each
// with its background model in the darker shade.
void draw_three_curves(Graph& graph, RunState& s) {
    static const Format line("(a)");
    struct Curve {
        int j;
        Rgb colour;
        Rgb model;
    };
    static constexpr std::array<Curve, 3> curves{{
        {2, {0.0f, 0.8f, 0.0f}, {0.0f, 0.4f, 0.0f}},
        {3, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.5f}},
        {1, {1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}},
    }};
    for (const Curve& c : curves) {
        fill_curve(s, c.j);
        graph.linrgb(s.ne, s.xs.span(), s.ys.span(), c.colour.red, c.colour.green, c.colour.blue);
        if (!shows_background_model(s)) continue;
        write(graph.out(), line, {"gs 0.1 lw"});
        graph.linrgb(s.ne, s.xs.span(), s.yb.column(c.j), c.model.red, c.model.green, c.model.blue);
        write(graph.out(), line, {"gr"});
    }
}

// The colour ramp of the general layout: red for the first spectrum over
// green (at most 0.85) to blue for the last, repeating every ncol + 1.
Rgb ramp_colour(int j, int ncol, float half, int& icol) {
    icol = (j - 1) % (ncol + 1);
    const float fcol = static_cast<float>(icol);
    Rgb c;
    c.red = std::max(0.0f, (half - fcol) / half);
    c.blue = std::max(0.0f, (fcol - half) / half);
    c.green = std::min(green_cap, std::max(0.0f, 1.0f - c.red - c.blue));
    return c;
}

// Trapezoid-like integral of spectrum j over the table energies.
double spectrum_area(const RunState& s, int j) {
    double area = 0.0;
    for (int i = 2; i <= s.ne - 1; ++i) area = area + s.y(i, j) * (s.x(i + 1) - s.x(i - 1)) * 0.5;
    return area;
}

// XMCD with three or four curves: the name of spectrum j stacked at 20 %
// steps of ymax, 80 % of the way across; the two middle curves of four get
// a shared component of 0.67.
std::string_view xmcd_label(Graph& graph, const RunState& s, int j, Rgb& colour) {
    static constexpr std::array<std::string_view, 4> names{"XMCD", "XASL", "XASR", "XAS "};
    if (!(s.kind == "XMCD" && s.nt > 2)) return "    ";
    const float xleg = single(point_eight * s.fit.xmax + point_two * s.fit.xmin);
    const float yleg = single(j * (point_two * s.ymax));
    if (s.nt == 4 && j == 2) colour.red = shared_component;
    if (s.nt == 4 && j == 3) colour.blue = shared_component;
    graph.pswric(xleg, yleg, names[j - 1], colour.red, colour.green, colour.blue);
    return names[j - 1];
}

void draw_background_model(Graph& graph, const Graph::PreparedPath& path, const Rgb& colour) {
    static const Format begin("(a,3f5.2)");
    static const Format end("(a)");
    const Rgb model{colour.red / 2, colour.green / 2, colour.blue / 2};
    write(graph.out(), begin, {"gs 0.1 lw % background model", model.red, model.green, model.blue});
    graph.linrgb(path, model.red, model.green, model.blue);
    write(graph.out(), end, {"gr % end background model"});
}

// What the general layout draws for spectrum j: worked out spectrum by
// spectrum in drawing order, then its paths made side by side.
struct CurvePlan {
    int j = 0;
    Rgb colour;
    int icol = 1;
    double yshift = 0.0;
    double area = 0.0;
    int ne_listed = 0;  // the point count of its ck_c line
    int ne_drawn = 0;   // the point count of its curves
    Graph::PreparedPath curve;
    Graph::PreparedPath model;
};

// The plans of spectra nt down to 1, each spectrum raised by its offset in
// y. Showing the mesh spectra makes ne the mesh size from the first curve on.
std::vector<CurvePlan> plan_curves(RunState& s, int ncol, float half) {
    std::vector<CurvePlan> plans(static_cast<std::size_t>(std::max(s.nt, 0)));
    for (int j = s.nt; j >= 1; --j) {
        CurvePlan& p = plans[static_cast<std::size_t>(s.nt - j)];
        p.j = j;
        p.colour = {0.0f, 0.0f, 1.0f};
        if (s.nt != 1) p.colour = ramp_colour(j, ncol, half, p.icol);
        p.yshift = (j - 1) * s.yoff;
        p.area = spectrum_area(s, j);
        p.ne_listed = s.ne;
        for (int i = 1; i <= s.ne; ++i) s.y(i, j) = s.y(i, j) + p.yshift;
        if (!s.showorig) s.ne = s.nmesh;
        p.ne_drawn = s.ne;
    }
    return plans;
}

// The paths of every plan, the spectra spread over the threads when there
// are enough points to be worth them; each thread fills its own copy of ys.
void prepare_paths(const Graph& graph, const RunState& s, std::vector<CurvePlan>& plans) {
    const long points_worth_threads = tuning().curve_thread_points;
    const int count = static_cast<int>(plans.size());
    long points = 0;
    for (const CurvePlan& p : plans) points += p.ne_drawn;
    const int workers = points < points_worth_threads ? std::min(count, 1) : std::min(count, thread_count());
    for_each_chunk(workers, [&](int w) {
        // As long as ys, so that psline limits counts alike; only the part
        // a curve fills is ever touched.
        const std::size_t capacity = s.ys.span().size();
        const auto storage = std::make_unique_for_overwrite<float[]>(capacity);
        const std::span<float> ys(storage.get(), capacity);
        for (int c = w; c < count; c += workers) {
            CurvePlan& p = plans[static_cast<std::size_t>(c)];
            for (int i = 1; i <= p.ne_drawn; ++i)
                ys[static_cast<std::size_t>(i - 1)] = single(s.showorig ? s.y(i, p.j) : s.yi(i, p.j));
            graph.prepare_path(p.ne_drawn, s.xs.span(), ys, p.curve);
            if (shows_background_model(s)) graph.prepare_path(p.ne_drawn, s.xs.span(), s.yb.column(p.j), p.model);
        }
    });
}

// Every other case: spectra nt down to 1, so the first lies on top, each
// raised by (j - 1) yoff, with a "ck_c" line per curve.
void draw_general_layout(Graph& graph, RunState& s) {
    static const Format summary("(a,L2,2i3,i6,1p,e12.2,0p,4f8.2,f12.4,2x,a)");
    const int ncol = std::min(s.nt, 10);
    const float half = static_cast<float>(ncol - 1) * 0.5f;
    std::vector<CurvePlan> plans = plan_curves(s, ncol, half);
    prepare_paths(graph, s, plans);
    for (CurvePlan& p : plans) {
        const std::string_view legend = xmcd_label(graph, s, p.j, p.colour);
        write(s.console(), summary, {"ck_c", s.showorig, p.j, p.icol, p.ne_listed, p.area, p.colour.red,
                                      p.colour.green, p.colour.blue, half, p.yshift, legend});
        graph.linrgb(p.curve, p.colour.red, p.colour.green, p.colour.blue);
        if (shows_background_model(s)) draw_background_model(graph, p.model, p.colour);
    }
    // ys as drawing the curves one after another through it leaves it.
    if (s.nt >= 1) fill_curve(s, 1);
}

// Truncation toward zero of a double that may lie outside the integer
// range; such values only arise from absurd energy limits.
std::int64_t truncated(double v) {
    constexpr double bound = 1.0e15;
    if (!(std::fabs(v) < bound)) return v > 0.0 ? static_cast<std::int64_t>(bound) : -static_cast<std::int64_t>(bound);
    return static_cast<std::int64_t>(v);
}

// Unlabelled ticks every 1, 10, 100 or 1000 units (by the labelled tick
// spacing) from the whole multiple at or toward zero of xmin; their
// positions go into ys. Returns their number, at most max_minor_ticks.
int place_minor_ticks(RunState& s, const Axes& a) {
    const float d = a.xtic[1] - a.xtic[0];
    std::int64_t mstep = 1;
    if (d > 11.0f) mstep = 10;
    if (d > 110.0f) mstep = 100;
    if (d > 1100.0f) mstep = 1000;
    const double step = static_cast<double>(mstep);
    std::int64_t mtic = truncated(s.fit.xmin / step) * mstep;
    const std::int64_t count = truncated((s.fit.xmax - s.fit.xmin + 1.0) / step);
    const int nmt = static_cast<int>(std::clamp<std::int64_t>(count, 0, max_minor_ticks));
    for (int i = 1; i <= nmt; ++i) {
        s.ys(i) = static_cast<float>(mtic);
        mtic = mtic + mstep;
    }
    return nmt;
}

}  // namespace

void compose_plot(RunState& s) {
    static const Format line("(a)");
    Graph graph(s.io);
    observe_curve_points(graph);
    write_summary_line(s);
    const Axes axes = choose_axes(graph, s);
    draw_frame(graph, s, axes);
    write_banner_comment(graph, s);
    Box zero_line;
    if (s.methl) zero_line = draw_fit_ranges(graph, s);
    if (s.kind == "    " && s.nt == 3) {
        draw_three_curves(graph, s);
    } else {
        draw_general_layout(graph, s);
    }
    if (s.methl) {
        write(graph.out(), line, {"0.1 lw"});
        graph.linrgb(2, zero_line.x, zero_line.y, 0.0f, 0.0f, 0.0f);
    }
    const int nmt = place_minor_ticks(s, axes);
    graph.nolabelxtick(nmt, s.ys.span(), 3.0f, 0.0f, 0.0f, 0.0f);
    graph.endfrm(axes.nxt, axes.xtic, axes.nyt, axes.ytic);
    s.io.shell(s.command.view());
}

}  // namespace qv
