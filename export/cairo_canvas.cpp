// Drawing a graph file with cairo.
#include "export/cairo_canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "export/fonts.h"
#include "export/ps_error.h"
#include "export/raster_figure.h"
#include "export/svg_rewriter.h"
#include "export/temporary_file.h"

namespace qv::ps {
namespace {

// What each kind of figure costs, in the interpreter's units (about 0.1
// microsecond) and bytes, measured on cairo: a call on the context; a
// painting operation and each point of its path, written (PDF, SVG) or
// drawn on one pass over the page (PNG); and what its recording keeps of
// them until the page ends (about a kilobyte an operation).
struct FigureCost {
    double units_per_call;
    double units_per_painting;
    double units_per_point;
    double bytes_per_painting;
    double bytes_per_point;
};
constexpr FigureCost pdf_cost{2.0, 60.0, 13.0, 1200.0, 32.0};
constexpr FigureCost svg_cost{2.0, 90.0, 6.0, 1400.0, 64.0};
constexpr FigureCost png_cost_per_pass{2.0, 40.0, 1.0, 1200.0, 32.0};
// A save keeps the current path in device coordinates (cairo_path_t): a
// point and its header.
constexpr double bytes_per_saved_point = 32.0;

// Glyphs larger than this many pixels in a PNG figure are filled as
// outlines: cairo would keep a bitmap of each, and FreeType makes none
// past its largest size.
constexpr double largest_bitmap_glyph = 256.0;
// Outlines are taken from the font at this size (in font units of an em).
constexpr double outline_em = 1000.0;

// A line of width 0 is the thinnest the device can draw. A PDF figure
// gets a width no viewer draws wider than its thinnest line (cairo draws no
// line of width 0). An SVG figure gets a width that stands for a hairline,
// written out as one CSS pixel that does not scale (svg_rewriter.h).
constexpr double pdf_hairline = 0.001;

// The PDF creation date: the one SOURCE_DATE_EPOCH names, otherwise none,
// so that the same graph always gives the same bytes.
std::string creation_date() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') return "";
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || seconds < 0) return "";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return "";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// The current path in device space, which survives a change of the matrix.
cairo_path_t* copy_device_path(cairo_t* cr) {
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_set_matrix(cr, &user);
    return path;
}

void replace_device_path(cairo_t* cr, const cairo_path_t* path) {
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_set_matrix(cr, &user);
}

// Device pixels (or points) per user unit.
double device_per_user(cairo_t* cr) {
    double dx = 1.0;
    double dy = 0.0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    return std::hypot(dx, dy);
}

}  // namespace

// One figure: its temporary file, its surface (for a PNG the recording of
// its page) and the paths kept by save().
struct CairoCanvas::Output {
    FigureTarget target;
    std::unique_ptr<TemporaryFile> file;
    std::unique_ptr<RasterFigure> raster;
    cairo_surface_t* surface = nullptr;  // owned unless it is the raster's recording
    cairo_t* cr = nullptr;
    std::vector<std::shared_ptr<cairo_path_t>> saved_paths;
    SvgRewriter svg;
    std::string svg_text;  // the rewritten piece on its way to the file

