// The frame: titles, tick marks, labels built from the tick descriptors,
// the frame rectangle and its clip; and the refusals of bad sizes and
// descriptors.
#include <unistd.h>

#include <limits>

#include "graph_fixture.h"

namespace qv::testing {
namespace {

using FramebTest = GraphTest;

// Lines that come before the first title in graph.ps. frameb writes header and drawing in one
// call, so these tests cannot take a mark in between as open_plain_graph allows; a header of
// another length shifts every comparison that uses this number.
constexpr std::size_t header_lines = 33;

// Hand-computed layout of a 130 mm x 100 mm frame over x 0..10 and y 0..1:
// xorg 120 (y labels f4.1), xfac 36.850394, yfac 283.46457.
TEST_F(FramebTest, DrawsTitlesTicksLabelsAndFrame) {
    const float xtic[] = {-2.0f, 0.0f, 2.5f, 10.0f, 12.0f};
    const float ytic[] = {0.0f, 0.5f};
    graph.frameb(0.0f, 10.0f, 130.0f, 5, xtic, xtic, "i3  ", 0.0f, 1.0f, 100.0f, 2, ytic, ytic,
                 "f4.1", 2.0f, 1.5f, "Energy (eV) ", "Int.");
    EXPECT_EQ(graph.bgraph.xorg, 120.0f);
    EXPECT_EQ(graph.bgraph.yorg, 60.0f);
    // The upper corner is the frame's far corner plus (8, 12) with the fraction cut off: 488.50 +
    // 8 gives 496 and 343.46 + 12 gives 355.
    EXPECT_EQ(lines().at(2), "%%BoundingBox:   30    6  496  355");
    // Text is centred by counting 5 points to each side per character. The 12 characters of the x
    // title start at 120 + 184.25 - 60 = 244.25, the 4 of the y title at 201.73 - 20 = 181.73, and
    // a three-column label at 15 left of its tick, 120 - 15 = 105. The value 2.5 is printed as 3
    // under i3, while its mark stays at 2.5.
    const std::vector<std::string> expected = {
        "   48.00  181.73 m  90 rotate (Int.) show -90 rotate",
        "  244.25   11.00 m (Energy (eV) ) show",
        // y tick at 0: right and left edge, label starting at x 75
        "  488.50   60.00 m",
        "  483.50   60.00 l",
        "  120.00   60.00 m",
        "  125.00   60.00 l",
        "   75.00   60.00 m ( 0.0)      show",
        // y tick at 0.5
        "  488.50  201.73 m",
        "  483.50  201.73 l",
        "  120.00  201.73 m",
        "  125.00  201.73 l",
        "   75.00  201.73 m ( 0.5)      show",
        // x ticks at 0, 2.5 and 10; -2 and 12 lie outside the frame
        "  120.00  343.46 m",
        "  120.00  338.46 l",
        "  120.00   60.00 m",
        "  120.00   65.00 l",
        "  105.00   36.00 m (  0)       show",
        "  212.13  343.46 m",
        "  212.13  338.46 l",
        "  212.13   60.00 m",
        "  212.13   65.00 l",
        "  197.13   36.00 m (  3)       show",
        "  488.50  343.46 m",
        "  488.50  338.46 l",
        "  488.50   60.00 m",
        "  488.50   65.00 l",
        "  473.50   36.00 m ( 10)       show",
        "st",
        "  120.00   60.00 m",
        "  488.50   60.00 l",
        "  488.50  343.46 l",
        "  120.00  343.46 l",
        "closepath gs st gr clip slw",
        "%closepath st slw",
    };
    EXPECT_EQ(lines_after(header_lines), expected);
    EXPECT_EQ(console_text(), "");
}

// Without x labels the title takes the height 36 where the labels would stand, instead of 11. The
// y descriptor is blank too, so after the two titles no record may show text.
TEST_F(FramebTest, BlankXDescriptorMovesTheTitleUpAndDrawsNoXLabels) {
    const float xtic[] = {0.0f};
    const float ytic[] = {0.0f};
    graph.frameb(0.0f, 10.0f, 130.0f, 1, xtic, xtic, "    ", 0.0f, 1.0f, 100.0f, 1, ytic, ytic,
                 "    ", 2.0f, 1.5f, "E", "I");
    const auto body = lines_after(header_lines);
    // Stops the test here if a title is missing, since the indexing below would otherwise run past
    // the end.
    ASSERT_GE(body.size(), 2u);
    // xorg 80 without y labels: title centred at 5 * 36.850394 + 80 - 5
    EXPECT_EQ(body[1], "  259.25   36.00 m (E) show");
    for (std::size_t i = 2; i < body.size(); ++i) EXPECT_EQ(body[i].find("show"), std::string::npos) << body[i];
}

struct LabelCase {
    const char* descriptor;
    float value;
    // A null pointer means that no label may be drawn.
    const char* record;  // label record of a tick at xlo with xorg 80
};

// Found by GoogleTest through its argument type, so a failing case is named by descriptor and
// value.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.descriptor << " of " << c.value; }

class FramebLabelTest : public GraphTest, public ::testing::WithParamInterface<LabelCase> {};

// The tick stays at 0 while the value printed beside it varies, so only the text and its width can
// move the label. There are no y ticks, which leaves at most one label in the file.
TEST_P(FramebLabelTest, LabelFormatBuiltFromTheDescriptor) {
    const LabelCase& c = GetParam();
    const float xtic[] = {0.0f};
    const float xval[] = {c.value};
    graph.frameb(0.0f, 10.0f, 100.0f, 1, xtic, xval, c.descriptor, 0.0f, 1.0f, 100.0f, 0, xtic,
                 xtic, "    ", 2.0f, 1.5f, "E", "I");
    const auto body = lines_after(header_lines);
    std::vector<std::string> shows;
    // The titles are shown text as well and are recognised by their strings (E) and (I), so that
    // only tick labels remain.
    for (const auto& line : body) {
        if (line.size() > 5 && line.ends_with(" show") && line.find("(E)") == std::string::npos &&
            line.find("(I)") == std::string::npos)
            shows.push_back(line);
    }
    if (c.record == nullptr) {
        EXPECT_TRUE(shows.empty());
    } else {
        EXPECT_EQ(shows, std::vector<std::string>{c.record});
    }
}

// The start is 80 less 5 points per column of the width: i3 gives 65, F5.2 gives 55 and e8.1 gives
// 40. Halves round away from zero, 2.5 to 3 and -2.5 to -3, and 12 does not fit i1 and becomes a
// star. Capital letters work like small ones; an unknown letter, or f without decimals, yields no
// label.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, FramebLabelTest,
    ::testing::Values(LabelCase{"i3  ", 2.5f, "   65.00   36.00 m (  3)       show"},
                      LabelCase{"i3  ", -2.5f, "   65.00   36.00 m ( -3)       show"},
                      LabelCase{"I2  ", 7.0f, "   70.00   36.00 m ( 7)        show"},
                      LabelCase{"i1  ", 12.0f, "   75.00   36.00 m (*)         show"},
                      LabelCase{"e8.1", 123.0f, "   40.00   36.00 m ( 1.2E+02)  show"},
                      LabelCase{"f4.1", 2.5f, "   60.00   36.00 m ( 2.5)      show"},
                      LabelCase{"F5.2", -0.5f, "   55.00   36.00 m (-0.50)     show"},
                      LabelCase{"x5.1", 1.0f, nullptr},
                      LabelCase{"f4  ", 1.0f, nullptr}));

TEST_F(FramebTest, TickOutsideTheRangeGetsNoMarkAndNoLabel) {
    const float xtic[] = {-0.5f, 10.5f};
    graph.frameb(0.0f, 10.0f, 100.0f, 2, xtic, xtic, "f4.1", 0.0f, 1.0f, 100.0f, 0, xtic, xtic,
                 "    ", 2.0f, 1.5f, "E", "I");
    const auto body = lines_after(header_lines);
    // Nine lines are two titles, the "st", four corners and two closing records, so a single tick
    // mark would already change the count.
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[2], "st");
}

