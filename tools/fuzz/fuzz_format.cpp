// libFuzzer target: see qv::fuzz::parse_and_write in entry_points.h.
#include "tools/fuzz/entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::parse_and_write(data, size);
    return 0;
}
