/*
 * Runs the program under test as a child process and collects its output, exit status and resource
 * use. run_program writes the fixtures into a new ScratchDir, builds the argument and environment
 * arrays, creates three pipes and forks; the child goes into exec_child, while the parent feeds
 * and drains the pipes in exchange and then reaps the child with wait4. The order matters: the
 * parent has to drop the child's pipe ends before exchange, and signals may be sent only before
 * the child is reaped. The ScratchDir moves with the RunResult, so the files stay readable until
 * the result goes away.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Marks the caller's descriptor as closed with -1, so a second call does nothing and poll passes
// over the entry.
void close_if_open(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The three pipes of the child: [0] read end, [1] write end.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec removes these descriptors from the program, while the copies dup2 makes at
        // 0, 1 and 2 stay open. Without it the program would hold a write end of its own standard
        // input and never see the end of it.
        if (::pipe2(fd, O_CLOEXEC) != 0) throw_errno("pipe2");
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    void close_end(int k) { close_if_open(fd[k]); }
};

// Entries are handled in order and a file's parent folder is not created for it, so a file in a
// subdirectory needs an earlier directory entry.
void write_fixtures(const fs::path& dir, const std::vector<FixtureFile>& files) {
    for (const FixtureFile& f : files) {
        const fs::path target = dir / f.name;
        if (f.is_directory) {
            fs::create_directories(target);
            continue;
        }
        std::ofstream out(target, std::ios::binary);
        out.write(f.contents.data(), static_cast<std::streamsize>(f.contents.size()));
        if (!out) throw std::runtime_error("cannot write fixture " + target.string());
    }
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const fs::path& dir, Pipe& in, Pipe& out, Pipe& err, char* const* argv,
                             char* const* envp, std::size_t address_space_limit) {
    // A forked child cannot report by exception, so the exit status tells the parent: 126 when a
    // setup step failed, 127 when execve did. _exit skips the exit handlers and stdio buffers
    // inherited from the test.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (address_space_limit > 0) {
        const rlimit limit{address_space_limit, address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (::dup2(in.fd[0], 0) < 0 || ::dup2(out.fd[1], 1) < 0 || ::dup2(err.fd[1], 2) < 0) ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// Feeds standard input and drains standard output and error together, so
// that neither side blocks on a full pipe. Closes all three descriptors
// before it returns. Returns false on timeout.
bool exchange(int in_fd, int out_fd, int err_fd, std::string_view input, std::string& out, std::string& err,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    if (input.empty()) close_if_open(in_fd);
    // A blocking write of a large input could wait for the program while
    // the program waits for us to drain its output.
    if (in_fd >= 0 && ::fcntl(in_fd, F_SETFL, O_NONBLOCK) != 0) throw_errno("fcntl");
    char chunk[65536];
    // The end of both outputs finishes the loop, not the delivery of the input, which the program
    // may leave unread.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // Worked out anew each round, so partial reads and interrupted polls cannot stretch the
        // limit. The cast rounds down: less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            close_if_open(in_fd);
            close_if_open(out_fd);
            close_if_open(err_fd);
            return false;
        }
        const int n = ::poll(fds, 3, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) throw_errno("poll");
        // Zero is a poll timeout and a negative n an interruption; both go back to the deadline
        // check without looking at revents.
        if (n <= 0) continue;
        std::string* sinks[2] = {&out, &err};
        int* readers[2] = {&out_fd, &err_fd};
        for (int k = 0; k < 2; ++k) {
            // A hang-up without POLLIN also leads to a read: it returns what is still in the pipe
            // and only then 0, which closes this end.
            if (fds[k].revents == 0) continue;
            const ssize_t got = ::read(*readers[k], chunk, sizeof chunk);
            if (got > 0) {
                sinks[k]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close_if_open(*readers[k]);
            }
        }
        if (in_fd >= 0 && fds[2].revents != 0) {
            const ssize_t put = (fds[2].revents & POLLOUT) ? ::write(in_fd, input.data() + written, input.size() - written) : -1;
            // A pipe may take only part of the input: if 65536 of 100000 bytes go in, the next
            // write starts at offset 65536 with 34464 left.
            if (put > 0) written += static_cast<std::size_t>(put);
            // The program may end without reading everything: that is fine.
            const bool would_block = put < 0 && (errno == EAGAIN || errno == EINTR);
            // Closing after the last byte is what gives the program its end of input.
            if ((put < 0 && !would_block) || written == input.size()) close_if_open(in_fd);
        }
    }
    close_if_open(in_fd);
    return true;
}

}  // namespace

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X in place, hence a writable string rather than a constant.
    std::string pattern = (fs::temp_directory_path() / "quorvane-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The source is cleared explicitly because a moved-from path has no guaranteed value, and its
// destructor would otherwise remove the directory now owned here.
ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        // Takes over the directory held so far and removes it at the end of this block, after the
        // new path is in place.
        ScratchDir old(std::move(*this));
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

bool RunResult::has_file(std::string_view name) const { return fs::is_regular_file(dir.path() / name); }

bool RunResult::has_directory(std::string_view name) const { return fs::is_directory(dir.path() / name); }

std::string RunResult::file(std::string_view name) const {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> RunResult::out_lines() const { return split_lines(out); }

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

RunResult run_program(const ProgramRun& run) {
    // Writing to a program that has already ended must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    RunResult result;
    write_fixtures(result.dir.path(), run.files);

    std::vector<std::string> words{QUORVANE_BIN};
    words.insert(words.end(), run.args.begin(), run.args.end());
    // These pointers lead into the strings of words, which must not change or go away before the
    // fork.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The run's settings first, then the test's own environment: getenv
    // finds the first entry of a name.
    std::vector<std::string> settings = run.env;
    std::vector<char*> envp;
    for (std::string& e : settings) envp.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);

    Pipe in, out, err;
    const pid_t pid = ::fork();
    if (pid < 0) throw_errno("fork");
    const std::size_t address_space = sanitized_build() ? 0 : run.address_space_limit;
    const auto start = std::chrono::steady_clock::now();
    // exec_child does not return, so everything below runs in the parent alone.
    if (pid == 0) exec_child(result.dir.path(), in, out, err, argv.data(), envp.data(), address_space);

    // While the parent kept a write end of out or err, read would never report the end and
    // exchange would run to its deadline.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    // exchange() closes the parent's ends itself; the pipes forget them.
    const int in_fd = in.fd[1], out_fd = out.fd[0], err_fd = err.fd[0];
    // Otherwise the Pipe destructors would close the same numbers again, by then perhaps belonging
    // to other files.
    in.fd[1] = out.fd[0] = err.fd[0] = -1;
    std::jthread interrupter;
    if (run.interrupt_after_ms > 0) {
        // Sleeping in 5 ms slices lets a stop request end the wait soon after the program
        // finishes, instead of after the whole delay.
        interrupter = std::jthread([pid, &run](std::stop_token stop) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.interrupt_after_ms);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!stop.stop_requested()) ::kill(pid, run.interrupt);
        });
    }
    if (!exchange(in_fd, out_fd, err_fd, run.input, result.out, result.err, deadline)) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
    }
    // Its output has ended; it is not reaped yet, so its id is still its own.
    if (interrupter.joinable()) {
        interrupter.request_stop();
        interrupter.join();
    }

    int status = 0;
    rusage usage{};
    // wait4 yields the resource use of this one child, and a signal caught by the test merely
    // restarts the wait.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw_errno("wait4");
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    result.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // exit_code keeps its -1 here; a run killed at the deadline normally arrives with signal
        // 9.
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace qv::test
