#include "driver/stages.h"

namespace qv {

void run_stages(RunState& s) {
    start_run(s);
    read_table(s);
    if (prepare_mesh(s)) {
        background_dialogue(s);
        fit_background(s);
        resample_to_mesh(s);
    }
    plot_options(s);
    compose_plot(s);
    closing_messages(s);
    s.io.finish();
}

void run(int argc, char** argv) {
    // The arrays are large; one instance for the whole run, never copied.
    static RunState state(argc, argv, Io::process());
    run_stages(state);
}

}  // namespace qv
