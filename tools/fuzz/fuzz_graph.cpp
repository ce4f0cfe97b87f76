// libFuzzer target: see qv::fuzz::convert_graph in graph_entry_point.h.
#include "tools/fuzz/graph_entry_point.h"

// Runs once before the first input: convert_graph counts every name in the working directory, so
// an unrelated file there would fail its check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv::fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::convert_graph(data, size);
    return 0;
}
