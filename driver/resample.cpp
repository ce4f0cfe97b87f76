#include "driver/stages.h"

namespace qv {

// Placeholder until this stage is built.
void resample_to_mesh(RunState&) {}

}  // namespace qv

namespace qv {

// Placeholder until this stage is built.
void closing_messages(RunState&) {}

}  // namespace qv
