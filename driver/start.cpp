#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void start_run(RunState&) {}

}  // namespace qv
