// The canvas that draws a graph file into PDF, SVG and PNG figures with
// cairo: every drawing call goes to each requested figure. The page of
// each figure is the document's bounding box. Figures are written under
// temporary names in their own folders and get their final names only in
// commit(), all of them once every one is complete, so a failed conversion
// never leaves a partial file, nor a mix of old and new figures, under the
// final names.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "export/canvas.h"

namespace qv::ps {

struct FontFace;

enum class FigureFormat { pdf, svg, png };

struct FigureTarget {
    FigureFormat format = FigureFormat::pdf;
    std::string path;  // the final name
};

class CairoCanvas final : public Canvas {
public:
    // dpi: the resolution of PNG figures.
    CairoCanvas(std::span<const FigureTarget> targets, int dpi);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    // Opens the temporary files and the surfaces; throws WriteError, or
    // CanvasError for a PNG page of more than RasterFigure::max_pixels.
    void begin_page(const BoundingBox& box) override;
    void end_page() override {}
    DrawingScale drawing_scale() const override { return scale_; }

    void move_to(double x, double y) override;
    void line_to(double x, double y) override;
    void rel_move_to(double dx, double dy) override;
    void rel_line_to(double dx, double dy) override;
    void arc(double x, double y, double r, double a1, double a2) override;
    void close_path() override;
    void new_path() override;
    void stroke() override;
    void fill() override;
    void clip() override;
    void save() override;
    void restore() override;
    void set_rgb(double r, double g, double b) override;
    void set_line_width(double w) override;
    void translate(double dx, double dy) override;
    void rotate(double degrees) override;
    void set_font(Typeface face, double size) override;
    void show(std::string_view bytes) override;

    // Finishes every figure and then gives each its final name; throws
    // WriteError naming the figure that failed.
    void commit();

    struct Output;

private:
    template <typename F>
    void each(F&& draw);
    // The same for a call that changes the current path.
    template <typename F>
    void each_on_path(F&& draw);
    void show_as_paths(cairo_t* cr, std::string_view bytes);
    const cairo_path_t* glyph_outline(unsigned long glyph);

    std::vector<std::unique_ptr<Output>> outputs_;
    int dpi_;
    DrawingScale scale_;
    // The font is part of the graphics state: saved and restored with it.
    struct Font {
        const FontFace* face = nullptr;
        double size = 0.0;
    };
    Font font_;
    // Counts the changes of the current path.
    unsigned long path_version_ = 0;
    struct Saved {
        Font font;
        unsigned long path_version;
    };
    std::vector<Saved> saved_;
    std::vector<cairo_glyph_t> glyphs_;
    // Outlines of glyphs drawn as paths, by face and glyph, in units of
    // the font size.
    std::map<std::pair<const FontFace*, unsigned long>, cairo_path_t*> outlines_;
};

}  // namespace qv::ps
