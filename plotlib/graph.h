// The PostScript plotting library: one framed x-y graph per run, written to
// "graph.ps" in the working directory on channel 98.
//
// A Graph owns everything the drawing routines share (the records `bgraph`,
// `bbox`, `cutxy`, `wsave`) and every routine's persistent locals (message
// counters, last written points, the path state of `psline`), so a fresh
// Graph is a fresh library. Typical use:
//
//     qv::Graph graph(io);
//     graph.autotic(xtic, nxt, xfmt, xmax, xmin);        // x ticks
//     graph.autotic(ytic, nyt, yfmt, ymax, ymin);        // y ticks
//     graph.frameb(xmin, xmax, wframe, nxt, xtic, xtic, xfmt,
//                  ymin, ymax, hframe, nyt, ytic, ytic, yfmt,
//                  2.0f, 1.5f, "Energy (eV) ", "Int.");  // opens graph.ps
//     graph.linrgb(n, xs, ys, 1.0f, 0.0f, 0.0f);         // one curve
//     graph.endfrm(nxt, xtic, nyt, ytic);                // ends the page
//
// frameb must come first: it fills the graph state and opens the file.
// Records of the caller's own go to graph.out() (channel bgraph.lun).
// Reals are single precision; texts are used with their full length,
// trailing blanks included; point counts never reach past a span's end.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "format/io.h"
#include "format/units.h"
#include "format/text.h"

namespace qv {

// Graph state: channel, user-to-page mapping and frame limits.
struct Bgraph {
    int lun = 0;       // channel of the PostScript output (98)
    float xfac = 0.0f; // points per user x unit
    float yfac = 0.0f; // points per user y unit
    float xlo = 0.0f;  // frame limits, user units
    float xhi = 0.0f;
    float ylo = 0.0f;
    float yhi = 0.0f;
    float xorg = 0.0f; // page position of the frame's lower-left corner, points
    float yorg = 0.0f;
};

// Lower-left corner of the bounding box, points.
struct Bbox {
    int llx = 0;
    int lly = 0;
};

// Upper-right corner of the bounding box; the page guard of psmoveto and
// pslineto.
struct Cutxy {
    float cutx = 0.0f;
    float cuty = 0.0f;
};

// First and last boundary point of the latest area_b call, user units.
struct Wsave {
    float xbeg = 0.0f;
    float ybeg = 0.0f;
    float xend = 0.0f;
    float yend = 0.0f;
};

class Graph {
public:
    static constexpr int channel = 98;

    explicit Graph(Io& io);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // The shared records. frameb and psprolog fill them; a test may set
    // bgraph and bbox itself and then call psprolog.
    Bgraph bgraph;
    Bbox bbox;
    Cutxy cutxy;
    Wsave wsave;

    // The PostScript output unit (valid once psprolog has run).
    Unit& out();

    // --- graph state and prolog ---
    void psprolog(int lbsize, float flw, float slw);

    // --- frame, axes and tick labels ---
    void frameb(float xlo, float xhi, float width, int nxt, std::span<const float> xtic,
                std::span<const float> xval, std::string_view xfmt, float ylo, float yhi,
                float height, int nyt, std::span<const float> ytic, std::span<const float> yval,
                std::string_view yfmt, float flw, float slw, std::string_view xtext,
                std::string_view ytext);

    // --- automatic ticks; at most max_ticks (and tics.size()) ticks are ever
    // written: a longer list writes none and stops the run ---
    static constexpr int max_ticks = 100;
    void autotic(std::span<float> tics, int& ntic, Text<4>& fmt, float amax, float amin);

    // --- path primitives with page guard and frame clipping ---
    void psmoveto(float xu, float yu);
    void pslineto(float xu, float yu);
    void psshow(float xu, float yu, float xsh, float ysh, std::string_view text);
    void psclosepath(int lun);
    void psstroke(int lun);
    void border(float& xc, float& yc, float xa, float ya, float xt, float yt, int& kode) const;
    void psline2(float xu, float yu, int& kpen);

    // --- clipped polyline ---
    void psline(int n, std::span<const float> xv, std::span<const float> yv, int& inew);

    // A new clipped polyline made ahead: the records psline(n, xv, yv, inew)
    // with inew = 1 writes and the path state it leaves. Making one changes
    // nothing of the graph, so several may be made side by side on other
    // threads; linrgb(path, ...) then writes one in its place.
    class PreparedPath;
    void prepare_path(int n, std::span<const float> xv, std::span<const float> yv, PreparedPath& path) const;
    static void find_border(float& xc, float& yc, bool& vis, float& x1, float& y1, float xlo,
                            float xhi, float ylo, float yhi, bool& go_out, bool& cross);
    static void collinear(float xn, float yn, float& xi, float& yi, float xp, float yp, int& keep,
                          float thrd);

