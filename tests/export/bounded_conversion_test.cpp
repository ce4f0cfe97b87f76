// The conversion's promise, end to end through the program: any document
// converts or is refused in bounded time and memory; the graphs quorvane
// writes always convert; the figures are drawn as PostScript draws; the
// figure files appear all at once or not at all, under any name, and an
// interrupt leaves none of their temporary files behind.
//
// Every run's cost is measured as the CPU time the program used (getrusage
// through wait4) and its peak resident set: both hold on a machine busy
// with other work, where the wall clock does not. The wall-clock limit of
// the harness only stops a run that hangs; outside the sanitizer builds an
// address-space limit (RLIMIT_AS) stops one that runs away with memory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The promise: under 2 s of CPU and 300 MB for a document of up to 1 MB,
// at any resolution and in any format (the documents below stay well under
// both on a busy machine); the sanitizer builds run many times slower and
// keep more.
constexpr std::size_t address_space = std::size_t{1} << 30;
double cpu_limit_seconds() { return sanitized_build() ? 40.0 : 2.0; }
long peak_limit_kib() { return sanitized_build() ? 4L << 20 : 300L << 10; }
// Only a run that hangs gets near it, however busy the machine.
int hang_limit_seconds() { return sanitized_build() ? 3600 : 600; }

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

RunResult convert(const std::vector<std::string>& options, const std::string& name, const std::string& document,
                  std::vector<FixtureFile> more = {}) {
    ProgramRun run{.args = {"--convert"}, .timeout_seconds = hang_limit_seconds(), .address_space_limit = address_space};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back(name);
    run.files = std::move(more);
    run.files.push_back({name, document});
    return run_program(run);
}

std::string repeated(const std::string& unit, std::size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (std::size_t k = 0; k < times; ++k) s += unit;
    return s;
}

// Procedures that multiply: /a (the unit) and b .. e, each ten of the
// one before.
std::string tenfold(const std::string& unit) {
    return "/a {" + unit + "} def\n/b {a a a a a a a a a a} def\n/c {b b b b b b b b b b} def\n"
           "/d {c c c c c c c c c c} def\n/e {d d d d d d d d d d} def\n";
}

struct Hostile {
    const char* name;
    std::string document;
    std::vector<std::string> options;
    std::string refusal;  // after "quorvane: x.ps ", or empty when it converts
};

std::vector<Hostile> hostile_documents() {
    const std::string head = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 200 200\n";
    const std::string strokes = head + tenfold("1 0 rlineto 0 1 rlineto") + "0 0 moveto e\n" +
                                "/s {gsave stroke grestore} def\n/t {s s s s s s s s s s} def\n"
                                "/u {t t t t t t t t t t} def\n/v {u u u u u u u u u u} def\n"
                                "/w {v v v v v v v v v v} def\nw w w w w\nshowpage\n";
    const std::string long_path = head + "0 0 moveto\n" + repeated("1 0 rlineto 0 1 rlineto\n", 250000) +
                                  repeated("gsave\n", 32) + "showpage\n";
    std::string printable;
    for (char c = '!'; c <= '~'; ++c) {
        if (c == '(' || c == ')' || c == '\\') printable += '\\';
        printable += c;
    }
    const std::string glyphs = "%!PS\n%%BoundingBox: 0 0 612 792\n/Helvetica findfont 2400 scalefont setfont 10 10 moveto (" +
                               printable + ") show\n/Symbol findfont 2400 scalefont setfont 10 10 moveto (" + printable +
                               ") show\nshowpage\n";
    const std::string big_letter =
        "%!PS\n%%BoundingBox: 0 0 100 100\n/Helvetica findfont 2000 scalefont setfont 10 10 moveto (W) show\nshowpage\n";
    const std::string long_procedure = "%!PS\n%%BoundingBox: 0 0 100 100\n/p {" + repeated(" 1", 20'000'000) + "} def\nshowpage\n";
    const std::string too_much = "too much drawing for the size of the file";
    return {
        {"20000-segment path stroked 50000 times", strokes, {"--png"}, "line 14: " + too_much},
        {"the same as a PDF", strokes, {"--pdf"}, "line 14: " + too_much},
        {"500000-segment path saved 32 times", long_path, {"--pdf", "--svg", "--png"}, ""},
        {"a page of a billion pixels", "%%BoundingBox: 0 0 7863 7863\nshowpage\n", {"--png"},
         "line 1: the page would be 32763 x 32763 pixels at 300 dpi, more than 268435456"},
        {"every glyph at 2400 pt", glyphs, {"--png"}, "line 3: " + too_much},
        {"every glyph at 2400 pt in a PDF", glyphs, {"--pdf"}, ""},
        {"a 2000 pt letter at 2400 dpi", big_letter, {"--pdf", "--png", "--dpi", "2400"}, ""},
        {"a procedure of 20 million numbers", long_procedure, {"--pdf"},
         "line 3: procedures longer than 65536 objects together"},
    };
}

