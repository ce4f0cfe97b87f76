#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
bool prepare_mesh(RunState&) { return false; }

}  // namespace qv
