// Replays the inputs kept in tests/fuzz_regressions/<target>/ through the
// same entry points the fuzz targets use: inputs on which a target once
// failed, and inputs at the capacity limits (a kernel wider than its table,
// more minor ticks than the plot arrays hold, 60 columns, 40 blocks...).
// Each must end in order; in the sanitizer build a write past an array or
// undefined behaviour fails the test as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tools/fuzz/entry_points.h"

namespace {

namespace fs = std::filesystem;

using EntryPoint = void (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> kept_inputs(const std::string& target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(QUORVANE_SOURCE_DIR) / "tests" / "fuzz_regressions" / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs in a scratch directory, since whole runs write their files into the
// working directory.
void replay(const std::string& target, EntryPoint entry) {
    const qv::test::ScratchDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const fs::path& file : kept_inputs(target)) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    fs::current_path(before);
}

TEST(FuzzRegressions, FreeFormReads) { replay("fuzz_freeform", qv::fuzz::read_free_form); }
TEST(FuzzRegressions, FormatStrings) { replay("fuzz_format", qv::fuzz::parse_and_write); }
TEST(FuzzRegressions, TableReader) { replay("fuzz_table", qv::fuzz::read_any_table); }
TEST(FuzzRegressions, ConsoleDialogue) { replay("fuzz_dialogue", qv::fuzz::answer_dialogue); }

}  // namespace
