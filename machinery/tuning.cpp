#include "machinery/tuning.h"

#include <cstdlib>
#include <string_view>

namespace qv {

Tuning tuning_from_setting(const char* setting) {
    Tuning t;
    if (setting == nullptr || std::string_view(setting) != "small") return t;
    // Sizes that are not multiples of each other, so that batch, chunk and
    // block edges fall at different places.
    t.reader_first_batch = 3;
    t.reader_batch = 5;
    t.parse_chunk = 2;
    t.fixed_block_rows = 7;
    t.model_chunk = 3;
    t.resample_chunk = 5;
    t.broadening_chunk = 6;
    t.line_block_bytes = 100;
    t.curve_thread_points = 0;
    return t;
}

const Tuning& tuning() {
    static const Tuning t = tuning_from_setting(std::getenv("QUORVANE_TUNING"));
    return t;
}

}  // namespace qv
