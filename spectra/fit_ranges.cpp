#include "spectra/fit_ranges.h"

#include "format/format.h"

namespace qv {

namespace {

// Stores fit energy number n; past the capacity only the count grows (the
// caller stops the run with "ndata" once the range is complete).
void store_fit_energy(RunState& s, int n, double energy) {
    if (n <= max_fit_points) s.xda(n) = energy;
}

void stop_when_too_many(RunState& s) {
    if (s.ndata > max_fit_points) s.io.stop("ndata");
}

// Lower range: the first point, then every point below eb(1). Returns the
// index of the first point not taken.
int select_lower_range(RunState& s) {
    s.xda(1) = s.x(1);
    s.nlow = 1;
    int i = 2;
    while (i <= s.ne && s.x(i) < s.eb[0]) {
        ++s.nlow;
        store_fit_energy(s, s.nlow, s.x(i));
        ++i;
    }
    s.ndata = s.nlow;
    static const Format lower_line("(a,3f12.4,12x,2i5)");
    write(s.console(), lower_line, {"lower energy range backgr ", s.fit.xmin, s.eb[0], s.x(s.nlow), s.nlow, s.ndata});
    stop_when_too_many(s);
    return i;
}

// Skips the points below eb(2), then takes the points below eb(3). Returns
// the index of the first point not taken.
int select_middle_range(RunState& s, int i) {
    s.imid1 = i;
    while (i <= s.ne && s.x(i) < s.eb[1]) {
        ++i;
        s.imid1 = i;
    }
    s.nmid = 0;
    while (i <= s.ne && s.x(i) < s.eb[2]) {
        ++s.nmid;
        s.imid2 = i;
        store_fit_energy(s, s.ndata + s.nmid, s.x(i));
        ++i;
    }
    s.ndata += s.nmid;
    stop_when_too_many(s);
    return i;
}

// Skips the points below eb(4) and takes the rest; when nothing is left the
// last point alone is the upper range.
void select_upper_range(RunState& s, int i) {
    while (i <= s.ne && s.x(i) < s.eb[3]) ++i;
    s.iup = i;
    s.nup = 0;
    for (; i <= s.ne; ++i) {
        ++s.nup;
        store_fit_energy(s, s.ndata + s.nup, s.x(i));
    }
    if (s.nup == 0) {
        s.nup = 1;
        s.iup = s.ne;
        store_fit_energy(s, s.ndata + 1, s.x(s.ne));
    }
}

}  // namespace

void select_fit_ranges(RunState& s) {
    int i = select_lower_range(s);
    i = select_middle_range(s, i);
    select_upper_range(s, i);

    if (s.nmid == 0) {
        // No middle range: its bounds collapse onto the start of the upper
        // range, so the graph shows an empty band there.
        const double first_upper = s.x(s.iup);
        const double collapsed = first_upper < s.eb[3] ? first_upper : s.eb[3];
        s.eb[1] = collapsed;
        s.eb[2] = collapsed;
        s.imid1 = s.ne;
        s.imid2 = s.ne;
    } else {
        static const Format middle_line("(a,4f12.4,2i5)");
        write(s.console(), middle_line,
              {"middle energy range backgr", s.eb[1], s.eb[2], s.x(s.imid1), s.x(s.imid2), s.nmid, s.ndata});
    }

    s.ndata += s.nup;
    static const Format upper_line("(a,3f12.4,12x,2i5)");
    write(s.console(), upper_line, {"upper energy range backgr ", s.eb[3], s.fit.xmax, s.x(s.iup), s.nup, s.ndata});
    stop_when_too_many(s);
}

bool bounds_acceptable(const RunState& s) {
    const auto& eb = s.eb;
    const bool rejected = eb[0] >= s.fit.xmax || eb[0] > eb[1] || eb[1] > eb[2] || eb[2] > eb[3] || s.fit.xmin >= eb[3];
    return !rejected;
}

}  // namespace qv
