// The PostScript interpreter on documents written by hand: what it draws
// (through a canvas that writes down its calls) and what it refuses, with
// the line of the refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ps_error.h"
#include "export/ps_interpreter.h"
#include "tests/export/recording_canvas.h"

namespace qv::ps::test {
namespace {

// Two header lines; the body starts on line 3.
std::string document(const std::string& body) {
    return "%!PS-Adobe-3.0\n%%BoundingBox:   30    6  496  355\n" + body + "showpage\n";
}

std::vector<std::string> drawn(const std::string& text) {
    ByteSource source(text);
    RecordingCanvas canvas;
    interpret(source, canvas);
    return canvas.calls;
}

// The calls between the page's beginning and its end.
std::vector<std::string> drawn_body(const std::string& body) {
    std::vector<std::string> calls = drawn(document(body));
    EXPECT_EQ(calls.front(), "page 30 6 496 355");
    EXPECT_EQ(calls.back(), "end");
    return std::vector<std::string>(calls.begin() + 1, calls.end() - 1);
}

using Calls = std::vector<std::string>;

TEST(Interpreter, PrologProceduresRunTheOperatorsTheyName) {
    const std::string prolog =
        "/c { 0 360 arc } def % x y r\n"
        "/f {fill} def\n"
        "/l {lineto} def\n"
        "/m {moveto} def\n"
        "/n {newpath} def\n"
        "/r {rmoveto} def\n"
        "/rl {rlineto} def\n"
        "/sc {setrgbcolor} def\n"
        "/st {stroke} def\n"
        "/sf {sc f} def\n"
        "/ls {l stroke} def\n"
        "/gs {gsave} def\n"
        "/gr {grestore} def\n"
        "/c0  { 1.20 c .0 .0 .0 sf} def % x y \n"
        "/lw {setlinewidth} def\n"
        "/flw { 2.00 lw} def\n"
        "/slw { 1.50 lw} def\n"
        "/LbFnt {/Helvetica findfont   18 scalefont setfont} def\n"
        "/GFnt {/Symbol findfont   18 scalefont setfont} def\n"
        "\nLbFnt flw\n gs\n";
    const std::string records =
        "n\n  120.00   60.00 m\n  488.50   60.00 l\n 0.900 0.900 0.900 sf\n"
        "  100.00  200.00 c0\n"
        "n 10 20 m 5 0 rl 0 5 r 1 1 ls\n"
        " 1.00 0.00 0.00 sc st\n"
        "GFnt 75.00 36.00 m (a) show\n"
        " gr\n";
    const Calls expected = {
        "font Helvetica 18", "width 2", "save",
        "newpath", "move 120 60", "line 488.5 60", "rgb 0.9 0.9 0.9", "fill",
        "arc 100 200 1.2 0 360", "rgb 0 0 0", "fill",
        "newpath", "move 10 20", "rline 5 0", "rmove 0 5", "line 1 1", "stroke",
        "rgb 1 0 0", "stroke",
        "font Symbol 18", "move 75 36", "show [a]",
        "restore",
    };
    EXPECT_EQ(drawn_body(prolog + records), expected);
}

TEST(Interpreter, RotatedTitleIsShownAtTheCurrentPoint) {
    const Calls expected = {"font Helvetica 18", "move 48 181.73", "rotate 90", "show [XMCD]", "rotate -90"};
    EXPECT_EQ(drawn_body("/m {moveto} def /Helvetica findfont 18 scalefont setfont\n"
                         "   48.00  181.73 m  90 rotate (XMCD) show -90 rotate\n"),
              expected);
}

// gsave keeps the path, so a path stroked inside gsave/grestore can still
// become the clip, and the current point comes back with it.
TEST(Interpreter, GsaveKeepsThePathAndItsCurrentPoint) {
    const Calls expected = {"newpath", "move 1 1", "line 2 2", "close", "save", "stroke",
                            "restore", "clip", "line 3 3", "stroke"};
    EXPECT_EQ(drawn_body("newpath 1 1 moveto 2 2 lineto closepath gsave stroke grestore clip 3 3 lineto stroke\n"), expected);
}

TEST(Interpreter, StringEscapesAndNestedParentheses) {
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {R"((a\(b\)c\\d))", R"(a(b)c\d)"},
        {R"((a(b)c))", "a(b)c"},
        {R"((\101\102\60))", "AB0"},
        {"(ab\\\ncd)", "abcd"},
        {"(x\\q)", "xq"},
        {"(   3)      ", "   3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Calls calls = drawn_body(std::string("/Helvetica findfont 10 scalefont setfont 0 0 moveto ") + c.source + " show\n");
        EXPECT_EQ(calls.back(), std::string("show [") + c.shown + "]");
    }
}

TEST(Interpreter, NumberSyntax) {
    const Calls expected = {"move 1 0.5", "move -0.5 2", "move 100 -0.15", "move 1e+06 -1e+06"};
    EXPECT_EQ(drawn_body("1. .5 moveto -.5 +2 moveto 1e2 -1.5E-1 moveto 1000000 -1e6 moveto\n"), expected);
}

// Definitions are looked up before the operators, as in PostScript; a
// defined value that is not a procedure is pushed.
TEST(Interpreter, DefinitionsComeBeforeOperators) {
    const Calls expected = {"move 0 0", "line 5 5", "line 7 7", "font Helvetica 12", "show [hi]"};
    EXPECT_EQ(drawn_body("0 0 moveto /moveto {lineto} def 5 5 moveto /x 7 def x x moveto\n"
                         "/t (hi) def /F /Helvetica findfont 12 scalefont def F setfont t show\n"),
              expected);
}

TEST(Interpreter, ColoursAreClippedAndCmykBecomesRgb) {
    const Calls expected = {"rgb 1 0 0.5", "rgb 0 0 0", "rgb 0.8 1 1", "rgb 0 0.5 1"};
    EXPECT_EQ(drawn_body("2 -1 0.5 setrgbcolor 0 0 0 1 setcmykcolor 0.2 0 0 0 setcmykcolor 1 0.5 0 0 setcmykcolor\n"),
              expected);
}

// An end angle below the start is raised by whole turns; more than two
// turns are cut back to between one and two.
TEST(Interpreter, ArcAnglesAreRaisedByWholeTurns) {
    const Calls expected = {"arc 0 0 5 90 360", "arc 0 0 5 -30 -30", "arc 0 0 5 -30 320", "arc 0 0 5 0 370"};
    EXPECT_EQ(drawn_body("0 0 5 90 0 arc 0 0 5 -30 -750 arc 0 0 5 -30 -760 arc 0 0 5 0 3610 arc\n"), expected);
}

TEST(Interpreter, TransformsAndLineWidth) {
    const Calls expected = {"translate 10 -5", "rotate -30", "width 0.1", "width 2"};
    EXPECT_EQ(drawn_body("10 -5 translate -30 rotate 0.1 setlinewidth -2 setlinewidth\n"), expected);
}

struct Refusal {
    std::string text;  // the whole document
    long line;
    std::string message;
};

// The whole document is refused at `line` with `message`.
void expect_refused(const std::string& text, long line, const std::string& message) {
    ByteSource source(text);
    RecordingCanvas canvas;
    try {
        interpret(source, canvas);
        ADD_FAILURE() << "accepted";
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.line(), line);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(Interpreter, RefusedDocumentsNameTheLine) {
    using namespace std::string_literals;
    const std::string head = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n";
    const std::string font = "/Helvetica findfont 10 scalefont setfont\n";
    const std::vector<Refusal> cases = {
        {head + "1 2 foo\nshowpage\n", 3, "unknown operator 'foo'"},
        {head + "\n\n1 moveto\nshowpage\n", 5, "stack underflow in 'moveto'"},
        {head + "(a) 2 moveto\nshowpage\n", 3, "wrong operand type for 'moveto'"},
        {head + "/Helvetica 2 scalefont\n", 3, "wrong operand type for 'scalefont'"},
        {head + "1 2 lineto\n", 3, "'lineto' without a current point"},
        {head + "1 2 moveto stroke 1 1 rlineto\n", 3, "'rlineto' without a current point"},
        {head + font + "(x) show\n", 4, "'show' without a current point"},
        {head + "0 0 moveto (x) show\n", 3, "'show' without a font"},
        {head + "/Times-Roman findfont\n", 3, "font 'Times-Roman' is not available (Helvetica and Symbol are)"},
        {head + "/Helvetica findfont 0 scalefont\n", 3, "font size out of range (above 0, at most 10000)"},
        {head + "/Helvetica findfont 200 scalefont 60 scalefont\n", 3, "font size out of range (above 0, at most 10000)"},
        {head + "0 0 -1 0 360 arc\n", 3, "'arc' with a negative radius"},
        {head + "}\n", 3, "'}' without '{'"},
        {head + "/a {\n{ 1 }\nshowpage\n", 3, "'{' not closed before the end of the file"},
        {head + "\n(abc\n\n", 4, "string not closed before the end of the file"},
        {head + "(ab\\", 3, "string not closed before the end of the file"},
        {head + "0 0 moveto ) show\n", 3, "')' without a string to close"},
        {head + "<414243> show\n", 3, "unsupported character '<'"},
        {head + "[1 2]\n", 3, "unsupported character '['"},
        {head + "1 2\x01 moveto\n", 3, "unexpected byte 0x01"},
        {head + "1 2 moveto\x80\n", 3, "unexpected byte 0x80"},
        {head + "\n1 2 mo\0veto\n"s, 4, "unexpected byte 0x00"},
        {head + "% a comment \x7f\n", 3, "unexpected byte 0x7F"},
        {head + "1e7 0 moveto\n", 3, "number out of range: 1e7"},
        {head + "1000000.5 0 moveto\n", 3, "number out of range: 1000000.5"},
        {head + "0 1e400 moveto\n", 3, "number out of range: 1e400"},
        {head + std::string(128, 'x') + "\n", 3, "name or number longer than 127 characters"},
        {head + std::string(128, '1') + "\n", 3, "name or number longer than 127 characters"},
        {head + "(" + std::string(1001, 'a') + ")\n", 3, "string longer than 1000 bytes"},
        {head + "/ 1\n", 3, "'/' without a name"},
        {"%!PS\n\n0 0 moveto\nshowpage\n", 3, "no %%BoundingBox comment before the first operator"},
        {"%!PS\n1 1 moveto\n%%BoundingBox: 0 0 10 10\nshowpage\n", 2, "no %%BoundingBox comment before the first operator"},
        {"%!PS\n% nothing else\n", 2, "no %%BoundingBox comment in the file"},
        {"%!PS\n%%BoundingBox: (atend)\n", 2, "%%BoundingBox needs four whole numbers"},
        {"%!PS\n%%BoundingBox: 0 0 10\n", 2, "%%BoundingBox needs four whole numbers"},
        {"%!PS\n%%BoundingBox: 0 0 10 10.5\n", 2, "%%BoundingBox needs four whole numbers"},
        {"%!PS\n%%BoundingBox: 10 0 10 20\n", 2, "%%BoundingBox encloses no area"},
        {"%!PS\n%%BoundingBox: 0 0 14401 20\n", 2, "%%BoundingBox wider or higher than 14400 points"},
        {head + "0 0 moveto\n", 3, "the file ends without showpage"},
        {head, 2, "the file ends without showpage"},
        {head + "showpage\n\n0 0 moveto\n", 5, "the file goes on after showpage"},
        {head + repeated("1 ", 101) + "\n", 3, "more than 100 operands on the stack"},
        {head + repeated("{", 33) + "\n", 3, "procedures nested more than 32 deep"},
        {head + "/a {a} def\na\n", 4, "procedures call each other more than 32 deep"},
        {head + repeated("gsave ", 33) + "\n", 3, "gsave nested more than 32 deep"},
        {head + "gsave grestore\ngrestore 1 2 moveto\n", 4, "'grestore' without 'gsave'"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        expect_refused(c.text, c.line, c.message);
    }
}

// The limits themselves are accepted.
TEST(Interpreter, LimitsAreInclusive) {
    const std::string accepted[] = {
        repeated("1 ", 100),
        repeated("{", 32) + repeated("}", 32),
        repeated("gsave ", 32),
        "(" + std::string(1000, 'a') + ")",
        "/" + std::string(127, 'y'),
        std::string(126, '0') + "1",
    };
    for (const std::string& body : accepted) {
        SCOPED_TRACE(body.substr(0, 80));
        EXPECT_NO_THROW(drawn_body(body + "\n"));
    }
}

// Procedures that call each other many times over end in bounded time.
TEST(Interpreter, ExponentialCallsRunOutOfWork) {
    std::string body = "/a0 {0 0 moveto} def\n";
    for (int k = 1; k <= 9; ++k) {
        const std::string previous = "a" + std::to_string(k - 1);
        body += "/a" + std::to_string(k) + " {" + repeated(previous + " ", 8) + "} def\n";
    }
    body += "a9\n";
    expect_refused(document(body), 13, "too much work for the size of the file (procedures calling each other)");
}

// A path of more than max_path_points points is refused as it grows.
TEST(Interpreter, PathsHaveAMostPoints) {
    // Refused at the point after the most.
    expect_refused(document("0 0 moveto\n" + repeated("0 1 rlineto\n", max_path_points)),
                   3 + static_cast<long>(max_path_points), "a path of more than 1048576 points");
}

// Strokes and saves of a long path are charged by its points: a small
// file that strokes a 1000-point path ten thousand times runs out of its
// drawing budget long before the end.
TEST(Interpreter, DrawingIsChargedByThePathsItDraws) {
    const std::string body = "0 0 moveto /a {1 0 rlineto 0 1 rlineto} def /b {a a a a a a a a a a} def\n"
                             "/c {b b b b b b b b b b} def c c c c c\n"
                             "/s {gsave stroke grestore} def /t {s s s s s s s s s s} def\n"
                             "/u {t t t t t t t t t t} def /v {u u u u u u u u u u} def\nv v v v v v v v v v\n";
    expect_refused(document(body), 7, "too much drawing for the size of the file");
}

// Interprets the document on a canvas stating `scale`; returns the
// refusal's line and reason, or line 0 when it is drawn.
std::pair<long, std::string> outcome(const std::string& text, const DrawingScale& scale) {
    ByteSource source(text);
    RecordingCanvas canvas;
    canvas.scale = scale;
    try {
        interpret(source, canvas);
    } catch (const DocumentError& e) {
        return {e.line(), e.what()};
    }
    return {0, ""};
}

// 100,000 points in a line, made by procedures: three lines.
const std::string long_path = "/p {1 0 rlineto} def /q {p p p p p p p p p p} def /r {q q q q q q q q q q} def\n"
                              "/s {r r r r r r r r r r} def\n0 0 moveto " + repeated("s ", 100) + "\n";

// What the figures keep is bounded by the file's size: at a megabyte a
// stroke, the 135th of 200 passes 128 MiB and 16 bytes per byte of a file
// of some 6 KB (135 x 10^6 > 134217728 + 16 x 6100 > 134 x 10^6).
TEST(Interpreter, WhatTheFiguresKeepIsBounded) {
    DrawingScale scale;
    scale.bytes_per_painting = 1e6;
    const auto [line, why] = outcome(document(repeated("0 0 moveto 1 1 rlineto stroke\n", 200)), scale);
    EXPECT_EQ(line, 3 + 134);
    EXPECT_EQ(why, "the figures would keep too much for the size of the file");
}

// A show whose glyphs are filled as outlines costs the current path it
// copies, even with no glyph: a thousand shows on a 100,000-point path
// run out of work (10^8 units against some 1.2 x 10^7); the same shows of
// glyphs small enough for bitmaps are drawn.
TEST(Interpreter, OutlineShowsPayForTheCurrentPath) {
    const std::string text = document("/Helvetica findfont 100 scalefont setfont\n" + long_path +
                                      "/u {" + repeated("() show ", 10) + "} def /v {u u u u u u u u u u} def\n"
                                      "/w {v v v v v v v v v v} def w\n");
    DrawingScale scale;
    scale.pixels_per_point = 10.0;
    scale.page_pixels = 1e6;
    scale.outline_glyph_pixels = 2000.0;  // 100 pt is 1000 pixels
    EXPECT_EQ(outcome(text, scale).first, 0);
    scale.outline_glyph_pixels = 256.0;
    EXPECT_EQ(outcome(text, scale), std::make_pair(8L, std::string("too much drawing for the size of the file")));
}

// Saves in a row of an unchanged path keep one copy of it; a save after a
// change keeps another: at a kilobyte a point, the second copy of the
// 100,000-point path passes 128 MiB.
TEST(Interpreter, SavesKeepTheirCopiesOfThePath) {
    DrawingScale scale;
    scale.bytes_per_saved_point = 1000.0;
    const std::string saves = long_path + repeated("gsave ", 31) + "\n";
    EXPECT_EQ(outcome(document(saves), scale).first, 0);
    EXPECT_EQ(outcome(document(long_path + "gsave 1 0 rlineto\ngsave\n"), scale),
              std::make_pair(7L, std::string("the figures would keep too much for the size of the file")));
    // A grestore gives its copy back.
    EXPECT_EQ(outcome(document(long_path + "gsave 1 0 rlineto grestore\n1 0 rlineto gsave\n"), scale).first, 0);
}

// Strings shown one after the other give their room back, however many.
TEST(Interpreter, ManyStringsInARow) {
    std::string body = "/Helvetica findfont 10 scalefont setfont 0 0 moveto\n";
    for (int i = 0; i < 5000; ++i) body += "(" + std::string(900, 'a') + ") show\n";
    EXPECT_EQ(drawn_body(body).size(), 2u + 5000u);
}

}  // namespace
}  // namespace qv::ps::test
