// End-to-end runs of the graph composition: curve layouts and colours, the
// "ck_c" lines, XMCD labels, the overlay of a Legendre background, minor
// ticks, and the copies of the graph. Expected values are worked out by
// hand from the fixture tables and formatted here with printf.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/plot_helpers.h"

namespace qv::test {
namespace {

// A number as the program reads it back from the table text.
double as_written(const char* fmt, double v) { return std::strtod(printed(fmt, v).c_str(), nullptr); }

// The integral printed in "ck_c": sum over the inner points of
// y(i) (x(i+1) - x(i-1)) / 2.
double area_of(const std::vector<double>& x, const std::vector<double>& y) {
    double a = 0.0;
    for (std::size_t i = 1; i + 1 < x.size(); ++i) a = a + y[i] * (x[i + 1] - x[i - 1]) * 0.5;
    return a;
}

// The records of the minor ticks: those between "% NoLabelXtick" and the
// stroke that ends them.
int minor_tick_records(const std::string& ps) {
    const std::size_t begin = ps.find("% NoLabelXtick\nn\n");
    const std::size_t end = ps.find(" sc st\n", begin);
    if (begin == std::string::npos || end == std::string::npos) return -1;
    const std::string body = ps.substr(begin, end - begin);
    return occurrences(body, "\n") - 2;  // minus the header lines; the stroke line is not in body
}

// The driver's own records of a graph: everything it writes between the
// library calls.
bool has_overlay_records(const std::string& ps) {
    return ps.find("\ngs\n") != std::string::npos || ps.find("% areargb new") != std::string::npos ||
           ps.find("\n0.1 lw\n") != std::string::npos || ps.find("background model") != std::string::npos;
}

// XAS, two blocks over 700 .. 702 eV in steps of 0.1.
TEST(PlotComposeKinds, XasTwoBlocksDrawnLastFirstWithCopy) {
    std::vector<double> x;
    std::vector<double> y1;
    std::vector<double> y2;
    std::string table;
    for (int block = 0; block < 2; ++block) {
        if (block == 1) table += "\n";
        for (int i = 0; i < 21; ++i) {
            const double v = block == 0 ? 1.0 + 0.05 * i : 0.5 + 0.02 * i;
            table += printed("%.4f %.6f\n", 700.0 + 0.1 * i, v);
            if (block == 0) x.push_back(as_written("%.4f", 700.0 + 0.1 * i));
            (block == 0 ? y1 : y2).push_back(as_written("%.6f", v));
        }
    }
    const auto run = run_program({.args = {"xas"}, .input = "\n", .files = {{"spect-xas.dat", table}}});
    expect_graph(run);
    const auto lines = lines_from(run.out, "ck_c");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], ck_c(true, 2, 1, 21, area_of(x, y2), 0, 0, 1, 0.5, 0));
    EXPECT_EQ(lines[1], ck_c(true, 1, 0, 21, area_of(x, y1), 1, 0, 0, 0.5, 0));
    const std::string ps = run.file("graph.ps");
    EXPECT_NE(ps.find("\n% quorvane vers 231007_QZ       \n"), std::string::npos);
    EXPECT_FALSE(has_overlay_records(ps));
    // The second spectrum in blue first, the first in red on top.
    const std::size_t blue = ps.find(" 0.00 0.00 1.00 sc st\n");
    const std::size_t red = ps.find(" 1.00 0.00 0.00 sc st\n");
    EXPECT_LT(blue, red);
    EXPECT_NE(red, std::string::npos);
    EXPECT_EQ(run.file("gxas.eps"), ps);
}

TEST(PlotComposeKinds, InsSingleBlueCurveHasNoRamp) {
    const std::string table = table_rows(11, 0.0, 2.0, 2, [](int i, int j) { return 1.0 + i + j; });
    const auto run = run_program({.args = {"neutron"}, .input = "\n", .files = {{"spect-ins.dat", table}}});
    expect_graph(run);
    const auto lines = lines_from(run.out, "ck_c");
    ASSERT_EQ(lines.size(), 1u);
    // The area of 1 + i over steps of 2: sum of (1 + i) x 2 for i = 1 .. 9.
    EXPECT_EQ(lines[0], ck_c(true, 1, 1, 11, 108.0, 0, 0, 1, 0, 0));
    EXPECT_FALSE(has_overlay_records(run.file("graph.ps")));
    EXPECT_FALSE(run.has_file("gxas.eps"));
}

