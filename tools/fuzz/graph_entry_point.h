// The fuzzed entry point of the figure export, shared by the libFuzzer
// target (tools/fuzz/fuzz_graph.cpp) and by the test that replays the
// inputs kept in tests/fuzz_regressions/fuzz_graph/.
//
// The first byte chooses the figures and the PNG resolution; the rest is
// the graph file, converted as --convert does. A PNG is always made, at
// one of the resolutions a user gives (bits 0-3: 1 to 2400 dpi; the page
// limit of the PNG keeps the largest pages out); when bits 6 and 7 are
// both set, the PDF (bit 4) and the SVG (bit 5) are made too. Those two
// embed fonts on every run and are many times slower, so they take one
// input in four; the drawing calls are the same for all. A conversion may
// succeed or fail with its message; a finding is a crash, a sanitizer
// report, a run past the fuzzer's time or memory limit (tools/fuzz.sh sets
// those of the conversion's promise), or a broken promise: a failure that
// leaves a figure or a temporary file behind, a success without all its
// figures, or a message of more than one line.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/figure_export.h"
#include "tools/fuzz/entry_points.h"

namespace qv::fuzz {

// The names in the working directory besides . and ..
inline std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

inline constexpr int fuzz_resolutions[16] = {1, 2, 4, 10, 36, 72, 72, 96, 150, 150, 300, 300, 600, 1200, 2400, 2400};

inline void convert_graph(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const unsigned choice = in.byte();
    write_file("fuzz.ps", in.rest());
    const int dpi = fuzz_resolutions[choice & 15u];
    const bool vector_figures = (choice & 0xC0u) == 0xC0u;
    std::vector<ps::FigureTarget> targets{{ps::FigureFormat::png, "fuzz.png"}};
    if (vector_figures && (choice & 16u)) targets.push_back({ps::FigureFormat::pdf, "fuzz.pdf"});
    if (vector_figures && (choice & 32u)) targets.push_back({ps::FigureFormat::svg, "fuzz.svg"});
    const std::string failure = ps::export_graph("fuzz.ps", targets, dpi);
    const std::vector<std::string> left = directory_names();
    if (failure.empty()) {
        check(left.size() == targets.size() + 1);
    } else {
        check(left.size() == 1 && failure.find('\n') == std::string::npos);
    }
    for (const ps::FigureTarget& t : targets) ::unlink(t.path.c_str());
}

}  // namespace qv::fuzz
