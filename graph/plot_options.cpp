// Default plot limits per kind of table and the optional dialogue on
// broadening, energy limits, frame size and ordinate limits.
#include <algorithm>

#include "format/format.h"
#include "format/freeform.h"
#include "graph/plot.h"
#include "spectra/broadening.h"
#include "spectra/plot_limits.h"

namespace qv {

namespace {

bool is_dichroism(const Text<4>& kind) { return kind == "XMCD" || kind == "XMLD" || kind == "XLD "; }

bool answered_yes(const Text<240>& line) { return line.column(1) == 'y' || line.column(1) == 'Y'; }

bool answered_no(const Text<240>& line) { return line.column(1) == 'n' || line.column(1) == 'N'; }

// One console answer into line; end of input ends the run.
void read_answer(RunState& s) { s.io.read_record(5, s.line.buffer(), "the plot options answer"); }

// The largest maximum of all spectra, the starting upper limit.
void start_limits(RunState& s) {
    s.ymax = s.ycmax[0];
    for (int j = 2; j <= s.nt; ++j) s.ymax = std::max(s.ymax, s.ycmax[j - 1]);
    s.yoff = 0.0;
    s.ymarg = margin_factor * s.ymax;
}

// Dichroism tables: column 1 becomes the dichroism spectrum (exchanged with
// column 3), and the user chooses one, three or four spectra.
void dichroism_limits(RunState& s) {
    double xasrmax = 0.0;
    double xaslmax = 0.0;
    double xmcdmax = 0.0;
    double xasmax = 0.0;
    s.ymax = 0.0;
    s.ymin = 0.0;
    for (int i = 1; i <= s.ne; ++i) {
        std::swap(s.y(i, 1), s.y(i, 3));
        xasrmax = std::max(xasrmax, s.y(i, 3));
        xaslmax = std::max(xaslmax, s.y(i, 2));
        xmcdmax = std::max(xmcdmax, s.y(i, 1));
        xasmax = std::max(xasmax, s.y(i, 4));
        s.ymin = std::min(s.ymin, s.y(i, 1));
    }
    static const Format maxima("(a,2f10.5,a,2f10.5)");
    static const Format first_question("(/a,$)");
    static const Format second_question("(a,$)");
    Unit& console = s.console();
    write(console, maxima, {"max XAS", xasrmax, xaslmax, "   max xmcd", xmcdmax, s.ymin});
    write(console, first_question, {"show XAS in addition to XMCD/XMLD [Y/n] "});
    read_answer(s);
    if (answered_no(s.line)) {
        s.nt = 1;
        s.ymax = xmcdmax;
    } else {
        s.nt = 3;
        s.ymax = std::max({xasrmax, xaslmax, xmcdmax});
        if (s.kind == "XMCD") {
            write(console, second_question, {"show sum-XAS in addition to XMCD [N/y] "});
            read_answer(s);
            if (answered_yes(s.line)) {
                s.nt = 4;
                s.ymax = std::max({xasrmax, xaslmax, xmcdmax, xasmax});
            }
        }
    }
    s.ymarg = margin_factor * s.ymax;
    s.ymax = s.ymax + s.ymarg;
    s.ymin = s.ymin - s.ymarg;
}

// RIXS spectra are stacked, each raised by yoff above the one before.
void rixs_limits(RunState& s) {
    s.yoff = s.ymax / s.nt;
    s.ymax = stacked_ymax(s);
    s.ymin = std::max(-0.5 * s.yoff, -0.005);
}

// INS: only the first spectrum is drawn, from zero up.
void ins_limits(RunState& s) {
    s.ymin = 0.0;
    s.ymax = 0.0;
    for (int i = 1; i <= s.ne; ++i) s.ymax = std::max(s.ymax, s.y(i, 1));
    s.ymarg = margin_factor * s.ymax;
    s.ymax = s.ymax + s.ymarg;
    s.nt = 1;
    for (int i = 1; i <= s.ne; ++i) s.xs(i) = static_cast<float>(s.x(i));
}

// A directly named table: the range of the values drawn, the spectra as
// read or the mesh values with the background removed, plus 5 % each way.
void named_table_limits(RunState& s) {
    if (s.showorig) {
        for (int j = 1; j <= s.nt; ++j) {
            for (int i = 1; i <= s.ne; ++i) s.ymin = std::min(s.ymin, s.y(i, j));
        }
        for (int i = 1; i <= s.ne; ++i) s.xs(i) = static_cast<float>(s.x(i));
    } else {
        s.ymax = -10.0;
        for (int j = 1; j <= s.nt; ++j) {
            for (int i = 1; i <= s.nmesh; ++i) {
                s.ymin = std::min(s.ymin, s.yi(i, j));
                s.ymax = std::max(s.ymax, s.yi(i, j));
            }
        }
    }
    s.ymarg = margin_factor * (s.ymax - s.ymin);
    s.ymax = s.ymax + s.ymarg;
    s.ymin = s.ymin - s.ymarg;
}

void default_limits(RunState& s) {
    start_limits(s);
    if (is_dichroism(s.kind)) {
        dichroism_limits(s);
    } else if (s.kind == "RIXS") {
        rixs_limits(s);
    } else if (s.kind == "XAS ") {
        s.ymax = s.ymax + s.ymarg;
    } else if (s.kind == "INS ") {
        ins_limits(s);
    } else {
        named_table_limits(s);
    }
}

// "need more controls": end of input or a read error counts as N.
bool wants_more_controls(RunState& s) {
    static const Format question("(a,$)");
    write(s.console(), question, {"need more controls [N/y] "});
    if (s.io.read_record(5, s.line.buffer()) != status_ok) s.line = "N";
    return answered_yes(s.line);
}

void ask_energy_limits(RunState& s) {
    static const Format prompt("(a,2f9.2,a,$)");
    static const Format taken("(a,2f10.2)");
    Unit& console = s.console();
    write(console, prompt, {"lower ,upper energy limit(", s.fit.xmin, s.fit.xmax, " ) "});
    read_answer(s);
    if (read_list(s.line.view(), {s.val1, s.val2}) == status_ok && s.val2 > s.val1) {
        s.fit.xmin = s.val1;
        s.fit.xmax = s.val2;
        write(console, taken, {"ck_x3", s.fit.xmin, s.fit.xmax});
    }
}

// Width and height in millimetres, taken without any check: the frame
// routine refuses sizes it cannot draw.
void ask_frame_size(RunState& s) {
    static const Format prompt("(a,2f6.0,a$)");
    static const Format taken("(a,2f8.1,a)");
    Unit& console = s.console();
    write(console, prompt, {"width and heigth of frame (", s.wframe, s.hframe, " [mm]) "});
    read_answer(s);
    if (read_list(s.line.view(), {s.val1, s.val2}) == status_ok) {
        s.wframe = static_cast<float>(s.val1);
        s.hframe = static_cast<float>(s.val2);
        write(console, taken, {"width,height", s.wframe, s.hframe, " mm"});
    }
}

// XAS, RIXS and INS offer the upper limit alone.
void ask_upper_limit(RunState& s) {
    static const Format prompt("(a,f10.4,a,$)");
    static const Format taken("(a,f10.4,a)");
    Unit& console = s.console();
    write(console, prompt, {"ymax (", s.ymax, ") "});
    read_answer(s);
    if (read_list(s.line.view(), {s.val1}) == status_ok) {
        s.ymax = s.val1;
        write(console, taken, {"ymax", s.ymax});
    }
}

// The other kinds offer both limits; a single number sets the upper one
// and puts the lower one at 0.
void ask_both_limits(RunState& s) {
    static const Format prompt("(a,2(f10.4,a),$)");
    static const Format taken("(a,2(f10.4,a))");
    Unit& console = s.console();
    write(console, prompt, {"ymax (", s.ymax, "),  ymin (", s.ymin, ") "});
    read_answer(s);
    if (read_list(s.line.view(), {s.val1, s.val2}) == status_ok) {
        s.ymax = s.val1;
        s.ymin = s.val2;
    } else if (read_list(s.line.view(), {s.val1}) == status_ok) {
        s.ymax = s.val1;
        s.ymin = 0.0;
    } else {
        return;
    }
    write(console, taken, {"ymax", s.ymax, "   ymin", s.ymin});
}

void ask_ordinate_limits(RunState& s) {
    if (s.kind == "XAS " || s.kind == "RIXS" || s.kind == "INS ") {
        ask_upper_limit(s);
    } else {
        ask_both_limits(s);
    }
}

}  // namespace

void plot_options(RunState& s) {
    default_limits(s);
    if (!wants_more_controls(s)) return;
    broaden_spectra(s);
    ask_energy_limits(s);
    ask_frame_size(s);
    ask_ordinate_limits(s);
}

}  // namespace qv
