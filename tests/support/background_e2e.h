// Helpers of the end-to-end tests of background removal: fixture tables,
// the console lines of a run with the prompts taken off, and checks that a
// run wrote given lines in a given order and stopped the way expected.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test::background {

// A directly named table: one line per energy with the intensities of
// every spectrum, as "%.17g" so that the program reads the same doubles.
inline std::string table(const std::vector<double>& energies,
                         const std::function<std::vector<double>(double)>& intensities) {
    std::string text;
    char number[40];
    for (double e : energies) {
        std::snprintf(number, sizeof number, "%.17g", e);
        text += number;
        for (double v : intensities(e)) {
            std::snprintf(number, sizeof number, " %.17g", v);
            text += number;
        }
        text += '\n';
    }
    return text;
}

inline std::vector<double> energies(int first, int last) {
    std::vector<double> e;
    for (int i = first; i <= last; ++i) e.push_back(i);
    return e;
}

// Eleven points 0 to 10, two spectra: 2x + 1 and x squared.
inline std::string line_and_square() {
    return table(energies(0, 10), [](double x) { return std::vector<double>{2 * x + 1, x * x}; });
}

// The console lines of a run. Prompts that leave the cursor on their line
// are taken off the front of the line that follows them.
inline std::vector<std::string> console_lines(const RunResult& run) {
    static const std::string_view prompts[] = {"remove background for equi_en ? [N/1/2/L0...L40] ",
                                               "want to see original data ? [N/y] "};
    std::vector<std::string> lines = run.out_lines();
    for (std::string& line : lines) {
        for (bool stripped = true; stripped;) {
            stripped = false;
            for (std::string_view p : prompts)
                if (line.starts_with(p)) {
                    line.erase(0, p.size());
                    stripped = true;
                }
        }
    }
    return lines;
}

// Every expected line appears, whole, in this order (other lines may come
// between them).
inline void expect_lines_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const std::string& want : expected) {
        std::size_t k = at;
        while (k < lines.size() && lines[k] != want) ++k;
        if (k == lines.size()) {
            std::string shown;
            for (const std::string& l : lines) shown += "  |" + l + "|\n";
            ADD_FAILURE() << "missing (or out of order): |" << want << "|\nconsole:\n" << shown;
            return;
        }
        at = k + 1;
    }
}

// How a run ends: stderr text (exact) and exit status; for the unhandled
// input failures only the prefix of the diagnostic is fixed.
struct Ending {
    std::string stderr_text;
    int exit_code = 0;
    bool stderr_is_prefix = false;
};

inline Ending normal_end() { return {}; }
inline Ending stop_with(std::string text) { return {"STOP " + text + "\n", 1, false}; }
inline Ending input_failure() { return {"quorvane: ", 2, true}; }

inline void expect_ending(const RunResult& run, const Ending& want) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, want.exit_code) << run.err;
    if (want.stderr_is_prefix)
        EXPECT_TRUE(run.err.starts_with(want.stderr_text)) << run.err;
    else
        EXPECT_EQ(run.err, want.stderr_text);
}

inline bool mentions(const RunResult& run, std::string_view text) { return run.out.find(text) != std::string::npos; }

}  // namespace qv::test::background
