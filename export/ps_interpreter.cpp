// The interpreter of the graph files: operand stack, definitions,
// procedures and the painting operators.
#include "export/ps_interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/ps_error.h"

namespace qv::ps {
namespace {

struct Point2 {
    double x = 0.0, y = 0.0;
};

enum class Op : std::uint8_t {
    moveto, lineto, rmoveto, rlineto, newpath, closepath, stroke, fill, clip, gsave, grestore,
    setrgbcolor, setcmykcolor, setlinewidth, arc, translate, rotate, findfont, scalefont, setfont,
    show, showpage, def,
};

// In the order of Op; the names get the first ids of the name table.
constexpr std::array<std::string_view, 23> operator_names = {
    "moveto", "lineto", "rmoveto", "rlineto", "newpath", "closepath", "stroke", "fill", "clip", "gsave",
    "grestore", "setrgbcolor", "setcmykcolor", "setlinewidth", "arc", "translate", "rotate", "findfont",
    "scalefont", "setfont", "show", "showpage", "def",
};

// The largest font size scalefont makes, in points.
constexpr double max_font_size = 10000.0;

struct Object {
    enum class Type : std::uint8_t { none, number, string, literal_name, executable_name, procedure, font };
    Type type = Type::none;
    bool transient = false;  // a string whose bytes lie on the transient store
    Typeface face = Typeface::helvetica;
    std::uint32_t begin = 0;  // string: first byte; procedure: first object; name: id
    std::uint32_t size = 0;   // string: bytes; procedure: objects
    double number = 0.0;      // number; font: size
};

// The user space: translate and rotate only, so lengths are those of the
// default space.
struct Placement {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;  // x' = a x + c y + e, y' = b x + d y + f

    Point2 apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    Point2 apply_delta(double dx, double dy) const { return {a * dx + c * dy, b * dx + d * dy}; }
    void translate(double dx, double dy) {
        const Point2 p = apply(dx, dy);
        e = p.x;
        f = p.y;
    }
    void rotate(double degrees) {
        const double cs = std::cos(radians(degrees)), sn = std::sin(radians(degrees));
        const Placement m = *this;
        a = m.a * cs + m.c * sn;
        b = m.b * cs + m.d * sn;
        c = -m.a * sn + m.c * cs;
        d = -m.b * sn + m.d * cs;
    }
};

// What gsave keeps besides the canvas's own state: the current path as the
// budget sees it (points, box and length in the default space, points),
// the user space, the line width and the font size.
struct PathState {
    bool current_point = false;
    bool font = false;
    Point2 point;          // the current point, default space
    Point2 subpath_start;  // where closepath goes back to
    std::size_t points = 0;
    double length = 0.0;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // the box of its points
    std::size_t clip_points = 0;  // of the paths the clip was cut with
    Placement placement;
    double line_width = 1.0;
    double font_size = 0.0;
    // The canvas shares one copy of the path among saves in a row that
    // find it unchanged: the version of the path when it was saved, and
    // the bytes the copy kept.
    unsigned long path_version = 0;
    double saved_bytes = 0.0;

