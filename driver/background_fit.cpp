#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void fit_background(RunState&) {}

}  // namespace qv
