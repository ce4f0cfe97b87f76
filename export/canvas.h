// What the PostScript interpreter draws on: the painting model of the
// graph files, one call per operator. Coordinates are in the document's
// user space (points, y upwards); the canvas maps the bounding box onto its
// page.
#pragma once

#include <numbers>
#include <string_view>

#include "export/ps_lexer.h"

namespace qv::ps {

enum class Typeface { helvetica, symbol };

// PostScript's angles are in degrees.
inline double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

// What a drawing operation costs on a canvas, as the interpreter charges it
// to its budgets before the canvas is asked to draw: time in units of about
// 0.1 microsecond, and the memory the figures keep until the page ends
// (each figure records every painting operation, with its path, and draws
// or writes the recording at the end). Every figure takes every call, so
// each cost is summed over the figures; a raster figure once per pass over
// its page.
struct DrawingScale {
    int figures = 1;                  // drawn side by side
    double units_per_call = 1.0;      // any call: the state, the path, a save
    double units_per_painting = 1.0;  // the fixed part of a stroke, fill, clip or show
    double units_per_point = 1.0;     // a path point painted (or a glyph shown)
    double bytes_per_painting = 0.0;  // what the recordings keep of an operation
    double bytes_per_point = 0.0;     // and of each point of its path (or glyph)
    double bytes_per_saved_point = 0.0;  // a save's copy of the current path
    double pixels_per_point = 0.0;    // of the raster figure; 0 when there is none
    double page_pixels = 0.0;         // the raster figure's pixels
    double page_units = 0.0;          // rendering and encoding them
    // Glyphs larger than this many pixels are filled as outlines on the
    // raster figure, which copies the current path and puts it back: a
    // unit a point. 0 when there is no raster figure.
    double outline_glyph_pixels = 0.0;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // Called once, before anything is drawn. A page this canvas cannot draw
    // (too many pixels) is refused with a CanvasError.
    virtual void begin_page(const BoundingBox& box) = 0;
    // Valid once the page has begun.
    virtual DrawingScale drawing_scale() const { return {}; }
    virtual void end_page() = 0;

    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void rel_move_to(double dx, double dy) = 0;
    virtual void rel_line_to(double dx, double dy) = 0;
    // A circular arc counterclockwise from angle a1 to a2 (degrees, a2 >= a1),
    // joined to the current point by a straight line if there is one.
    virtual void arc(double x, double y, double r, double a1, double a2) = 0;
    virtual void close_path() = 0;
    virtual void new_path() = 0;

    virtual void stroke() = 0;  // both clear the path
    virtual void fill() = 0;    // non-zero winding rule
    virtual void clip() = 0;    // keeps the path

    // The graphics state, the current path included.
    virtual void save() = 0;
    virtual void restore() = 0;

    virtual void set_rgb(double r, double g, double b) = 0;
    virtual void set_line_width(double w) = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void rotate(double degrees) = 0;
    virtual void set_font(Typeface face, double size) = 0;
    // Shows the bytes at the current point in the font's own encoding and
    // moves the current point to the end of the text.
    virtual void show(std::string_view bytes) = 0;
};

}  // namespace qv::ps
