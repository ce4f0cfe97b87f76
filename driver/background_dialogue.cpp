#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void background_dialogue(RunState&) {}

}  // namespace qv
