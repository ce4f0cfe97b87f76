// Replays the inputs kept in tests/fuzz_regressions/fuzz_graph/ through the
// entry point of the figure fuzz target: a document of the vocabulary, the
// largest page with the largest numbers, gsave nested to the limit. Each
// must keep the target's promises; in the sanitizer build a fault in the
// interpreter or in cairo's use fails the test as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tools/fuzz/graph_entry_point.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, GraphConversion) {
    const fs::path kept = fs::path(QUORVANE_SOURCE_DIR) / "tests" / "fuzz_regressions" / "fuzz_graph";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kept)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const qv::test::ScratchDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        qv::fuzz::convert_graph(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    fs::current_path(before);
}

}  // namespace
