#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void read_table(RunState&) {}

}  // namespace qv
