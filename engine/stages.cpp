/*
 * Runs one state through the stages; a false prepare_mesh skips background fitting and resampling
 * but not plotting, and figures follow the closing messages.
 */
#include "engine/stages.h"

#include "export/figures.h"
#include "graph/plot.h"
#include "spectra/spectra.h"
#include "table/reader.h"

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
    write_run_figures(s.io, s.figures);
    s.io.finish();
}

}  // namespace qv
