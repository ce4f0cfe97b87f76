// The background question: which background to remove from every spectrum
// before the spectra go onto the mesh. The answer is one line:
//
//   blank, N, anything unknown   no background
//   1                            straight line through the first and last point
//   2                            quadratic through three nine-point means
//   L<order> [bounds]            Legendre polynomial of that order (0 to 40)
//   <order of 3 or more> [bounds]
//
// The bounds are four energies e1 <= e2 <= e3 <= e4 (two stand for e1, e2,
// e2, e2) that select the fit points; when they are missing they are asked
// for. Unreadable order digits and rejected bounds may be retried twice in
// all; the third failure stops the run.
#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "format/format.h"
#include "format/freeform.h"
#include "spectra/fit_ranges.h"
#include "spectra/spectra.h"

namespace qv {

namespace {

constexpr int method2_points = 9;  // points in each mean of method 2
// The middle set starts at ne/2 - 4; from 12 points on it differs from the
// first set, so the three means lie at distinct energies.
constexpr int method2_least_points = 12;


void ask_background(RunState& s) {
    static const Format prompt("(/2a,$)");
    write(s.console(), prompt, {"remove background for equi_en ?", " [N/1/2/L0...L40] "});
    s.ios = s.io.read_record(5, s.answer.buffer());
    if (s.ios != status_ok) s.answer = "";  // end of input counts as a blank answer
}

// Reads the order digits of an "L" answer. A negative order is no order at
// all: it counts as unreadable digits and leaves iorder unchanged.
int read_order_digits(std::string_view digits, int& iorder) {
    int value = 0;
    const int status = read_iw(digits, static_cast<int>(digits.size()), value);
    if (status != status_ok) return status;
    if (value < 0) return status_error;
    iorder = value;
    return status_ok;
}

// Method 1: the straight line through the first and the last point.
void choose_straight_line(RunState& s) {
    static const Format line_fmt("(a,1p,9e15.6)");
    for (int j = 1; j <= s.nt; ++j) {
        const double first = s.y(1, j);
        const double last = s.y(s.ne, j);
        s.dyb[j - 1] = (last - first) / (s.fit.xmax - s.fit.xmin);
        write(s.console(), line_fmt, {"ck_dyb", s.dyb[j - 1], last, first});
    }
    s.meth1 = true;
    s.showorig = false;
}

// Mean of the nine values value(first) .. value(first + 8).
template <typename Value>
double nine_point_mean(int first, Value value) {
    double sum = 0.0;
    for (int i = first; i < first + method2_points; ++i) sum += value(i);
    return sum / 9.0;
}

// Method 2: the quadratic through the means of the first, middle and last
// nine points. With fewer than 12 points the middle set is the first one
// and the curvature would divide by zero: such tables keep their background.
void choose_quadratic(RunState& s) {
    if (s.ne < method2_least_points) {
        static const Format warning("(a)");
        write(s.console(), warning, {"Warning: background method 2 needs at least 12 points, no background removed"});
        return;
    }
    s.meth2 = true;
    s.showorig = false;
    const int h = s.ne / 2 - 5;
    const int firsts[3] = {1, h + 1, s.ne - 8};
    for (int k = 0; k < 3; ++k) s.xav[k] = nine_point_mean(firsts[k], [&](int i) { return s.x(i); });

    static const Format line_fmt("(a,i3,3f10.4,9f13.6)");
    std::array<double, 3> yav{};
    for (int j = 1; j <= s.nt; ++j) {
        for (int k = 0; k < 3; ++k) yav[k] = nine_point_mean(firsts[k], [&](int i) { return s.y(i, j); });
        const double bend = (yav[1] + yav[1]) - yav[0] - yav[2];
        s.ylow[j - 1] = yav[0];
        s.dyb[j - 1] = (yav[2] - yav[0]) / (s.xav[2] - s.xav[0]);
        s.curv[j - 1] = bend / (((s.xav[2] - s.xav[1]) + (s.xav[2] - s.xav[1])) * (s.xav[1] - s.xav[0]));
        write(s.console(), line_fmt,
              {"ck_rm_2", j, std::span<const double>(s.xav), std::span<const double>(yav), s.ylow[j - 1],
               s.dyb[j - 1], s.curv[j - 1], bend});
    }
}

// Free-form read of four bounds; failing that, of two, which stand for
// e1, e2, e2, e2 (whatever the second read gave).
void read_bounds(RunState& s, std::string_view text) {
    s.ios2 = read_list(text, {std::span<double>(s.eb)});
    if (s.ios2 == status_ok) return;
    s.ios2 = read_list(text, {s.eb[0], s.eb[1]});
    s.eb[2] = s.eb[1];
    s.eb[3] = s.eb[1];
}

// Counts one more retry; the third failure stops the run.
void count_retry(RunState& s) {
    if (s.ntry > 1) s.io.stop("Error bounds");
    static const Format try_again("(a)");
    write(s.console(), try_again, {"try again"});
    ++s.ntry;
}

// Reads the line of a retry with status; end of input stops the run.
template <std::size_t N>
void read_retry_line(RunState& s, Text<N>& target) {
    s.ios = s.io.read_record(5, target.buffer());
    if (s.ios != status_ok) s.io.stop("Error input");
}

// Shows the bounds now in force in the answer text (it labels the graph).
void put_bounds_into_answer(RunState& s) {
    const std::string_view typed = s.line.columns(1, 36);
    std::copy(typed.begin(), typed.end(), s.answer.data() + 4);
}

// The bounds prompt, when the answer did not hold at least two bounds.
void ask_bounds(RunState& s) {
    static const Format prompt("(a,i1,a)");
    write(s.console(), prompt, {"Polynomial background LSQ fit order ", s.iorder, " four energy bounds are needed "});
    s.io.read_record(5, s.line.buffer(), "the energy bounds from the console");
    s.ios2 = read_list(s.line.view(), {std::span<double>(s.eb)});
    if (s.ios2 != status_ok) s.io.stop("Error 4 energies needed");
    put_bounds_into_answer(s);
}

// Reads the order digits (when no plain number was typed) and the bounds
// of a polynomial answer. Returns false when the digits were unreadable and
// a new answer has been read: the selection then starts again.
bool read_polynomial_answer(RunState& s) {
    std::string_view tail;
    if (s.answer.column(3) == ' ') {
        if (s.iorder == 0) s.ios = read_order_digits(s.answer.columns(2, 2), s.iorder);
        tail = s.answer.columns(4, 40);
    } else if (s.answer.column(4) == ' ') {
        if (s.iorder == 0) s.ios = read_order_digits(s.answer.columns(2, 3), s.iorder);
        tail = s.answer.columns(5, 40);
    } else {
        static const Format too_long("(a,i9)");
        write(s.console(), too_long, {"Error, understood order=", s.iorder});
        s.io.stop("maximum order exceeded");
    }
    read_bounds(s, tail);
    if (s.ios != status_ok) {
        count_retry(s);
        read_retry_line(s, s.answer);
        return false;
    }
    if (s.ios2 != status_ok) ask_bounds(s);
    return true;
}

void set_polynomial_order(RunState& s) {
    s.mao = s.iorder + 1;
    if (s.mao > max_coefficients) {
        static const Format warning("(a,i3)");
        write(s.console(), warning, {"Warning: reset to highest allowed order", max_coefficients - 1});
        s.mao = max_coefficients;
    }
}

// Selects the fit points and validates the bounds; a rejected set of bounds
// is replaced by new bounds typed on the next line, for the same order.
void settle_fit_ranges(RunState& s) {
    for (;;) {
        select_fit_ranges(s);
        if (bounds_acceptable(s)) return;
        static const Format rejected("(a,6f9.1)");
        write(s.console(), rejected,
              {"Energy range for background is not OK", s.fit.xmin, std::span<const double>(s.eb), s.fit.xmax});
        count_retry(s);
        read_retry_line(s, s.line);
        read_bounds(s, s.line.view());
        put_bounds_into_answer(s);
    }
}

// Returns false when a new answer has been read and the selection must
// start again.
bool choose_polynomial(RunState& s) {
    if (!read_polynomial_answer(s)) return false;
    set_polynomial_order(s);
    settle_fit_ranges(s);
    s.methl = true;
    s.showorig = false;
    return true;
}

void choose_method(RunState& s) {
    bool chosen = false;
    while (!chosen) {
        s.meth1 = s.meth2 = s.methl = false;
        chosen = true;
        if (s.iorder == 1) {
            choose_straight_line(s);
        } else if (s.iorder == 2) {
            choose_quadratic(s);
        } else if (s.answer.column(1) == 'L' || s.iorder > 2) {
            chosen = choose_polynomial(s);
        } else if (s.answer.columns(1, 2) != "  ") {
            static const Format warning("(a)");
            write(s.console(), warning, {"WARNING: no valid background subtraction method was specified"});
        }
    }
}

void write_dialogue_diagnostics(RunState& s) {
    static const Format dx_line("(a,9f15.9)");
    const FitData& f = s.fit;
    write(s.console(), dx_line, {"ck_dx ", f.dx, f.xmin, f.xmax, (f.xmax - f.xmin) / f.dx});
    static const Format counts_line("(a,9i5)");
    write(s.console(), counts_line, {"ck_ne,nt,mao ", s.ne, s.nt, s.mao, s.imid1, s.imid2, s.iup});
}

// The shortest text that reads back as the same energy.
std::string energy_text(double e) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, e).ptr;
    return std::string(text, end);
}

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

