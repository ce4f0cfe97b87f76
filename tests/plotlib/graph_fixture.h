// A fresh graph per test, working in a temporary directory of its own, with
// the console captured into a string and graph.ps read back line by line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/io.h"
#include "plotlib/graph.h"

namespace qv::testing {

// A point record as the library writes it: x and y in "f8.2" fields, then
// the operator and an optional comment. printf's %8.2f is the reference.
inline std::string rec(double x, double y, const std::string& tail) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%8.2f%8.2f", x, y);
    return buf + tail;
}

class GraphTest : public ::testing::Test {
public:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "qv_plot_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        io.capture_console(&console);
    }

    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

    // Console output so far (the console unit is buffered).
    const std::string& console_text() {
        io.flush_all();
        return console;
    }

    // All lines of graph.ps written so far.
    std::vector<std::string> lines() {
        io.flush_all();
        std::ifstream in("graph.ps");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The whole file, line feeds included.
    std::string contents() {
        io.flush_all();
        std::ifstream in("graph.ps", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Lines written after the first `mark` lines.
    std::vector<std::string> lines_after(std::size_t mark) {
        auto all = lines();
        return {all.begin() + static_cast<long>(std::min(mark, all.size())), all.end()};
    }

    // A graph whose page point is the user point shifted by (100, 60): frame
    // 0..100 in both directions from page (100, 60) to (200, 160), page
    // rectangle up to (208, 172). Returns the number of header lines.
    std::size_t open_plain_graph() {
        graph.bgraph.xlo = 0.0f;
        graph.bgraph.xhi = 100.0f;
        graph.bgraph.ylo = 0.0f;
        graph.bgraph.yhi = 100.0f;
        graph.bgraph.xfac = 1.0f;
        graph.bgraph.yfac = 1.0f;
        graph.bgraph.xorg = 100.0f;
        graph.bgraph.yorg = 60.0f;
        graph.bbox = {30, 6};
        graph.psprolog(18, 2.0f, 1.5f);
        return lines().size();
    }

    Io io;
    Graph graph{io};
    std::string console;

private:
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

}  // namespace qv::testing
