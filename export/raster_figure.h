// A PNG figure of any resolution in bounded memory: the page is drawn on a
// recording, which is then rendered a band of rows at a time (each band in
// tiles no wider than cairo's image surfaces may be) and streamed to
// libpng row by row. Up to fast_encoding_pixels the file is the one
// cairo_surface_write_to_png writes for the whole page at once; a larger
// page is encoded with libpng's cheapest settings (no filter, the fastest
// deflate level on runs of bytes), which cost a tenth of the time for a
// somewhat larger file.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <vector>

#include "export/temporary_file.h"

namespace qv::ps {

class RasterFigure {
public:
    // The most pixels a PNG figure may have.
    static constexpr double max_pixels = 268435456.0;  // 2^28
    // Pages of more pixels get the cheaper encoding.
    static constexpr double fast_encoding_pixels = 8388608.0;  // 2^23

    // A white page of width x height pixels (each from 1, at most
    // max_pixels together).
    RasterFigure(int width, int height);
    ~RasterFigure();
    RasterFigure(const RasterFigure&) = delete;
    RasterFigure& operator=(const RasterFigure&) = delete;

    // What the page is drawn on, in pixels, y downwards.
    cairo_surface_t* recording() const { return recording_; }
    // How often the recording is drawn to render the page.
    int passes() const { return bands_ * columns_; }
    double pixels() const { return static_cast<double>(width_) * height_; }
    // What rendering and encoding the page costs besides its drawing, in
    // units of about 0.1 microsecond.
    double units() const;

    // Renders the page into `out` as a PNG; throws WriteError, at once
    // when the file cannot be written (a full disk).
    void write_png(TemporaryFile& out) const;

private:
    void render_band(int first_row, int rows, unsigned char* rgb, std::vector<cairo_surface_t*>& tiles) const;

    int width_;
    int height_;
    int tile_width_;
    int band_rows_;
    int bands_;
    int columns_;
    cairo_surface_t* recording_;
};

}  // namespace qv::ps