// The order and bounds of a Legendre choice against the table: the order
// the fit can take, bounds within the table's energies and in rising order.
void check_legendre_choice(const RunState& s, const BackgroundChoice& c) {
    const int highest = max_coefficients - 1;
    if (c.order < 0 || c.order > highest)
        refuse("order must be 0 to " + std::to_string(highest) + ", not " + std::to_string(c.order));
    const double xmin = s.fit.xmin;
    const double xmax = s.fit.xmax;
    const std::string table_range = energy_text(xmin) + " to " + energy_text(xmax) + " eV";
    for (double b : c.bounds)
        if (!(b >= xmin && b <= xmax))
            refuse("ranges must lie within the table's energies, " + table_range + "; " + energy_text(b) + " does not");
    const auto& e = c.bounds;
    for (int k : {0, 2})
        if (e[k] > e[k + 1])
            refuse("ranges: a range runs from low to high energy, not from " + energy_text(e[k]) + " down to " +
                   energy_text(e[k + 1]));
    if (e[1] > e[2])
        refuse("ranges must follow one another in rising energy: the second begins at " + energy_text(e[2]) +
               ", below the end of the first, " + energy_text(e[1]));
    if (!(e[0] < xmax)) refuse("ranges must begin below the table's last energy, " + energy_text(xmax) + " eV");
    if (!(e[3] > xmin)) refuse("ranges must end above the table's first energy, " + energy_text(xmin) + " eV");
}

