// Filled areas: a clipped polygon (areargb), a clipped band between two
// curves (area_bc) and a band built in two calls on the page-guarded
// primitives (area_b, then area_c).
#include "format/format.h"
#include "plotlib/counts.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

constexpr int longest_tabulation = 9000;

}  // namespace

// Reports a table of fewer than two or more than 9000 points; false when
// there is nothing to draw at all.
bool Graph::tabulation_drawable(int n) {
    if (n <= 1) write_list(console(), {"warning Tabulation length !", n});
    if (n <= 0) return false;
    if (n > longest_tabulation) write_list(console(), {"warning Tabulation Length !", n});
    return true;
}

void Graph::areargb(int n, std::span<const float> xv, std::span<const float> yv, float red,
                    float green, float blue) {
    static const Format text_only("(a)");
    static const Format fill("(3f6.3,a)");
    if (!tabulation_drawable(n)) return;
    n = usable_count(n, {xv, yv});
    if (n <= 0) return;
    write(out(), text_only, {"% areargb new"});
    int flag = 1;
    psline(n, xv, yv, flag);
    write(out(), fill, {red, green, blue, " sf"});
}

void Graph::area_bc(int n, std::span<const float> xv, std::span<const float> ybot,
                    std::span<const float> ytop, float red, float green, float blue) {
    static const Format text_only("(a)");
    static const Format fill("(3f5.2,a)");
    if (!tabulation_drawable(n)) return;
    n = usable_count(n, {xv, ybot, ytop});
    if (n <= 0) return;
    write(out(), text_only, {"% area_bc"});
    int flag = 1;
    psline(n, xv, ybot, flag);
    psline(-n, xv, ytop, flag);
    write(out(), fill, {red, green, blue, " sf"});
}

void Graph::area_b(int n, std::span<const float> xv, std::span<const float> yv, float red,
                   float green, float blue) {
    static const Format text_only("(a)");
    static const Format colour("(3f5.2,a)");
    if (!tabulation_drawable(n)) return;
    n = usable_count(n, {xv, yv});
    if (n <= 0) return;
    write(out(), text_only, {" gs"});
    write(out(), text_only, {"newpath"});
    write(out(), colour, {red, green, blue, " sc % area_b"});
    psmoveto(xv[0], yv[0]);
    for (int i = 1; i < n; ++i) pslineto(xv[i], yv[i]);
    wsave = {xv[0], yv[0], xv[n - 1], yv[n - 1]};
}

void Graph::area_c(int n, std::span<const float> xv, std::span<const float> yv) {
    static const Format text_only("(a)");
    if (n < 2 || n > longest_tabulation) write_list(console(), {"warning tabulation LEngth !", n});
    n = usable_count(n, {xv, yv});
    if (n <= 0) return;
    for (int i = n - 1; i >= 0; --i) pslineto(xv[i], yv[i]);
    psclosepath(bgraph.lun);
    write(out(), text_only, {"fill"});
    psstroke(bgraph.lun);
    write(out(), text_only, {" gr"});
}

}  // namespace qv
