/*
 * Feeds an opened graph through the interpreter into one canvas that holds the targets, and
 * commits the canvas once interpretation has ended without an exception. The errors caught on the
 * way become the returned text.
 */
#include "export/figure_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/ps_error.h"
#include "export/ps_interpreter.h"
#include "export/temporary_file.h"
#include "format/printable.h"

namespace qv::ps {
namespace {

// Closes the descriptor when the conversion ends.
class InputFile {
public:
    explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        // Opening a directory read-only succeeds, so it is turned into a failed open here. errno
        // is set after close, which may itself change it.
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
        }
    }
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string export_graph(const std::string& source, std::span<const FigureTarget> targets, int dpi) {
    const InputFile input(source);
    const std::string name = printable(source);
    if (input.fd() < 0) return "cannot open " + name + ": " + std::strerror(errno);
    try {
        ByteSource bytes(input.fd());
        CairoCanvas canvas(targets, dpi);
        interpret(bytes, canvas);
        canvas.commit();
    } catch (const DocumentError& e) {
        return name + " line " + std::to_string(e.line()) + ": " + e.what();
    } catch (const ReadError& e) {
        return "read error on " + name + ": " + e.what();
    } catch (const WriteError& e) {
        // The message names the figure itself, so the source's name is not added.
        return e.what();
    }
    return "";
}

}  // namespace qv::ps
