// Drawing a graph file with cairo.
#include "export/cairo_canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <utility>

#include "export/fonts.h"
#include "export/ps_error.h"

namespace qv::ps {
namespace {

constexpr std::size_t output_buffer = 1 << 16;
// cairo's image surfaces hold at most this many pixels a side.
constexpr double max_png_side = 32767.0;

double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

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

}  // namespace

// One figure: its temporary file, its surface and the paths kept by save().
struct CairoCanvas::Output {
    FigureTarget target;
    std::string temporary;
    int fd = -1;
    int error = 0;  // errno of the first failed write
    std::vector<unsigned char> buffer;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<cairo_path_t*> saved_paths;

    ~Output() {
        for (cairo_path_t* p : saved_paths) cairo_path_destroy(p);
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw WriteError("write to " + target.path + " failed: " + why);
    }

    // A new file beside the final one, named after it and this process.
    void open_temporary() {
        const std::size_t slash = target.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = folder + "." + base + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(attempt) + ".tmp";
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                temporary = name;
                buffer.reserve(output_buffer);
                return;
            }
            if (errno != EEXIST) fail(std::strerror(errno));
        }
        fail(std::strerror(EEXIST));
    }

    void emit(const unsigned char* data, std::size_t length) {
        while (length > 0 && error == 0) {
            const ssize_t n = ::write(fd, data, length);
            if (n < 0) {
                if (errno != EINTR) error = errno;
                continue;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
    }

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<Output*>(closure);
        if (out->buffer.size() + length > output_buffer) {
            out->emit(out->buffer.data(), out->buffer.size());
            out->buffer.clear();
        }
        if (length >= output_buffer) {
            out->emit(data, length);
        } else {
            out->buffer.insert(out->buffer.end(), data, data + length);
        }
        return out->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    }

    void check(cairo_status_t status) const {
        if (error != 0) fail(std::strerror(error));
        if (status != CAIRO_STATUS_SUCCESS) fail(cairo_status_to_string(status));
    }

    // Finishes the figure and renames it.
    void commit() {
        check(cairo_status(cr));
        cairo_destroy(std::exchange(cr, nullptr));
        if (target.format == FigureFormat::png) check(cairo_surface_write_to_png_stream(surface, write, this));
        cairo_surface_finish(surface);
        check(cairo_surface_status(surface));
        emit(buffer.data(), buffer.size());
        buffer.clear();
        check(CAIRO_STATUS_SUCCESS);
        if (::close(std::exchange(fd, -1)) != 0) fail(std::strerror(errno));
        if (::rename(temporary.c_str(), target.path.c_str()) != 0) fail(std::strerror(errno));
        temporary.clear();
    }
};

CairoCanvas::CairoCanvas(std::span<const FigureTarget> targets, int dpi) : dpi_(dpi) {
    for (const FigureTarget& t : targets) {
        outputs_.push_back(std::make_unique<Output>());
        outputs_.back()->target = t;
    }
}

CairoCanvas::~CairoCanvas() = default;

