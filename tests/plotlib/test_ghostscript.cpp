// Documents that use every drawing routine must be accepted by a real
// PostScript interpreter (ghostscript) without any error.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "format/format.h"
#include "graph_fixture.h"

namespace qv::testing {
namespace {

bool ghostscript_available() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

struct GsResult {
    int status = -1;
    std::string output;
};

// Runs ghostscript on graph.ps with the given device, output and errors
// together. The bbox device reports only when not quiet.
GsResult run_ghostscript(const std::string& device, bool quiet = true) {
    const std::string command = std::string("gs ") + (quiet ? "-q " : "") +
                                "-dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " graph.ps 2>&1";
    GsResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) result.output += buf;
    result.status = pclose(pipe);
    return result;
}

class GhostscriptTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        if (!ghostscript_available()) GTEST_SKIP() << "ghostscript (gs) is not installed";
    }

    void caller_record(std::string_view text) {
        static const Format text_only("(a)");
        write(graph.out(), text_only, {text});
    }

    // A typical graph: automatic ticks, frame, filled bands, curves leaving
    // and re-entering the frame, labels and the extra tick row.
    void start_typical_graph() {
        graph.autotic(xtic, nxt, xfmt, 720.0f, 700.0f);
        graph.autotic(ytic, nyt, yfmt, 1.2f, -0.1f);
        graph.frameb(700.0f, 720.0f, 130.0f, nxt, xtic, xtic, xfmt, -0.1f, 1.2f, 100.0f, nyt, ytic,
                     ytic, yfmt, 2.0f, 1.5f, "Energy (eV) ", "Int.");
        const int n = 400;
        xs.resize(n);
        ys.resize(n);
        top.resize(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = 698.0f + 24.0f * static_cast<float>(i) / (n - 1);
            ys[i] = 1.4f * std::exp(-0.5f * std::pow((xs[i] - 710.0f) / 1.5f, 2.0f)) - 0.05f;
            top[i] = ys[i] + 0.1f;
        }
        const std::vector<float> band_x = {702.0f, 705.0f, 705.0f, 702.0f};
        const std::vector<float> band_y = {-0.1f, -0.1f, 1.2f, 1.2f};
        graph.areargb(4, band_x, band_y, 0.9f, 0.9f, 0.9f);
        graph.area_bc(n, xs, ys, top, 0.8f, 0.9f, 1.0f);
        graph.linrgb(n, xs, ys, 1.0f, 0.0f, 0.0f);
        graph.pswric(712.0f, 0.8f, "XMCD", 0.0f, 0.0f, 1.0f);
        graph.nolabelxtick(nxt, xtic, 3.0f, 0.0f, 0.0f, 0.0f);
    }

    // The remaining routines: band in two calls, pen, primitives, text.
    void draw_remaining_routines() {
        graph.area_b(static_cast<int>(xs.size()), xs, ys, 0.5f, 0.5f, 0.5f);
        graph.area_c(static_cast<int>(top.size()), xs, top);
        caller_record("n");
        int kpen = -1;
        for (std::size_t i = 0; i < xs.size(); i += 5) graph.psline2(xs[i], ys[i] + 0.2f, kpen);
        caller_record("st");
        caller_record("n");
        graph.psmoveto(701.0f, 0.1f);
        graph.pslineto(703.0f, 0.3f);
        graph.pslineto(-1.0e4f, 0.3f);  // off the page: reported, not drawn
        graph.psmoveto(-1.0e4f, 0.5f);  // off the page: marked and pulled onto the frame
        graph.pslineto(704.0f, 0.2f);
        graph.psclosepath(graph.bgraph.lun);
        graph.psstroke(graph.bgraph.lun);
        graph.psshow(701.0f, 1.0f, 2.0f, -3.0f, "(label)");
        graph.pswri(715.0f, 1.0f, "black");
    }

    void expect_accepted() {
        ASSERT_TRUE(contents().ends_with("%%EOF\n"));
        const GsResult r = run_ghostscript("nullpage");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    }

    std::array<float, 9> xtic{};
    std::array<float, 9> ytic{};
    int nxt = 0;
    int nyt = 0;
    Text<4> xfmt;
    Text<4> yfmt;
    std::vector<float> xs, ys, top;
};

TEST_F(GhostscriptTest, EveryRoutineEndingWithEndfrmIsValidPostScript) {
    start_typical_graph();
    draw_remaining_routines();
    graph.endfrm(nxt, xtic, nyt, ytic);
    expect_accepted();
}

// A frame around the user origin, so that pswri0 writes its record.
TEST_F(GhostscriptTest, GraphEndingWithPsendframeIsValidPostScript) {
    graph.autotic(xtic, nxt, xfmt, 1.0f, -1.0f);
    graph.frameb(-1.0f, 1.0f, 100.0f, nxt, xtic, xtic, xfmt, -1.0f, 1.0f, 80.0f, nxt, xtic, xtic,
                 xfmt, 2.0f, 1.5f, "x", "y");
    const std::size_t before = lines().size();
    graph.pswri0("(origin)");
    ASSERT_EQ(lines().size(), before + 1);
    graph.pswri(0.5f, 0.5f, "black");
    graph.psendframe();
    expect_accepted();
}

// The painted area of a typical graph against the declared bounding box;
// reported in the test log (the layout is fixed, so this is not asserted).
TEST_F(GhostscriptTest, PaintedAreaOfATypicalGraph) {
    start_typical_graph();
    graph.endfrm(nxt, xtic, nyt, ytic);
    io.flush_all();
    const GsResult r = run_ghostscript("bbox", false);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::size_t painted = r.output.find("%%HiResBoundingBox:");
    ASSERT_NE(painted, std::string::npos) << r.output;
    std::printf("declared: %s\npainted:  %s\n", lines().at(2).c_str(),
                r.output.substr(painted, r.output.find('\n', painted) - painted).c_str());
}

}  // namespace
}  // namespace qv::testing
