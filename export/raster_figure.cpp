#include "export/raster_figure.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "export/ps_error.h"

namespace qv::ps {
namespace {

// cairo's image surfaces are at most this wide; the tiles of a band are
// narrower still, and a band holds about this many pixels.
constexpr int max_tile_width = 16384;
constexpr long band_pixels = 1L << 23;

// The page's rendering and encoding per pixel, in the interpreter's units:
// cairo's encoding tries every filter on every row and deflates at the
// default level; the cheaper one neither.
constexpr double units_per_pixel = 0.4;
constexpr double fast_units_per_pixel = 0.05;

void write_to_file(png_structp png, png_bytep data, png_size_t length) {
    static_cast<TemporaryFile*>(png_get_io_ptr(png))->write(data, length);
}
void flush_nothing(png_structp) {}

struct Tiles {
    std::vector<cairo_surface_t*> surfaces;
    explicit Tiles(std::size_t n) : surfaces(n, nullptr) {}
    ~Tiles() {
        for (cairo_surface_t* s : surfaces)
            if (s != nullptr) cairo_surface_destroy(s);
    }
};

// libpng reports its own failures (it runs out of memory) by a long jump:
// taken here, with nothing on this frame that needs destroying.
struct PngStream {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngStream() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

RasterFigure::RasterFigure(int width, int height)
    : width_(width),
      height_(height),
      tile_width_(std::min(width, max_tile_width)),
      band_rows_(static_cast<int>(std::clamp<long>(band_pixels / width, 1, height))),
      bands_((height + band_rows_ - 1) / band_rows_),
      columns_((width + tile_width_ - 1) / tile_width_) {
    const cairo_rectangle_t page{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
}

RasterFigure::~RasterFigure() { cairo_surface_destroy(recording_); }

double RasterFigure::units() const {
    return pixels() * (pixels() > fast_encoding_pixels ? fast_units_per_pixel : units_per_pixel);
}

// Rows first_row .. first_row + rows - 1 of the page as RGB bytes, drawn
// on the tiles (one per column, kept from band to band).
void RasterFigure::render_band(int first_row, int rows, unsigned char* rgb, std::vector<cairo_surface_t*>& tiles) const {
    for (int column = 0; column < columns_; ++column) {
        const int x0 = column * tile_width_;
        const int w = std::min(tile_width_, width_ - x0);
        cairo_surface_t*& tile = tiles[static_cast<std::size_t>(column)];
        if (tile == nullptr) tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, band_rows_);
        cairo_t* cr = cairo_create(tile);
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);  // the page is white, as a printer's
        cairo_paint(cr);
        cairo_set_source_surface(cr, recording_, -x0, -first_row);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(tile);
        const unsigned char* data = cairo_image_surface_get_data(tile);
        const int stride = cairo_image_surface_get_stride(tile);
        for (int y = 0; data != nullptr && y < rows; ++y) {
            const auto* pixel = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            unsigned char* out = rgb + (static_cast<std::size_t>(y) * width_ + x0) * 3;
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = static_cast<unsigned char>(pixel[x] >> 16);
                out[1] = static_cast<unsigned char>(pixel[x] >> 8);
                out[2] = static_cast<unsigned char>(pixel[x]);
            }
        }
        const cairo_status_t status = cairo_surface_status(tile);
        if (status != CAIRO_STATUS_SUCCESS) throw WriteError(cairo_status_to_string(status));
    }
}

void RasterFigure::write_png(TemporaryFile& out) const {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(band_rows_) * width_ * 3);
    Tiles tiles(static_cast<std::size_t>(columns_));
    PngStream s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) out.fail("out of memory");
    try {
        // The same header and chunks as cairo's PNG writer: 8-bit RGB, a
        // white background.
        if (setjmp(png_jmpbuf(s.png))) throw WriteError("libpng could not write the image");
        png_set_write_fn(s.png, &out, write_to_file, flush_nothing);
        png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (pixels() > fast_encoding_pixels) {
            png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_set_compression_level(s.png, 1);
            png_set_compression_strategy(s.png, Z_RLE);
        }
        png_color_16 white{};
        white.red = white.green = white.blue = white.gray = 255;
        png_set_bKGD(s.png, s.info, &white);
        png_write_info(s.png, s.info);
        for (int first = 0; first < height_; first += band_rows_) {
            const int rows = std::min(band_rows_, height_ - first);
            render_band(first, rows, rgb.data(), tiles.surfaces);
            for (int y = 0; y < rows; ++y) png_write_row(s.png, rgb.data() + static_cast<std::size_t>(y) * width_ * 3);
            if (out.failed()) return;  // the file's close reports the system's reason
        }
        png_write_end(s.png, s.info);
    } catch (const WriteError& e) {
        out.fail(e.what());
    }
}

}  // namespace qv::ps
