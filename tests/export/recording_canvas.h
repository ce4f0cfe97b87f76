// A canvas that writes down every call as a short line of text, so that a
// test can compare what the interpreter drew with the expected calls.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "export/canvas.h"

namespace qv::ps::test {

// Turns the interpreter's drawing calls into an ordered list of strings, one per call, through a
// shared formatter for words and numbers. It keeps no path, font or graphics state and checks no
// order, so relative moves and angles appear just as they were passed. The list is not emptied
// between pages; a fresh canvas keeps documents apart.
class RecordingCanvas final : public Canvas {
public:
    std::vector<std::string> calls;
    DrawingScale scale;  // the costs it states

    // Leaves no entry in the list, so expected calls hold drawing alone.
    DrawingScale drawing_scale() const override { return scale; }
    // The casts are there because a braced list of doubles takes no integer variable: that would
    // be a narrowing conversion.
    void begin_page(const BoundingBox& b) override { add("page", {double(b.llx), double(b.lly), double(b.urx), double(b.ury)}); }
    void end_page() override { add("end"); }
    void move_to(double x, double y) override { add("move", {x, y}); }
    void line_to(double x, double y) override { add("line", {x, y}); }
    void rel_move_to(double dx, double dy) override { add("rmove", {dx, dy}); }
    void rel_line_to(double dx, double dy) override { add("rline", {dx, dy}); }
    void arc(double x, double y, double r, double a1, double a2) override { add("arc", {x, y, r, a1, a2}); }
    void close_path() override { add("close"); }
    void new_path() override { add("newpath"); }
    void stroke() override { add("stroke"); }
    void fill() override { add("fill"); }
    void clip() override { add("clip"); }
    void save() override { add("save"); }
    void restore() override { add("restore"); }
    void set_rgb(double r, double g, double b) override { add("rgb", {r, g, b}); }
    void set_line_width(double w) override { add("width", {w}); }
    void translate(double dx, double dy) override { add("translate", {dx, dy}); }
    void rotate(double degrees) override { add("rotate", {degrees}); }
    void set_font(Typeface face, double size) override {
        // Whatever face is not Helvetica is written as Symbol.
        add(face == Typeface::helvetica ? "font Helvetica" : "font Symbol", {size});
    }
    // The brackets make leading and trailing blanks visible, as in "show [   3]".
    void show(std::string_view bytes) override { calls.push_back("show [" + std::string(bytes) + "]"); }

private:
    void add(std::string_view what, std::initializer_list<double> numbers = {}) {
        std::string line(what);
        for (double v : numbers) {
            char buf[32];
            // %g keeps six significant digits and drops trailing zeros: 120.00 gives " 120",
            // 1000000 gives " 1e+06". Values differing only beyond the sixth digit compare equal.
            std::snprintf(buf, sizeof buf, " %g", v);
            line += buf;
        }
        calls.push_back(line);
    }
};

}  // namespace qv::ps::test
