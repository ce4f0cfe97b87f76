#include "app/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_files.h"
#include "format/units.h"
#include "table/kind_words.h"

extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace batch;
using Clock = std::chrono::steady_clock;

constexpr int interrupted_status = 130;
constexpr std::string_view summary_name = "summary.tsv";
constexpr std::string_view summary_header = "table\trun\tstatus\tseconds\terror\twhy\n";
constexpr std::size_t first_line_limit = 1000;
// The summary is rewritten as runs end, at most this often, and at the end.
constexpr auto summary_interval = std::chrono::milliseconds(500);

[[noreturn]] void refuse(const std::string& why) {
    write_fully(STDERR_FILENO, "quorvane: " + escaped(why) + "\n");
    std::exit(2);
}

std::string with_errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A run folder's name: the table's own name, cut to what a folder name may
// safely be, and a digest of its whole path, so that tables of one name in
// different folders (or names that cut the same) never share a folder.
std::string run_folder_name(const std::string& table) {
    std::string base = fs::path(table).filename().string();
    for (char& c : base) {
        const auto b = static_cast<unsigned char>(c);
        if (!(std::isalnum(b) || c == '.' || c == '_' || c == '+' || c == '-') || b >= 0x80) c = '_';
    }
    base.erase(0, base.find_first_not_of(".-"));
    if (base.size() > 64) base.resize(64);
    if (base.empty()) base = "table";
    std::error_code ignored;
    const fs::path absolute = fs::absolute(table, ignored);
    return base + "-" + digest_of(absolute.lexically_normal().string()).substr(0, 12);
}

// The name the run reads the table under: the kind's fixed table with
// --kind; else the table's own name, as a plain run on it would have it.
// Only a name such a run cannot take (a kind word, which selects a kind;
// trailing blanks, which the run drops) or a name of the batch's own files
// gets "table-" in front.
std::string name_in_run(const std::string& table, const std::string& kind) {
    if (!kind.empty()) return std::string(find_kind_word(kind)->table);
    const std::string name = fs::path(table).filename().string();
    const bool taken = name == "console.txt" || name == "errors.txt" || name == state_name || name == lock_name ||
                       name == std::string(state_name) + ".new";
    if (!taken && !name.ends_with(' ') && find_kind_word(name) == nullptr) return name;
    std::string renamed = "table-" + name;
    renamed.erase(renamed.find_last_not_of(' ') + 1);
    return renamed;
}

int processors_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 1;
}

std::string minutes(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string seconds_text(double seconds, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, seconds);
    return text;
}

// Where a table stands in the batch.
enum class Stage { waiting, running, ended, interrupted, locked, skipped };

struct Job {
    std::string table;  // as given
    std::string run;    // the run folder's name; empty while none was made
    std::string name;   // the table's name in the run
    Stage stage = Stage::waiting;
    int status = 0;             // the exit status, once ended or skipped
    const Job* original = nullptr;  // the first mention of the same file
    std::string why;            // why it runs: new, changed, missing, failed, forced
    double seconds = 0.0;
    std::string error;          // raw; escaped when shown
    std::string sha256;         // the table's bytes, as checked
    std::string asked;          // the digest of everything the run depends on
    // While it runs.
    pid_t pid = -1;
    int lock = -1;
    int errors_pipe = -1;   // the run's standard error, read by the batch
    int errors_file = -1;   // errors.txt, written by the batch
    int errors_failure = 0; // why errors.txt could not be written, or 0
    bool first_line_whole = false;
    Clock::time_point started;

    bool counts_as_failure() const { return (stage == Stage::ended && status != 0) || stage == Stage::locked; }
};

class Batch {
public:
    Batch(const CommandLine& c, const char* program)
        : request_(c.batch), figures_(c.figures), program_(program), tables_(c.arguments) {
        jobs_count_ = request_.jobs > 0 ? request_.jobs : processors_available();
        driver_ = ::getpid();
    }

