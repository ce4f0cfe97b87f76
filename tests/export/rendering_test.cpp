// The figures look like graph.ps: for every kind of graph the program
// draws, graph.pdf rendered by pdftoppm and graph.svg rendered by
// rsvg-convert are compared with graph.ps rendered by ghostscript, all at
// 150 dpi over the bounding box.
//
// The measure, per colour channel: a pixel of one image agrees with the
// other image when its value lies between the smallest and the largest
// value of the other image's 3 x 3 neighbourhood of the same place, each
// widened by 64 of 255 (a quarter of full scale): the one-pixel tolerance
// for anti-aliasing. Both images are held against each other; in each
// channel at most 0.2 % of the pixels may disagree. Two renderers of one
// PDF (pdftoppm, pdftocairo) differ on a few pixels in a million by this
// measure; a missing curve, a label shifted by a few points or a wrong
// colour is far above 0.2 % (the last test shows it).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr int dpi = 150;
constexpr int tolerance = 64;
constexpr double allowed_fraction = 0.002;

bool available(const char* program) {
    return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command; fails the test on a non-zero status.
std::string output_of(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "";
    std::string said;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << said;
    return said;
}

struct Box {
    int llx = 0, lly = 0, urx = 0, ury = 0;
};

Box bounding_box(const std::string& ps) {
    Box b;
    const std::size_t at = ps.find("%%BoundingBox:");
    EXPECT_NE(at, std::string::npos);
    std::sscanf(ps.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &b.llx, &b.lly, &b.urx, &b.ury);
    return b;
}

// An RGB image read from a PNG file through cairo.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> pixels;

    const std::array<int, 3>& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Image load_png(const fs::path& file) {
    Image image;
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        ADD_FAILURE() << "cannot read " << file;
        cairo_surface_destroy(s);
        return image;
    }
    // Transparent pixels stand on white paper.
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(flat);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(flat);
    image.width = cairo_image_surface_get_width(flat);
    image.height = cairo_image_surface_get_height(flat);
    const int stride = cairo_image_surface_get_stride(flat);
    const unsigned char* data = cairo_image_surface_get_data(flat);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
            image.pixels.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        }
    }
    cairo_surface_destroy(flat);
    cairo_surface_destroy(s);
    return image;
}

// Whether a's pixel (x, y) in channel c lies within the range of b's 3 x 3
// neighbourhood of the same place, widened by the tolerance on both sides.
// An anti-aliased edge pixel may take any blend of the colours on either
// side of the edge, and an edge may fall one pixel further in one renderer
// than in another; both stay inside that range.
bool agrees(const Image& a, const Image& b, int x, int y, int c, int width, int height) {
    int lowest = 255;
    int highest = 0;
    for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
            lowest = std::min(lowest, b.at(nx, ny)[c]);
            highest = std::max(highest, b.at(nx, ny)[c]);
        }
    }
    const int v = a.at(x, y)[c];
    return v >= lowest - tolerance && v <= highest + tolerance;
}

// The largest fraction, over the three channels, of the pixels of the
// common area on which the two images disagree.
double disagreement(const Image& a, const Image& b) {
    const int width = std::min(a.width, b.width);
    const int height = std::min(a.height, b.height);
    EXPECT_LE(std::abs(a.width - b.width), 1);
    EXPECT_LE(std::abs(a.height - b.height), 1);
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        long differing = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!agrees(a, b, x, y, c, width, height) || !agrees(b, a, x, y, c, width, height)) ++differing;
            }
        }
        worst = std::max(worst, static_cast<double>(differing) / (static_cast<double>(width) * height));
    }
    return worst;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// graph.ps by ghostscript over its bounding box.
Image ghostscript_image(const fs::path& ps, const fs::path& png) {
    std::ifstream in(ps);
    std::stringstream text;
    text << in.rdbuf();
    const Box b = bounding_box(text.str());
    output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::to_string(dpi) +
              " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
              std::to_string(b.urx - b.llx) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(b.ury - b.lly) +
              " -sOutputFile=" + quoted(png) + " -c '" + std::to_string(-b.llx) + " " + std::to_string(-b.lly) +
              " translate' -f " + quoted(ps));
    return load_png(png);
}

