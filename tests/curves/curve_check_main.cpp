// curve_check GRAPH.PS POINTS: checks the curves of a graph against the
// points QUORVANE_CURVE_POINTS wrote in the same run (see curve_check.h).
// Prints every fault found and a summary; exit status 1 when any is found,
// 2 when a file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/curves/curve_check.h"

namespace {

bool read_file(const char* name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: curve_check GRAPH.PS POINTS\n");
        return 2;
    }
    std::string graph, points;
    if (!read_file(argv[1], graph) || !read_file(argv[2], points)) {
        std::fprintf(stderr, "curve_check: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    const qv::curves::CheckResult r = qv::curves::check_curves(graph, points);
    for (const std::string& f : r.faults) std::printf("%s\n", f.c_str());
    std::printf("%d paths checked, %zu faults\n", r.paths, r.faults.size());
    return r.ok() ? 0 : 1;
}