    [[noreturn]] void run() {
        start_ = Clock::now();
        read_answers();  // before the signals are taken: Ctrl-C ends a wait for a pipe that never comes
        take_signals();
        make_out_folder();
        take_tables();
        make_run_arguments();
        make_environment();
        if (!write_summary(false)) refuse(summary_failure_);
        check_tables();
        decide_reruns();
        while (!interrupted_ && next_ < jobs_.size() && summary_failure_.empty()) {
            while (!interrupted_ && summary_failure_.empty() && std::ssize(running_) < jobs_count_ && next_ < jobs_.size())
                launch(jobs_[next_++]);
            if (!running_.empty()) wait_for_events();
        }
        while (!running_.empty()) wait_for_events();
        finish();
    }

private:
    // SIGINT and SIGTERM (and the ends of runs) are read from a descriptor,
    // so that none comes between a look at the flag and the wait.
    void take_signals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &blocked_before_);
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signals_ < 0) refuse(with_errno("cannot wait for signals", errno));
    }

    // The answers, read once (a pipe or /dev/stdin gives them only once),
    // and handed to every run as a file of its own in memory.
    void read_answers() {
        if (const auto failed = read_whole(request_.answers, largest_answers_bytes, answers_))
            refuse(failed->starts_with("cannot read ") ? "cannot read the answers " + failed->substr(12) : *failed);
        answers_file_ = ::memfd_create("quorvane-answers", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (answers_file_ < 0 || write_fully(answers_file_, answers_) != 0)
            refuse(with_errno("cannot keep the answers", errno));
        ::fcntl(answers_file_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        answers_path_ = "/proc/self/fd/" + std::to_string(answers_file_);
    }

    void make_out_folder() {
        std::error_code e;
        fs::create_directories(request_.out, e);
        const fs::path trial = fs::path(request_.out) / ".quorvane-batch-trial";
        const int probe = e ? -1 : ::open(trial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (probe < 0) refuse(with_errno("cannot write into the folder " + request_.out, e ? e.value() : errno));
        ::close(probe);
        ::unlink(trial.c_str());
        out_ = fs::canonical(request_.out, e);
        summary_path_ = fs::path(request_.out) / summary_name;
    }

    // The tables, less any name inside the output folder (its summary and
    // run folders are no tables, whatever a glob took in).
    void take_tables() {
        std::size_t left_out = 0;
        for (const std::string& t : tables_) {
            std::error_code e;
            const fs::path where = fs::weakly_canonical(fs::absolute(t, e), e);
            const auto [o, w] = std::mismatch(out_.begin(), out_.end(), where.begin(), where.end());
            if (!e && !out_.empty() && o == out_.end()) {
                ++left_out;
                continue;
            }
            Job& j = jobs_.emplace_back();
            j.table = t;
        }
        if (left_out > 0)
            write_fully(STDERR_FILENO, "quorvane: left out " + std::to_string(left_out) +
                                           (left_out == 1 ? " name" : " names") + " inside the output folder " +
                                           escaped(request_.out) + "\n");
        if (jobs_.empty()) refuse("option '--batch' needs at least one table outside the output folder");
    }

    // Every table opened and digested before any run; a second mention of
    // the same file runs once. An interrupt meanwhile leaves the rest
    // unchecked (and not started).
    void check_tables() {
        std::map<std::pair<dev_t, ino_t>, const Job*> seen;
        for (Job& j : jobs_) {
            if (interrupt_pending()) return;
            const TableCheck check = check_table(j.table);
            if (!check.why.empty()) {
                fail(j, check.why);
                continue;
            }
            const auto [first, is_new] = seen.try_emplace({check.device, check.inode}, &j);
            if (!is_new) {
                j.original = first->second;
                j.stage = Stage::ended;
                continue;
            }
            j.sha256 = check.sha256;
            j.run = run_folder_name(j.table);
            j.name = name_in_run(j.table, request_.kind);
            j.asked = digest_of(j.sha256 + "\n" + answers_digest_ + "\n" + request_.kind + "\n" + figure_options_ +
                                "\nquorvane " QUORVANE_VERSION "\n" + j.name);
        }
    }

    bool interrupt_pending() {
        signalfd_siginfo info{};
        while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) interrupted_ = true;
        return interrupted_;
    }

    // What each checked table's folder holds decides whether it runs, and
    // why; a run that ended with 0 for what is asked now, with every file
    // it made still there, is skipped (unless forced).
    void decide_reruns() {
        std::map<std::string, std::size_t> reasons;
        for (Job& j : jobs_) {
            if (j.stage != Stage::waiting || j.asked.empty()) continue;
            const std::string folder = folder_of(j);
            const std::optional<RunState> was = read_state(folder);
            j.why = !was                                  ? "new"
                    : was->asked != j.asked               ? "changed"
                    : was->status != 0                    ? "failed"
                    : !files_intact(folder, was->files)   ? "missing"
                    : request_.force                      ? "forced"
                                                          : "";
            if (!j.why.empty()) {
                ++reasons[j.why];
                continue;
            }
            j.stage = Stage::skipped;
            j.seconds = was->seconds;
            ++skipped_;
        }
        if (skipped_ > 0)
            write_fully(STDERR_FILENO, "skipped " + std::to_string(skipped_) + (skipped_ == 1 ? " table" : " tables") +
                                           " done before and unchanged (--force runs them again)\n");
        if (reasons.size() > 1 || (reasons.size() == 1 && !reasons.contains("new"))) {
            std::string text;
            std::size_t total = 0;
            for (const char* word : {"new", "changed", "missing", "failed", "forced"}) {
                if (!reasons.contains(word)) continue;
                text += (text.empty() ? "" : ", ") + std::to_string(reasons[word]) + " " + word;
                total += reasons[word];
            }
            write_fully(STDERR_FILENO, "running " + std::to_string(total) + (total == 1 ? " table: " : " tables: ") +
                                           text + "\n");
        }
    }

    std::string folder_of(const Job& j) const { return (fs::path(request_.out) / j.run).string(); }

    // The arguments of every run but the table's name, and what of them a
    // run's state records.
    void make_run_arguments() {
        run_arguments_ = {"quorvane"};
        if (figures_.pdf) run_arguments_.emplace_back("--pdf");
        if (figures_.svg) run_arguments_.emplace_back("--svg");
        if (figures_.png) run_arguments_.emplace_back("--png");
        if (figures_.any()) run_arguments_.push_back("--dpi=" + std::to_string(figures_.dpi));
        run_arguments_.emplace_back("--");
        for (std::size_t i = 1; i + 1 < run_arguments_.size(); ++i) figure_options_ += run_arguments_[i] + " ";
        run_arguments_.emplace_back();  // the table's name or the kind word
        answers_digest_ = digest_of(answers_);
    }

    // The runs' environment, this one's with one thread a run when runs
    // share the processors.
    void make_environment() {
        for (char** e = environ; *e != nullptr; ++e)
            if (!std::string_view(*e).starts_with("QUORVANE_THREADS=") || jobs_count_ == 1) environment_text_.emplace_back(*e);
        if (jobs_count_ > 1) environment_text_.emplace_back("QUORVANE_THREADS=1");
        for (std::string& e : environment_text_) environment_.push_back(e.data());
        environment_.push_back(nullptr);
    }

    void launch(Job& j) {
        if (j.stage != Stage::waiting) return;
        const std::string folder = folder_of(j);
        std::error_code e;
        const bool made = fs::create_directory(folder, e);
        if (e) return fail(j, "cannot make the run folder " + folder + ": " + e.message());
        if (!lock_folder(j, folder)) {
            if (made) fs::remove_all(folder, e);
            return;
        }
        // The folder's state goes first: a run cut short leaves none.
        std::vector<std::string> stale;
        for (const auto& entry : fs::directory_iterator(folder, e))
            if (entry.path().filename() != lock_name && entry.is_regular_file(e)) stale.push_back(entry.path().string());
        const std::string state = folder + "/" + std::string(state_name);
        if (::unlink(state.c_str()) != 0 && errno != ENOENT) return give_up(j, with_errno("cannot remove " + state, errno), made);
        for (const std::string& s : stale) ::unlink(s.c_str());
        if (const auto failed = copy_table(j.table, j.sha256, folder + "/" + j.name)) return give_up(j, *failed, made);
        if (const auto failed = spawn(j, folder)) return give_up(j, *failed, made);
        j.stage = Stage::running;
        running_.push_back(&j);
    }

    // The folder's lock, held by the batch and the run; false when another
    // batch holds it, and the table is then left alone.
    bool lock_folder(Job& j, const std::string& folder) {
        const std::string path = folder + "/" + std::string(lock_name);
        j.lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (j.lock >= 0 && ::flock(j.lock, LOCK_EX | LOCK_NB) == 0) return true;
        const int e = errno;
        if (j.lock >= 0) ::close(j.lock);
        j.lock = -1;
        if (e != EWOULDBLOCK) {
            fail(j, with_errno("cannot lock " + path, e));
            return false;
        }
        j.stage = Stage::locked;
        j.error = "quorvane: the run folder " + folder + " is in use by another batch";
        write_fully(STDERR_FILENO, escaped(j.table) + ": skipped, " + escaped(j.error.substr(10)) + "\n");
        after_end(j);
        return false;
    }

    // A run that could not start: nothing of it is left in a folder made
    // for it.
    void give_up(Job& j, const std::string& why, bool made_folder) {
        std::error_code e;
        if (made_folder) {
            fs::remove_all(folder_of(j), e);
            j.run.clear();
        }
        ::close(j.lock);
        j.lock = -1;
        fail(j, why);
    }

    void fail(Job& j, const std::string& why) {
        j.stage = Stage::ended;
        j.status = 2;
        j.error = "quorvane: " + why;
        if (j.asked.empty()) j.run.clear();
        after_end(j);
    }

    // The run's process: it dies with the batch (and ends at once when the
    // batch is gone already), works in its folder with the answers on its
    // standard input, its console in console.txt and its standard error in
    // a pipe to the batch, and holds the folder's lock as long as it lives.
    std::optional<std::string> spawn(Job& j, const std::string& folder) {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return with_errno("cannot start a run", errno);
        const std::string errors = folder + "/errors.txt";
        j.errors_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (j.errors_file < 0) {
            const int e = errno;
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            return with_errno("cannot write " + errors, e);
        }
        run_arguments_.back() = request_.kind.empty() ? j.name : request_.kind;
        std::vector<char*> argv;
        for (std::string& a : run_arguments_) argv.push_back(a.data());
        argv.push_back(nullptr);
        j.started = Clock::now();
        j.pid = ::fork();
        if (j.pid == 0) become_run(j, folder, pipe_ends[1], argv.data());
        const int e = errno;
        ::close(pipe_ends[1]);
        if (j.pid < 0) {
            ::close(pipe_ends[0]);
            ::close(j.errors_file);
            j.errors_file = -1;
            return with_errno("cannot start a run", e);
        }
        j.errors_pipe = pipe_ends[0];
        ::fcntl(j.errors_pipe, F_SETFL, O_NONBLOCK);
        j.first_line_whole = false;
        return std::nullopt;
    }

    // In the new process, up to the program.
    [[noreturn]] void become_run(const Job& j, const std::string& folder, int errors, char* const* argv) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != driver_) ::_exit(128 + SIGKILL);
        const char* step = "cannot enter";
        int answers = -1;
        int console = -1;
        bool ready = ::chdir(folder.c_str()) == 0;
        if (ready) {
            step = "cannot read the answers in";
            answers = ::open(answers_path_.c_str(), O_RDONLY | O_CLOEXEC);
            ready = answers >= 0;
        }
        if (ready) {
            step = "cannot write console.txt in";
            console = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            ready = console >= 0;
        }
        if (ready) {
            step = "cannot start the run in";
            ready = ::dup2(answers, 0) == 0 && ::dup2(console, 1) == 1 && ::dup2(errors, 2) == 2 &&
                    ::fcntl(j.lock, F_SETFD, 0) == 0;
        }
        if (ready) {
            for (int sig : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
            sigprocmask(SIG_SETMASK, &blocked_before_, nullptr);
            ::execve(program_.c_str(), argv, environment_.data());
            step = "cannot start the program for";
        }
        const std::string message = with_errno(std::string("quorvane: ") + step + " " + folder, errno) + "\n";
        write_fully(errors, message);
        ::_exit(2);
    }

    // Waits for the ends of runs, their messages, or an interrupt.
    void wait_for_events() {
        polled_.clear();
        polled_.push_back({signals_, POLLIN, 0});
        for (const Job* r : running_)
            if (r->errors_pipe >= 0) polled_.push_back({r->errors_pipe, POLLIN, 0});
        if (::poll(polled_.data(), polled_.size(), -1) < 0) return;
        for (Job* r : running_) read_messages(*r);
        signalfd_siginfo info{};
        while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) interrupt();
        }
        reap();
    }

    // The first interrupt ends the runs politely, another one at once.
    void interrupt() {
        const int sig = interrupted_ ? SIGKILL : SIGTERM;
        interrupted_ = true;
        for (const Job* r : running_) ::kill(r->pid, sig);
    }

    // What the run wrote to its standard error so far: into errors.txt,
    // the first line kept.
    void read_messages(Job& j) {
        while (j.errors_pipe >= 0) {
            const ssize_t n = ::read(j.errors_pipe, message_block_.data(), message_block_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;  // nothing more for now
            if (n == 0) {
                ::close(j.errors_pipe);
                j.errors_pipe = -1;
                return;
            }
            const std::string_view text(message_block_.data(), static_cast<std::size_t>(n));
            if (j.errors_failure == 0) j.errors_failure = write_fully(j.errors_file, text);
            if (!j.first_line_whole) {
                const std::string_view line = text.substr(0, text.find('\n'));
                j.error.append(line.substr(0, first_line_limit - std::min(first_line_limit, j.error.size())));
                j.first_line_whole = line.size() < text.size() || j.error.size() >= first_line_limit;
            }
        }
    }

    void reap() {
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) return;
            const auto found = std::find_if(running_.begin(), running_.end(), [pid](const Job* r) { return r->pid == pid; });
            if (found == running_.end()) continue;
            Job& j = **found;
            *found = running_.back();
            running_.pop_back();
            take_end(j, status);
        }
    }

    // A run has ended with the wait status `status`.
    void take_end(Job& j, int status) {
        read_messages(j);
        if (j.errors_pipe >= 0) ::close(j.errors_pipe);  // a child of the run may hold it still
        j.errors_pipe = -1;
        if (::close(j.errors_file) != 0 && j.errors_failure == 0) j.errors_failure = errno;
        j.errors_file = -1;
        j.pid = -1;
        j.seconds = std::chrono::duration<double>(Clock::now() - j.started).count();
        j.stage = Stage::ended;
        if (WIFEXITED(status)) {
            j.status = WEXITSTATUS(status);
        } else if (interrupted_) {
            j.stage = Stage::interrupted;
        } else {
            j.status = 128 + WTERMSIG(status);
            if (j.error.empty()) j.error = std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
        }
        const std::string folder = folder_of(j);
        if (j.errors_failure != 0) {
            // The run's messages are in the summary; its folder lacks them.
            if (j.error.empty()) j.error = with_errno("quorvane: cannot write " + folder + "/errors.txt", j.errors_failure);
            if (j.stage == Stage::ended && j.status == 0) j.status = 2;
        }
        RunState state{j.asked, j.stage == Stage::ended ? j.status : -1, j.seconds, files_made(folder)};
        if (const auto failed = write_state(folder, state); failed && j.error.empty()) j.error = "quorvane: " + *failed;
        ::close(j.lock);
        j.lock = -1;
        after_end(j);
    }

    void after_end(const Job& j) {
        show_progress(j);
        if (Clock::now() - summary_written_ >= summary_interval) write_summary(false);
    }

    std::string status_text(const Job& j) const {
        switch (j.stage) {
            case Stage::waiting: return "not started";
            case Stage::running: return "running";
            case Stage::interrupted: return "interrupted";
            case Stage::locked: return "locked";
            case Stage::ended:
            case Stage::skipped: break;
        }
        return std::to_string(j.status);
    }

    std::string summary_line(const Job& j) const {
        const Job& ran = j.original ? *j.original : j;
        const std::string error = j.original ? "duplicate of " + j.original->table : ran.error;
        const std::string folder = ran.stage == Stage::waiting ? std::string() : ran.run;  // none made yet
        return escaped(j.table) + "\t" + escaped(folder) + "\t" + status_text(ran) + "\t" +
               seconds_text(j.original ? 0.0 : ran.seconds, "%.3f") + "\t" + escaped(error) + "\t" +
               (j.original ? "" : ran.why) + "\n";
    }

    // The whole summary under a temporary name, renamed over the old one;
    // false (and the reason kept) when it could not be written. The final
    // one is on the disk before it replaces the old.
    bool write_summary(bool final) {
        summary_written_ = Clock::now();
        std::string text(summary_header);
        for (const Job& j : jobs_) text += summary_line(j);
        const std::string temporary = (fs::path(request_.out) / (".summary.tsv." + std::to_string(driver_))).string();
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int e = out < 0 ? errno : write_fully(out, text);
        if (out >= 0 && e == 0 && final && ::fsync(out) != 0) e = errno;
        if (out >= 0 && ::close(out) != 0 && e == 0) e = errno;
        if (e == 0 && ::rename(temporary.c_str(), summary_path_.c_str()) != 0) e = errno;
        if (e == 0) return true;
        ::unlink(temporary.c_str());
        const bool first_failure = summary_failure_.empty();
        summary_failure_ = with_errno("cannot write " + summary_path_.string(), e);
        if (first_failure || final)
            write_fully(STDERR_FILENO, "quorvane: " + escaped(summary_failure_) +
                                           (final ? "; the summary there is out of date\n" : "; no new run starts\n"));
        return false;
    }

    // On a terminal, one line, written over; elsewhere a plain line a run.
    void show_progress(const Job& j) {
        ++counted_;
        if (j.stage == Stage::ended && j.status != 0) ++failed_;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::size_t total = jobs_.size();
        if (::isatty(STDERR_FILENO) == 1) {
            // The runs so far ended at this pace, side by side as they are.
            const double left = elapsed / static_cast<double>(counted_) * static_cast<double>(total - counted_ - skipped_);
            write_fully(STDERR_FILENO, "\r\033[K[" + std::to_string(counted_ + skipped_) + "/" + std::to_string(total) +
                                           "] " + std::to_string(failed_) + " failed, " + minutes(elapsed) +
                                           " elapsed, about " + minutes(left) + " left");
            shown_on_terminal_ = true;
            return;
        }
        const std::string end = j.stage == Stage::ended ? "status " + std::to_string(j.status) : status_text(j);
        write_fully(STDERR_FILENO, "[" + std::to_string(counted_ + skipped_) + "/" + std::to_string(total) + "] " +
                                       escaped(j.table) + ": " + end + " in " + seconds_text(j.seconds, "%.2f") + " s\n");
    }

    // The summary in the order of the tables, and the status of the batch.
    [[noreturn]] void finish() {
        if (shown_on_terminal_) write_fully(STDERR_FILENO, "\n");
        const bool summary_written = write_summary(true);
        int highest = 0;
        std::size_t count[static_cast<int>(Stage::skipped) + 1] = {};
        const auto counted = [&count](Stage stage) { return count[static_cast<int>(stage)]; };
        std::size_t duplicates = 0;
        std::size_t failed = 0;
        std::string failures;
        for (const Job& j : jobs_) {
            if (j.original) {
                ++duplicates;
                continue;
            }
            ++count[static_cast<int>(j.stage)];
            if (j.stage == Stage::ended && j.status != 0) ++failed;
            if (j.counts_as_failure()) {
                const int status = j.stage == Stage::locked ? 2 : j.status;
                highest = std::max(highest, status);
                failures += "failed: " + escaped(j.table) + " (status " + status_text(j) + ")" +
                            (j.error.empty() ? "" : ": " + escaped(j.error)) + "\n";
            }
        }
        const std::size_t ended = counted(Stage::ended);
        std::string text = failures + std::to_string(jobs_.size()) + (jobs_.size() == 1 ? " table: " : " tables: ") +
                           std::to_string(ended - failed) + " done, " + std::to_string(failed) + " failed, " +
                           std::to_string(skipped_) + " skipped";
        if (duplicates > 0) text += ", " + std::to_string(duplicates) + (duplicates == 1 ? " duplicate" : " duplicates");
        if (counted(Stage::locked) > 0) text += ", " + std::to_string(counted(Stage::locked)) + " locked";
        if (interrupted_ || !summary_failure_.empty())
            text += ", " + std::to_string(counted(Stage::interrupted)) + " interrupted, " +
                    std::to_string(counted(Stage::waiting)) + " not started";
        text += (summary_written ? "; summary in " : "; summary not updated: ") + escaped(summary_path_.string()) + "\n";
        write_fully(STDOUT_FILENO, text);
        if (!summary_written) std::exit(2);
        std::exit(interrupted_ ? interrupted_status : !summary_failure_.empty() ? std::max(highest, 2) : highest);
    }

    BatchRequest request_;
    FigureRequest figures_;
    std::string program_;
    std::vector<std::string> tables_;
    pid_t driver_ = 0;
    std::string answers_;
    int answers_file_ = -1;
    std::string answers_path_;  // a fresh reading of answers_file_ for each run
    std::string answers_digest_;
    std::string figure_options_;
    std::vector<std::string> run_arguments_;
    std::vector<std::string> environment_text_;
    std::vector<char*> environment_;  // pointers into environment_text_, then nullptr
    int jobs_count_ = 1;
    fs::path out_;  // the output folder, canonical
    std::vector<Job> jobs_;
    std::size_t next_ = 0;
    std::vector<Job*> running_;  // the runs started and not yet ended
    std::vector<pollfd> polled_;
    std::vector<char> message_block_ = std::vector<char>(1 << 16);
    std::size_t counted_ = 0;  // tables with an end, skipped ones aside
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    bool interrupted_ = false;
    bool shown_on_terminal_ = false;
    int signals_ = -1;
    sigset_t blocked_before_{};
    fs::path summary_path_;
    std::string summary_failure_;  // why the summary could not be written, once it could not
    Clock::time_point start_;
    Clock::time_point summary_written_;
};

}  // namespace

void run_batch(const CommandLine& command_line, const char* program) { Batch(command_line, program).run(); }

}  // namespace qv