std::string xmcd_table() {
    return table_rows(11, 700.0, 1.0, 4, [](int i, int j) {
        const double columns[4] = {0.3 * i, 2.0 - 0.2 * i, -0.5 + 0.15 * i, 5.0 - 0.5 * i};
        return columns[j];
    });
}

struct XmcdLayout {
    const char* answers;
    std::vector<std::string> colours;  // drawing order, as "r g b" with two decimals
    std::vector<std::string> legends;  // drawing order
};

TEST(PlotComposeKinds, XmcdColoursAndLabels) {
    const XmcdLayout cases[] = {
        {"n\n\n", {" 0.00 0.00 1.00"}, {"    "}},
        {"\n\n\n", {" 0.00 0.00 1.00", " 0.00 0.85 0.00", " 1.00 0.00 0.00"}, {"XASR", "XASL", "XMCD"}},
        {"\ny\n\n",
         {" 0.00 0.00 1.00", " 0.00 0.67 0.67", " 0.67 0.67 0.00", " 1.00 0.00 0.00"},
         {"XAS ", "XASR", "XASL", "XMCD"}},
    };
    for (const XmcdLayout& c : cases) {
        SCOPED_TRACE(c.answers);
        const auto run = run_program({.args = {"xmcd"}, .input = c.answers, .files = {{"spect-xmcd.dat", xmcd_table()}}});
        expect_graph(run);
        const std::string ps = run.file("graph.ps");
        const auto lines = lines_from(run.out, "ck_c");
        ASSERT_EQ(lines.size(), c.colours.size());
        std::size_t at = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].substr(lines[k].size() - 4), c.legends[k]);
            at = ps.find(c.colours[k] + " sc st\n", at);
            EXPECT_NE(at, std::string::npos) << c.colours[k];
        }
        const bool labelled = c.colours.size() > 1;
        EXPECT_EQ(occurrences(ps, " setrgbcolor"), labelled ? static_cast<int>(c.colours.size()) : 0);
        for (const std::string& legend : c.legends) {
            if (labelled) {
                EXPECT_NE(ps.find(" m (" + legend + ") show\n"), std::string::npos) << legend;
            }
        }
    }
}

// The four-curve XMCD line in full: the ramp's own colours are replaced by
// 0.67 only for XASL (red) and XASR (blue).
TEST(PlotComposeKinds, XmcdFourCurveLines) {
    const auto run = run_program({.args = {"xmcd"}, .input = "\ny\n\n", .files = {{"spect-xmcd.dat", xmcd_table()}}});
    expect_graph(run);
    std::vector<double> x;
    std::vector<std::vector<double>> col(4);
    for (int i = 0; i < 11; ++i) {
        x.push_back(700.0 + i);
        const double values[4] = {0.3 * i, 2.0 - 0.2 * i, -0.5 + 0.15 * i, 5.0 - 0.5 * i};
        for (int j = 0; j < 4; ++j) col[j].push_back(as_written("%.6f", values[j]));
    }
    // After the exchange: 1 dichroism, 2 left, 3 right, 4 sum.
    const auto lines = lines_from(run.out, "ck_c");
    ASSERT_EQ(lines.size(), 4u);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(lines[0], ck_c(true, 4, 3, 11, area_of(x, col[3]), 0, 0, 1, 1.5, 0, "XAS "));
    EXPECT_EQ(lines[1], ck_c(true, 3, 2, 11, area_of(x, col[0]), 0, 1.0f - third, 0.67f, 1.5, 0, "XASR"));
    EXPECT_EQ(lines[2], ck_c(true, 2, 1, 11, area_of(x, col[1]), 0.67f, 1.0f - third, 0, 1.5, 0, "XASL"));
    EXPECT_EQ(lines[3], ck_c(true, 1, 0, 11, area_of(x, col[2]), 1, 0, 0, 1.5, 0, "XMCD"));
}