TEST(BoundedConversion, HostileDocumentsConvertOrAreRefusedInTimeAndMemory) {
    for (const Hostile& h : hostile_documents()) {
        SCOPED_TRACE(h.name);
        const RunResult run = convert(h.options, "x.ps", h.document);
        EXPECT_FALSE(run.timed_out);
        EXPECT_LE(run.cpu_seconds, cpu_limit_seconds());
        EXPECT_LE(run.peak_kib, peak_limit_kib());
        if (h.refusal.empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.err, "quorvane: x.ps " + h.refusal + "\n");
            EXPECT_EQ(files_in(run.dir.path()), std::set<std::string>{"x.ps"});
        }
        std::printf("%-45s %6.2f s CPU %7ld KiB\n", h.name, run.cpu_seconds, run.peak_kib);
    }
}

// Documents of 1 MB that make the most of each kind of drawing, at the
// lowest, the default and the highest resolution, every figure at once.
TEST(BoundedConversion, AnyMegabyteDocumentAtAnyResolution) {
    const auto megabyte = [](const std::string& head, const std::string& unit) {
        std::string d = "%!PS\n%%BoundingBox: 0 0 612 792\n" + head;
        while (d.size() + unit.size() + 9 < (1u << 20)) d += unit;
        return d + "showpage\n";
    };
    const std::string rectangle = "0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto ";
    const struct {
        const char* name;
        std::string document;
    } documents[] = {
        {"diagonals", megabyte("", "0 0 moveto 612 792 lineto stroke\n")},
        {"wide diagonals", megabyte("1000 setlinewidth\n", "0 0 moveto 612 792 lineto stroke\n")},
        {"page fills", megabyte("", rectangle + "fill\n")},
        {"turned page fills", megabyte("", "37 rotate " + rectangle + "fill\n")},
        {"circles", megabyte("", "306 396 300 0 360 arc stroke\n")},
        {"clips", megabyte("", rectangle + "closepath clip\n")},
        {"saves of a long path", megabyte("0 0 moveto " + repeated("1 1 rlineto ", 60000) + "\n", "gsave grestore\n")},
        {"large letters", megabyte("/Helvetica findfont 1000 scalefont setfont\n", "10 10 moveto (WWWWWWWWWW) show\n")},
        {"small text", megabyte("/Helvetica findfont 10 scalefont setfont\n",
                                "10 10 moveto (The quick brown fox jumps over the lazy dog) show\n")},
    };
    for (const auto& d : documents) {
        for (const char* dpi : {"1", "300", "2400"}) {
            SCOPED_TRACE(std::string(d.name) + " at " + dpi + " dpi");
            const RunResult run = convert({"--pdf", "--svg", "--png", "--dpi", dpi}, "m.ps", d.document);
            EXPECT_FALSE(run.timed_out);
            EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2) << run.exit_code;
            EXPECT_LE(run.cpu_seconds, cpu_limit_seconds());
            EXPECT_LE(run.peak_kib, peak_limit_kib());
            std::printf("%-22s %4s dpi: status %d %6.2f s CPU %7ld KiB\n", d.name, dpi, run.exit_code,
                        run.cpu_seconds, run.peak_kib);
        }
    }
}

