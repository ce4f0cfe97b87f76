// The graph object and the helpers every drawing routine shares: the
// user-to-page mapping, the page guard and the two output units.
#include "plotlib/graph.h"

namespace qv {

Graph::Graph(Io& io) : io_(io) {}

Unit& Graph::out() {
    if (out_ == nullptr) io_.fail("graph.ps is not open: frameb must be the first drawing call");
    return *out_;
}

Unit& Graph::console() { return io_.unit(6); }

// Page position of a user point: subtract, multiply, add, in single precision.
float Graph::page_x(float xu) const { return (xu - bgraph.xlo) * bgraph.xfac + bgraph.xorg; }

float Graph::page_y(float yu) const { return (yu - bgraph.ylo) * bgraph.yfac + bgraph.yorg; }

// The open page rectangle that psmoveto and pslineto accept.
bool Graph::on_page(float xpt, float ypt) const {
    return xpt > -200.0f && xpt < cutxy.cutx && ypt > -200.0f && ypt < cutxy.cuty;
}

}  // namespace qv