Image pdf_image(const fs::path& pdf, const fs::path& png) {
    fs::path stem = png;
    stem.replace_extension();
    output_of("pdftoppm -r " + std::to_string(dpi) + " -png -singlefile " + quoted(pdf) + " " + quoted(stem));
    return load_png(png);
}

Image svg_image(const fs::path& svg, const fs::path& png) {
    output_of("rsvg-convert --dpi-x " + std::to_string(dpi) + " --dpi-y " + std::to_string(dpi) + " -b white -o " +
              quoted(png) + " " + quoted(svg));
    return load_png(png);
}

class Rendering : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"gs", "pdftoppm", "rsvg-convert", "pdfinfo", "pdffonts"}) {
            if (!available(program)) GTEST_SKIP() << program << " is not installed";
        }
    }

    // Runs the program with --pdf --svg --png and checks the figures
    // against graph.ps.
    void expect_figures_agree(ProgramRun run) {
        run.args.insert(run.args.begin(), {"--pdf", "--svg", "--png", "--dpi", std::to_string(dpi)});
        const RunResult result = run_program(run);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_TRUE(result.has_file("graph.ps"));
        const fs::path dir = result.dir.path();
        const Image reference = ghostscript_image(dir / "graph.ps", dir / "gs.png");
        const double pdf = disagreement(reference, pdf_image(dir / "graph.pdf", dir / "pdf.png"));
        const double svg = disagreement(reference, svg_image(dir / "graph.svg", dir / "svg.png"));
        EXPECT_LE(pdf, allowed_fraction) << "graph.pdf by pdftoppm";
        const double png = disagreement(reference, load_png(dir / "graph.png"));
        EXPECT_LE(svg, allowed_fraction) << "graph.svg by rsvg-convert";
        EXPECT_LE(png, allowed_fraction) << "graph.png";
        std::printf("disagreement with ghostscript: PDF %.4f %%, SVG %.4f %%, PNG %.4f %%\n", 100 * pdf, 100 * svg, 100 * png);
        expect_page_and_fonts(result);
        expect_conversion_gives_the_same_pdf(result);
    }

    static void expect_page_and_fonts(const RunResult& result) {
        const fs::path pdf = result.dir.path() / "graph.pdf";
        const Box b = bounding_box(result.file("graph.ps"));
        const std::string size = "Page size:       " + std::to_string(b.urx - b.llx) + " x " + std::to_string(b.ury - b.lly) + " pts\n";
        EXPECT_NE(output_of("pdfinfo " + quoted(pdf)).find(size), std::string::npos) << size;
        // Below the two heading lines, one line per font; "emb" is the
        // fifth column from the end.
        std::istringstream fonts(output_of("pdffonts " + quoted(pdf)));
        std::string line;
        std::getline(fonts, line);
        std::getline(fonts, line);
        int listed = 0;
        while (std::getline(fonts, line)) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            ASSERT_GE(w.size(), 6u) << line;
            EXPECT_EQ(w[w.size() - 5], "yes") << line;
            ++listed;
        }
        EXPECT_GE(listed, 1);
    }

    static void expect_conversion_gives_the_same_pdf(const RunResult& result) {
        const RunResult converted = run_program({.args = {"--convert", "graph.ps"}, .files = {{"graph.ps", result.file("graph.ps")}}});
        EXPECT_EQ(converted.exit_code, 0) << converted.err;
        EXPECT_TRUE(converted.file("graph.pdf") == result.file("graph.pdf")) << "--convert and --pdf differ";
    }
};

