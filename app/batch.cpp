#include "app/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sha2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/printable.h"
#include "format/units.h"
#include "table/kind_words.h"

extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int interrupted_status = 130;
constexpr std::string_view summary_name = "summary.tsv";
constexpr std::string_view state_name = ".batch";  // in a run folder: status, seconds, size, digest
constexpr std::string_view summary_header = "table\trun\tstatus\tseconds\terror\n";

[[noreturn]] void refuse(const std::string& why) {
    write_fully(STDERR_FILENO, "quorvane: " + why + "\n");
    std::exit(2);
}

// A text as one field of a tab-separated line, or one line of a message.
std::string escaped(std::string_view text) { return printable(text, Backslashes::escaped); }

// SHA-256 of some bytes, in hex (libmd, which cairo's libraries load
// anyway).
class Digest {
public:
    Digest() { SHA256Init(&context_); }
    void add(const void* data, std::size_t n) { SHA256Update(&context_, static_cast<const std::uint8_t*>(data), n); }
    std::string hex_digest() {
        char out[SHA256_DIGEST_STRING_LENGTH];
        SHA256End(&context_, out);
        return out;
    }

private:
    SHA2_CTX context_;
};

std::string digest_of(std::string_view text) {
    Digest d;
    d.add(text.data(), text.size());
    return d.hex_digest();
}

// What a table is when its run starts: its size and the digest of its bytes.
struct Fingerprint {
    long long size = -1;
    std::string sha256;
    bool operator==(const Fingerprint&) const = default;
};

