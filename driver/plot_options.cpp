#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void plot_options(RunState&) {}

}  // namespace qv
