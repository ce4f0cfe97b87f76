// Replays the inputs kept in tests/fuzz_regressions/fuzz_graph/ through the
// entry point of the figure fuzz target: a document of the vocabulary, the
// largest page with the largest numbers, gsave nested to the limit, the
// shapes that multiply the work (procedures of strokes and saves, empty
// shows on a long path, a blank page near the pixel cap) and the costliest
// inputs fuzzing found. Each must keep the target's promises, within the
// conversion's 2 s of CPU; in the sanitizer build a fault in the
// interpreter or in cairo's use fails the test as well.
#include <gtest/gtest.h>
#include <sys/resource.h>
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

// The CPU time this process has used.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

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
        const double before = cpu_seconds();
        qv::fuzz::convert_graph(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_LE(cpu_seconds() - before, qv::test::sanitized_build() ? 40.0 : 2.0);
    }
    fs::current_path(before);
}

}  // namespace