void CairoCanvas::begin_page(const BoundingBox& box) {
    const double width = box.urx - box.llx;
    const double height = box.ury - box.lly;
    for (auto& out : outputs_) {
        double scale = 1.0;
        switch (out->target.format) {
            case FigureFormat::pdf:
                out->open_temporary();
                out->surface = cairo_pdf_surface_create_for_stream(Output::write, out.get(), width, height);
                cairo_pdf_surface_set_metadata(out->surface, CAIRO_PDF_METADATA_CREATE_DATE, creation_date().c_str());
                break;
            case FigureFormat::svg:
                out->open_temporary();
                out->surface = cairo_svg_surface_create_for_stream(Output::write, out.get(), width, height);
                cairo_svg_surface_set_document_unit(out->surface, CAIRO_SVG_UNIT_PT);
                break;
            case FigureFormat::png: {
                scale = dpi_ / 72.0;
                const double w = std::ceil(width * dpi_ / 72.0);
                const double h = std::ceil(height * dpi_ / 72.0);
                if (w > max_png_side || h > max_png_side)
                    out->fail("the figure would be " + std::to_string(static_cast<long>(w)) + " x " +
                              std::to_string(static_cast<long>(h)) + " pixels, more than " +
                              std::to_string(static_cast<int>(max_png_side)) + " a side");
                out->open_temporary();
                out->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
                break;
            }
        }
        out->cr = cairo_create(out->surface);
        out->check(cairo_status(out->cr));
        if (out->target.format == FigureFormat::png) {
            // The page is white, as a printer's or ghostscript's.
            cairo_set_source_rgb(out->cr, 1.0, 1.0, 1.0);
            cairo_paint(out->cr);
            cairo_set_source_rgb(out->cr, 0.0, 0.0, 0.0);
        }
        // PostScript's user space: y upwards, the box's corner at the origin.
        cairo_matrix_t page;
        cairo_matrix_init(&page, scale, 0.0, 0.0, -scale, -box.llx * scale, box.ury * scale);
        cairo_set_matrix(out->cr, &page);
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

void CairoCanvas::move_to(double x, double y) {
    each([&](cairo_t* cr) { cairo_move_to(cr, x, y); });
}
void CairoCanvas::line_to(double x, double y) {
    each([&](cairo_t* cr) { cairo_line_to(cr, x, y); });
}
void CairoCanvas::rel_move_to(double dx, double dy) {
    each([&](cairo_t* cr) { cairo_rel_move_to(cr, dx, dy); });
}
void CairoCanvas::rel_line_to(double dx, double dy) {
    each([&](cairo_t* cr) { cairo_rel_line_to(cr, dx, dy); });
}
void CairoCanvas::arc(double x, double y, double r, double a1, double a2) {
    each([&](cairo_t* cr) { cairo_arc(cr, x, y, r, radians(a1), radians(a2)); });
}
void CairoCanvas::close_path() {
    each([](cairo_t* cr) { cairo_close_path(cr); });
}
void CairoCanvas::new_path() {
    each([](cairo_t* cr) { cairo_new_path(cr); });
}
// A PostScript device paints every pixel a line touches, so no line is
// thinner than a pixel. The PNG figure follows that rule; the PDF and SVG
// figures leave it to the renderer, which knows the resolution.
void CairoCanvas::stroke() {
    for (auto& out : outputs_) {
        if (out->target.format != FigureFormat::png) {
            cairo_stroke(out->cr);
            continue;
        }
        const double width = cairo_get_line_width(out->cr);
        double dx = width;
        double dy = 0.0;
        cairo_user_to_device_distance(out->cr, &dx, &dy);
        const double pixels = std::hypot(dx, dy);
        if (pixels < 1.0) cairo_set_line_width(out->cr, pixels > 0.0 ? width / pixels : 1.0);
        cairo_stroke(out->cr);
        cairo_set_line_width(out->cr, width);
    }
}
void CairoCanvas::fill() {
    each([](cairo_t* cr) { cairo_fill(cr); });
}
void CairoCanvas::clip() {
    each([](cairo_t* cr) { cairo_clip_preserve(cr); });
}

// cairo's state does not hold the path, PostScript's does: the path is
// kept in device coordinates beside it.
void CairoCanvas::save() {
    for (auto& out : outputs_) {
        cairo_matrix_t user;
        cairo_get_matrix(out->cr, &user);
        cairo_identity_matrix(out->cr);
        out->saved_paths.push_back(cairo_copy_path(out->cr));
        cairo_set_matrix(out->cr, &user);
        cairo_save(out->cr);
    }
    saved_fonts_.push_back(font_);
}

void CairoCanvas::restore() {
    for (auto& out : outputs_) {
        cairo_restore(out->cr);
        cairo_path_t* path = out->saved_paths.back();
        out->saved_paths.pop_back();
        cairo_matrix_t user;
        cairo_get_matrix(out->cr, &user);
        cairo_identity_matrix(out->cr);
        cairo_new_path(out->cr);
        cairo_append_path(out->cr, path);
        cairo_set_matrix(out->cr, &user);
        cairo_path_destroy(path);
    }
    font_ = saved_fonts_.back();
    saved_fonts_.pop_back();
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
    for (auto& out : outputs_) {
        double x = 0.0;
        double y = 0.0;
        cairo_get_current_point(out->cr, &x, &y);
        glyphs_.clear();
        for (const char c : bytes) {
            const auto code = static_cast<unsigned char>(c);
            if (font_.face->glyph[code] == 0) continue;
            glyphs_.push_back(cairo_glyph_t{font_.face->glyph[code], x, y});
            x += font_.face->advance[code] * font_.size;
        }
        cairo_show_glyphs(out->cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
        cairo_move_to(out->cr, x, y);
    }
}

void CairoCanvas::commit() {
    for (auto& out : outputs_) out->commit();
}

}  // namespace qv::ps
