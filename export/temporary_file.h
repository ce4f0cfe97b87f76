// A figure being written: a file with a short name of its own (mkstemp)
// in the folder of its final name, which it takes only when everything is
// written. Dropped without that, it is removed; and while it exists, an
// interrupt (SIGINT, SIGTERM, SIGHUP) removes it before the process ends
// as the signal asks.
#pragma once

#include <cstddef>
#include <string>

namespace qv::ps {

class TemporaryFile {
public:
    // Creates the file beside `final_path`; throws WriteError naming it.
    explicit TemporaryFile(std::string final_path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& final_path() const { return final_path_; }

    // Buffered writes; the first failure is kept and reported by close().
    void write(const unsigned char* data, std::size_t length);
    bool failed() const { return error_ != 0; }
    // Writes what is buffered and closes the file; throws WriteError.
    void close();
    // Throws WriteError when the final name could not be given: a folder
    // stands there, or the folder is sticky and the file there belongs to
    // another user.
    void check_replaceable() const;
    // Gives the closed file its final name; throws WriteError. A file that
    // had the name is kept (the two names are exchanged where the file
    // system can) until settle() removes it or undo() puts it back.
    void rename_to_final();
    void undo() noexcept;
    void settle() noexcept;

    [[noreturn]] void fail(const std::string& why) const;

private:
    void emit(const unsigned char* data, std::size_t length);

    std::string final_path_;
    std::string temporary_;  // its name until it takes the final one
    int slot_ = -1;  // in the table the signal handler clears
    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
    // What rename_to_final() did: nothing yet, gave the file a new name, or
    // exchanged it with the old file, which the temporary name now holds.
    enum class Placed { not_yet, new_name, over_old };
    Placed placed_ = Placed::not_yet;
};

}  // namespace qv::ps
