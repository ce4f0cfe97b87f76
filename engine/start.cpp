// The start of the run: banner, arguments, the choice of the spectrum kind
// and table, removal of stale graph files, and the table opened on 15.
#include <string>
#include <string_view>

#include "engine/stages.h"
#include "format/format.h"
#include "table/kind_words.h"

namespace qv {
namespace {

constexpr int scratch_channel = 12;
constexpr int table_channel = 15;

void write_banner_and_arguments(RunState& s) {
    static const Format banner("(a)");
    static const Format echo("(9a)");
    write(s.console(), banner, {s.fit.version.view()});
    s.file = command_argument(s.argc, s.argv, 1);
    get_argument(s.argc, s.argv, 2, s.normalize.buffer());
    write(s.console(), echo, {"ck_normalize >>", s.normalize.view(), "<< file= ", s.file.view()});
}

// Removes an old copy of the graph now, and keeps the command that makes
// the new copy once the graph is complete.
void prepare_graph_copy(RunState& s, std::string_view graph_copy) {
    if (s.io.exists(graph_copy)) {
        s.command = "rm " + std::string(graph_copy);
        s.io.shell(s.command.view());
    }
    s.command = "cp graph.ps " + std::string(graph_copy);
}

// A table named directly must exist.
void require_named_table(RunState& s) {
    static const Format missing("(9a)");
    if (s.io.exists(s.file.view())) return;
    write(s.console(), missing, {"Error file ", s.file.view(), " does not exist"});
    s.io.stop("Error");
}

// The kind and the table the first argument selects; the name of the
// graph's copy the kind wants, empty when none.
std::string_view choose_kind(RunState& s) {
    const KindWord* k = find_kind_word(s.file.trimmed());
    if (k == nullptr) {
        s.kind = "";
        s.skiphead = true;
        require_named_table(s);
        return {};
    }
    s.file = k->table;
    s.kind = k->label;
    return k->graph_copy;
}

void remove_old_graph(RunState& s) {
    if (!s.io.exists("graph.ps")) return;
    s.io.open(scratch_channel, "graph.ps", OpenStatus::unknown);
    s.io.close(scratch_channel, true);
}

void open_table(RunState& s) {
    static const Format no_file("(9a)");
    if (s.io.open(table_channel, s.file.view(), OpenStatus::old_file, s.ios) == 0) return;
    write(s.console(), no_file, {"Error: no file ", s.file.view(), " to plot"});
    s.io.stop();
}

}  // namespace

// The run state starts with the starting values of every variable (ranges,
// maxima, flags, frame size), so only the choices are made here.
void start_run(RunState& s) {
    write_banner_and_arguments(s);
    const std::string_view graph_copy = choose_kind(s);
    if (!graph_copy.empty()) prepare_graph_copy(s, graph_copy);
    remove_old_graph(s);
    open_table(s);
}

void open_table_only(RunState& s) {
    write_banner_and_arguments(s);
    choose_kind(s);
    open_table(s);
}

}  // namespace qv
