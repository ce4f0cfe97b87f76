// End-to-end runs of the plot options: default limits of every kind, the
// dichroism questions, and the optional dialogue on energy limits, frame
// size and ordinate limits. Expected lines are worked out by hand from the
// fixture tables and formatted here with printf.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/plot_helpers.h"

namespace qv::test {
namespace {

constexpr double margin = 0.05f;  // the 5 % margin, a single-precision constant

// XAS: one block of 41 points, 690 .. 730 eV, intensity rising to 2.
std::string xas_one_block() {
    return table_rows(41, 690.0, 1.0, 1, [](int i, int) { return 0.05 * i; });
}

// XMCD: energy, right, left, dichroism, sum over 700 .. 710 eV. Column
// maxima 3, 2, 1 and 5; the dichroism column dips to -0.5.
std::string xmcd_table() {
    return table_rows(11, 700.0, 1.0, 4, [](int i, int j) {
        const double columns[4] = {0.3 * i, 2.0 - 0.2 * i, -0.5 + 0.15 * i, 5.0 - 0.5 * i};
        return columns[j];
    });
}

// XMLD (also read for XLD): two columns peaking at 4 and 2.
std::string xmld_table() {
    return table_rows(11, 700.0, 1.0, 2, [](int i, int j) {
        const double peak = j == 0 ? 4.0 : 2.0;
        return peak * (1.0 - 0.01 * (i - 5) * (i - 5));
    });
}

RunResult run_kind(const char* kind, const char* table_name, const std::string& table, const std::string& input) {
    return run_program({.args = {kind}, .input = input, .files = {{table_name, table}}});
}

TEST(PlotOptionsDefaults, XasOffersOneUpperLimitWithMargin) {
    const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), "y\n\n\n\n\n");
    expect_graph(run);
    // ymax = 2 + 0.05 x 2, offered in the one-value prompt; ymin stays 0.
    EXPECT_EQ(line_from(run.out, "ymax ("), printed("ymax (%10.4f) ", 2.0 + margin * 2.0) + ck_p(41, 1, 690, 730, 0, 2.0 + margin * 2.0));
}

TEST(PlotOptionsDialogue, EndOfInputAtControlsQuestionDrawsDefaults) {
    const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), "");
    expect_graph(run);
    EXPECT_NE(run.out.find("need more controls [N/y] "), std::string::npos);
    EXPECT_EQ(run.out.find("convolution with Gaussian"), std::string::npos);
    EXPECT_EQ(run.out.find("lower ,upper energy limit("), std::string::npos);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(41, 1, 690, 730, 0, 2.0 + margin * 2.0));
}

// Every question but "need more controls" ends the run at the end of
// input, as any read without a status does.
TEST(PlotOptionsDialogue, EndOfInputAtOtherQuestionsEndsTheRun) {
    struct Case {
        const char* kind;
        const char* table_name;
        std::string table;
        const char* input;
    };
    const Case cases[] = {
        {"xmcd", "spect-xmcd.dat", xmcd_table(), ""},
        {"xmcd", "spect-xmcd.dat", xmcd_table(), "\n"},
        {"xas", "spect-xas.dat", xas_one_block(), "y\n"},
        {"xas", "spect-xas.dat", xas_one_block(), "y\n\n"},
        {"xas", "spect-xas.dat", xas_one_block(), "y\n\n\n"},
        {"xas", "spect-xas.dat", xas_one_block(), "y\n\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " after " + std::to_string(std::string(c.input).size()) + " bytes");
        const auto run = run_kind(c.kind, c.table_name, c.table, c.input);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind("quorvane: ", 0), 0u) << run.err;
        EXPECT_FALSE(run.has_file("graph.ps"));
    }
}

struct EnergyCase {
    const char* answer;
    bool taken;
    double xmin;
    double xmax;
};

TEST(PlotOptionsDialogue, EnergyLimitsTakenOnlyWhenTwoAndIncreasing) {
    const EnergyCase cases[] = {
        {"710 700", false, 690, 730},
        {"700", false, 690, 730},
        {"700 720", true, 700, 720},
        {"700,720", true, 700, 720},
        {"  700 ,  720  ", true, 700, 720},
    };
    for (const EnergyCase& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), std::string("y\n\n") + c.answer + "\n\n\n");
        expect_graph(run);
        EXPECT_NE(run.out.find(printed("lower ,upper energy limit(%9.2f%9.2f ) ", 690.0, 730.0)), std::string::npos);
        EXPECT_EQ(run.out.find("ck_x3") != std::string::npos, c.taken);
        if (c.taken) {
            EXPECT_EQ(line_from(run.out, "ck_x3"), printed("ck_x3%10.2f%10.2f", c.xmin, c.xmax));
        }
        EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(41, 1, c.xmin, c.xmax, 0, 2.0 + margin * 2.0));
    }
}

