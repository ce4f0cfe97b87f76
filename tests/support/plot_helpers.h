// Helpers of the end-to-end tests of the plot options, the broadening and
// the graph: fixture tables, expected lines formatted independently with
// printf, a look into the console output, and a ghostscript check of the
// PostScript the program writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test {

// printf into a std::string.
template <typename... Args>
std::string printed(const char* fmt, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Energies first, first + step, ... written with 4 decimals, one line per
// point, the columns given by value(i, j) for spectrum j = 0 .. spectra-1.
inline std::string table_rows(int points, double first, double step, int spectra,
                              const std::function<double(int, int)>& value) {
    std::string t;
    for (int i = 0; i < points; ++i) {
        t += printed("%.4f", first + step * i);
        for (int j = 0; j < spectra; ++j) t += printed(" %.6f", value(i, j));
        t += '\n';
    }
    return t;
}

// The text from the first occurrence of `start` to the end of its line
// (prompts leave the cursor on the line, so a record may follow one).
inline std::string line_from(const std::string& out, std::string_view start, std::size_t from = 0) {
    const std::size_t at = out.find(start, from);
    if (at == std::string::npos) return "<missing: " + std::string(start) + ">";
    const std::size_t end = out.find('\n', at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every line-rest that starts with `start`, in order.
inline std::vector<std::string> lines_from(const std::string& out, std::string_view start) {
    std::vector<std::string> found;
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
        found.push_back(line_from(out, start, at));
    }
    return found;
}

inline int occurrences(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline std::string ck_p(int ne, int nt, double xmin, double xmax, double ymin, double ymax) {
    return printed("ck_p%6d%6d%12.4f%12.4f%12.4f%12.4f%12.4f", ne, nt, xmin, xmax, ymin, ymax, 0.0);
}

inline std::string ck_c(bool showorig, int j, int icol, int ne, double area, double red, double green,
                        double blue, double half, double yshift, std::string_view legend = "    ") {
    return printed("ck_c%2s%3d%3d%6d%12.2E%8.2f%8.2f%8.2f%8.2f%12.4f  %.*s", showorig ? "T" : "F", j, icol, ne,
                   area, red, green, blue, half, yshift, static_cast<int>(legend.size()), legend.data());
}

inline bool ghostscript_available() { return std::system("gs --version > /dev/null 2>&1") == 0; }

// Renders graph.ps of the run with ghostscript; any PostScript error fails
// the test, and so does a number written as "NaN" or "Infinity", which no
// coordinate of a graph may be. Skips the rendering (at the end of the
// calling test) when gs is missing.
inline void expect_renders(const RunResult& run) {
    ASSERT_TRUE(run.has_file("graph.ps"));
    const std::string ps = run.file("graph.ps");
    EXPECT_EQ(ps.find("NaN"), std::string::npos) << "graph.ps holds NaN";
    EXPECT_EQ(ps.find("Inf"), std::string::npos) << "graph.ps holds Inf";
    if (!ghostscript_available()) GTEST_SKIP() << "ghostscript (gs) is not installed";
    const std::string path = (run.dir.path() / "graph.ps").string();
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + path + "' 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
}

// A run that ended normally with a graph that ghostscript renders.
inline void expect_graph(const RunResult& run) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(run.timed_out);
    expect_renders(run);
}

}  // namespace qv::test