// RIXS: spectrum j is raised by (j - 1) yoff with yoff = 2 / 5.
TEST(PlotComposeKinds, RixsCurvesStackedWithCopy) {
    const double maxima[4] = {1.0, 2.0, 1.0, 1.0};
    std::string table;
    for (double m : maxima) {
        for (int i = 0; i < 5; ++i) table += printed("%.2f 850.0 %.4f\n", 0.5 * i, i == 2 ? m : 0.25 * m);
        table += "\n";
    }
    const auto run = run_program({.args = {"rix"}, .input = "\n", .files = {{"spect-rixs.dat", table}}});
    expect_graph(run);
    const auto lines = lines_from(run.out, "ck_c");
    ASSERT_EQ(lines.size(), 5u);
    const double yoff = 2.0 / 5;
    // The inner points 0.25 m, m, 0.25 m, each over a width of 1 / 2.
    const double areas[5] = {0.75, 1.5, 0.75, 0.75, 0.0};
    const double ramp[5][3] = {{1, 0, 0}, {0.5, 0.5, 0}, {0, 0.85, 0}, {0, 0.5, 0.5}, {0, 0, 1}};
    for (int j = 5; j >= 1; --j) {
        const double* c = ramp[j - 1];
        EXPECT_EQ(lines[5 - j], ck_c(true, j, j - 1, 5, areas[j - 1], c[0], c[1], c[2], 2.0, (j - 1) * yoff));
    }
    EXPECT_EQ(run.file("grix.eps"), run.file("graph.ps"));
}

// A named table of n spectra over 0 .. 10; three spectra use their own
// layout: 2 green, 3 blue, 1 red, no "ck_c" lines.
std::string named_table(int spectra) {
    return "energy and spectra\n" + table_rows(11, 0.0, 1.0, spectra, [](int i, int j) { return 10.0 * j + 2.0 * i; });
}

TEST(PlotComposeNamed, ThreeSpectraUseTheThreeCurveLayout) {
    const auto run = run_program({.args = {"three.dat"}, .input = "\n\n", .files = {{"three.dat", named_table(3)}}});
    expect_graph(run);
    EXPECT_TRUE(lines_from(run.out, "ck_c").empty());
    const std::string ps = run.file("graph.ps");
    const std::size_t green = ps.find(" 0.00 0.80 0.00 sc st\n");
    const std::size_t blue = ps.find(" 0.00 0.00 1.00 sc st\n", green);
    const std::size_t red = ps.find(" 1.00 0.00 0.00 sc st\n", blue);
    EXPECT_NE(green, std::string::npos);
    EXPECT_NE(blue, std::string::npos);
    EXPECT_NE(red, std::string::npos);
    // Values -2 .. 42: ticks every 10 with integer labels, widened to i4.
    EXPECT_NE(ps.find("(  10)"), std::string::npos);
    EXPECT_FALSE(has_overlay_records(ps));
}

TEST(PlotComposeNamed, TwoAndFourSpectraUseTheRamp) {
    struct Case {
        int spectra;
        std::vector<std::array<double, 3>> colours;  // drawing order
    };
    const Case cases[] = {
        {2, {{0, 0, 1}, {1, 0, 0}}},
        {4, {{0, 0, 1}, {0, 2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 0}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spectra);
        const std::string name = "table" + std::to_string(c.spectra) + ".dat";
        const auto run = run_program({.args = {name}, .input = "\n\n", .files = {{name, named_table(c.spectra)}}});
        expect_graph(run);
        const std::string ps = run.file("graph.ps");
        const auto lines = lines_from(run.out, "ck_c");
        ASSERT_EQ(lines.size(), c.colours.size());
        std::size_t at = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const auto& rgb = c.colours[k];
            EXPECT_NE(lines[k].find(printed("%8.2f%8.2f%8.2f", rgb[0], rgb[1], rgb[2])), std::string::npos) << lines[k];
            at = ps.find(printed(" %5.2f%5.2f%5.2f sc st\n", rgb[0], rgb[1], rgb[2]), at);
            EXPECT_NE(at, std::string::npos) << k;
        }
    }
}