    void add_point(Point2 p) {
        if (points == 0) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
        ++points;
    }
    void new_path() {
        current_point = false;
        points = 0;
        length = 0.0;
    }
};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Interpreter {
public:
    Interpreter(ByteSource& source, Canvas& canvas) : lexer_(source), canvas_(canvas) {
        operands_.reserve(max_operands);
        transient_.reserve(max_operands * (max_string_length + 1));
        code_.reserve(1024);
        for (std::string_view name : operator_names) intern(name);
    }

    void run() {
        for (Token t = lexer_.next(); t.kind != TokenKind::end; t = lexer_.next()) {
            line_ = t.line;
            if (!page_started_) start_page();
            if (showpage_done_) fail("the file goes on after showpage");
            if (brace_depth_ > 0 || t.kind == TokenKind::open_brace) {
                collect(t);
                continue;
            }
            count_step();
            try {
                execute_token(t);
            } catch (const CanvasError& e) {
                fail(e.what());
            }
        }
        line_ = lexer_.line();
        if (brace_depth_ > 0) throw DocumentError(brace_lines_[0], "'{' not closed before the end of the file");
        if (!page_started_ && !lexer_.bounding_box()) fail("no %%BoundingBox comment in the file");
        if (!showpage_done_) fail("the file ends without showpage");
    }

private:
    [[noreturn]] void fail(const std::string& why) const { throw DocumentError(line_, why); }

    static std::string quoted(std::string_view s) {
        std::string text;
        text.reserve(s.size() + 2);
        text.append(1, '\'').append(s).append(1, '\'');
        return text;
    }
    static std::string_view op_name(Op op) { return operator_names[static_cast<std::size_t>(op)]; }

    void start_page() {
        if (!lexer_.bounding_box()) fail("no %%BoundingBox comment before the first operator");
        const BoundingBox& box = *lexer_.bounding_box();
        try {
            canvas_.begin_page(box);
        } catch (const CanvasError& e) {
            throw DocumentError(box.line, e.what());
        }
        scale_ = canvas_.drawing_scale();
        page_started_ = true;
        charge(scale_.page_units);
    }

    void count_step() {
        if (++steps_ > base_steps + steps_per_byte * lexer_.bytes_read())
            fail("too much work for the size of the file (procedures calling each other)");
    }

    // --- the budgets: time and the memory the figures keep ---

    void charge(double units) {
        work_ += units;
        if (work_ > base_work + work_per_byte * static_cast<double>(lexer_.bytes_read()))
            fail("too much drawing for the size of the file");
    }
    void keep(double bytes) {
        kept_ += bytes;
        if (kept_ > base_kept_bytes + kept_bytes_per_byte * static_cast<double>(lexer_.bytes_read()))
            fail("the figures would keep too much for the size of the file");
    }
    void give_back(double bytes) { kept_ -= bytes; }

    double path_units(std::size_t points) const { return static_cast<double>(points) * scale_.units_per_point; }
    // Pixels of the raster figure, given as an area in square points.
    double pixel_units(double square_points) const {
        const double pixels = square_points * scale_.pixels_per_point * scale_.pixels_per_point;
        return std::min(pixels, scale_.page_pixels) / pixels_per_unit;
    }
    // The raster figure's scan conversion walks along every edge: a unit a
    // pixel of the path's length.
    double edge_units() const { return state_.length * scale_.pixels_per_point; }
    double box_area() const { return (state_.x1 - state_.x0) * (state_.y1 - state_.y0); }
    // What painting the current path costs: its fixed part, its points and
    // those of the clip on every figure, the scan conversion along its
    // edges and `area` square points of pixels; and what the recordings
    // keep of it.
    void charge_painting(double area) {
        charge(scale_.units_per_painting + path_units(state_.points + state_.clip_points) + edge_units() +
               pixel_units(area));
        keep(scale_.bytes_per_painting + scale_.bytes_per_point * static_cast<double>(state_.points));
    }
    // A line's area: its length times its width, a line thinner than a
    // pixel taking a pixel.
    double line_area() const {
        const double pixel = scale_.pixels_per_point > 0.0 ? 1.0 / scale_.pixels_per_point : 0.0;
        return state_.length * std::max(state_.line_width, pixel);
    }

    // --- the current path, as the budget sees it ---

    void path_point(Point2 p) {
        ++path_version_;
        if (state_.points == max_path_points) fail("a path of more than " + std::to_string(max_path_points) + " points");
        state_.add_point(p);
    }
    void path_move(Point2 p) {
        path_point(p);
        state_.point = state_.subpath_start = p;
        state_.current_point = true;
    }
    void path_line(Point2 p) {
        path_point(p);
        state_.length += std::hypot(p.x - state_.point.x, p.y - state_.point.y);
        state_.point = p;
    }

    // --- names ---

    std::uint32_t intern(std::string_view name) {
        if (const auto it = ids_.find(name); it != ids_.end()) return it->second;
        if (names_.size() == max_names) fail("more than " + std::to_string(max_names) + " different names");
        const auto id = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        ids_.emplace(names_.back(), id);
        definitions_.emplace_back();
        return id;
    }

    // --- collecting procedures ---

    void collect(const Token& t) {
        if (t.kind == TokenKind::open_brace) {
            if (brace_depth_ == max_brace_depth)
                fail("procedures nested more than " + std::to_string(max_brace_depth) + " deep");
            brace_lines_[static_cast<std::size_t>(brace_depth_)] = t.line;
            bodies_[static_cast<std::size_t>(brace_depth_++)].clear();
            return;
        }
        std::vector<Object>& body = bodies_[static_cast<std::size_t>(brace_depth_ - 1)];
        if (t.kind != TokenKind::close_brace) {
            // Counted as the objects come: a procedure that is never closed
            // costs no more than one that is.
            if (code_.size() + ++open_objects_ > max_procedure_objects)
                fail("procedures longer than " + std::to_string(max_procedure_objects) + " objects together");
            body.push_back(persistent_object(t));
            return;
        }
        open_objects_ -= body.size();
        Object procedure{Object::Type::procedure};
        procedure.begin = static_cast<std::uint32_t>(code_.size());
        procedure.size = static_cast<std::uint32_t>(body.size());
        code_.insert(code_.end(), body.begin(), body.end());
        if (--brace_depth_ > 0) {
            ++open_objects_;
            bodies_[static_cast<std::size_t>(brace_depth_ - 1)].push_back(procedure);
        } else {
            push(procedure);
        }
    }

    // A token as it is kept in a procedure body.
    Object persistent_object(const Token& t) {
        switch (t.kind) {
            case TokenKind::number: return Object{Object::Type::number, false, {}, 0, 0, t.number};
            case TokenKind::string: return keep_string(t.text);
            case TokenKind::literal_name: return Object{Object::Type::literal_name, false, {}, intern(t.text)};
            default: return Object{Object::Type::executable_name, false, {}, intern(t.text)};
        }
    }

    Object keep_string(std::string_view text) {
        if (kept_text_.size() + text.size() > max_procedure_bytes)
            fail("strings in procedures longer than " + std::to_string(max_procedure_bytes) + " bytes together");
        Object s{Object::Type::string};
        s.begin = static_cast<std::uint32_t>(kept_text_.size());
        s.size = static_cast<std::uint32_t>(text.size());
        kept_text_.append(text);
        return s;
    }

    // --- execution ---

    void execute_token(const Token& t) {
        switch (t.kind) {
            case TokenKind::number: push(Object{Object::Type::number, false, {}, 0, 0, t.number}); break;
            case TokenKind::string: push_transient_string(t.text); break;
            case TokenKind::literal_name: push(Object{Object::Type::literal_name, false, {}, intern(t.text)}); break;
            case TokenKind::name: execute_name(t.text, 0); break;
            case TokenKind::close_brace: fail("'}' without '{'");
            default: break;
        }
    }

    void execute_name(std::string_view name, int depth) {
        if (const auto it = ids_.find(name); it != ids_.end()) {
            execute_id(it->second, depth);
            return;
        }
        fail("unknown operator " + quoted(name));
    }

    void execute_id(std::uint32_t id, int depth) {
        const Object value = definitions_[id];
        if (value.type == Object::Type::procedure) {
            call(value, depth + 1);
        } else if (value.type != Object::Type::none) {
            push(value);
        } else if (id < operator_names.size()) {
            apply(static_cast<Op>(id));
        } else {
            fail("unknown operator " + quoted(names_[id]));
        }
    }

    void call(const Object& procedure, int depth) {
        if (depth > max_call_depth) fail("procedures call each other more than " + std::to_string(max_call_depth) + " deep");
        for (std::uint32_t k = 0; k < procedure.size; ++k) {
            count_step();
            const Object o = code_[procedure.begin + k];
            if (o.type == Object::Type::executable_name) {
                execute_id(o.begin, depth);
            } else {
                push(o);
            }
        }
    }

    // --- operand stack ---

    void push(const Object& o) {
        if (operands_.size() == max_operands) fail("more than " + std::to_string(max_operands) + " operands on the stack");
        operands_.push_back(o);
    }

    void push_transient_string(std::string_view text) {
        Object s{Object::Type::string, true};
        s.begin = static_cast<std::uint32_t>(transient_.size());
        s.size = static_cast<std::uint32_t>(text.size());
        push(s);
        transient_.append(text);
    }

    // Removes the top n operands; the transient strings among them give
    // their bytes back (the store is used last in, first out).
    void drop(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            const Object& o = operands_.back();
            if (o.transient) transient_.resize(o.begin);
            operands_.pop_back();
        }
    }

