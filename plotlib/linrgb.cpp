// A stroked curve in one colour, clipped to the frame.
#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

void write_stroke(Unit& out, float red, float green, float blue) {
    static const Format stroke("(a,3f5.2,a)");
    write(out, stroke, {" ", red, green, blue, " sc st"});
}

}  // namespace

void Graph::linrgb(int n, std::span<const float> xv, std::span<const float> yv, float red,
                   float green, float blue) {
    int flag = 1;
    psline(n, xv, yv, flag);
    write_stroke(out(), red, green, blue);
}

void Graph::linrgb(const PreparedPath& path, float red, float green, float blue) {
    put_path(path);
    write_stroke(out(), red, green, blue);
}

}  // namespace qv