    // What the clipped polylines are made from: called with the points of
    // every psline call as its path is written to graph.ps, in file order
    // (paths made ahead included), with the count as psline takes it and
    // whether the call continues the path before it. For checks of the
    // drawing against its data; the records written do not depend on it.
    using PathObserver = std::function<void(const Bgraph& frame, int n, bool continues, std::span<const float> xv,
                                            std::span<const float> yv)>;
    void observe_paths(PathObserver observer) { observer_ = std::move(observer); }

    // --- filled areas and coloured curves ---
    void linrgb(int n, std::span<const float> xv, std::span<const float> yv, float red,
                float green, float blue);
    // The same for a path made ahead with prepare_path.
    void linrgb(const PreparedPath& path, float red, float green, float blue);
    void areargb(int n, std::span<const float> xv, std::span<const float> yv, float red,
                 float green, float blue);
    void area_b(int n, std::span<const float> xv, std::span<const float> yv, float red,
                float green, float blue);
    void area_c(int n, std::span<const float> xv, std::span<const float> yv);
    void area_bc(int n, std::span<const float> xv, std::span<const float> ybot,
                 std::span<const float> ytop, float red, float green, float blue);
    // Note the colour order: red, blue, green.
    void nolabelxtick(int nxt, std::span<const float> xtic, float tlen, float red, float blue,
                      float green);

    // --- text placement ---
    void pswric(float xu, float yu, std::string_view text, float red, float green, float blue);
    void pswri(float xu, float yu, std::string_view text);
    void pswri0(std::string_view text);

    // --- end of frame and page ---
    void endfrm(int nxt, std::span<const float> xtic, int nyt, std::span<const float> ytic);
    void psendframe();

private:
    // Refusal counters of one text routine.
    struct RefusalCounters {
        int mx = 0;
        int my = 0;
    };

    // Path state that psline carries from one call to the next.
    struct PslineState {
        float x1 = 0.0f, y1 = 0.0f;  // previous point, user units, unclipped
        float xr = 0.0f, yr = 0.0f;  // previous point as given (an infinite coordinate kept)
        float xp = 0.0f, yp = 0.0f;  // last point written, points
        float xi = 0.0f, yi = 0.0f;  // pending point, points
        bool pending = false;        // this path has a pending point
        float xw = 0.0f, yw = 0.0f;  // of the points dropped since xp, yp, the farthest from it, points
        float reach_w = 0.0f;        // its distance from xp, yp
        bool witness = false;        // a point has been dropped since xp, yp
        int j = 0;
        bool go_out = false;
        float x3 = 0.0f, y3 = 0.0f;  // last frame corner written, user units
        bool corner_written = false; // x3, y3 hold a corner written since the path was last inside
    };

    // The records of a clipped polyline written to `ps`, from and into path
    // state `s`; n is a usable count (|n| >= 2).
    void trace_path(Unit& ps, PslineState& s, int n, std::span<const float> xv, std::span<const float> yv,
                    int& inew) const;
    // What psline does for a new path, with the records made ahead.
    void put_path(const PreparedPath& path);
    // psline's refusal of a count that leaves fewer than two points.
    static bool path_too_short(int n);
    [[noreturn]] void refuse_path(int n);

    float page_x(float xu) const;
    float page_y(float yu) const;
    bool on_page(float xpt, float ypt) const;
    Unit& console();
    void report_off_page(std::string_view message, int& count, float xpt, float ypt, float xu,
                         float yu);
    void draw_y_tick(float ytic, float xlen);
    void draw_x_tick(float xtic, float ylen);
    void draw_frame_outline();
    void write_tick_label(float value, std::string_view fmt, float xu, float yu, float xsh,
                          float ysh);
    bool refuse_text_position(RefusalCounters& counters, float xpt, float ypt, float xu, float yu);
    bool tabulation_drawable(int n);
    bool psline2_pen_moved(float xu, float yu, float& xpt, float& ypt);

    Io& io_;
    Unit* out_ = nullptr;

    int psmoveto_mx_ = 0;
    int pslineto_mx_ = 0;
    float pslineto_xo_ = -3.0f, pslineto_yo_ = -3.0f;
    float psline2_x0_ = 0.0f, psline2_y0_ = 0.0f;
    float psline2_xo_ = 0.0f, psline2_yo_ = 0.0f;
    PslineState psline_;
    PathObserver observer_;
    RefusalCounters pswric_;
    RefusalCounters pswri_;
    RefusalCounters pswri0_;
};

class Graph::PreparedPath {
public:
    int n() const { return n_; }

private:
    friend class Graph;
    int n_ = 0;  // the count as psline would take it
    StringUnit records_;
    PslineState state_;
    std::vector<float> xv_, yv_;  // its points, kept only for a path observer
};

}  // namespace qv