    // Operand k of the top n (0 the deepest), after checking that n are there.
    const Object& operand(Op op, std::size_t n, std::size_t k, Object::Type type) const {
        if (operands_.size() < n) fail("stack underflow in " + quoted(op_name(op)));
        const Object& o = operands_[operands_.size() - n + k];
        if (o.type != type) fail("wrong operand type for " + quoted(op_name(op)));
        return o;
    }

    // The top n operands, all numbers, taken off the stack.
    template <std::size_t n>
    std::array<double, n> numbers(Op op) {
        std::array<double, n> v{};
        for (std::size_t k = 0; k < n; ++k) v[k] = operand(op, n, k, Object::Type::number).number;
        drop(n);
        return v;
    }

    std::string_view string_bytes(const Object& s) const {
        const std::string& store = s.transient ? transient_ : kept_text_;
        return std::string_view(store).substr(s.begin, s.size);
    }

    // --- operators ---

    void need_current_point(Op op) const {
        if (!state_.current_point) fail(quoted(op_name(op)) + " without a current point");
    }

    // The operators that only work on the interpreter's own objects.
    static bool stays_in_interpreter(Op op) { return op == Op::findfont || op == Op::scalefont || op == Op::def; }

    void apply(Op op) {
        if (!stays_in_interpreter(op)) charge(scale_.units_per_call);
        switch (op) {
            case Op::moveto: {
                const auto [x, y] = numbers<2>(op);
                path_move(state_.placement.apply(x, y));
                canvas_.move_to(x, y);
                break;
            }
            case Op::lineto: {
                const auto [x, y] = numbers<2>(op);
                need_current_point(op);
                path_line(state_.placement.apply(x, y));
                canvas_.line_to(x, y);
                break;
            }
            case Op::rmoveto: {
                const auto [dx, dy] = numbers<2>(op);
                need_current_point(op);
                const Point2 d = state_.placement.apply_delta(dx, dy);
                path_move({state_.point.x + d.x, state_.point.y + d.y});
                canvas_.rel_move_to(dx, dy);
                break;
            }
            case Op::rlineto: {
                const auto [dx, dy] = numbers<2>(op);
                need_current_point(op);
                const Point2 d = state_.placement.apply_delta(dx, dy);
                path_line({state_.point.x + d.x, state_.point.y + d.y});
                canvas_.rel_line_to(dx, dy);
                break;
            }
            case Op::newpath:
                canvas_.new_path();
                new_path();
                break;
            case Op::closepath:
                ++path_version_;
                if (state_.current_point) path_line(state_.subpath_start);
                canvas_.close_path();
                break;
            case Op::stroke:
                charge_painting(line_area());
                canvas_.stroke();
                new_path();
                break;
            case Op::fill:
                charge_painting(box_area());
                canvas_.fill();
                new_path();
                break;
            case Op::clip:
                charge_painting(box_area());
                canvas_.clip();
                state_.clip_points += state_.points;
                break;
            case Op::gsave: gsave(); break;
            case Op::grestore: grestore(); break;
            case Op::setrgbcolor: {
                const auto [r, g, b] = numbers<3>(op);
                canvas_.set_rgb(unit(r), unit(g), unit(b));
                break;
            }
            case Op::setcmykcolor: {
                const auto [c, m, y, k] = numbers<4>(op);
                canvas_.set_rgb(1.0 - std::min(1.0, unit(c) + unit(k)), 1.0 - std::min(1.0, unit(m) + unit(k)),
                                1.0 - std::min(1.0, unit(y) + unit(k)));
                break;
            }
            case Op::setlinewidth:
                state_.line_width = std::fabs(numbers<1>(op)[0]);
                canvas_.set_line_width(state_.line_width);
                break;
            case Op::arc: arc(); break;
            case Op::translate: {
                const auto [dx, dy] = numbers<2>(op);
                state_.placement.translate(dx, dy);
                canvas_.translate(dx, dy);
                break;
            }
            case Op::rotate: {
                const double degrees = numbers<1>(op)[0];
                state_.placement.rotate(degrees);
                canvas_.rotate(degrees);
                break;
            }
            case Op::findfont: findfont(); break;
            case Op::scalefont: scalefont(); break;
            case Op::setfont: {
                const Object& font = operand(op, 1, 0, Object::Type::font);
                canvas_.set_font(font.face, font.number);
                state_.font_size = font.number;
                drop(1);
                state_.font = true;
                break;
            }
            case Op::show: show(); break;
            case Op::showpage:
                canvas_.end_page();
                showpage_done_ = true;
                break;
            case Op::def: def(); break;
        }
    }

