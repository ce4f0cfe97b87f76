#include "export/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "format/printable.h"

#include "export/ps_error.h"

namespace qv::ps {
namespace {

constexpr std::size_t buffer_size = 1 << 16;

// The names of the temporary files that exist, for the signal handler: a
// fixed table, each slot claimed and released with an atomic flag, its name
// written before the flag is set.
constexpr int slots = 16;
struct Slot {
    std::atomic<bool> used{false};
    char name[PATH_MAX + 1] = {};
};
std::array<Slot, slots> files;

constexpr std::array<int, 3> interrupts{SIGINT, SIGTERM, SIGHUP};

// Removes every temporary file, then lets the signal do what it did
// before: end the process.
void remove_and_reraise(int sig) {
    for (Slot& s : files)
        if (s.used.load()) ::unlink(s.name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Catches the interrupts that end the process by default; one that is
// ignored (nohup) or handled by someone else is left alone.
void catch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : interrupts) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction act {};
            act.sa_handler = remove_and_reraise;
            sigemptyset(&act.sa_mask);
            ::sigaction(sig, &act, nullptr);
        }
    });
}

// A slot for the name, or -1 when all are taken (the file is then not
// removed on an interrupt). Conversions on several threads each take
// their own.
std::mutex slot_mutex;

int claim_slot(const std::string& name) {
    if (name.size() > PATH_MAX) return -1;
    const std::lock_guard lock(slot_mutex);
    for (int k = 0; k < slots; ++k) {
        Slot& s = files[static_cast<std::size_t>(k)];
        if (s.used.load()) continue;
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.used.store(true);
        return k;
    }
    return -1;
}

void release_slot(int k) {
    if (k >= 0) files[static_cast<std::size_t>(k)].used.store(false);
}

// The process's file mode mask, read once: reading it means setting it.
mode_t file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Blocks the interrupts while it lives, so that a file and its slot come
// and go together.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : interrupts) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t old_;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

TemporaryFile::TemporaryFile(std::string final_path) : final_path_(std::move(final_path)) {
    catch_interrupts();
    const mode_t mode = file_mode();
    std::string name = folder_of(final_path_) + ".qv-XXXXXX";
    {
        const InterruptsHeld held;
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) fail(std::strerror(errno));
        temporary_ = name;
        slot_ = claim_slot(name);
    }
    ::fchmod(fd_, mode);  // mkstemp makes it private; a figure is not
    buffer_.reserve(buffer_size);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    const InterruptsHeld held;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    release_slot(slot_);
}

void TemporaryFile::fail(const std::string& why) const {
    throw WriteError("write to " + printable(final_path_) + " failed: " + why);
}

void TemporaryFile::emit(const unsigned char* data, std::size_t length) {
    while (length > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void TemporaryFile::write(const unsigned char* data, std::size_t length) {
    if (buffer_.size() + length > buffer_size) {
        emit(reinterpret_cast<const unsigned char*>(buffer_.data()), buffer_.size());
        buffer_.clear();
    }
    if (length >= buffer_size) {
        emit(data, length);
    } else {
        buffer_.append(reinterpret_cast<const char*>(data), length);
    }
}

void TemporaryFile::close() {
    emit(reinterpret_cast<const unsigned char*>(buffer_.data()), buffer_.size());
    buffer_.clear();
    if (error_ != 0) fail(std::strerror(error_));
    if (::close(std::exchange(fd_, -1)) != 0) fail(std::strerror(errno));
}

void TemporaryFile::check_replaceable() const {
    struct stat target {};
    if (::stat(final_path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) fail(std::strerror(EISDIR));
    // In a sticky folder only the owner of a file or of the folder (or
    // the superuser) may replace it.
    if (::lstat(final_path_.c_str(), &target) != 0) return;
    struct stat folder {};
    const std::string folder_name = folder_of(final_path_);
    if (::stat(folder_name.empty() ? "." : folder_name.c_str(), &folder) != 0) return;
    const uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && target.st_uid != me && folder.st_uid != me)
        fail(std::strerror(EPERM));
}

void TemporaryFile::rename_to_final() {
    const InterruptsHeld held;
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_EXCHANGE) == 0) {
        placed_ = Placed::over_old;
        return;
    }
    if (::rename(temporary_.c_str(), final_path_.c_str()) != 0) fail(std::strerror(errno));
    placed_ = Placed::new_name;
}

void TemporaryFile::undo() noexcept {
    const InterruptsHeld held;
    if (placed_ == Placed::over_old) {
        ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_EXCHANGE);
    } else if (placed_ == Placed::new_name) {
        ::rename(final_path_.c_str(), temporary_.c_str());
    }
    placed_ = Placed::not_yet;
}

void TemporaryFile::settle() noexcept {
    const InterruptsHeld held;
    if (placed_ == Placed::over_old) ::unlink(temporary_.c_str());
    temporary_.clear();
    release_slot(std::exchange(slot_, -1));
    placed_ = Placed::not_yet;
}

}  // namespace qv::ps
