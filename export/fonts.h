// The faces that stand in for the two fonts of the graph files: Helvetica
// and Symbol are drawn with the metric-compatible URW base-35 Type 1 fonts
// (Debian fonts-urw-base35), found through fontconfig. Bytes are mapped to
// glyphs through each font's built-in encoding, as a PostScript
// interpreter does for a font that is not re-encoded.
#pragma once

#include <cairo.h>

#include <array>

#include "export/canvas.h"

namespace qv::ps {

struct FontFace {
    cairo_font_face_t* face = nullptr;
    std::array<unsigned long, 256> glyph{};  // by byte; 0 when the encoding has none
    std::array<double, 256> advance{};        // by byte, in units of the font size (.notdef's without a glyph)
};

// The face of a typeface, loaded on first use and kept for the process.
// Throws CanvasError when the font is not installed.
const FontFace& font_face(Typeface typeface);

}  // namespace qv::ps