    // Colour components are clipped to 0 .. 1, as PostScript does.
    static double unit(double v) { return std::clamp(v, 0.0, 1.0); }

    void new_path() {
        ++path_version_;
        state_.new_path();
    }

    // Every figure keeps a copy of the current path, unless the save before
    // found the same path; grestore puts it back on every figure.
    void gsave() {
        if (saved_.size() == max_gsave_depth) fail("gsave nested more than " + std::to_string(max_gsave_depth) + " deep");
        const bool unchanged = !saved_.empty() && saved_.back().path_version == path_version_;
        state_.path_version = path_version_;
        state_.saved_bytes = 0.0;
        if (!unchanged) {
            const auto points = static_cast<double>(state_.points);
            charge(points * scale_.figures);
            state_.saved_bytes = points * scale_.bytes_per_saved_point;
            keep(state_.saved_bytes);
        }
        saved_.push_back(state_);
        canvas_.save();
    }

    void grestore() {
        if (saved_.empty()) fail("'grestore' without 'gsave'");
        charge(static_cast<double>(saved_.back().points) * scale_.figures);
        state_ = saved_.back();
        saved_.pop_back();
        path_version_ = state_.path_version;
        give_back(state_.saved_bytes);
        canvas_.restore();
    }

    void arc() {
        auto [x, y, r, a1, a2] = numbers<5>(Op::arc);
        if (r < 0.0) fail("'arc' with a negative radius");
        // The end angle is raised by whole turns until it is not below the
        // start; turns beyond the second add nothing that can be seen.
        if (a2 < a1) a2 += 360.0 * std::ceil((a1 - a2) / 360.0);
        if (a2 - a1 > 720.0) a2 = a1 + 360.0 + std::fmod(a2 - a1, 360.0);
        // Its points as Bezier curves of up to a quarter turn each, its box
        // the whole circle's.
        const Point2 start = state_.placement.apply(x + r * std::cos(radians(a1)), y + r * std::sin(radians(a1)));
        if (state_.current_point) {
            path_line(start);
        } else {
            path_move(start);
        }
        const Point2 centre = state_.placement.apply(x, y);
        for (int k = 3 * static_cast<int>(std::ceil((a2 - a1) / 90.0)); k > 0; --k) path_point(centre);
        // The figures draw (and measure) the curves as lines: as many as a
        // tolerance of a tenth of a pixel or point asks, charged as points.
        charge(flattened_lines(r, a2 - a1) * scale_.units_per_point);
        state_.add_point({centre.x - r, centre.y - r});
        state_.add_point({centre.x + r, centre.y + r});
        state_.points -= 2;
        state_.length += r * radians(a2 - a1);
        state_.point = state_.placement.apply(x + r * std::cos(radians(a2)), y + r * std::sin(radians(a2)));
        canvas_.arc(x, y, r, a1, a2);
    }