TEST(PlotOptionsDialogue, FrameSizeTakenWithoutCheckAndRefusedByTheFrame) {
    const std::string prompt = "width and heigth of frame (  130.  100. [mm]) ";
    {
        const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), "y\n\n\n150 80\n\n");
        expect_graph(run);
        EXPECT_NE(run.out.find(prompt), std::string::npos);
        EXPECT_EQ(line_from(run.out, "width,height"), "width,height   150.0    80.0 mm");
        // y labels f3.1 put the frame at x 110; the box reaches 8 points
        // right of and 12 above its corner: 110 + 150 mm + 8, 60 + 80 mm + 12.
        EXPECT_NE(run.file("graph.ps").find(printed("%%%%BoundingBox:%5d%5d%5d%5d\n", 30, 6, 543, 298)), std::string::npos);
    }
    {
        const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), "y\n\n\n150\n\n");
        expect_graph(run);
        EXPECT_EQ(run.out.find("width,height"), std::string::npos);
    }
    {
        const auto run = run_kind("xas", "spect-xas.dat", xas_one_block(), "y\n\n\n0 0\n\n");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(line_from(run.out, "width,height"), "width,height     0.0     0.0 mm");
        EXPECT_NE(run.out.find("Error with frameb width height"), std::string::npos);
        EXPECT_EQ(run.err, "STOP error\n");
        EXPECT_FALSE(run.has_file("graph.ps"));
    }
}

// XMCD: default limits from the exchanged columns; 1, 3 or 4 spectra.
struct XmcdCase {
    const char* answers;
    int nt;
    double largest;  // the largest maximum of the spectra shown
};

TEST(PlotOptionsDichroism, XmcdQuestionsChooseOneThreeOrFourSpectra) {
    const XmcdCase cases[] = {{"n\n", 1, 1.0}, {"\n\n", 3, 3.0}, {"\nn\n", 3, 3.0}, {"\ny\n", 4, 5.0}};
    for (const XmcdCase& c : cases) {
        SCOPED_TRACE(c.answers);
        const auto run = run_kind("xmcd", "spect-xmcd.dat", xmcd_table(), std::string(c.answers) + "\n");
        expect_graph(run);
        EXPECT_EQ(line_from(run.out, "max XAS"),
                  printed("max XAS%10.5f%10.5f   max xmcd%10.5f%10.5f", 3.0, 2.0, 1.0, -0.5));
        EXPECT_NE(run.out.find("\nshow XAS in addition to XMCD/XMLD [Y/n] "), std::string::npos);
        EXPECT_EQ(run.out.find("show sum-XAS in addition to XMCD [N/y] ") != std::string::npos, c.nt != 1);
        const double ymarg = margin * c.largest;
        EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(11, c.nt, 700, 710, -0.5 - ymarg, c.largest + ymarg));
    }
}

TEST(PlotOptionsDichroism, LinearDichroismAnsweredNoStopsInTheTickRoutine) {
    // Columns 1 and 2 only: after the exchange the dichroism column is zero,
    // so the limits are 0 and 0. XLD has scaled both columns to 1.
    struct Case {
        const char* kind;
        double right_max;
        double left_max;
    };
    for (const Case& c : {Case{"xmld", 4.0, 2.0}, Case{"xld", 1.0, 1.0}}) {
        SCOPED_TRACE(c.kind);
        const auto run = run_kind(c.kind, "spect-xmld.dat", xmld_table(), "n\n\n");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(line_from(run.out, "max XAS"),
                  printed("max XAS%10.5f%10.5f   max xmcd%10.5f%10.5f", c.right_max, c.left_max, 0.0, 0.0));
        EXPECT_EQ(run.out.find("show sum-XAS"), std::string::npos);
        EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(11, 1, 700, 710, 0, 0));
        EXPECT_NE(run.out.find("Error-autotic amin, amax  0.0000E+00  0.0000E+00"), std::string::npos);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.has_file("graph.ps"));
    }
}

