// Taking the options out of the command line.
#include "app/command_line.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "table/kind_words.h"

namespace qv {
namespace {

// The size test also keeps front() away from an empty argument.
bool is_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

// A whole decimal number in [lowest, highest], nothing else.
std::optional<int> whole_number(std::string_view text, int lowest, int highest) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts no leading blank or plus sign, reports overflow in `ec`, and stops at the
    // first foreign character: "3e2" leaves `ptr` at the e and is refused.
    if (text.empty() || ec != std::errc() || ptr != end || value < lowest || value > highest) return std::nullopt;
    return value;
}

// Goes through the arguments once, collecting into result_. The two take_..._option functions
// return whether they know the option, not whether its value is good: a bad value still returns
// true and sets the error, which ends the loop.
class Parser {
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    CommandLine parse() {
        bool help = false;
        bool version = false;
        bool convert = false;
        bool options_ended = false;
        // next_ is a member because an option with a separate value moves it past that value.
        for (next_ = 1; next_ < argc_ && result_.error.empty();) {
            const std::string_view arg = argv_[next_++];
            // Once "--" was seen everything is an argument, a second "--" included.
            if (options_ended || !is_option(arg)) {
                result_.arguments.emplace_back(arg);
            } else if (arg == "--") {
                options_ended = true;
            } else if (arg == "--help" || arg == "-h") {
                help = true;
            } else if (arg == "--version") {
                version = true;
            } else if (arg == "--convert") {
                convert = true;
            } else if (!take_figure_option(arg) && !take_batch_option(arg)) {
                result_.error = "unknown option '" + std::string(arg) + "'";
            }
        }
        // Any batch option counts, so "-j 4" alone makes a batch and is then refused for want of
        // '--batch'.
        const bool batch = !batch_options_.empty();
        if (result_.error.empty() && batch && convert) result_.error = "options '--batch' and '--convert' do not go together";
        if (result_.error.empty() && batch && result_.batch.answers.empty())
            result_.error = "option '" + batch_options_.front() + "' needs '--batch ANSWERS'";
        // The order is the precedence: an error beats everything, so "-j 4 --help" is refused,
        // while "--help --version" shows the help.
        result_.action = !result_.error.empty() ? Action::refuse
                         : help                 ? Action::help
                         : version              ? Action::version
                         : convert              ? Action::convert
                         : batch                ? Action::batch
                                                : Action::run;
        // May turn the action into a refusal, so it runs before the result is returned.
        if (result_.action == Action::convert) settle_conversion();
        if (result_.action == Action::batch && result_.arguments.empty()) {
            result_.action = Action::refuse;
            result_.error = "option '--batch' needs at least one table";
        }
        return result_;
    }

private:
    // --pdf, --svg, --png, --dpi N and --dpi=N; false for any other option.
    bool take_figure_option(std::string_view arg) {
        if (arg.starts_with("--") && result_.figures.select(arg.substr(2))) return true;
        if (arg == "--dpi") {
            if (next_ >= argc_) {
                result_.error = "option '--dpi' needs a value";
            } else {
                // The next argument is taken whatever it looks like: "--dpi --pdf" complains about
                // the value '--pdf'.
                take_dpi(argv_[next_++]);
            }
            return true;
        }
        if (!arg.starts_with("--dpi=")) return false;
        // 6 is the length of "--dpi="; an empty rest is refused by whole_number.
        take_dpi(arg.substr(6));
        return true;
    }

    // --batch FILE, -j N, --jobs N, --out DIR, --kind WORD (also in the
    // form --option=value), --force; false for any other option.
    bool take_batch_option(std::string_view arg) {
        BatchRequest& b = result_.batch;
        // The first equals sign splits, so "--out=a=b" names the folder "a=b". Without one, substr
        // with npos gives the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // --force takes no value; "--force=1" matches no branch and ends as an unknown option.
        if (name == "--force" && equals == std::string_view::npos) {
            b.force = true;
        } else if (name == "--batch" || name == "--out" || name == "--kind" || name == "-j" || name == "--jobs") {
            std::string_view value;
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (next_ < argc_) {
                value = argv_[next_++];
            } else {
                result_.error = "option '" + std::string(name) + "' needs a value";
                return true;
            }
            take_batch_value(name, value);
        } else if (arg.starts_with("-j") && arg.size() > 2) {
            // The joined form, as in "-j4"; "-j=4" was already split at its equals sign above.
            take_batch_value("-j", arg.substr(2));
        } else {
            return false;
        }
        batch_options_.emplace_back(name);
        return true;
    }

    // A repeated option overwrites the earlier value, so the last one counts.
    void take_batch_value(std::string_view name, std::string_view value) {
        BatchRequest& b = result_.batch;
        if (name == "--batch") {
            b.answers = value;
        } else if (name == "--out") {
            b.out = value;
        } else if (name == "--kind") {
            b.kind = value;
            if (find_kind_word(value) == nullptr) result_.error = "option '--kind' needs a kind word (xas, xmcd, xmld, xld, rix..., ins, neutron), not '" + std::string(value) + "'";
        } else if (const std::optional<int> jobs = whole_number(value, 1, std::numeric_limits<int>::max())) {
            // At least 1 here; the 0 that stands for the available processors is only the default
            // and cannot be asked for.
            b.jobs = *jobs;
        } else {
            result_.error = "option '" + std::string(name) + "' needs a whole number of runs from 1, not '" + std::string(value) + "'";
        }
        // Catches an empty "--batch=" or "--out="; an empty number already has its own message,
        // which the first test keeps.
        if (result_.error.empty() && value.empty()) result_.error = "option '" + std::string(name) + "' needs a value";
    }

    void take_dpi(std::string_view value) {
        if (const std::optional<int> dpi = whole_number(value, min_dpi, max_dpi)) {
            result_.figures.dpi = *dpi;
            return;
        }
        result_.error = "option '--dpi' needs a whole number from " + std::to_string(min_dpi) + " to " +
                        std::to_string(max_dpi) + ", not '" + std::string(value) + "'";
    }

    // A conversion needs files, and makes a PDF when no format is named.
    void settle_conversion() {
        // The action is changed along with the error, because parse has already chosen it by now.
        if (result_.arguments.empty()) {
            result_.action = Action::refuse;
            result_.error = "option '--convert' needs at least one graph file";
        } else if (!result_.figures.any()) {
            result_.figures.pdf = true;
        }
    }

    int argc_;
    // Borrowed from the caller and read only during parse; the result holds copies as strings.
    const char* const* argv_;
    int next_ = 1;
    CommandLine result_;
    std::vector<std::string> batch_options_;  // as given, for the message that --batch is missing
};

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

}  // namespace qv
