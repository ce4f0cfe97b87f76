/*
 * Ties the tables and results of a batch to SHA-256 digests, so that a change in either is
 * noticed. A table is digested before the runs, and copying it later digests it again and fails
 * when the two differ. After a run, the files in its folder are digested and listed in a small
 * text state, which is read back to compare the folder with it. Tables and result files are read
 * through one function with a shared static buffer, so two threads must not be in it at once.
 * Failures come back as message text or as an empty optional.
 */
#include "app/batch_files.h"

#include <fcntl.h>
#include <sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/printable.h"
#include "format/units.h"

namespace qv::batch {
namespace {

namespace fs = std::filesystem;

// Length of the UTF-8 sequence that begins `text`, 0 when it is none
// (a stray continuation byte, an overlong form, a surrogate, a cut end).
std::size_t utf8_length(std::string_view text) {
    // Needs a non-empty text; the loop in escaped tests the size before it calls.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
    // these get 0 just as continuation bytes do. A lead of E2 gives 3.
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    // The second byte settles what the lead leaves open: after E0 or F0 a low one is overlong,
    // after ED a high one is a surrogate (ED A0 80 would be U+D800), and after F4 a high one
    // passes U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

// One SHA-256 computation: add may be called many times, hex_digest once at the end, because
// SHA256End finishes the context.
class Digest {
public:
    Digest() { SHA256Init(&context_); }
    void add(const void* data, std::size_t n) { SHA256Update(&context_, static_cast<const std::uint8_t*>(data), n); }
    std::string hex_digest() {
        // The length counts the closing NUL: 64 hex digits and one more byte.
        char out[SHA256_DIGEST_STRING_LENGTH];
        SHA256End(&context_, out);
        return out;
    }

private:
    SHA2_CTX context_;
};

std::string reason(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Reads `in` to its end into the digest (and to `out` when it is open), at
// most `limit` bytes; the reason when it cannot.
std::optional<std::string> digest_descriptor(int in, const std::string& path, long long limit, Digest& digest, int out,
                                             const std::string& out_path) {
    // Static keeps 64 KiB off the stack, but every call shares it.
    static char block[1 << 16];
    long long total = 0;
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n == 0) return std::nullopt;
        if (n < 0) {
            // A signal arrived before any byte was read; nothing is lost by reading again.
            if (errno == EINTR) continue;
            return reason("cannot read", path, errno);
        }
        total += n;
        // Tested before the block is used, so the block that crosses the limit is neither digested
        // nor written. With a limit of 100000, reads of 65536 and 34464 bytes pass, and one byte
        // more fails.
        if (total > limit) return "cannot read " + path + ": longer than " + std::to_string(limit) + " bytes";
        digest.add(block, static_cast<std::size_t>(n));
        if (out >= 0) {
            if (const int e = write_fully(out, std::string_view(block, static_cast<std::size_t>(n))); e != 0)
                return reason("cannot write", out_path, e);
        }
    }
}

// What a file that is not regular is, for the message.
const char* not_regular(mode_t mode) {
    // The text of strerror may be overwritten by a later call, so callers put it into their
    // message at once.
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

std::string hex(std::string_view bytes) {
    std::string out;
    char two[3];
    for (const char c : bytes) {
        // Without the cast a negative char would be widened with its sign: E9 would print as
        // ffffffe9, cut to "ff", instead of "e9".
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

// The reverse of hex; an odd length or any other character gives no value, an empty text an empty
// string.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // The end must be checked too: in "4g" the 4 parses without an error, but the g is left
        // over.
        if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

// Gives no value for a file that is missing, unreadable or not regular. O_NONBLOCK keeps the open
// from waiting on a FIFO that has no writer.
std::optional<std::string> file_digest(const fs::path& file) {
    const int in = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    struct stat info {};
    Digest digest;
    // The size seen by fstat is the limit, so a file that grows while it is read fails instead of
    // getting a digest of a moving target.
    const bool read = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode) &&
                      !digest_descriptor(in, file.string(), info.st_size, digest, -1, {});
    ::close(in);
    if (!read) return std::nullopt;
    return digest.hex_digest();
}

// Compared as the whole first line; changing it makes read_state reject every state written with
// the old text.
constexpr std::string_view state_version = "quorvane batch state 1";

}  // namespace

std::string escaped(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        std::size_t valid = 0;
        // Grows `valid` over whole sequences until one is malformed or the text ends. For the
        // bytes 61 FF 62 it stops at 1, then FF becomes \xFF and the loop starts again at 62.
        for (std::size_t n; valid < text.size() && (n = utf8_length(text.substr(valid))) > 0;) valid += n;
        shown += printable(text.substr(0, valid), Backslashes::escaped);
        text.remove_prefix(valid);
        if (text.empty()) break;
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[0]));
        shown += code;
        // Only one byte is dropped, since the next may begin a valid sequence.
        text.remove_prefix(1);
    }
    return shown;
}

std::string digest_of(std::string_view bytes) {
    Digest d;
    d.add(bytes.data(), bytes.size());
    return d.hex_digest();
}