// Documents that once made the converter spend minutes or gigabytes: every
// cost is charged before it is spent, so each converts or is refused in
// time and memory, in every format and at the lowest, the default and the
// highest resolution.
TEST(BoundedConversion, EveryCostIsChargedBeforeItIsSpent) {
    const std::string head = "%!PS\n%%BoundingBox: 0 0 612 792\n";
    const auto padded = [](std::string d, std::size_t size, const std::string& unit) {
        while (d.size() + unit.size() + 9 < size) d += unit;
        return d + "showpage\n";
    };
    // 200,000 points that are never painted, the current path of every show.
    const std::string long_path =
        "/Helvetica findfont 100 scalefont setfont\n/p {1 0 rlineto 0 1 rlineto} def\n"
        "/q {p p p p p p p p p p} def /r {q q q q q q q q q q} def /s {r r r r r r r r r r} def\n"
        "/t {s s s s s s s s s s} def\n0 0 moveto t t t t t t t t t t\n";
    const std::string ten_shows = "/u {() show () show () show () show () show () show () show () show () show () show} def\n"
                                  "/v {u u u u u u u u u u} def /w {v v v v v v v v v v} def\n";
    const struct {
        const char* name;
        std::string document;
    } documents[] = {
        {"10,000 empty shows on a long path", head + long_path + ten_shows + "w w w w w w w w w w\nshowpage\n"},
        {"100,000 empty shows on a long path",
         head + long_path + ten_shows + "/x {w w w w w w w w w w} def\nx x x x x x x x x x\nshowpage\n"},
        {"a glyph a show on a long path, 1 MB", padded(head + long_path, 1 << 20, "(W) show\n")},
        {"tiny strokes, 1 MB", padded(head + tenfold("0 0 moveto 0.01 0.01 rlineto stroke"), 1 << 20, "e\n")},
        {"tiny strokes, 128 KB", padded(head + tenfold("0 0 moveto 0.01 0.01 rlineto stroke"), 1 << 17, "e\n")},
        {"tiny fills, 1 MB", padded(head + tenfold("0 0 moveto 0.01 0 rlineto 0 0.01 rlineto fill"), 1 << 20, "e\n")},
        {"1-pt shows, 1 MB",
         padded(head + "/Helvetica findfont 1 scalefont setfont\n" + tenfold("0 0 moveto (W) show"), 1 << 20, "e\n")},
        {"saves of no path, 1 MB", padded(head + tenfold("gsave grestore"), 1 << 20, "e\n")},
        {"a blank page of 16383 x 16383 pixels at 300 dpi", "%%BoundingBox: 0 0 3932 3932\nshowpage\n"},
    };
    const std::vector<std::vector<std::string>> requests = {
        {"--png", "--dpi", "1"}, {"--png"}, {"--png", "--dpi", "2400"},
        {"--pdf"}, {"--svg"}, {"--pdf", "--svg", "--png", "--dpi", "72"},
    };
    for (const auto& d : documents) {
        for (const auto& request : requests) {
            std::string asked;
            for (const std::string& word : request) asked += " " + word;
            SCOPED_TRACE(d.name + asked);
            const RunResult run = convert(request, "c.ps", d.document);
            EXPECT_FALSE(run.timed_out);
            EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2) << run.exit_code;
            if (run.exit_code == 2) {
                EXPECT_EQ(files_in(run.dir.path()), std::set<std::string>{"c.ps"});
            }
            EXPECT_LE(run.cpu_seconds, cpu_limit_seconds());
            EXPECT_LE(run.peak_kib, peak_limit_kib());
            std::printf("%-48s %-28s status %d %5.2f s CPU %7ld KiB\n", d.name, asked.c_str(), run.exit_code,
                        run.cpu_seconds, run.peak_kib);
        }
    }
}

// Answers that put any byte into the graph's label: control bytes (an
// arrow key typed on a terminal without line editing), UTF-8, and every
// byte from 1 to 255 but the line feed, a few at a time (the label holds
// 40 characters); each graph converts to all three figures.
TEST(BoundedConversion, GraphsOfAnyLabelConvert) {
    std::vector<std::string> labels = {"\x1b[D", " \xe2\x82\xac\xe2\x80\x93 ok"};
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (b != '\n') bytes += static_cast<char>(b);
    // Chunks that keep "(" with ")" and never end in a backslash, so that
    // every label stays one PostScript string.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = std::min<std::size_t>(20, bytes.size() - at);
        while (at + n < bytes.size() && (bytes[at + n - 1] == '(' || bytes[at + n - 1] == '\\')) ++n;
        labels.push_back(" " + bytes.substr(at, n));
        at += n;
    }
    std::string table;
    for (int i = 1; i <= 13; ++i) table += std::to_string(i) + " " + std::to_string(1 + (i * 7) % 5) + "\n";
    for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        const RunResult run = run_program({.args = {"--pdf", "--svg", "--png", "t.dat"},
                                           .input = "L2 1 2 12 13" + label + "\nn\n\n",
                                           .files = {{"t.dat", table}},
                                           .timeout_seconds = hang_limit_seconds()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const char* figure : {"graph.pdf", "graph.svg", "graph.png"}) EXPECT_TRUE(run.has_file(figure)) << figure;
    }
}

// A code without a glyph in the font advances by the .notdef glyph's width,
// 0.278 em in the sans font: B stands at 10 + 20 (0.667 + 3 x 0.278).
TEST(BoundedConversion, CodesWithoutAGlyphAdvance) {
    const std::string doc = "%!PS\n%%BoundingBox: 0 0 200 100\n/Helvetica findfont 20 scalefont setfont\n"
                            "10 10 moveto (A\\000\\000\\000B) show showpage\n";
    const RunResult run = convert({"--svg"}, "n.ps", doc);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string svg = run.file("n.svg");
    EXPECT_NE(svg.find("x=\"10\""), std::string::npos);
    EXPECT_NE(svg.find("x=\"40.02\""), std::string::npos) << svg;
}