    // Lines within a tenth of a unit of the arc, in the finer of points and
    // the raster figure's pixels: a chord of angle t strays r (1 - cos t/2),
    // about r t^2 / 8.
    double flattened_lines(double r, double degrees) const {
        const double device_r = r * std::max(1.0, scale_.pixels_per_point);
        return std::ceil(radians(degrees) * std::sqrt(device_r / (8.0 * 0.1)));
    }

    void findfont() {
        const Object& key = operand(Op::findfont, 1, 0, Object::Type::literal_name);
        const std::string_view name = names_[key.begin];
        Object font{Object::Type::font};
        font.number = 1.0;
        if (name == "Helvetica") {
            font.face = Typeface::helvetica;
        } else if (name == "Symbol") {
            font.face = Typeface::symbol;
        } else {
            fail("font " + quoted(name) + " is not available (Helvetica and Symbol are)");
        }
        drop(1);
        push(font);
    }

    void scalefont() {
        Object font = operand(Op::scalefont, 2, 0, Object::Type::font);
        const double scale = operand(Op::scalefont, 2, 1, Object::Type::number).number;
        font.number *= scale;
        if (!(font.number > 0.0 && font.number <= max_font_size))
            fail("font size out of range (above 0, at most " + std::to_string(static_cast<int>(max_font_size)) + ")");
        drop(2);
        push(font);
    }

