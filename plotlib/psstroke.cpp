// Strokes the current path on the given channel.
#include "format/format.h"
#include "plotlib/graph.h"

namespace qv {

void Graph::psstroke(int lun) {
    static const Format text_only("(a)");
    write(io_.unit(lun), text_only, {"stroke"});
}

}  // namespace qv
