// Figures from graph files.
#include "export/figures.h"

#include <string>
#include <string_view>
#include <vector>

#include "export/figure_export.h"
#include "format/units.h"

namespace qv {
namespace {

// FILE.ps and FILE.eps give FILE.pdf; any other name gets the ending added.
std::string figure_name(std::string_view graph, std::string_view ending) {
    const std::size_t slash = graph.rfind('/');
    const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    for (std::string_view old : {".ps", ".eps"}) {
        // The part after the last slash must be longer than the ending: plots/.ps has base 6 and
        // size 9, and 9 > 6 + 3 fails, so it becomes plots/.ps.pdf, while a/b.ps becomes a/b.pdf.
        if (graph.size() > base + old.size() && graph.ends_with(old)) {
            return std::string(graph.substr(0, graph.size() - old.size())) + std::string(ending);
        }
    }
    return std::string(graph) + std::string(ending);
}

// Both the conversion and figure_names take their targets from here, so the names reported match
// the files written.
std::vector<ps::FigureTarget> targets_of(std::string_view graph, const FigureRequest& figures) {
    std::vector<ps::FigureTarget> targets;
    if (figures.pdf) targets.push_back({ps::FigureFormat::pdf, figure_name(graph, ".pdf")});
    if (figures.svg) targets.push_back({ps::FigureFormat::svg, figure_name(graph, ".svg")});
    if (figures.png) targets.push_back({ps::FigureFormat::png, figure_name(graph, ".png")});
    return targets;
}

}  // namespace

std::string convert_graph(const std::string& graph, const FigureRequest& figures) {
    return ps::export_graph(graph, targets_of(graph, figures), figures.dpi);
}

std::vector<std::string> figure_names(const std::string& graph, const FigureRequest& figures) {
    std::vector<std::string> names;
    for (const ps::FigureTarget& t : targets_of(graph, figures)) names.push_back(t.path);
    return names;
}

void write_run_figures(Io& io, const FigureRequest& figures) {
    if (!figures.any()) return;
    // The conversion reads graph.ps back from its file, so pending output has to be written out
    // first.
    io.flush_all();
    const std::string failure = convert_graph(io.path("graph.ps"), figures);
    if (!failure.empty()) io.fail(failure);
}

// Adds one format to those already selected: pdf then png leaves both set. The match is exact, so
// PDF returns false and changes nothing.
bool FigureRequest::select(std::string_view format) {
    bool* wanted = format == "pdf" ? &pdf : format == "svg" ? &svg : format == "png" ? &png : nullptr;
    if (wanted != nullptr) *wanted = true;
    return wanted != nullptr;
}

}  // namespace qv