TEST(BoundedConversion, GrestoreWithoutGsaveIsRefused) {
    const RunResult run = convert({"--png"}, "r.ps", "%!PS\n%%BoundingBox: 0 0 10 10\ngsave grestore\ngrestore\nshowpage\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "quorvane: r.ps line 4: 'grestore' without 'gsave'\n");
}

const std::string small_graph = "%!PS\n%%BoundingBox: 0 0 100 100\n0 0 moveto 100 100 lineto stroke\nshowpage\n";

// The temporary names are short, so a graph file whose name is as long as
// a name may be converts.
TEST(BoundedConversion, LongNamesConvert) {
    for (const std::size_t length : {237u, 244u, 251u}) {
        const std::string name = std::string(length - 3, 'g') + ".ps";
        const RunResult run = convert({"--pdf", "--svg", "--png"}, name, small_graph);
        EXPECT_EQ(run.exit_code, 0) << length << ": " << run.err;
        EXPECT_TRUE(run.has_file(name.substr(0, length - 3) + ".png")) << length;
    }
}

// A figure does not depend on what the same process made before: two
// graphs converted in one call give the figures each gives alone.
TEST(BoundedConversion, FiguresDoNotDependOnEarlierOnes) {
    const std::string hairlines = "%!PS\n%%BoundingBox: 0 0 100 100\n0 setlinewidth 0 0 moveto 100 100 lineto stroke\nshowpage\n";
    const RunResult both = run_program({.args = {"--convert", "--svg", "--pdf", "a.ps", "b.ps"},
                                        .files = {{"a.ps", small_graph}, {"b.ps", hairlines}}});
    const RunResult alone = convert({"--svg", "--pdf"}, "b.ps", hairlines);
    ASSERT_EQ(both.exit_code, 0) << both.err;
    EXPECT_TRUE(both.file("b.svg") == alone.file("b.svg"));
    EXPECT_TRUE(both.file("b.pdf") == alone.file("b.pdf"));
    EXPECT_NE(alone.file("b.svg").find("vector-effect:non-scaling-stroke"), std::string::npos);
}

// An interrupt while the figures are written removes their temporary files
// and ends the program as the signal does.
TEST(BoundedConversion, InterruptsLeaveNoTemporaryFiles) {
    const std::string slow = "%!PS\n%%BoundingBox: 0 0 3000 3000\n0 0 moveto 3000 3000 lineto stroke\nshowpage\n";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        ProgramRun run{.args = {"--convert", "--pdf", "--svg", "--png", "s.ps"}, .files = {{"s.ps", slow}},
                       .timeout_seconds = hang_limit_seconds(), .interrupt_after_ms = 300, .interrupt = sig};
        const RunResult result = run_program(run);
        EXPECT_EQ(result.signal, sig) << "status " << result.exit_code << " after " << result.seconds << " s";
        EXPECT_EQ(files_in(result.dir.path()), std::set<std::string>{"s.ps"});
    }
}

// A figure that cannot take its final name (a folder stands there) keeps
// the others from taking theirs: the old PDF stays.
TEST(BoundedConversion, FiguresTakeTheirNamesAllOrNone) {
    const RunResult run = convert({"--pdf", "--png"}, "a.ps", small_graph,
                                  {{"a.pdf", "old figure"}, {"a.png", "", true}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "quorvane: write to a.png failed: Is a directory\n");
    EXPECT_EQ(run.file("a.pdf"), "old figure");
    EXPECT_EQ(files_in(run.dir.path()), (std::set<std::string>{"a.ps", "a.pdf", "a.png"}));
}

// Every message is one line that names the file and its line: a line feed
// in a name is shown as \n, a carriage return alone ends a line.
TEST(BoundedConversion, MessagesStayOnOneLine) {
    const RunResult named = convert({"--pdf"}, "a\nb.ps", "%!PS\n%%BoundingBox: 0 0 10 10\nbogus\n");
    EXPECT_EQ(named.err, "quorvane: a\\nb.ps line 3: unknown operator 'bogus'\n");
    const RunResult returns = convert({"--pdf"}, "c.ps", "%!PS\r%%BoundingBox: 0 0 10 10\r0 0 moveto\rbogus\r");
    EXPECT_EQ(returns.err, "quorvane: c.ps line 4: unknown operator 'bogus'\n");
}

}  // namespace
}  // namespace qv::test
