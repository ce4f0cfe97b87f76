#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void compose_plot(RunState&) {}

}  // namespace qv