// Energies 700 .. 710 in steps of 0.1 with 705.0 missing (uneven steps,
// 100 points, a mesh of 101); a quadratic background under two peaks at 703
// and 706.5, which the fit ranges leave out.
std::string background_table(int spectra) {
    std::string t = "# energy, spectra\n";
    for (int i = 0; i <= 100; ++i) {
        if (i == 50) continue;
        const double e = 700.0 + 0.1 * i;
        t += printed("%.4f", e);
        for (int j = 0; j < spectra; ++j) {
            const double d = e - 700.0;
            const double background = (1.0 + 0.1 * j) * (0.5 + 0.01 * d + 0.002 * d * d);
            const double peaks = 3.0 * std::exp(-std::pow((e - 703.0) / 0.3, 2)) + 2.0 * std::exp(-std::pow((e - 706.5) / 0.3, 2));
            t += printed(" %.6f", background + peaks);
        }
        t += '\n';
    }
    return t;
}

constexpr const char* legendre_answer = "L2 702 704.5 705.5 708";

std::string answer_label(const char* place) {
    return printed("gr gs %s m (%-40s) show gr\n", place, legendre_answer);
}

TEST(PlotComposeNamed, LegendreBackgroundShownWithTheSpectraAsRead) {
    for (int spectra : {2, 3, 4}) {
        SCOPED_TRACE(spectra);
        const std::string input = std::string(legendre_answer) + "\ny\n\n";
        const auto run = run_program({.args = {"bg.dat"}, .input = input, .files = {{"bg.dat", background_table(spectra)}}});
        expect_graph(run);
        const std::string ps = run.file("graph.ps");
        const std::size_t open = ps.find("\ngs\n% areargb new\n");
        ASSERT_NE(open, std::string::npos);
        EXPECT_EQ(occurrences(ps, "% areargb new\n"), 3);
        EXPECT_EQ(occurrences(ps, " 0.900 0.900 0.900 sf\n"), 3);
        EXPECT_NE(ps.find(answer_label("140 70"), open), std::string::npos);
        if (spectra == 3) {
            EXPECT_EQ(occurrences(ps, "\ngs 0.1 lw\n"), 3);
            EXPECT_NE(ps.find(" 0.00 0.40 0.00 sc st\ngr\n"), std::string::npos);
            EXPECT_NE(ps.find(" 0.00 0.00 0.50 sc st\ngr\n"), std::string::npos);
            EXPECT_NE(ps.find(" 0.50 0.00 0.00 sc st\ngr\n"), std::string::npos);
        } else {
            EXPECT_EQ(occurrences(ps, "\ngs 0.1 lw % background model"), spectra);
            EXPECT_EQ(occurrences(ps, "sc st\ngr % end background model\n"), spectra);
            // Half the curve colour: blue 1 gives 0.5, red 1 gives 0.5.
            EXPECT_NE(ps.find("gs 0.1 lw % background model 0.00 0.00 0.50\n"), std::string::npos);
            EXPECT_NE(ps.find("gs 0.1 lw % background model 0.50 0.00 0.00\n"), std::string::npos);
        }
        // The zero line, then the minor ticks in the thin line.
        EXPECT_NE(ps.find("\n0.1 lw\n"), std::string::npos);
        EXPECT_LT(ps.find("\n0.1 lw\n"), ps.find("% NoLabelXtick"));
    }
}

TEST(PlotComposeNamed, LegendreBackgroundRemovedShowsTheMesh) {
    const std::string input = std::string(legendre_answer) + "\nn\n\n";
    const auto run = run_program({.args = {"bg.dat"}, .input = input, .files = {{"bg.dat", background_table(4)}}});
    expect_graph(run);
    const std::string ps = run.file("graph.ps");
    EXPECT_NE(ps.find(answer_label("300 300")), std::string::npos);
    EXPECT_EQ(ps.find("background model"), std::string::npos);
    EXPECT_NE(ps.find("\n0.1 lw\n"), std::string::npos);
    // The first curve still counts the table's points; then the mesh's.
    const auto lines = lines_from(run.out, "ck_c");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 18), "ck_c F  4  3   100");
    EXPECT_EQ(lines[1].substr(0, 18), "ck_c F  3  2   101");
    EXPECT_EQ(lines[2].substr(0, 18), "ck_c F  2  1   101");
    EXPECT_EQ(lines[3].substr(0, 18), "ck_c F  1  0   101");
}

struct MinorTickCase {
    const char* limits;
    int drawn;  // ticks inside the frame, four records each
};