struct OrdinateCase {
    const char* answer;
    bool taken;
    double ymax;
    double ymin;
};

// After n, the dialogue can still give the zero dichroism curve a range.
TEST(PlotOptionsDialogue, TwoValueOrdinateQuestion) {
    const OrdinateCase cases[] = {{"5", true, 5, 0}, {"5 -1", true, 5, -1}, {"5,-1", true, 5, -1}, {"", false, 0, 0}};
    for (const OrdinateCase& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto run = run_kind("xmld", "spect-xmld.dat", xmld_table(), std::string("n\ny\n\n\n\n") + c.answer + "\n");
        EXPECT_NE(run.out.find(printed("ymax (%10.4f),  ymin (%10.4f) ", 0.0, 0.0)), std::string::npos);
        EXPECT_EQ(line_from(run.out, "ymax  "), c.taken ? printed("ymax%10.4f   ymin%10.4f", c.ymax, c.ymin) : "<missing: ymax  >");
        EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(11, 1, 700, 710, c.ymin, c.ymax));
        if (c.taken) {
            expect_graph(run);
        } else {
            EXPECT_FALSE(run.has_file("graph.ps"));  // still 0 to 0: the tick routine stops
        }
    }
}

TEST(PlotOptionsDichroism, XldScaledColumnsShowThreeSpectra) {
    const auto run = run_kind("xld", "spect-xmld.dat", xmld_table(), "\n\n");
    expect_graph(run);
    EXPECT_EQ(line_from(run.out, "max XAS"), printed("max XAS%10.5f%10.5f   max xmcd%10.5f%10.5f", 1.0, 1.0, 0.0, 0.0));
    EXPECT_EQ(run.out.find("show sum-XAS"), std::string::npos);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(11, 3, 700, 710, -margin, 1.0 + margin));
}

// RIXS: four blocks with maxima 1, 2, 1, 1, each closed by a blank line,
// so a fifth, empty spectrum (maximum -10) follows: yoff = 2 / 5.
TEST(PlotOptionsDefaults, RixsStacksTheSpectra) {
    const double maxima[4] = {1.0, 2.0, 1.0, 1.0};
    std::string table;
    for (double m : maxima) {
        for (int i = 0; i < 5; ++i) table += printed("%.2f 850.0 %.4f\n", 0.5 * i, i == 2 ? m : 0.25 * m);
        table += "\n";
    }
    const auto run = run_kind("rixs", "spect-rixs.dat", table, "y\n\n\n\n\n");
    expect_graph(run);
    const double yoff = 2.0 / 5;
    const double ymarg = margin * 2.0;
    const double ymax = 1.0 * yoff + 2.0 + ymarg;  // the second spectrum's top
    EXPECT_NE(run.out.find(printed("ymax (%10.4f) ", ymax)), std::string::npos);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(5, 5, 0, 2, -0.005, ymax));
    EXPECT_EQ(run.file("grix.eps"), run.file("graph.ps"));
}

// INS: only the first of three columns, from 0 to its maximum plus 5 %.
TEST(PlotOptionsDefaults, InsDrawsTheFirstSpectrumFromZero) {
    const std::string table = table_rows(21, -5.0, 1.0, 3, [](int i, int j) { return (j + 1) * (1.0 + 0.1 * i); });
    const auto run = run_kind("ins", "spect-ins.dat", table, "\n");
    expect_graph(run);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(21, 1, -5, 15, 0, 3.0 + margin * 3.0));
    EXPECT_NE(run.file("graph.ps").find("(Energy [meV]) show"), std::string::npos);
}

// A directly named table shown as read: its own minimum and maximum with
// 5 % of the range added on each side.
TEST(PlotOptionsDefaults, NamedTableSpansItsValues) {
    const std::string table = "title line\n" + table_rows(11, 0.0, 1.0, 2, [](int i, int j) { return j == 0 ? i - 2.0 : 0.5 * i; });
    const auto run = run_program({.args = {"mytable.dat"}, .input = "\n\n", .files = {{"mytable.dat", table}}});
    expect_graph(run);
    const double ymarg = margin * (8.0 - -2.0);
    EXPECT_EQ(line_from(run.out, "ck_p"), ck_p(11, 2, 0, 10, -2.0 - ymarg, 8.0 + ymarg));
}

}  // namespace
}  // namespace qv::test
