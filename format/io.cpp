// Channels, the console, files, the shell and the ways a run ends.
#include "format/io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "format/freeform.h"
#include "format/text.h"
#include "format/units.h"

// Connects channel numbers to the console and to files, runs shell commands and ends the run with
// a status. Text written to a channel collects in a BufferedUnit and leaves through emit, to a
// descriptor or to a string. Io::Impl holds the shared state, such as the console, the open files,
// the folder and the exit handler. Pending console output is flushed before an answer is read,
// before a command starts and before the run ends, which keeps the order seen outside.
extern char** environ;

namespace qv {
namespace {

// unit() and read_record() compare with these two numbers before they search the open files, so
// the console wins over a file opened for reading on 5 or for writing on 6. is_open() knows only
// files and does not count the console.
constexpr int console_in_channel = 5;
constexpr int console_out_channel = 6;
constexpr std::size_t console_buffer = 1 << 13;
constexpr std::size_t file_buffer = 1 << 16;

// Exit statuses: the normal end of a run, and every stop, which a script
// running many tables must be able to tell from a graph.
constexpr int exit_finished = 0;
constexpr int exit_stopped = 1;

// The console output: standard output, or a string in tests. On a terminal
// every record is shown at once.
class ConsoleUnit final : public BufferedUnit {
public:
    explicit ConsoleUnit(Io& owner) : BufferedUnit(owner, "the console", console_buffer), on_terminal_(isatty(1) == 1) {}

    // Flushes first, so that text already pending goes to the old destination. The string is
    // borrowed and must live as long as it is set, since even the last flush in the destructor of
    // Io can append to it. It receives text at a flush, not at each record.
    void capture(std::string* sink) {
        flush();
        sink_ = sink;
        on_terminal_ = false;
    }
    void end_record() override {
        BufferedUnit::end_record();
        if (on_terminal_) flush();
    }

private:
    int emit(std::string_view chars) override {
        if (sink_ == nullptr) return write_fully(STDOUT_FILENO, chars);
        sink_->append(chars);
        return 0;
    }

    std::string* sink_ = nullptr;
    bool on_terminal_;
};

// A file on a channel. It is opened for reading; the first write reopens it
// for writing from the start, which replaces what it held. A file opened to
// be replaced is emptied and open for writing at once.
class FileChannel final : public BufferedUnit {
public:
    // Takes over the descriptor. A kept file has fd -1, writing true and a string to append to,
    // and so never touches the disk. The base is initialised before path_, so it still sees the
    // path before it is moved away.
    FileChannel(Io& owner, int number, std::string path, std::string where, int fd, bool writing,
                std::string* kept = nullptr)
        : BufferedUnit(owner, path, file_buffer),
          io_(owner),
          number_(number),
          path_(std::move(path)),
          where_(std::move(where)),
          fd_(fd),
          writing_(writing),
          kept_(kept),
          reader_(fd) {}
    // The flush belongs here, while emit is still this class's own and the descriptor is open. It
    // is quiet because a destructor must not end the run. After close() fd_ is -1 and nothing is
    // closed twice.
    ~FileChannel() {
        flush_quietly();
        if (fd_ >= 0) ::close(fd_);
    }

    int number() const { return number_; }
    const std::string& path() const { return path_; }   // as the run named it
    const std::string& where() const { return where_; } // as the system finds it

    // The reader was built on the first descriptor, which start_writing closes, so a channel that
    // has turned to writing must not reach it.
    int read(std::span<char> out) { return writing_ ? status_error : reader_.read(out); }

