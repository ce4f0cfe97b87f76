// Starts the graph: fills the graph state, writes the header, the axis
// titles, the tick marks with their labels and the frame, and clips to it.
#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string_view>

#include "format/format.h"
#include "format/freeform.h"
#include "plotlib/counts.h"
#include "plotlib/float_int.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

constexpr float points_per_mm = 2.8346457f;
constexpr float dxy = -24.0f;  // x labels below the frame, points
constexpr float dyy = -0.0f;   // y labels beside their tick, points
constexpr int label_font_size = 18;
constexpr std::size_t label_width = 11;
constexpr std::size_t label_format_width = 13;

bool all_blank(std::string_view s) { return trim_right(s).empty(); }

// The label width digit: the second character of a descriptor read as "i1"
// (a blank reads as 0). Returns the read status.
int width_digit(std::string_view fmt, int& digit) {
    digit = 0;
    return read_iw(fmt.size() > 1 ? fmt.substr(1) : std::string_view{}, 1, digit);
}

// A descriptor that a label record can be written with: the letter, a
// width of one or two digits whose label fits the 11-character buffer with
// its two parentheses, ".d" for f and e, then blanks only. Anything else
// makes the label write fail, and the tick stays unlabelled.
bool writable_descriptor(std::string_view d) {
    const std::string_view body = trim_right(d);
    if (body.empty()) return false;
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(body[0])));
    std::size_t k = 1;
    int width = 0;
    while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k]))) {
        width = width * 10 + (body[k] - '0');
        if (width > 99) return false;
        ++k;
    }
    if (width < 1 || width + 2 > static_cast<int>(label_width)) return false;
    if (kind == 'i') return k == body.size();
    if (k == body.size() || body[k] != '.') return false;
    ++k;
    const std::size_t decimals = k;
    while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k]))) ++k;
    return k > decimals && k == body.size();
}

[[noreturn]] void size_error(Io& io, float xlo, float xhi, float width, int nxt,
                             std::span<const float> xtic, std::span<const float> xval,
                             std::string_view xfmt, float ylo, float yhi, float height, int nyt,
                             std::span<const float> ytic, std::span<const float> yval,
                             std::string_view yfmt, float flw, float slw, std::string_view xtext,
                             std::string_view ytext) {
    Unit& console = io.unit(6);
    write_list(console, {"Error with frameb width height", width, height});
    write_list(console, {"argument values", xlo, xhi, width, nxt, leading(xtic, nxt),
                         leading(xval, nxt), xfmt, ylo, yhi, height, nyt, leading(ytic, nyt),
                         leading(yval, nyt), yfmt, flw, slw, xtext, ytext});
    io.stop("error");
}

[[noreturn]] void format_error(Io& io, std::string_view message, std::string_view fmt) {
    write_list(io.unit(6), {message, fmt});
    io.stop("error");
}

}  // namespace

