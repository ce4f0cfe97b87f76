// The canvas that draws a graph file into PDF, SVG and PNG figures with
// cairo: every drawing call goes to each requested surface. The page of
// each figure is the document's bounding box. Figures are written to
// temporary files in their own folders and get their final names only in
// commit(), so a failed conversion never leaves a partial file under the
// final name.
#pragma once

#include <cairo.h>

#include <memory>
#include <span>
#include <string>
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

    // Opens the temporary files and the surfaces; throws WriteError.
    void begin_page(const BoundingBox& box) override;
    void end_page() override {}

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

    // Finishes every figure and gives it its final name; throws WriteError
    // naming the figure that failed.
    void commit();

    struct Output;

private:
    template <typename F>
    void each(F&& draw);

    std::vector<std::unique_ptr<Output>> outputs_;
    int dpi_;
    // The font is part of the graphics state: saved and restored with it.
    struct Font {
        const FontFace* face = nullptr;
        double size = 0.0;
    };
    Font font_;
    std::vector<Font> saved_fonts_;
    std::vector<cairo_glyph_t> glyphs_;
};

}  // namespace qv::ps
