// A stroked curve in one colour, clipped to the frame.
#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

void Graph::linrgb(int n, std::span<const float> xv, std::span<const float> yv, float red,
                   float green, float blue) {
    static const Format stroke("(a,3f5.2,a)");
    int flag = 1;
    psline(n, xv, yv, flag);
    write(out(), stroke, {" ", red, green, blue, " sc st"});
}

}  // namespace qv
