#include "app/program.h"

#include <string>
#include <vector>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/convert.h"
#include "app/usage.h"
#include "engine/stages.h"
#include "format/io.h"

namespace qv {

namespace {

// argv[0] followed by the arguments that are not options, as the stages
// fetch them.
std::vector<char*> argument_vector(char* program, std::vector<std::string>& arguments) {
    std::vector<char*> argv{program};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

void run(int argc, char** argv) {
    static CommandLine command_line = parse_command_line(argc, argv);
    switch (command_line.action) {
        case Action::help:
            show_usage(Io::process());
        case Action::version:
            show_version(Io::process());
        case Action::refuse:
            refuse_command_line(command_line.error);
        case Action::convert:
            convert_graphs(Io::process(), command_line);
        case Action::batch:
            run_batch(command_line, "/proc/self/exe");
        case Action::run:
            break;
    }
    static std::vector<char*> arguments = argument_vector(argv[0], command_line.arguments);
    // The arrays are large; one instance for the whole run, never copied.
    static RunState state(static_cast<int>(arguments.size()) - 1, arguments.data(), Io::process());
    state.figures = command_line.figures;
    run_stages(state);
}

}  // namespace qv