    ~Output() {
        saved_paths.clear();
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr && raster == nullptr) cairo_surface_destroy(surface);
    }

    bool is_png() const { return target.format == FigureFormat::png; }

    void write_svg_text() { file->write(reinterpret_cast<const unsigned char*>(svg_text.data()), svg_text.size()); }

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<Output*>(closure);
        if (out->target.format == FigureFormat::svg) {
            out->svg_text.clear();
            out->svg.rewrite(std::string_view(reinterpret_cast<const char*>(data), length), out->svg_text);
            out->write_svg_text();
        } else {
            out->file->write(data, length);
        }
        return out->file->failed() ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
    }

    void check(cairo_status_t status) const {
        if (file->failed()) file->close();  // throws with the system's reason
        if (status != CAIRO_STATUS_SUCCESS) file->fail(cairo_status_to_string(status));
    }

    // A line of width 0, and a PNG line thinner than a pixel, drawn as the
    // thinnest line of the figure.
    double stroke_width(double width) const {
        if (is_png()) return std::max(width, 1.0 / device_per_user(cr));
        if (width > 0.0) return width;
        return target.format == FigureFormat::pdf ? pdf_hairline : svg_hairline_mark;
    }

    // Writes the figure to its temporary file, complete.
    void finish() {
        check(cairo_status(cr));
        cairo_destroy(std::exchange(cr, nullptr));
        if (is_png()) {
            raster->write_png(*file);
        } else {
            cairo_surface_finish(surface);
            check(cairo_surface_status(surface));
            svg_text.clear();
            svg.finish(svg_text);
            write_svg_text();
        }
        file->close();
    }
};

CairoCanvas::CairoCanvas(std::span<const FigureTarget> targets, int dpi) : dpi_(dpi) {
    for (const FigureTarget& t : targets) {
        outputs_.push_back(std::make_unique<Output>());
        outputs_.back()->target = t;
    }
    scale_.figures = static_cast<int>(outputs_.size());
}

CairoCanvas::~CairoCanvas() {
    for (auto& [key, path] : outlines_) cairo_path_destroy(path);
}