// The answer as it would have been typed: it labels the graph.
void show_legendre_answer(RunState& s, const BackgroundChoice& c) {
    const auto& e = c.bounds;
    const int shown = e[2] == e[1] && e[3] == e[1] ? 2 : 4;
    std::string typed = "L" + std::to_string(c.order);
    for (int k = 0; k < shown; ++k) typed += " " + energy_text(e[static_cast<std::size_t>(k)]);
    s.answer = typed;
}

void choose_legendre(RunState& s, const BackgroundChoice& c) {
    check_legendre_choice(s, c);
    s.iorder = c.order;
    s.eb = c.bounds;
    show_legendre_answer(s, c);
    set_polynomial_order(s);
    select_fit_ranges(s);
    if (s.ndata < s.mao)
        refuse("order " + std::to_string(c.order) + " needs at least " + std::to_string(s.mao) +
               " fit points, and the ranges leave " + std::to_string(s.ndata));
    s.methl = true;
    s.showorig = false;
}

}  // namespace

void choose_background(RunState& s, const BackgroundChoice& choice) {
    s.iorder = 0;
    s.ntry = 0;
    s.meth1 = s.meth2 = s.methl = false;
    switch (choice.method) {
        case BackgroundMethod::none:
            s.answer = "";
            break;
        case BackgroundMethod::line:
            s.answer = "1";
            s.iorder = 1;
            choose_straight_line(s);
            break;
        case BackgroundMethod::quadratic:
            if (s.ne < method2_least_points)
                refuse("the quadratic background needs a table of at least " + std::to_string(method2_least_points) +
                       " points, not " + std::to_string(s.ne));
            s.answer = "2";
            s.iorder = 2;
            choose_quadratic(s);
            break;
        case BackgroundMethod::legendre:
            choose_legendre(s, choice);
            break;
    }
    write_dialogue_diagnostics(s);
}

void background_dialogue(RunState& s) {
    ask_background(s);
    s.iorder = 0;
    s.ios2 = read_iw(s.answer.columns(1, 3), 3, s.iorder);
    s.ntry = 0;
    choose_method(s);
    write_dialogue_diagnostics(s);
}

}  // namespace qv
