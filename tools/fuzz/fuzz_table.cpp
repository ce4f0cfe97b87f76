// libFuzzer target: see qv::fuzz::read_any_table in entry_points.h.
#include "tools/fuzz/entry_points.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv::fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::read_any_table(data, size);
    // Zero leaves the input eligible for the corpus, even when it is malformed; -1 would keep it
    // out.
    return 0;
}
