// The files of a batch (batch.h): names as they are shown, digests, the
// check of a table before any run, the copy into its run folder, and the
// state a run folder keeps of the run made in it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::batch {

// The largest table a run reads is 100000 points of lines of at most 240
// characters, some 24 MB; anything beyond this many bytes is no table.
inline constexpr long long largest_table_bytes = 64LL << 20;
// The answers of a dialogue are a few lines; a pipe that never ends is not.
inline constexpr std::size_t largest_answers_bytes = 1 << 20;

// The files of a run folder that belong to the batch, not to the run.
inline constexpr std::string_view state_name = ".batch";
inline constexpr std::string_view lock_name = ".lock";

// A name or a text as one field of a tab-separated line or one line of a
// message: control bytes, backslashes and bytes that are not UTF-8 written
// as escapes (\n, \t, \\, \xHH), so that the line stays one line of text.
std::string escaped(std::string_view text);

// SHA-256 in hex.
std::string digest_of(std::string_view bytes);

// A table as it was found before any run: what file it is and its digest;
// `why` says why it is no table to run (then the rest is unset).
struct TableCheck {
    std::string why;
    dev_t device = 0;
    ino_t inode = 0;
    std::string sha256;
};

// Looks at a table without waiting on it: only a regular file of at most
// largest_table_bytes is read (a FIFO, a device or a directory is not even
// opened for reading).
TableCheck check_table(const std::string& path);

// Copies the table to `copy` (created) and checks that its bytes still have
// the digest `sha256`; the reason when not.
std::optional<std::string> copy_table(const std::string& path, const std::string& sha256, const std::string& copy);

// Reads a whole file of at most `limit` bytes (a pipe too); the reason
// when it cannot.
std::optional<std::string> read_whole(const std::string& path, std::size_t limit, std::string& bytes);

// A file a run made, by its name in the run folder.
struct MadeFile {
    std::string name;
    std::string sha256;
};

// What a run folder keeps of the run made in it: the digest of what was
// asked (table, answers, kind, figure options, version), how the run ended
// (an exit status, or -1 when it was interrupted) and the files it made.
struct RunState {
    std::string asked;
    int status = -1;
    double seconds = 0.0;
    std::vector<MadeFile> files;
};

std::optional<RunState> read_state(const std::string& folder);
// Written under a temporary name and renamed; the reason when it failed.
std::optional<std::string> write_state(const std::string& folder, const RunState& state);
// Every regular file of the folder but the batch's own, with its digest.
std::vector<MadeFile> files_made(const std::string& folder);
// Whether every file of the list is there with its digest.
bool files_intact(const std::string& folder, const std::vector<MadeFile>& files);

}  // namespace qv::batch
