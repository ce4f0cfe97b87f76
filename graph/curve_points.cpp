#include "graph/curve_points.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qv {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One block per psline call: a line "path n continues xlo xhi ylo yhi xfac
// yfac xorg yorg", then its points in table order, one "x y" line each,
// written with enough digits to give back the same single-precision values.
void write_path(std::FILE* f, const Bgraph& frame, int n, bool continues, std::span<const float> xv,
                std::span<const float> yv) {
    std::fprintf(f, "path %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", n, continues ? 1 : 0, frame.xlo, frame.xhi,
                 frame.ylo, frame.yhi, frame.xfac, frame.yfac, frame.xorg, frame.yorg);
    const std::size_t count = static_cast<std::size_t>(n > 0 ? n : -n);
    for (std::size_t k = 0; k < count; ++k) std::fprintf(f, "%.9g %.9g\n", xv[k], yv[k]);
    std::fflush(f);
}

}  // namespace

void observe_curve_points(Graph& graph) {
    const char* name = std::getenv("QUORVANE_CURVE_POINTS");
    if (name == nullptr || *name == '\0') return;
    std::shared_ptr<std::FILE> file(std::fopen(name, "w"), FileCloser{});
    if (!file) return;
    graph.observe_paths([file](const Bgraph& frame, int n, bool continues, std::span<const float> xv,
                               std::span<const float> yv) { write_path(file.get(), frame, n, continues, xv, yv); });
}

}  // namespace qv