void Graph::frameb(float xlo, float xhi, float width, int nxt, std::span<const float> xtic,
                   std::span<const float> xval, std::string_view xfmt, float ylo, float yhi,
                   float height, int nyt, std::span<const float> ytic,
                   std::span<const float> yval, std::string_view yfmt, float flw, float slw,
                   std::string_view xtext, std::string_view ytext) {
    static const Format title("(2f8.2,4a)");
    static const Format text_only("(a)");

    if (height < 1.0f || height > 330.0f || width < 1.0f || width > 330.0f) {
        size_error(io_, xlo, xhi, width, nxt, xtic, xval, xfmt, ylo, yhi, height, nyt, ytic,
                   yval, yfmt, flw, slw, xtext, ytext);
    }
    bgraph.yorg = 60.0f;
    int wx = 0;
    int wy = 0;
    if (width_digit(xfmt, wx) != 0) format_error(io_, "Error with frameb-xform:", xfmt);
    if (width_digit(yfmt, wy) != 0) format_error(io_, "Error with frameb-yform:", yfmt);

    bgraph.xorg = static_cast<float>(wy * 10 + 70 + 10);
    bgraph.xlo = xlo;
    bgraph.xhi = xhi;
    bgraph.ylo = ylo;
    bgraph.yhi = yhi;
    bgraph.xfac = width * points_per_mm / (xhi - xlo);
    bgraph.yfac = points_per_mm * height / (yhi - ylo);
    const float xlen = 5.0f / bgraph.xfac;
    const float ylen = 5.0f / bgraph.yfac;

    bbox.llx = 30;
    bbox.lly = truncated(bgraph.yorg + dxy - 30.0f);
    psprolog(label_font_size, flw, slw);

    Unit& ps = out();
    const float half_ytext = static_cast<float>(static_cast<int>(ytext.size()) * 10) * 0.5f;
    write(ps, title, {48.0f, (yhi - ylo) * 0.5f * bgraph.yfac + bgraph.yorg - half_ytext,
                      " m  90 rotate (", ytext, ") show -90 rotate"});
    const float half_xtext = static_cast<float>(static_cast<int>(xtext.size()) * 10) * 0.5f;
    const float xtitle_y = all_blank(xfmt) ? bgraph.yorg + dxy : bgraph.yorg - 49.0f;
    write(ps, title, {(xhi - xlo) * 0.5f * bgraph.xfac + bgraph.xorg - half_xtext, xtitle_y,
                      " m (", xtext, ") show"});

    const float yshift = static_cast<float>(-(wy * 10) - 5);
    const std::span<const float> yvals = leading(yval, nyt);
    for (std::size_t i = 0; i < leading(ytic, nyt).size(); ++i) {
        if (!(ylo <= ytic[i] && ytic[i] <= yhi)) continue;
        draw_y_tick(ytic[i], xlen);
        if (!all_blank(yfmt) && i < yvals.size()) write_tick_label(yvals[i], yfmt, xlo, ytic[i], yshift, dyy);
    }
    const float xshift = -(static_cast<float>(wx * 10) * 0.5f);
    const std::span<const float> xvals = leading(xval, nxt);
    for (std::size_t i = 0; i < leading(xtic, nxt).size(); ++i) {
        if (!(xlo <= xtic[i] && xtic[i] <= xhi)) continue;
        draw_x_tick(xtic[i], ylen);
        if (!all_blank(xfmt) && i < xvals.size()) write_tick_label(xvals[i], xfmt, xtic[i], ylo, xshift, dxy);
    }
    write(ps, text_only, {"st"});
    draw_frame_outline();
    write(ps, text_only, {"closepath gs st gr clip slw"});
    write(ps, text_only, {"%closepath st slw"});
}

// Inward tick marks of length xlen (user units) on the right and left edges.
void Graph::draw_y_tick(float ytic, float xlen) {
    psmoveto(bgraph.xhi, ytic);
    pslineto(bgraph.xhi - xlen, ytic);
    psmoveto(bgraph.xlo, ytic);
    pslineto(bgraph.xlo + xlen, ytic);
}

// Inward tick marks of length ylen (user units) on the top and bottom edges.
void Graph::draw_x_tick(float xtic, float ylen) {
    psmoveto(xtic, bgraph.yhi);
    pslineto(xtic, bgraph.yhi - ylen);
    psmoveto(xtic, bgraph.ylo);
    pslineto(xtic, bgraph.ylo + ylen);
}

void Graph::draw_frame_outline() {
    psmoveto(bgraph.xlo, bgraph.ylo);
    pslineto(bgraph.xhi, bgraph.ylo);
    pslineto(bgraph.xhi, bgraph.yhi);
    pslineto(bgraph.xlo, bgraph.yhi);
}

// Writes the label "(value)" with the descriptor fmt and shows it at the
// user point shifted by (xsh, ysh) points. The label format is built at run
// time from the descriptor: f as it is, e with scale factor 1, i for the
// value rounded to the nearest integer; any other letter gives no label.
void Graph::write_tick_label(float value, std::string_view fmt, float xu, float yu, float xsh,
                             float ysh) {
    static const Format three_texts("(a,a,a)");
    const char kind = fmt.empty() ? ' ' : fmt[0];
    std::string_view head;
    if (kind == 'f' || kind == 'F' || kind == 'i' || kind == 'I') {
        head = "(a,";
    } else if (kind == 'e' || kind == 'E') {
        head = "(a,1p,";
    } else {
        return;
    }
    if (!writable_descriptor(fmt) || head.size() + fmt.size() + 3 > label_format_width) return;

    std::array<char, label_format_width> label_format;
    write(label_format, three_texts, {head, fmt, ",a)"});
    const Format label_record(trim_right({label_format.data(), label_format.size()}));
    std::array<char, label_width> label;
    if (kind == 'i' || kind == 'I') {
        write(label, label_record, {"(", nearest_int(value), ")"});
    } else {
        write(label, label_record, {"(", value, ")"});
    }
    psshow(xu, yu, xsh, ysh, {label.data(), label.size()});
}

}  // namespace qv
