// Shows a text at a user point shifted by a number of points.
#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

void Graph::psshow(float xu, float yu, float xsh, float ysh, std::string_view text) {
    static const Format show("(2f8.2,4a)");
    write(out(), show,
          {(xu - bgraph.xlo) * bgraph.xfac + (xsh + bgraph.xorg),
           (yu - bgraph.ylo) * bgraph.yfac + (ysh + bgraph.yorg), " m ", text, " show"});
}

}  // namespace qv