    void show() {
        const Object& text = operand(Op::show, 1, 0, Object::Type::string);
        need_current_point(Op::show);
        if (!state_.font) fail("'show' without a font");
        const auto glyphs = static_cast<double>(text.size);
        const bool outlines = scale_.outline_glyph_pixels > 0.0 &&
                              state_.font_size * scale_.pixels_per_point > scale_.outline_glyph_pixels;
        charge(scale_.units_per_painting + glyphs * scale_.units_per_point +
               glyphs * pixel_units(state_.font_size * state_.font_size) +
               (outlines ? static_cast<double>(state_.points) : 0.0));
        keep(scale_.bytes_per_painting + glyphs * scale_.bytes_per_point);
        ++path_version_;  // the current point moves
        canvas_.show(string_bytes(text));
        drop(1);
    }

    void def() {
        const Object& key = operand(Op::def, 2, 0, Object::Type::literal_name);
        Object value = operands_.back();
        if (value.type == Object::Type::string && value.transient) value = keep_string(string_bytes(value));
        definitions_[key.begin] = value;
        drop(2);
    }

    Lexer lexer_;
    Canvas& canvas_;
    long line_ = 1;
    bool page_started_ = false;
    bool showpage_done_ = false;
    std::size_t steps_ = 0;
    double work_ = 0.0;
    double kept_ = 0.0;  // bytes
    unsigned long path_version_ = 0;  // counts the changes of the current path
    DrawingScale scale_;

    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> ids_;
    std::vector<Object> definitions_;  // by name id; type none when undefined

    std::vector<Object> operands_;
    std::string transient_;  // bytes of the strings read at the top level
    std::string kept_text_;  // bytes of the strings in procedures and definitions
    std::vector<Object> code_;  // the bodies of all procedures, one after the other

    int brace_depth_ = 0;
    std::size_t open_objects_ = 0;  // in the bodies of procedures not closed yet
    std::array<std::vector<Object>, max_brace_depth> bodies_;
    std::array<long, max_brace_depth> brace_lines_{};

    PathState state_;
    std::vector<PathState> saved_;
};

}  // namespace

void interpret(ByteSource& source, Canvas& canvas) { Interpreter(source, canvas).run(); }

}  // namespace qv::ps