std::string example(const char* name) {
    std::ifstream in(fs::path(QUORVANE_SOURCE_DIR) / "examples" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun kind_run(const char* kind, const char* table, const char* input) {
    return ProgramRun{.args = {kind}, .input = input, .files = {{table, example(table)}}};
}

// A directly named table over 700 .. 710 eV: n smooth peaks on a sloping
// background, one spectrum per column.
std::string named_table(int spectra) {
    std::string t = "# energy, spectra\n";
    for (int i = 0; i <= 200; ++i) {
        const double e = 700.0 + 0.05 * i;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", e);
        t += buf;
        for (int j = 0; j < spectra; ++j) {
            const double d = e - 700.0;
            const double background = (1.0 + 0.1 * j) * (0.5 + 0.01 * d + 0.002 * d * d);
            const double peaks = 3.0 * std::exp(-std::pow((e - 703.0 - 0.3 * j) / 0.3, 2)) +
                                 2.0 * std::exp(-std::pow((e - 706.5) / 0.4, 2));
            std::snprintf(buf, sizeof buf, " %.6f", background + peaks);
            t += buf;
        }
        t += '\n';
    }
    return t;
}

ProgramRun named_run(int spectra, const std::string& input) {
    return ProgramRun{.args = {"bg.dat"}, .input = input, .files = {{"bg.dat", named_table(spectra)}}};
}

TEST_F(Rendering, Xas) { expect_figures_agree(kind_run("xas", "spect-xas.dat", "\n")); }
TEST_F(Rendering, XmcdAlone) { expect_figures_agree(kind_run("xmcd", "spect-xmcd.dat", "n\n\n")); }
TEST_F(Rendering, XmcdThreeCurvesWithLabels) { expect_figures_agree(kind_run("xmcd", "spect-xmcd.dat", "\n\n\n")); }
TEST_F(Rendering, XmcdFourCurvesWithLabels) { expect_figures_agree(kind_run("xmcd", "spect-xmcd.dat", "\ny\n\n")); }
TEST_F(Rendering, Xmld) { expect_figures_agree(kind_run("xmld", "spect-xmld.dat", "\n\n\n")); }
TEST_F(Rendering, RixsStacked) { expect_figures_agree(kind_run("rixs", "spect-rixs.dat", "\n")); }
TEST_F(Rendering, Ins) { expect_figures_agree(kind_run("ins", "spect-ins.dat", "\n")); }
TEST_F(Rendering, NamedThreeCurveLayout) { expect_figures_agree(named_run(3, "\n\n\n")); }
TEST_F(Rendering, NamedGeneralLayout) { expect_figures_agree(named_run(4, "\n\n\n")); }

// Grey bands over the fit ranges, the background models, the zero line and
// the answer as a label.
TEST_F(Rendering, FitOverlayWithTheSpectraAsRead) {
    expect_figures_agree(named_run(2, "L2 702 704.5 705.5 708\ny\n\n"));
}
TEST_F(Rendering, FitOverlayThreeCurveLayout) {
    expect_figures_agree(named_run(3, "L2 702 704.5 705.5 708\ny\n\n"));
}
TEST_F(Rendering, BackgroundRemoved) { expect_figures_agree(named_run(4, "L2 702 704.5 705.5 708\nn\n\n")); }

// Energy limits that give a finer row of minor ticks.
TEST_F(Rendering, MinorTicks) { expect_figures_agree(kind_run("xas", "spect-xas.dat", "y\n\n705 712\n\n\n")); }

// An ordinate limit below the peaks: the curves leave and re-enter the frame.
TEST_F(Rendering, CurvesClippedAtTheFrame) {
    expect_figures_agree(kind_run("xas", "spect-xas.dat", "y\n\n\n\n0.5\n"));
}

// Labels of bytes the fonts have no glyph for (UTF-8 typed into the
// answer, an arrow key's escape sequence): each advances as ghostscript
// advances it, by the .notdef glyph's width.
TEST_F(Rendering, LabelOfBytesWithoutGlyphs) {
    expect_figures_agree(named_run(2, "L2 702 704.5 705.5 708 \xe2\x82\xac\xe2\x80\x93 ok\ny\n\n"));
}
TEST_F(Rendering, LabelWithAControlSequence) { expect_figures_agree(named_run(2, "L2 702 704.5 705.5 708\x1b[D\ny\n\n")); }

// The rows of column x of an image that are darker than `below`.
int dark_rows(const Image& image, int x, int below) {
    int rows = 0;
    for (int y = 0; y < image.height; ++y) rows += image.at(x, y)[0] < below ? 1 : 0;
    return rows;
}

// A line before any setlinewidth is 1 point wide, as in PostScript (4.2
// pixels at 300 dpi); "0 setlinewidth" is the device's thinnest line: one
// pixel in the PNG, and a line the PDF's and the SVG's renderers draw.
TEST_F(Rendering, LineWidthsAsPostScriptDrawsThem) {
    const std::string ps = "%!PS\n%%BoundingBox: 0 0 100 100\n0 25 moveto 100 25 lineto stroke\n"
                           "0 setlinewidth 0 75 moveto 100 75 lineto stroke\nshowpage\n";
    const RunResult run = run_program({.args = {"--convert", "--pdf", "--svg", "--png", "--dpi", "300", "w.ps"},
                                       .files = {{"w.ps", ps}}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path dir = run.dir.path();
    const Image png = load_png(dir / "w.png");
    ASSERT_EQ(png.height, 417);
    // The default line covers 310.4 to 314.6 (y 25 is row 312.5), four
    // rows dark and a fifth touched; the hairline one row, or two it
    // straddles (y 75 is row 104.2).
    const auto band = [&](const Image& image, int from, int to, int below) {
        int rows = 0;
        for (int y = from; y < to; ++y) rows += image.at(image.width / 2, y)[0] < below ? 1 : 0;
        return rows;
    };
    EXPECT_GE(band(png, png.height / 2, png.height, 128), 4);
    EXPECT_LE(band(png, png.height / 2, png.height, 250), 5);
    EXPECT_GE(band(png, 0, png.height / 2, 200), 1);
    EXPECT_LE(band(png, 0, png.height / 2, 250), 2);
    EXPECT_EQ(dark_rows(png, png.width / 2, 250), band(png, 0, png.height, 250));
    const Image pdf = pdf_image(dir / "w.pdf", dir / "pdf.png");
    const Image svg = svg_image(dir / "w.svg", dir / "svg.png");
    for (const Image* image : {&pdf, &svg}) EXPECT_GE(band(*image, 0, image->height / 2, 240), 1) << "hairline missing";
}

// The measure catches what it must: a graph with one change against the
// original's rendering.
TEST_F(Rendering, MeasureSeesAMissingCurveAShiftedLabelAndAWrongColour) {
    const RunResult run = run_program(kind_run("xmcd", "spect-xmcd.dat", "\n\n\n"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path dir = run.dir.path();
    const Image reference = ghostscript_image(dir / "graph.ps", dir / "gs.png");
    const std::string ps = run.file("graph.ps");
    struct Change {
        const char* what;
        std::string from, to;
    };
    const Change changes[] = {
        {"missing curve", "  1.00 0.00 0.00 sc st\n", "  1.00 0.00 0.00 sc n\n"},
        {"label shifted by 4 points", "  414.80  151.86 m (XMCD) show", "  418.80  151.86 m (XMCD) show"},
        {"wrong colour", "  0.00 0.85 0.00 sc st\n", "  0.00 0.00 1.00 sc st\n"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::size_t at = ps.find(c.from);
        ASSERT_NE(at, std::string::npos);
        std::string changed = ps;
        changed.replace(at, c.from.size(), c.to);
        const RunResult converted = run_program({.args = {"--convert", "graph.ps"}, .files = {{"graph.ps", changed}}});
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
        const fs::path cdir = converted.dir.path();
        EXPECT_GT(disagreement(reference, pdf_image(cdir / "graph.pdf", cdir / "pdf.png")), allowed_fraction);
    }
}

}  // namespace
}  // namespace qv::test
