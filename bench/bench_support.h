// What the benchmarks that run the built program share: where the program
// is, and a scratch folder removed with its contents at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::bench {

// app/quorvane next to this benchmark's folder, or $QUORVANE_BIN.
inline std::filesystem::path program_path() {
    if (const char* bin = std::getenv("QUORVANE_BIN")) return bin;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "quorvane";
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path dir;
};

}  // namespace qv::bench