// One y tick adds four records to the nine of a frame without ticks, a move and a line at each
// edge, and a label would make it fourteen. The right edge comes first, at xorg plus 100 mm in
// points.
TEST_F(FramebTest, YDescriptorWithAnotherLetterDrawsTicksWithoutLabels) {
    const float ytic[] = {0.5f};
    graph.frameb(0.0f, 10.0f, 100.0f, 0, ytic, ytic, "    ", 0.0f, 1.0f, 100.0f, 1, ytic, ytic,
                 "x5.1", 2.0f, 1.5f, "E", "I");
    const auto body = lines_after(header_lines);
    ASSERT_EQ(body.size(), 13u);
    EXPECT_EQ(body[2], rec(graph.bgraph.xorg + 100 * 2.8346457f, 60 + 0.5f * 283.46457f, " m"));
    EXPECT_EQ(body[6], "st");
}

// Console output goes to standard error in the dying child, so the death
// test sees it together with the stop message.
void frameb_to_stderr(Io& io, Graph& graph, float width, float height, const char* xfmt,
                      const char* yfmt) {
    io.capture_console(nullptr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Two x ticks but one y tick are passed from the same array, so the argument listing shows two
    // entries per x table and one per y table.
    const float tic[] = {1.0f, 2.0f};
    graph.frameb(0.0f, 10.0f, width, 2, tic, tic, xfmt, 0.0f, 1.0f, height, 1, tic, tic, yfmt, 2.0f,
                 1.5f, "E", "I");
}

// The width of 0.5 and the height of 400 are each refused with the other size acceptable. The
// first pattern spells out the listing of arguments in call order, the second checks only its main
// parts.
TEST_F(FramebTest, FrameSizeOutOfRangeStopsBeforeAnyOutput) {
    EXPECT_EXIT(frameb_to_stderr(io, graph, 0.5f, 100.0f, "i2  ", "i2  "), ::testing::ExitedWithCode(1),
                "^ Error with frameb width height +0.50000000 +100.00000 *\n"
                " argument values +0\\.0000000 +10.000000 +0.50000000 +2 +1.0000000 +2.0000000 "
                "+1.0000000 +2.0000000 +i2   +0\\.0000000 +1.0000000 +100.00000 +1 +1.0000000 "
                "+1.0000000 +i2   +2.0000000 +1.5000000 +EI\nSTOP error\n$");
    EXPECT_EXIT(frameb_to_stderr(io, graph, 130.0f, 400.0f, "i2  ", "i2  "), ::testing::ExitedWithCode(1),
                "Error with frameb width height.*argument values.*STOP error");
    // The forked child works in this test's directory, so a graph.ps that it had begun would be
    // found here.
    EXPECT_FALSE(io.exists("graph.ps"));
}

// In "iq  " a letter stands where the width belongs, and in "f.1 " the width is absent. Each is
// paired with a good descriptor for the other axis, and the message names the axis at fault. Both
// stops come before the file is created.
TEST_F(FramebTest, UnreadableLabelWidthStops) {
    EXPECT_EXIT(frameb_to_stderr(io, graph, 100.0f, 100.0f, "iq  ", "i2  "), ::testing::ExitedWithCode(1),
                "^ Error with frameb-xform:iq  \nSTOP error\n$");
    EXPECT_EXIT(frameb_to_stderr(io, graph, 100.0f, 100.0f, "i2  ", "f.1 "), ::testing::ExitedWithCode(1),
                "^ Error with frameb-yform:f.1 \nSTOP error\n$");
    EXPECT_FALSE(io.exists("graph.ps"));
}


// An empty axis range and non-finite points give meaningless numbers but
// still a complete document, without any crash.
TEST_F(FramebTest, DegenerateRangeAndNonFinitePointsStillEndTheDocument) {
    // Comparisons with NaN are false, so a range test can let it through or reject it depending on
    // how it is written. The points therefore go through each kind of routine: curves, fills,
    // ticks and text.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tic[] = {0.0f, nan};
    graph.frameb(5.0f, 5.0f, 100.0f, 2, tic, tic, "i1  ", 0.0f, 1.0f, 100.0f, 2, tic, tic, "e8.1",
                 2.0f, 1.5f, "E", "I");
    // Finite points sit between the non-finite ones, so the curves go from one kind to the other
    // in both directions.
    const std::vector<float> xs = {nan, 1.0f, inf, -inf, 2.0f};
    graph.linrgb(5, xs, xs, 0.0f, 0.0f, 0.0f);
    graph.areargb(5, xs, xs, 0.0f, 0.0f, 0.0f);
    graph.area_b(5, xs, xs, 0.0f, 0.0f, 0.0f);
    graph.area_c(5, xs, xs);
    graph.nolabelxtick(5, xs, 3.0f, 0.0f, 0.0f, 0.0f);
    graph.pswric(nan, inf, "t", 0.0f, 0.0f, 0.0f);
    graph.pswri0("(o)");
    graph.endfrm(2, tic, 2, tic);
    // The coordinates carry no meaning here, so only a complete ending is checked.
    EXPECT_TRUE(contents().ends_with("  showpage\n%%EOF\n"));
}

}  // namespace
}  // namespace qv::testing