void CairoCanvas::begin_page(const BoundingBox& box) {
    const double width = box.urx - box.llx;
    const double height = box.ury - box.lly;
    const double pixels_per_point = dpi_ / 72.0;
    // Summed over the figures below.
    scale_ = DrawingScale{
        .figures = static_cast<int>(outputs_.size()), .units_per_call = 0.0, .units_per_painting = 0.0, .units_per_point = 0.0};
    for (auto& out : outputs_) {
        FigureCost cost = out->target.format == FigureFormat::pdf ? pdf_cost : svg_cost;
        if (out->is_png()) {
            const double w = std::ceil(width * dpi_ / 72.0);
            const double h = std::ceil(height * dpi_ / 72.0);
            if (w * h > RasterFigure::max_pixels) {
                char why[160];
                std::snprintf(why, sizeof why, "the page would be %.0f x %.0f pixels at %d dpi, more than %.0f",
                              w, h, dpi_, RasterFigure::max_pixels);
                throw CanvasError(why);
            }
            out->raster = std::make_unique<RasterFigure>(static_cast<int>(w), static_cast<int>(h));
            const double passes = out->raster->passes();
            cost = png_cost_per_pass;
            cost.units_per_painting *= passes;
            cost.units_per_point *= passes;
            scale_.pixels_per_point = pixels_per_point;
            scale_.page_pixels = out->raster->pixels();
            scale_.page_units = out->raster->units();
            scale_.outline_glyph_pixels = largest_bitmap_glyph;
        }
        scale_.units_per_call += cost.units_per_call;
        scale_.units_per_painting += cost.units_per_painting;
        scale_.units_per_point += cost.units_per_point;
        scale_.bytes_per_painting += cost.bytes_per_painting;
        scale_.bytes_per_point += cost.bytes_per_point;
        scale_.bytes_per_saved_point += bytes_per_saved_point;
    }
    for (auto& out : outputs_) {
        out->file = std::make_unique<TemporaryFile>(out->target.path);
        switch (out->target.format) {
            case FigureFormat::pdf:
                out->surface = cairo_pdf_surface_create_for_stream(Output::write, out.get(), width, height);
                cairo_pdf_surface_set_metadata(out->surface, CAIRO_PDF_METADATA_CREATE_DATE, creation_date().c_str());
                break;
            case FigureFormat::svg:
                out->surface = cairo_svg_surface_create_for_stream(Output::write, out.get(), width, height);
                cairo_svg_surface_set_document_unit(out->surface, CAIRO_SVG_UNIT_PT);
                break;
            case FigureFormat::png: out->surface = out->raster->recording(); break;
        }
        out->cr = cairo_create(out->surface);
        out->check(cairo_status(out->cr));
        const double scale = out->is_png() ? pixels_per_point : 1.0;
        // PostScript's user space: y upwards, the box's corner at the origin.
        cairo_matrix_t page;
        cairo_matrix_init(&page, scale, 0.0, 0.0, -scale, -box.llx * scale, box.ury * scale);
        cairo_set_matrix(out->cr, &page);
        // PostScript's initial state: black lines one point wide.
        cairo_set_source_rgb(out->cr, 0.0, 0.0, 0.0);
        cairo_set_line_width(out->cr, 1.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(out->cr, options);
        cairo_font_options_destroy(options);
    }
}

template <typename F>
void CairoCanvas::each(F&& draw) {
    for (auto& out : outputs_) draw(out->cr);
}

template <typename F>
void CairoCanvas::each_on_path(F&& draw) {
    ++path_version_;
    each(std::forward<F>(draw));
}

void CairoCanvas::move_to(double x, double y) {
    each_on_path([&](cairo_t* cr) { cairo_move_to(cr, x, y); });
}
void CairoCanvas::line_to(double x, double y) {
    each_on_path([&](cairo_t* cr) { cairo_line_to(cr, x, y); });
}
void CairoCanvas::rel_move_to(double dx, double dy) {
    each_on_path([&](cairo_t* cr) { cairo_rel_move_to(cr, dx, dy); });
}
void CairoCanvas::rel_line_to(double dx, double dy) {
    each_on_path([&](cairo_t* cr) { cairo_rel_line_to(cr, dx, dy); });
}
void CairoCanvas::arc(double x, double y, double r, double a1, double a2) {
    each_on_path([&](cairo_t* cr) { cairo_arc(cr, x, y, r, radians(a1), radians(a2)); });
}
void CairoCanvas::close_path() {
    each_on_path([](cairo_t* cr) { cairo_close_path(cr); });
}
void CairoCanvas::new_path() {
    each_on_path([](cairo_t* cr) { cairo_new_path(cr); });
}
// A PostScript device paints every pixel a line touches, so no line is
// thinner than a pixel: the PNG figure follows that rule; the PDF and SVG
// figures leave it to the renderer, which knows the resolution, but for
// lines of width 0.
void CairoCanvas::stroke() {
    ++path_version_;
    for (auto& out : outputs_) {
        const double width = cairo_get_line_width(out->cr);
        cairo_set_line_width(out->cr, out->stroke_width(width));
        cairo_stroke(out->cr);
        cairo_set_line_width(out->cr, width);
    }
}
void CairoCanvas::fill() {
    each_on_path([](cairo_t* cr) { cairo_fill(cr); });
}
void CairoCanvas::clip() {
    each([](cairo_t* cr) { cairo_clip_preserve(cr); });
}

// cairo's state does not hold the path, PostScript's does: the path is
// kept in device coordinates beside it, one copy for saves in a row that
// find it unchanged.
void CairoCanvas::save() {
    const bool unchanged = !saved_.empty() && saved_.back().path_version == path_version_;
    for (auto& out : outputs_) {
        if (unchanged) {
            out->saved_paths.push_back(out->saved_paths.back());
        } else {
            out->saved_paths.emplace_back(copy_device_path(out->cr), cairo_path_destroy);
        }
        cairo_save(out->cr);
    }
    saved_.push_back({font_, path_version_});
}

void CairoCanvas::restore() {
    for (auto& out : outputs_) {
        cairo_restore(out->cr);
        replace_device_path(out->cr, out->saved_paths.back().get());
        out->saved_paths.pop_back();
    }
    font_ = saved_.back().font;
    path_version_ = saved_.back().path_version;
    saved_.pop_back();
}

void CairoCanvas::set_rgb(double r, double g, double b) {
    each([&](cairo_t* cr) { cairo_set_source_rgb(cr, r, g, b); });
}
void CairoCanvas::set_line_width(double w) {
    each([&](cairo_t* cr) { cairo_set_line_width(cr, w); });
}
void CairoCanvas::translate(double dx, double dy) {
    each([&](cairo_t* cr) { cairo_translate(cr, dx, dy); });
}
void CairoCanvas::rotate(double degrees) {
    each([&](cairo_t* cr) { cairo_rotate(cr, radians(degrees)); });
}

void CairoCanvas::set_font(Typeface face, double size) {
    font_ = Font{&font_face(face), size};
    // Font space has y downwards in cairo, upwards in PostScript.
    cairo_matrix_t m;
    cairo_matrix_init(&m, size, 0.0, 0.0, -size, 0.0, 0.0);
    each([&](cairo_t* cr) {
        cairo_set_font_face(cr, font_.face->face);
        cairo_set_font_matrix(cr, &m);
    });
}

void CairoCanvas::show(std::string_view bytes) {
    ++path_version_;  // the current point moves
    for (auto& out : outputs_) {
        if (out->is_png() && font_.size * device_per_user(out->cr) > largest_bitmap_glyph) {
            show_as_paths(out->cr, bytes);
            continue;
        }
        double x = 0.0;
        double y = 0.0;
        cairo_get_current_point(out->cr, &x, &y);
        glyphs_.clear();
        for (const char c : bytes) {
            const auto code = static_cast<unsigned char>(c);
            if (font_.face->glyph[code] != 0) glyphs_.push_back(cairo_glyph_t{font_.face->glyph[code], x, y});
            x += font_.face->advance[code] * font_.size;
        }
        cairo_show_glyphs(out->cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
        cairo_move_to(out->cr, x, y);
    }
}

// The glyphs filled as outlines; the current path stays as it was.
void CairoCanvas::show_as_paths(cairo_t* cr, std::string_view bytes) {
    double x = 0.0;
    double y = 0.0;
    cairo_get_current_point(cr, &x, &y);
    cairo_path_t* kept = copy_device_path(cr);
    cairo_new_path(cr);
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (font_.face->glyph[code] != 0) {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, font_.size / outline_em, font_.size / outline_em);
            cairo_append_path(cr, glyph_outline(font_.face->glyph[code]));
            cairo_restore(cr);
        }
        x += font_.face->advance[code] * font_.size;
    }
    cairo_fill(cr);
    replace_device_path(cr, kept);
    cairo_path_destroy(kept);
    cairo_move_to(cr, x, y);
}

// The outline of a glyph of the current face at outline_em, y upwards.
const cairo_path_t* CairoCanvas::glyph_outline(unsigned long glyph) {
    cairo_path_t*& outline = outlines_[{font_.face, glyph}];
    if (outline != nullptr) return outline;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_matrix_t m;
    cairo_matrix_init(&m, outline_em, 0.0, 0.0, -outline_em, 0.0, 0.0);
    cairo_set_font_face(cr, font_.face->face);
    cairo_set_font_matrix(cr, &m);
    const cairo_glyph_t g{glyph, 0.0, 0.0};
    cairo_glyph_path(cr, &g, 1);
    outline = cairo_copy_path(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return outline;
}

// Every figure is complete before any takes its final name, and none does
// while a final name could not be given; a rename that fails all the same
// puts back the ones before it, so the old figures stay as they were.
void CairoCanvas::commit() {
    for (auto& out : outputs_) out->finish();
    for (auto& out : outputs_) out->file->check_replaceable();
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        try {
            outputs_[k]->file->rename_to_final();
        } catch (const WriteError&) {
            while (k > 0) outputs_[--k]->file->undo();
            throw;
        }
    }
    for (auto& out : outputs_) out->file->settle();
}

}  // namespace qv::ps