// Reads the table whole (copying it to `copy` when given); nullopt and the
// system's reason when it cannot be read or written.
std::optional<Fingerprint> read_table(const std::string& path, const fs::path* copy, std::string& why) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        why = "cannot read " + escaped(path) + ": " + std::strerror(in < 0 ? errno : EISDIR);
        if (in >= 0) ::close(in);
        return std::nullopt;
    }
    const int out = copy ? ::open(copy->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (copy && out < 0) {
        why = "cannot write " + escaped(copy->string()) + ": " + std::strerror(errno);
        ::close(in);
        return std::nullopt;
    }
    Digest digest;
    Fingerprint f{0, ""};
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            why = "cannot read " + escaped(path) + ": " + std::strerror(errno);
            break;
        }
        digest.add(block, static_cast<std::size_t>(n));
        f.size += n;
        if (out >= 0 && write_fully(out, std::string_view(block, static_cast<std::size_t>(n))) != 0) {
            why = "cannot write " + escaped(copy->string()) + ": " + std::strerror(errno);
            break;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && why.empty()) why = "cannot write " + escaped(copy->string()) + ": " + std::strerror(errno);
    if (!why.empty()) return std::nullopt;
    f.sha256 = digest.hex_digest();
    return f;
}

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
// --kind; else the table's own name as its run folder (`run`) has it (and
// never a kind word, which would select a kind).
std::string name_in_run(const std::string& run, const std::string& kind) {
    if (!kind.empty()) return std::string(find_kind_word(kind)->table);
    std::string name = run.substr(0, run.rfind('-'));
    if (find_kind_word(name) != nullptr) name = "table-" + name;
    return name;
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

std::string first_line_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Job {
    std::string table;  // as given
    std::string run;    // the run folder's name
    std::string name;   // the table's name in the run
    // The end: a number, "interrupted", or nothing yet.
    std::optional<int> status;
    bool interrupted = false;
    bool skipped = false;
    double seconds = 0.0;
    std::string error;
    Fingerprint fingerprint;
    pid_t pid = -1;
    Clock::time_point started;

    std::string status_text() const { return interrupted ? "interrupted" : status ? std::to_string(*status) : ""; }
    std::string summary_line() const {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.3f", seconds);
        return escaped(table) + "\t" + escaped(run) + "\t" + status_text() + "\t" + secs + "\t" + escaped(error) + "\n";
    }
};

enum class Reaping { ended, all };

class Batch {
public:
    Batch(const CommandLine& c, const char* program) : request_(c.batch), figures_(c.figures), program_(program) {
        jobs_count_ = request_.jobs > 0 ? request_.jobs : processors_available();
        for (const std::string& t : c.arguments) {
            Job& j = jobs_.emplace_back();
            j.table = t;
            j.run = run_folder_name(t);
            j.name = name_in_run(j.run, request_.kind);
        }
    }

    [[noreturn]] void run() {
        prepare();
        start_ = Clock::now();
        while (!interrupted_ && (next_ < jobs_.size() || !running_.empty())) {
            while (!interrupted_ && std::ssize(running_) < jobs_count_ && next_ < jobs_.size()) launch(jobs_[next_++]);
            if (!running_.empty()) wait_for_an_end();
        }
        if (interrupted_) end_running_runs();
        finish();
    }

private:
    // Everything that can stop the batch before a run starts.
    void prepare() {
        const int answers = ::open(request_.answers.c_str(), O_RDONLY | O_CLOEXEC);
        char probe = 0;
        if (answers < 0 || ::read(answers, &probe, 0) < 0)
            refuse("cannot read the answers " + escaped(request_.answers) + ": " + std::strerror(errno));
        ::close(answers);
        std::error_code e;
        answers_ = fs::absolute(request_.answers, e).string();
        fs::create_directories(request_.out, e);
        const fs::path trial = fs::path(request_.out) / ".quorvane-batch-trial";
        if (e || !std::ofstream(trial)) refuse("cannot write into the folder " + escaped(request_.out) + ": " + std::strerror(e ? e.value() : errno));
        fs::remove(trial, e);
        summary_path_ = fs::path(request_.out) / summary_name;
        summary_.open(summary_path_, std::ios::trunc);
        if (!summary_) refuse("cannot write " + escaped(summary_path_.string()));
        summary_ << summary_header << std::flush;
        take_signals();
        make_environment();
        if (!request_.force) skip_done_tables();
    }

    // SIGINT and SIGTERM (and the ends of runs) are read from a descriptor,
    // so that none comes between a look at the flag and the wait.
    void take_signals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &blocked_before_);
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        if (signals_ < 0) refuse(std::string("cannot wait for signals: ") + std::strerror(errno));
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

    // A table whose run ended with 0 and that has not changed since.
    void skip_done_tables() {
        for (Job& j : jobs_) {
            std::ifstream state(fs::path(request_.out) / j.run / state_name);
            int status = -1;
            double seconds = 0.0;
            Fingerprint was;
            if (!(state >> status >> seconds >> was.size >> was.sha256) || status != 0) continue;
            std::string why;
            const std::optional<Fingerprint> now = read_table(j.table, nullptr, why);
            if (!now || !(*now == was)) continue;
            j.status = 0;
            j.skipped = true;
            j.seconds = seconds;
            ++skipped_;
            record(j);
        }
        if (skipped_ > 0) {
            write_fully(STDERR_FILENO, "skipped " + std::to_string(skipped_) +
                                           (skipped_ == 1 ? " table" : " tables") +
                                           " done before and unchanged (--force runs them again)\n");
        }
    }

    void launch(Job& j) {
        if (j.skipped) return;
        const fs::path folder = fs::path(request_.out) / j.run;
        std::error_code e;
        fs::create_directories(folder, e);
        if (e) return failed_to_start(j, "cannot make the run folder " + escaped(folder.string()) + ": " + e.message());
        for (const auto& entry : fs::directory_iterator(folder, e))
            if (entry.is_regular_file(e)) fs::remove(entry.path(), e);
        std::string why;
        const fs::path copy = folder / j.name;
        const std::optional<Fingerprint> taken = read_table(j.table, &copy, why);
        if (!taken) return failed_to_start(j, why);
        j.fingerprint = *taken;
        spawn(j, folder);
    }

    void spawn(Job& j, const fs::path& folder) {
        std::vector<std::string> args{"quorvane"};
        if (figures_.pdf) args.emplace_back("--pdf");
        if (figures_.svg) args.emplace_back("--svg");
        if (figures_.png) args.emplace_back("--png");
        if (figures_.any()) args.push_back("--dpi=" + std::to_string(figures_.dpi));
        args.emplace_back("--");
        args.push_back(request_.kind.empty() ? j.name : request_.kind);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, answers_.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawn_file_actions_addopen(&actions, 2, "errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &blocked_before_);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        j.started = Clock::now();
        const int failed = posix_spawn(&j.pid, program_.c_str(), &actions, &attributes, argv.data(), environment_.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) return failed_to_start(j, "cannot start " + program_ + ": " + std::strerror(failed));
        running_.push_back(&j);
    }

    void failed_to_start(Job& j, const std::string& why) {
        j.status = 2;
        j.error = "quorvane: " + why;
        ended(j);
    }

    // Reads the signal descriptor: the ends of runs, or an interrupt.
    void wait_for_an_end() {
        signalfd_siginfo info{};
        const ssize_t n = ::read(signals_, &info, sizeof info);
        if (n != static_cast<ssize_t>(sizeof info)) return;
        if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) {
            interrupted_ = true;
            return;
        }
        reap(Reaping::ended);
    }

    // Takes the runs that have ended, or waits for all that are left.
    void reap(Reaping how) {
        while (!running_.empty()) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, how == Reaping::ended ? WNOHANG : 0);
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
        j.pid = -1;
        j.seconds = std::chrono::duration<double>(Clock::now() - j.started).count();
        if (WIFEXITED(status)) {
            j.status = WEXITSTATUS(status);
        } else if (interrupted_) {
            j.interrupted = true;
        } else {
            j.status = 128 + WTERMSIG(status);
        }
        j.error = first_line_of(fs::path(request_.out) / j.run / "errors.txt");
        if (WIFSIGNALED(status) && j.error.empty() && !j.interrupted)
            j.error = std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
        if (j.status && *j.status == 0) write_state(j);
        ended(j);
    }

    void end_running_runs() {
        for (const Job* j : running_) ::kill(j->pid, SIGTERM);
        while (!running_.empty()) reap(Reaping::all);
    }

    void write_state(const Job& j) {
        std::ofstream state(fs::path(request_.out) / j.run / state_name, std::ios::trunc);
        state << *j.status << ' ' << j.seconds << ' ' << j.fingerprint.size << ' ' << j.fingerprint.sha256 << '\n';
    }

    void ended(const Job& j) {
        ++done_;
        if (!j.interrupted && j.status && *j.status != 0) ++failed_;
        record(j);
        show_progress(j);
    }

    void record(const Job& j) { summary_ << j.summary_line() << std::flush; }

    // On a terminal, one line, written over; elsewhere a plain line a run.
    void show_progress(const Job& j) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::size_t total = jobs_.size();
        const std::size_t counted = done_ + skipped_;
        if (::isatty(STDERR_FILENO) == 1) {
            // The runs so far ended at this pace, side by side as they are.
            const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total - counted);
            write_fully(STDERR_FILENO, "\r\033[K[" + std::to_string(counted) + "/" + std::to_string(total) + "] " +
                                           std::to_string(failed_) + " failed, " + minutes(elapsed) + " elapsed, about " +
                                           minutes(left) + " left");
            shown_on_terminal_ = true;
            return;
        }
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", j.seconds);
        write_fully(STDERR_FILENO, "[" + std::to_string(counted) + "/" + std::to_string(total) + "] " + escaped(j.table) +
                                       ": " + (j.interrupted ? "interrupted" : "status " + j.status_text()) + " in " +
                                       secs + " s\n");
    }

    // The summary in the order of the tables, and the status of the batch.
    [[noreturn]] void finish() {
        if (shown_on_terminal_) write_fully(STDERR_FILENO, "\n");
        summary_.close();
        const fs::path sorted = fs::path(request_.out) / ".summary.tsv.new";
        {
            std::ofstream out(sorted, std::ios::trunc);
            out << summary_header;
            for (const Job& j : jobs_)
                if (j.status || j.interrupted) out << j.summary_line();
        }
        std::error_code e;
        fs::rename(sorted, summary_path_, e);
        int highest = 0;
        std::size_t interrupted = 0;
        std::string failures;
        for (const Job& j : jobs_) {
            if (j.interrupted) ++interrupted;
            if (j.status && *j.status != 0) {
                highest = std::max(highest, *j.status);
                failures += "failed: " + escaped(j.table) + " (status " + std::to_string(*j.status) + ")" +
                            (j.error.empty() ? "" : ": " + escaped(j.error)) + "\n";
            }
        }
        const std::size_t ran = done_ - interrupted;
        std::string text = failures + std::to_string(jobs_.size()) + (jobs_.size() == 1 ? " table: " : " tables: ") +
                           std::to_string(ran - failed_) + " done, " + std::to_string(failed_) + " failed, " +
                           std::to_string(skipped_) + " skipped";
        if (interrupted_) text += ", " + std::to_string(interrupted) + " interrupted, " +
                                  std::to_string(jobs_.size() - done_ - skipped_) + " not started";
        text += "; summary in " + escaped(summary_path_.string()) + "\n";
        write_fully(STDOUT_FILENO, text);
        std::exit(interrupted_ ? interrupted_status : highest);
    }

    BatchRequest request_;
    FigureRequest figures_;
    std::string program_;
    std::string answers_;
    std::vector<std::string> environment_text_;
    std::vector<char*> environment_;  // pointers into environment_text_, then nullptr
    int jobs_count_ = 1;
    std::vector<Job> jobs_;
    std::size_t next_ = 0;
    std::vector<Job*> running_;  // the runs started and not yet ended
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    bool interrupted_ = false;
    bool shown_on_terminal_ = false;
    int signals_ = -1;
    sigset_t blocked_before_{};
    fs::path summary_path_;
    std::ofstream summary_;
    Clock::time_point start_;
};

}  // namespace

void run_batch(const CommandLine& command_line, const char* program) { Batch(command_line, program).run(); }

}  // namespace qv
