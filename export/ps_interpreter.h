// A small strict PostScript interpreter for the graph files the program
// writes: the procedures of their prolog and the operators those use,
// replayed on a Canvas.
//
// Known operators: moveto lineto rmoveto rlineto newpath closepath stroke
// fill clip gsave grestore setrgbcolor setcmykcolor setlinewidth arc
// translate rotate findfont scalefont setfont show showpage def. Names
// defined with def are looked up first, as in PostScript; a procedure in
// braces runs when its name is executed.
//
// Anything else ends the interpretation with a DocumentError naming the
// line: an unknown operator, an operand of the wrong type, a stack
// underflow, unbalanced braces, a missing %%BoundingBox before the first
// operator, a file that ends without showpage or goes on after it, a
// grestore without its gsave. Every resource is bounded (limits below), and
// so is the work, each cost charged before it is spent:
//  - at most base_steps + steps_per_byte executed objects per byte read, so
//    that procedures calling each other cannot run for ever;
//  - at most base_work + work_per_byte units of drawing per byte read (a
//    unit is about 0.1 microsecond of cairo's time), the costs the canvas
//    states (DrawingScale) summed over its figures: every call that reaches
//    the canvas a fixed cost; stroke, fill, clip and show a fixed cost of
//    their own, and the points of the current path and of the clip (show:
//    its glyphs); an arc the lines it is drawn with; gsave and grestore the
//    points of the path they copy; glyphs filled as outlines the points of
//    the current path; a raster figure's scan conversion a unit a pixel of
//    the path's length, its pixels a unit per pixels_per_unit (the line's
//    length times its width, the path's box, each glyph's square, at most
//    its page's pixels an operation), and the rendering and encoding of its
//    page;
//  - at most base_kept_bytes + kept_bytes_per_byte bytes per byte read of
//    what the figures keep until the page ends: every painting operation
//    with its points or glyphs, and the copies of the path that saves hold.
// A document is refused as soon as a budget is passed.
#pragma once

#include <cstddef>

#include "export/canvas.h"
#include "export/ps_lexer.h"

namespace qv::ps {

inline constexpr std::size_t max_operands = 100;
inline constexpr int max_brace_depth = 32;
inline constexpr int max_call_depth = 32;
inline constexpr int max_gsave_depth = 32;
inline constexpr std::size_t max_names = 4096;
inline constexpr std::size_t max_procedure_objects = 1 << 16;
inline constexpr std::size_t max_procedure_bytes = 1 << 20;
inline constexpr std::size_t base_steps = 1'000'000;
inline constexpr std::size_t steps_per_byte = 16;
inline constexpr std::size_t max_path_points = 1 << 20;
inline constexpr double base_work = 12'000'000;
inline constexpr double work_per_byte = 3;
inline constexpr double pixels_per_unit = 64;
inline constexpr double base_kept_bytes = 128.0 * (1 << 20);
inline constexpr double kept_bytes_per_byte = 16;

// Reads the whole document and draws it: begin_page when the first
// operator comes (the bounding box must stand before it), end_page at
// showpage. Throws DocumentError, or ReadError when the source fails.
void interpret(ByteSource& source, Canvas& canvas);

}  // namespace qv::ps