    // Flushes and closes; a failure ends the run.
    void close() {
        flush();
        // Cleared before the system call, so that the destructor cannot close the same number
        // again if the failure below leaves this object alive. A close error counts only after
        // writing, where it can mean lost data.
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0 && writing_) fail_write(errno);
    }

private:
    int emit(std::string_view chars) override {
        if (kept_ != nullptr) {
            kept_->append(chars);
            return 0;
        }
        // Reached when buffered text is emitted, so a channel that is opened but never written
        // leaves its file as it was.
        if (!writing_) {
            if (const int error = start_writing()) return error;
        }
        return write_fully(fd_, chars);
    }
    // Reopens the file for writing from the start; returns 0 or the error number.
    int start_writing() {
        // The new descriptor is obtained before the old one is given up: on failure the channel
        // stays as it was, still open for reading. The file is found again by name and created if
        // it has gone.
        const int fd = ::open(where_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        io_.note_written(path_);
        ::close(fd_);
        fd_ = fd;
        writing_ = true;
        return 0;
    }

    Io& io_;
    int number_;
    std::string path_;
    std::string where_;
    int fd_;
    bool writing_;
    std::string* kept_;  // the text goes here instead of into the file
    RecordReader reader_;
};

// An unknown file is created when missing but not emptied, so an existing one can be read and a
// new one reads as empty. Only replace truncates at once.
int open_flags(OpenStatus status) {
    switch (status) {
        case OpenStatus::old_file:
            return O_RDONLY | O_CLOEXEC;
        case OpenStatus::unknown:
            return O_RDONLY | O_CREAT | O_CLOEXEC;
        case OpenStatus::replace:
            return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

// Opens a file for a channel; returns the descriptor or -1 with errno set.
int open_file(const std::string& path, OpenStatus status) {
    const int flags = open_flags(status);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return -1;
    // Opening a directory for reading succeeds on its own, and the trouble would show only at the
    // first read, so it is refused here.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself; the caller reports this value.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

struct Io::Impl {
    explicit Impl(Io& io) : console(io), console_in(STDIN_FILENO) {}

    // A number occurs at most once in the list, because Io::open closes a channel before using it
    // again.
    FileChannel* find(int n) {
        const auto it = std::find_if(files.begin(), files.end(), [n](const auto& f) { return f->number() == n; });
        return it == files.end() ? nullptr : it->get();
    }

    ConsoleUnit console;
    RecordReader console_in;
    std::vector<std::unique_ptr<FileChannel>> files;
    Io::ExitHandler exit_handler = nullptr;
    std::vector<std::string> written;
    std::string* errors = nullptr;  // standard error's lines go there when set
    std::string folder;
    bool keep_replaced = false;
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> kept;  // by name, in order of opening

    std::string* kept_text(const std::string& name) {
        // Each text is allocated on its own, so the pointer held by a channel stays valid when the
        // vector grows.
        kept.emplace_back(name, std::make_unique<std::string>());
        return kept.back().second.get();
    }
    bool refuse_long_answers = false;
    int answers_read = 0;

    int read_answer(std::span<char> buffer) {
        // A prompt left open with `$` may still be in the buffer, and it has to be visible before
        // the run waits for its answer.
        console.flush();
        const int status = console_in.read(buffer);
        if (status != status_ok) return status;
        // Counts successful reads only, so the message numbers the answers from 1. A 12-character
        // answer for a buffer of 8 throws, which lets the caller catch it, whereas fail() would
        // end the run.
        ++answers_read;
        if (refuse_long_answers && console_in.last_length() > buffer.size())
            throw std::invalid_argument("answers: answer " + std::to_string(answers_read) + " has " +
                                        std::to_string(console_in.last_length()) +
                                        " characters, and the dialogue reads " + std::to_string(buffer.size()) +
                                        " there");
        return status;
    }

    void to_standard_error(std::string_view line) const {
        if (errors != nullptr) {
            errors->append(line);
        } else {
            write_fully(STDERR_FILENO, line);
        }
    }

    // The handler may leave by an exception, as throw_run_end does, and then the process lives on.
    // If it returns, the process exits anyway, so callers can rely on not coming back.
    [[noreturn]] void end_process(int status) const {
        if (exit_handler != nullptr) exit_handler(status);
        std::exit(status);
    }
};

Io::Io() : impl_(std::make_unique<Impl>(*this)) {}

// Runs during process exit for the shared Io, where an ordinary flush that failed would try to end
// the run a second time.
Io::~Io() { impl_->console.flush_quietly(); }

namespace {

// Signals that would end the run silently on a closed pipe or an exceeded
// file size limit: the program ignores them, so that the failed write is
// reported like any other, and the shell's commands get them back.
constexpr std::array<int, 2> write_signals{SIGPIPE, SIGXFSZ};

Io& make_process_io() {
    for (int sig : write_signals) std::signal(sig, SIG_IGN);
    static Io io;
    return io;
}

}  // namespace

// Built at the first call, and the reference is initialised just once, so the signal settings are
// also made once.
Io& Io::process() {
    static Io& io = make_process_io();
    return io;
}

void Io::capture_console(std::string* sink) { impl_->console.capture(sink); }

void Io::capture_errors(std::string* sink) { impl_->errors = sink; }

void Io::set_folder(std::string folder) { impl_->folder = std::move(folder); }

void Io::keep_replaced_files() { impl_->keep_replaced = true; }

std::string Io::take_kept_file(std::string_view name) {
    // The text may still sit in the buffer of an open channel. An unknown name gives an empty
    // string, just as an empty file does.
    flush_all();
    const std::string wanted(trim_right(name));
    for (auto& [kept_name, text] : impl_->kept)
        if (kept_name == wanted) return std::move(*text);
    return {};
}

const std::string& Io::folder() const { return impl_->folder; }

// With the folder out, a.dat becomes out/a.dat, while /tmp/a.dat stays as it is. Trailing blanks
// are not removed here; the callers trim first.
std::string Io::path(std::string_view name) const {
    if (impl_->folder.empty() || name.starts_with('/')) return std::string(name);
    return impl_->folder + "/" + std::string(name);
}

void Io::throw_run_end(int status) { throw RunEnd{status}; }

namespace {
std::atomic<InterruptCheck> interrupt_check{nullptr};
}

void set_interrupt_check(InterruptCheck check) { interrupt_check.store(check); }

void check_interrupt() {
    // Loaded once into a local, so that a change to null from another thread cannot come between
    // the test and the call.
    if (const InterruptCheck check = interrupt_check.load(std::memory_order_relaxed)) check();
}

void Io::console_input(std::string_view text) { impl_->console_in.use_text(text); }

void Io::refuse_long_answers() { impl_->refuse_long_answers = true; }

Unit& Io::unit(int n) {
    if (n == console_out_channel) return impl_->console;
    if (FileChannel* f = impl_->find(n)) return *f;
    fail("write to channel " + std::to_string(n) + ", which is not open");
}

int Io::open(int n, std::string_view name, OpenStatus status, int& ios) {
    // The old file is closed before the new one is tried, so a failed open leaves the channel
    // closed.
    if (is_open(n)) close(n);
    const std::string name_given(trim_right(name));
    const std::string where = path(name_given);
    // Only files opened to be replaced are kept in memory. Nothing is created on disk and the name
    // is not added to the written list.
    if (impl_->keep_replaced && status == OpenStatus::replace && !name_given.empty()) {
        impl_->files.push_back(
            std::make_unique<FileChannel>(*this, n, name_given, where, -1, true, impl_->kept_text(name_given)));
        ios = 0;
        return 0;
    }
    // A blank name is refused without asking the system, since joined to the folder it would name
    // the folder itself.
    const int fd = name_given.empty() ? -1 : open_file(where, status);
    if (fd < 0) {
        ios = name_given.empty() ? ENOENT : errno;
        return ios;
    }
    impl_->files.push_back(
        std::make_unique<FileChannel>(*this, n, name_given, where, fd, status == OpenStatus::replace));
    // Such a channel is writing from the start and never passes through start_writing, so its name
    // is noted here.
    if (status == OpenStatus::replace) note_written(name_given);
    ios = 0;
    return 0;
}

void Io::open(int n, std::string_view name, OpenStatus status) {
    int ios = 0;
    if (open(n, name, status, ios) != 0)
        fail("cannot open " + std::string(trim_right(name)) + ": " + std::strerror(ios));
}

void Io::close(int n, bool remove_file) {
    auto& files = impl_->files;
    const auto it = std::find_if(files.begin(), files.end(), [n](const auto& f) { return f->number() == n; });
    if (it == files.end()) return;
    (*it)->close();
    // Has to come before the erase, which destroys the channel that holds the path. A failure to
    // remove the file is ignored.
    if (remove_file) ::unlink((*it)->where().c_str());
    files.erase(it);
}

bool Io::is_open(int n) const { return impl_->find(n) != nullptr; }

const std::vector<std::string>& Io::written() const { return impl_->written; }

void Io::note_written(const std::string& name) {
    auto& w = impl_->written;
    // Names are compared as given, so a.dat and ./a.dat make two entries, while reopening a.dat
    // adds none.
    if (std::find(w.begin(), w.end(), name) == w.end()) w.push_back(name);
}

int Io::read_record(int n, std::span<char> buffer) {
    if (n == console_in_channel) return impl_->read_answer(buffer);
    FileChannel* f = impl_->find(n);
    return f == nullptr ? status_error : f->read(buffer);
}

void Io::read_record(int n, std::span<char> buffer, std::string_view what) {
    const int status = read_record(n, buffer);
    if (status == status_ok) return;
    const FileChannel* f = impl_->find(n);
    const std::string source = n == console_in_channel ? "the console" : f ? f->path() : "channel " + std::to_string(n);
    fail(std::string(what) + (status < 0 ? ": end of input on " : ": read error on ") + source);
}

bool Io::exists(std::string_view name) const {
    const std::string given(trim_right(name));
    // Tests presence only, not whether the file can be read. A directory counts as well.
    return !given.empty() && ::access(path(given).c_str(), F_OK) == 0;
}

void Io::shell(std::string_view command) {
    // The command may read files written so far, and its own output should follow what the console
    // already holds.
    flush_all();
    std::string text(trim_right(command));
    if (text.empty()) return;
    char sh[] = "sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, text.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the command would inherit the
    // setting made in make_process_io.
    for (int sig : write_signals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the directory in the child alone; the working directory of this process stays as it
    // was.
    if (!impl_->folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, impl_->folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // A command that cannot be started is passed over silently, and the exit status of one that
    // ran is not handed on either.
    if (spawned != 0) return;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) check_interrupt();
}

void Io::flush_all() {
    impl_->console.flush();
    for (auto& f : impl_->files) f->flush();
}

void Io::stop(std::string_view text) {
    // Comes before the message, so that STOP follows the run's output when both streams go to the
    // same place.
    flush_all();
    impl_->to_standard_error("STOP " + std::string(text) + "\n");
    stop();
}

void Io::stop() { close_and_exit(exit_stopped); }

void Io::fail(std::string_view what) {
    // What was written so far still goes out, but a second failure there
    // must not hide this one.
    impl_->console.flush_quietly();
    for (auto& f : impl_->files) f->flush_quietly();
    impl_->to_standard_error("quorvane: " + std::string(what) + "\n");
    // 2 keeps a failure distinct from a stop, which gives 1. The files have been flushed but not
    // closed, so they are still open if the exit handler throws.
    impl_->end_process(2);
}

void Io::finish() { close_and_exit(exit_finished); }

void Io::close_and_exit(int status) {
    // An ordinary flush, as with the files closed next: a write that fails at the very end turns
    // the run into a failure instead of passing as finished. close() erases the channel it is
    // given, so the loop takes the first one until none is left.
    impl_->console.flush();
    while (!impl_->files.empty()) close(impl_->files.front()->number());
    impl_->end_process(status);
}

void Io::set_exit_handler(ExitHandler handler) { impl_->exit_handler = handler; }

void Io::require_read(int status, std::string_view what) {
    if (status == status_ok) return;
    fail(std::string(what) + (status < 0 ? ": end of input" : ": malformed value"));
}

std::string_view command_argument(int argc, char** argv, int n) {
    // The program name at index 0 is left out: with argc 3 only 1 and 2 give an argument, and
    // other values give an empty view.
    return (n >= 1 && n < argc) ? std::string_view(argv[n]) : std::string_view();
}

void get_argument(int argc, char** argv, int n, std::span<char> buffer) {
    const std::string_view arg = command_argument(argc, argv, n);
    // A longer argument is cut off without notice and a shorter one is padded: run in a buffer of
    // five becomes run and two blanks.
    const std::size_t k = std::min(arg.size(), buffer.size());
    std::copy_n(arg.begin(), k, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(k), buffer.end(), ' ');
}

}  // namespace qv