// XAS over 690 .. 730 eV with chosen energy limits.
TEST(PlotComposeMinorTicks, StepAndFirstTickFollowTheLimits) {
    const MinorTickCase cases[] = {
        {"-5.3 5", 11},   // spacing 2: every unit from -5 to 5
        {"70.5 80.2", 9}, // 70 .. 79, the first left of the frame
        {"0 100", 10},    // spacing 20: every 10 from 0 to 90
        {"0 1000", 10},   // spacing 200: every 100 from 0 to 900
        {"690 730", 41},  // spacing 10 is not above 11: every unit
    };
    const std::string table = table_rows(41, 690.0, 1.0, 1, [](int i, int) { return 1.0 + 0.05 * i; });
    for (const MinorTickCase& c : cases) {
        SCOPED_TRACE(c.limits);
        const auto run = run_program({.args = {"xas"},
                                      .input = std::string("y\n\n") + c.limits + "\n\n\n",
                                      .files = {{"spect-xas.dat", table}}});
        expect_graph(run);
        EXPECT_EQ(minor_tick_records(run.file("graph.ps")), 4 * c.drawn);
    }
}

// Text typed after the bounds stands in the graph's label; parentheses and
// backslashes in it must not end the PostScript string early.
TEST(PlotComposeNamed, AnswerLabelEscapesPostScriptStringCharacters) {
    const std::string answer = "L2 702 704.5 705.5 708 ) (x\\";
    const auto run = run_program({.args = {"bg.dat"}, .input = answer + "\ny\n\n",
                                  .files = {{"bg.dat", background_table(2)}}});
    expect_graph(run);
    const std::string escaped = "L2 702 704.5 705.5 708 \\) \\(x\\\\";
    const std::string label = "gr gs 140 70 m (" + escaped + std::string(40 - answer.size(), ' ') + ") show gr\n";
    EXPECT_NE(run.file("graph.ps").find(label), std::string::npos);
}

// An energy beyond the single-precision range is infinite on the page: the
// segment towards it leaves the frame at its upper right corner instead of
// at a coordinate that is not a number.
TEST(PlotComposeKinds, PointAtInfinityLeavesThroughTheFrameCorner) {
    const auto run = run_program({.args = {"xas"},
                                  .input = "y\n\n1 3\n\n3\n",
                                  .files = {{"spect-xas.dat", "1 1\n2 2\n1e39 1e39\n"}}});
    expect_graph(run);
    EXPECT_NE(run.file("graph.ps").find("\n  478.50  343.46 l %out\n"), std::string::npos);
}

// Tick indices are formed in single precision: one beyond the largest
// single-precision value below 2^31, or more than 100 ticks, gives no tick
// list ("CK_tick" shows 0) and the range error stops the run.
TEST(PlotComposeTicks, TickListsThatCannotBeFormedStop) {
    {
        SCOPED_TRACE("energies around 2e30: indices near 4e9");
        const auto run = run_program({.args = {"xas"},
                                      .input = "y\n\n2e30 2.000001e30\n\n\n",
                                      .files = {{"spect-xas.dat", "1 1\n2 2\n3 3\n"}}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "");
        const std::string tick = line_from(run.out, " CK_tick ");
        EXPECT_TRUE(tick.ends_with("0  5.00000010E+20")) << tick;
        EXPECT_TRUE(run.out.ends_with(tick + "\nError-autotic amin, amax  2.0000E+30  2.0000E+30\n")) << run.out;
        EXPECT_FALSE(run.has_file("graph.ps"));
    }
    {
        SCOPED_TRACE("ordinate limits 6e29 and 1e30");
        const auto run = run_program({.args = {"t.dat"},
                                      .input = "\ny\n\n\n\n6e29 1e30\n",
                                      .files = {{"t.dat", "1 1\n2 2\n"}}});
        EXPECT_EQ(run.exit_code, 1);
        // ntic in 11 columns, then the default step 1e7 in fixed form
        const std::string tick = line_from(run.out, " CK_tick ");
        EXPECT_TRUE(tick.ends_with(printed(" %11d %11s    ", 0, "10000000."))) << tick;
    }
}

}  // namespace
}  // namespace qv::test