TableCheck check_table(const std::string& path) {
    TableCheck check;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted, and the device and
    // inode are those of its target.
    if (::stat(path.c_str(), &info) != 0) {
        check.why = reason("cannot read", path, errno);
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        check.why = "cannot read " + path + ": " + not_regular(info.st_mode);
        return check;
    }
    // Opened without waiting, in case it was swapped for a FIFO meanwhile.
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Asked again of the open descriptor, so that type, size and identity belong to the very file
    // whose bytes are digested.
    if (in < 0 || ::fstat(in, &info) != 0) {
        check.why = reason("cannot read", path, errno);
        if (in >= 0) ::close(in);
        return check;
    }
    Digest digest;
    if (!S_ISREG(info.st_mode)) {
        check.why = "cannot read " + path + ": " + not_regular(info.st_mode);
    } else if (info.st_size > largest_table_bytes) {
        // Refuses by size before reading anything; the limit given to digest_descriptor catches a
        // file that grows afterwards.
        check.why = "cannot read " + path + ": longer than " + std::to_string(largest_table_bytes) + " bytes";
    } else if (auto failed = digest_descriptor(in, path, largest_table_bytes, digest, -1, {})) {
        check.why = *failed;
    }
    ::close(in);
    if (!check.why.empty()) return check;
    check.device = info.st_dev;
    check.inode = info.st_ino;
    check.sha256 = digest.hex_digest();
    return check;
}

std::optional<std::string> copy_table(const std::string& path, const std::string& sha256, const std::string& copy) {
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return reason("cannot read", path, errno);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        // Saved first, because close may change errno.
        const int e = errno;
        ::close(in);
        return reason("cannot write", copy, e);
    }
    Digest digest;
    std::optional<std::string> failed = digest_descriptor(in, path, largest_table_bytes, digest, out, copy);
    ::close(in);
    // close can report a write error that came late; an earlier failure keeps its message.
    if (::close(out) != 0 && !failed) failed = reason("cannot write", copy, errno);
    // The digest covers the same blocks that were written, so a match also vouches for the copy.
    // On failure the copy is left in place.
    if (!failed && digest.hex_digest() != sha256) failed = path + " changed while the batch ran";
    return failed;
}

// Appends to `bytes` without clearing it, and leaves there what was read before a failure. Opened
// without O_NONBLOCK, so that a pipe is waited for.
std::optional<std::string> read_whole(const std::string& path, std::size_t limit, std::string& bytes) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return reason("cannot read", path, errno);
    char block[1 << 14];
    std::optional<std::string> failed;
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = reason("cannot read", path, errno);
            break;
        }
        bytes.append(block, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            failed = "cannot read " + path + ": longer than " + std::to_string(limit) + " bytes";
            break;
        }
    }
    ::close(in);
    return failed;
}

std::optional<RunState> read_state(const std::string& folder) {
    std::ifstream in(fs::path(folder) / state_name, std::ios::binary);
    std::string line;
    // A missing file ends here too, as getline fails on a stream that did not open.
    if (!std::getline(in, line) || line != state_version) return std::nullopt;
    RunState state;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "asked") {
            fields >> state.asked;
        } else if (key == "status") {
            fields >> state.status >> state.seconds;
        } else if (key == "file") {
            std::string sha256;
            std::string name;
            fields >> sha256 >> name;
            // Names are stored in hex so that blanks and line breaks in them cannot split a field
            // or a line.
            const std::optional<std::string> raw = unhex(name);
            if (!raw) return std::nullopt;
            state.files.push_back({*raw, sha256});
        } else if (key == "end") {
            ended = true;
        }
        // One test for the extractions of all keys: a missing or malformed field, or an empty
        // line, rejects the whole state. Unknown keys with a readable word are skipped.
        if (!fields && key != "end") return std::nullopt;
    }
    // Without the "end" line the file was cut short.
    if (!ended || state.asked.empty()) return std::nullopt;
    return state;
}

std::optional<std::string> write_state(const std::string& folder, const RunState& state) {
    std::string text = std::string(state_version) + "\nasked " + state.asked + "\nstatus " + std::to_string(state.status) +
                       " " + std::to_string(state.seconds) + "\n";
    // A file named "a b" is written as 612062.
    for (const MadeFile& f : state.files) text += "file " + f.sha256 + " " + hex(f.name) + "\n";
    text += "end\n";
    const std::string final_path = (fs::path(folder) / state_name).string();
    // In the same folder, because rename replaces a file in one step only within one file system.
    const std::string temporary = final_path + ".new";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return reason("cannot write", temporary, errno);
    int e = write_fully(out, text);
    if (::close(out) != 0 && e == 0) e = errno;
    // Renamed only after a complete write and close, so an older state stays until the new one is
    // whole.
    if (e == 0 && ::rename(temporary.c_str(), final_path.c_str()) != 0) e = errno;
    if (e == 0) return std::nullopt;
    ::unlink(temporary.c_str());
    return reason("cannot write", final_path, e);
}

std::vector<MadeFile> files_made(const std::string& folder) {
    std::vector<MadeFile> files;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(folder, e)) {
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links, hence the separate test for them. Subfolders are not
        // entered.
        if (name == state_name || name == lock_name || !entry.is_regular_file(e) || entry.is_symlink(e)) continue;
        if (const std::optional<std::string> sha256 = file_digest(entry.path())) files.push_back({name, *sha256});
    }
    return files;
}

// A missing or unreadable file gives an empty optional, which differs from any digest. Files not
// on the list go unnoticed, and an empty list is intact.
bool files_intact(const std::string& folder, const std::vector<MadeFile>& files) {
    for (const MadeFile& f : files)
        if (file_digest(fs::path(folder) / f.name) != f.sha256) return false;
    return true;
}

}  // namespace qv::batch
