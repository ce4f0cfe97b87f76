#!/usr/bin/env python3
"""The regression corpus: whole runs of quorvane, made by a fixed recipe.

Every case is a command line, the bytes on standard input (the answers to
the dialogue) and the files laid out in an empty folder before the run.
The same cases come out on every machine and every run of this script:
the numbers come from a small generator of our own (splitmix64), never
from the platform's random module, and are written with fixed formats.

The cases cover every kind word and directly named tables; every path of
the dialogue (no background, the straight line, the quadratic, Legendre
fits with one and two ranges and with the bounds asked for, bounds refused
and asked again, the spectra as read or not, more controls or not,
broadening by standard deviation and by full width, energy limits, frame
sizes, ordinate limits, the dichroism choices, normalisation); and data
that reaches the rare branches: curves that start, end and pass outside
the frame and exactly on its border and corners, ranges that start or end
at data points, steep and flat spectra, huge and tiny values, NaN and Inf,
falling tables, 1 to 31 columns, 10 to 20,000 points, RIXS blocks, long
names and stops of every kind.

Usage:
  generate.py --list                 the case names, one per line
  generate.py --write NAME FOLDER    lays out case NAME in FOLDER and prints
                                     its command line and input (for a look
                                     at one case by hand)
As a module: cases() gives every case as a Case.
"""

import math
import os
import sys
from dataclasses import dataclass, field

MASK = (1 << 64) - 1


class Numbers:
    """splitmix64: the same sequence from the same seed everywhere."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self, lo=0.0, hi=1.0):
        return lo + (hi - lo) * (self.next64() >> 11) / float(1 << 53)

    def below(self, n):
        return self.next64() % n

    def between(self, lo, hi):
        """A whole number from lo to hi, both included."""
        return lo + self.below(hi - lo + 1)

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.uniform() < p


@dataclass
class Case:
    name: str
    args: list
    answers: str = ""
    files: dict = field(default_factory=dict)  # name -> bytes

    def stdin(self):
        return self.answers.encode("latin-1")


# ---------------------------------------------------------------- numbers

def fmt_energy(e, style):
    if style == 0:
        return "%.4f" % e
    if style == 1:
        return "%.6g" % e
    return "%12.5f" % e


def fmt_value(v, style):
    if isinstance(v, str):
        return v
    if style == 0:
        return "%.6f" % v
    if style == 1:
        return "%.6e" % v
    if style == 2:
        return "%.9g" % v
    return "%.4g" % v


def lorentz(e, c, w, h):
    half = 0.5 * w
    return h * half * half / ((e - c) ** 2 + half * half)


SHAPES = ["peaks", "steep", "flat", "huge", "tiny", "negative", "step", "noisy", "zero", "wild"]


def shape_value(rng, shape, e, j, lo, hi, params):
    span = (hi - lo) or 1.0
    t = (e - lo) / span
    c1, c2, w = params
    if shape == "peaks":
        return 0.1 + 0.3 * t + lorentz(t, c1, w, 1.0 + 0.2 * j) + lorentz(t, c2, 2 * w, 0.5)
    if shape == "steep":
        return 1000.0 * (1.0 + math.tanh((t - c1) * 400.0)) + j
    if shape == "flat":
        return 0.5 + 0.1 * j
    if shape == "huge":
        return 1.0e30 * (1.0 + lorentz(t, c1, w, 3.0)) * (1 + j)
    if shape == "tiny":
        return 1.0e-30 * (1.0 + lorentz(t, c1, w, 3.0)) * (1 + j)
    if shape == "negative":
        return -2.0 + math.sin(7.0 * t + j) - lorentz(t, c1, w, 1.0)
    if shape == "step":
        return (1.0 if t > c1 else 0.0) + 0.05 * j
    if shape == "noisy":
        return 1.0 + 0.5 * rng.uniform(-1, 1) + lorentz(t, c1, w, 2.0)
    if shape == "zero":
        return 0.0
    # wild: a spike now and then, sign changes
    v = math.sin(31.0 * t * (j + 1))
    if rng.chance(0.05):
        v *= 50.0
    return v


def energy_grid(rng, n, kind):
    first = rng.pick([0.0, -5.0, 100.0, 700.0, 845.25, 5000.0, 1.0e-3])
    step = rng.pick([0.01, 0.05, 0.1, 0.25, 1.0, 0.003])
    if kind == "uniform":
        return [first + step * i for i in range(n)]
    if kind == "uneven":
        grid, e = [], first
        for i in range(n):
            grid.append(e)
            e += step * (0.5 + rng.uniform(0.0, 2.0))
        return grid
    if kind == "falling":
        return [first + step * (n - 1 - i) for i in range(n)]
    if kind == "repeated":
        return [first + step * (i // 3) for i in range(n)]
    if kind == "unsorted":
        return [first + step * (i + 7.0 * math.sin(0.3 * i)) for i in range(n)]
    # two steps: fine in the middle, coarse outside
    grid, e = [], first
    for i in range(n):
        grid.append(e)
        e += step if n // 3 < i < 2 * n // 3 else 4 * step
    return grid


def special_values(rng, rows, columns):
    """NaN, Inf and markers a reader meets in the wild, placed at random."""
    words = ["NaN", "nan", "Inf", "-Inf", "inf", "1e39", "-1e39", "1e308", "1e-320"]
    for _ in range(rng.between(1, 3)):
        i = rng.below(len(rows))
        j = 1 + rng.below(columns)
        rows[i][j] = rng.pick(words)


def table_text(rows, estyle, vstyle, sep=" "):
    out = []
    for row in rows:
        cells = [row[0] if isinstance(row[0], str) else fmt_energy(row[0], estyle)]
        cells += [fmt_value(v, vstyle) for v in row[1:]]
        out.append(sep.join(cells))
    return "\n".join(out) + "\n"


def columns_table(rng, n, columns, grid_kind=None, shape=None, specials=False):
    grid = energy_grid(rng, n, grid_kind or rng.pick(["uniform", "uniform", "uneven", "falling", "repeated",
                                                        "unsorted", "twosteps"]))
    lo, hi = min(grid), max(grid)
    shape = shape or rng.pick(SHAPES)
    params = (rng.uniform(0.2, 0.5), rng.uniform(0.5, 0.8), rng.uniform(0.01, 0.1))
    # Each column scaled a little differently, so that no two are the same.
    rows = [[e] + [shape_value(rng, shape, e, j, lo, hi, params) * (1.0 + 0.125 * j) for j in range(columns)]
            for e in grid]
    if specials:
        special_values(rng, rows, columns)
    return rows, grid


# ---------------------------------------------------------------- answers

def pick_energy(rng, grid, exact):
    """A table energy, or a value between two of them."""
    e = grid[rng.below(len(grid))]
    if exact:
        return "%.10g" % e
    return "%.4f" % (e + 0.37 * (grid[1] - grid[0] if len(grid) > 1 else 1.0))


def bounds(rng, grid, count):
    lo, hi = min(grid), max(grid)
    exact = rng.chance(0.5)
    if exact:
        values = sorted(grid[rng.below(len(grid))] for _ in range(count))
        return " ".join("%.10g" % v for v in values)
    values = sorted(lo + (hi - lo) * rng.uniform(0.02, 0.98) for _ in range(count))
    return " ".join("%.4f" % v for v in values)


def background_answer(rng, grid):
    """The answer to the background question and what follows it; whether a
    background is removed (the question on the spectra as read comes)."""
    choice = rng.pick(["", "N", "n", "1", "2", "2", "L", "L", "L", "L", "Lbare", "Lbad", "junk"])
    if choice in ("", "N", "n"):
        return [choice], False
    if choice == "junk":
        return [rng.pick(["x", "L41 1 2", "L-1", "3", "Lq", "   "])], False
    if choice in ("1", "2"):
        return [choice], True
    order = rng.pick([0, 1, 2, 3, 5, 8, 12, 20, 40, 41, 99])
    if choice == "L":
        return ["L%d %s" % (order, bounds(rng, grid, rng.pick([2, 4])))], True
    if choice == "Lbare":
        return ["L%d" % order, bounds(rng, grid, 4)], True
    # bounds the table cannot use, asked again up to twice
    hi = max(grid)
    tries = [("L%d %.4f %.4f %.4f %.4f" % (order, hi + 1, hi + 2, hi + 3, hi + 4))]
    for _ in range(rng.between(0, 2)):
        tries.append(rng.pick(["%.4f %.4f" % (hi + 5, hi + 6), bounds(rng, grid, 4), "a b c d", ""]))
    return tries, True


def controls_answers(rng, grid, two_limits, lo_value, hi_value):
    """"need more controls" and its four questions."""
    if not rng.chance(0.7):
        return [rng.pick(["", "n", "N", "no"])]
    answers = [rng.pick(["y", "Y", "yes"])]
    answers.append(rng.pick(["", "0", "%.3g" % rng.uniform(0.01, 2.0), "-%.3g" % rng.uniform(0.01, 3.0),
                             "1e9", "-1e-9", "abc"]))
    lo, hi = min(grid), max(grid)
    limits = rng.pick(["", "exact", "inside", "reversed", "beyond", "one"])
    if limits == "exact":
        a, b = sorted([pick_energy(rng, grid, True), pick_energy(rng, grid, True)], key=float)
        answers.append("%s %s" % (a, b))
    elif limits == "inside":
        answers.append("%.4f %.4f" % (lo + 0.1 * (hi - lo), lo + 0.8 * (hi - lo)))
    elif limits == "reversed":
        answers.append("%.4f %.4f" % (hi, lo))
    elif limits == "beyond":
        answers.append("%.4f %.4f" % (lo - 0.5 * (hi - lo) - 1, hi + 0.5 * (hi - lo) + 1))
    elif limits == "one":
        answers.append("%.4f" % (lo + 0.5 * (hi - lo)))
    else:
        answers.append("")
    frames = ["0 50", "331 100", "-5 60"] if rng.chance(0.05) else ["", "", "", "100 60", "330 330", "1 1",
                                                                      "50.5 40.25", "200 30", "x"]
    answers.append(rng.pick(frames))
    ordinate = rng.pick(["", "", "exact", "exact", "cut", "cut", "cut", "one", "reversed", "equal", "huge"]
                        if rng.chance(0.3) else ["", "exact", "cut"])
    span = (hi_value - lo_value) or 1.0
    if hi_value == lo_value and ordinate == "exact":
        ordinate = ""
    if ordinate == "exact":
        answers.append("%.10g %.10g" % (hi_value, lo_value) if two_limits else "%.10g" % hi_value)
    elif ordinate == "cut":
        top, bottom = lo_value + 0.7 * span, lo_value + 0.2 * span
        answers.append("%.5g %.5g" % (top, bottom) if two_limits else "%.5g" % top)
    elif ordinate == "one":
        answers.append("%.5g" % (lo_value + 0.5 * span))
    elif ordinate == "reversed":
        answers.append("%.5g %.5g" % (lo_value, hi_value))
    elif ordinate == "equal":
        answers.append("1 1")
    elif ordinate == "huge":
        answers.append("1e38 -1e38")
    else:
        answers.append("")
    return answers


def finish(rng, answers):
    """The answers as standard input; now and then cut short (end of input
    at some question) or without the last line feed."""
    if rng.chance(0.06) and answers:
        answers = answers[: rng.below(len(answers))]
    text = "".join(a + "\n" for a in answers)
    if text and rng.chance(0.03):
        text = text[:-1]
    return text


def value_range(rows):
    values = [v for row in rows for v in row[1:] if not isinstance(v, str) and math.isfinite(v)]
    if not values:
        return 0.0, 1.0
    return min(values), max(values)


# ---------------------------------------------------------------- cases

def named_table_cases(count, seed):
    rng = Numbers(seed)
    cases = []
    for k in range(count):
        size = rng.pick([10, 12, 15, 20, 31, 50, 64, 100, 150, 300, 513, 1000, 2049, 4000])
        if k % 97 == 0:
            size = rng.pick([5000, 20000])
        columns = rng.pick([1, 1, 1, 2, 2, 3, 4, 5, 7, 12, 31, 32])
        if size > 4000:
            columns = min(columns, 4)
        specials = rng.chance(0.08)
        rows, grid = columns_table(rng, size, columns, specials=specials)
        name = rng.pick(["t.dat", "spectrum.dat", "calc_out.txt", "a", "table with blanks.dat",
                         "a_rather_long_table_name_beyond_24.dat", "x" * 120 + ".dat", "pspect"])
        header = ""
        if rng.chance(0.3):
            header = "# computed spectrum\n# energy  intensities\n"
        tail = rng.pick(["", "", "end of table\n", "\n", "1.0 2.0 garbage\n"])
        # Lines are read up to 240 characters: many columns are written short.
        styles = (1, 3, " ") if columns > 12 else (rng.below(3), rng.below(3), rng.pick([" ", " ", "  ", "\t", ","]))
        text = header + table_text(rows, *styles) + tail
        answers = []
        if name != "pspect":
            bg, removed = background_answer(rng, grid)
            answers += bg
            if removed:
                answers.append(rng.pick(["", "n", "y", "Y"]))
        lo_v, hi_v = value_range(rows)
        answers += controls_answers(rng, grid, True, lo_v, hi_v)
        args = [name]
        if rng.chance(0.15):
            args.append(rng.pick(["n", "nx", "N", " n"]))
        if name.startswith("-") or rng.chance(0.05):
            args.insert(0, "--")
        cases.append(Case("named-%04d" % k, args, finish(rng, answers), {name: text.encode()}))
    return cases


def xas_text(rng, blocks, points, shape):
    out = []
    for b in range(blocks):
        rows, grid = columns_table(rng, points, 1, grid_kind="uniform", shape=shape)
        out.append(table_text(rows, 0, rng.below(3)))
        if b + 1 < blocks:
            out.append(rng.pick(["\n", "# next spectrum\n", "block %d\n" % (b + 2)]))
    return "".join(out), grid


def rixs_text(rng, blocks, points):
    out = []
    for b in range(blocks):
        rows, grid = columns_table(rng, points, 1, grid_kind="uniform")
        incident = 850.0 + b
        for row in rows:
            v = row[1]
            out.append("%9.3f %9.3f %s\n" % (row[0], incident, fmt_value(v, 0)))
        out.append(rng.pick(["\n", "\n", "   \n", "# block\n"]))
    return "".join(out), grid


KIND_FILES = {"xas": "spect-xas.dat", "xmcd": "spect-xmcd.dat", "xmld": "spect-xmld.dat",
              "xld": "spect-xmld.dat", "rixs": "spect-rixs.dat", "rix": "spect-rixs.dat",
              "rix2.dat": "spect-rixs.dat", "ins": "spect-ins.dat", "neutron": "spect-ins.dat"}


def kind_cases(count, seed):
    rng = Numbers(seed)
    cases = []
    words = list(KIND_FILES)
    for k in range(count):
        word = words[k % len(words)]
        size = rng.pick([10, 20, 50, 120, 400, 1000])
        shape = rng.pick(SHAPES + ["peaks"] * 4)
        if word == "xas":
            text, grid = xas_text(rng, rng.pick([1, 1, 2, 3, 5]), size, shape)
            rows = None
        elif word in ("rixs", "rix", "rix2.dat"):
            text, grid = rixs_text(rng, rng.pick([1, 2, 3, 6]), size)
            rows = None
        else:
            columns = {"xmcd": 4, "xmld": 2, "xld": 2}.get(word, rng.pick([1, 2, 3, 5]))
            rows, grid = columns_table(rng, size, columns, shape=shape, specials=rng.chance(0.05))
            text = table_text(rows, rng.below(3), rng.below(3))
        lo_v, hi_v = value_range(rows) if rows else (0.0, 1.0)
        answers = []
        if word in ("xmcd", "xmld", "xld"):
            both = rng.pick(["", "y", "n", "N"])
            answers.append(both)
            if word == "xmcd" and both not in ("n", "N"):
                answers.append(rng.pick(["", "y", "n"]))
        answers += controls_answers(rng, grid, word in ("xmcd", "xmld", "xld"), lo_v, hi_v)
        args = [word]
        if rng.chance(0.2):
            args.append("n")
        files = {KIND_FILES[word]: text.encode()}
        if rng.chance(0.1):
            files["gxas.eps" if word == "xas" else "grix.eps"] = b"stale copy\n"
        if rng.chance(0.1):
            files["graph.ps"] = b"old graph\n"
        cases.append(Case("kind-%s-%03d" % (word.replace(".", "_"), k), args, finish(rng, answers), files))
    return cases


def border_cases(count, seed):
    """Small tables whose curves meet the frame at its edges and corners:
    energy limits at table energies, ordinate limits at table values,
    points beyond corners, returns onto an edge, spikes and infinities."""
    rng = Numbers(seed)
    cases = []
    for k in range(count):
        n = rng.between(4, 24)
        grid = [101.0 + i for i in range(n)]
        if rng.chance(0.3):
            grid = [101.0 + 0.5 * i for i in range(n)]
        levels = [-3.0, -0.5, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0]
        columns = rng.pick([1, 1, 2, 3])
        rows = []
        for e in grid:
            row = [e]
            for _ in range(columns):
                if rng.chance(0.04):
                    row.append(rng.pick(["1e39", "-1e39", "NaN"]))
                else:
                    row.append(rng.pick(levels))
            rows.append(row)
        if rng.chance(0.3):
            # a point out of order: the path turns back
            i = rng.between(1, n - 2)
            rows[i][0] = rows[i - 1][0] - rng.pick([0.0, 0.5, 1.0])
        text = "".join("%g %s\n" % (r[0], " ".join(v if isinstance(v, str) else "%g" % v for v in r[1:]))
                       for r in rows)
        lo_e = grid[rng.below(n // 2)]
        hi_e = grid[n // 2 + rng.below(n - n // 2)]
        if rng.chance(0.3):
            hi_e += 0.5
        ymax = rng.pick([5.0, 4.0, 6.0, 3.0, 1.0, 8.0])
        ymin = rng.pick([-0.5, 0.0, 1.0, -3.0])
        answers = [rng.pick(["N", "", "1"])]
        if answers[0] == "1":
            answers.append(rng.pick(["y", "n"]))
        answers += ["y", rng.pick(["0", "", "0.3"]), "%g %g" % (lo_e, hi_e), rng.pick(["130 100", "100 100", "60 200"]),
                    "%g %g" % (ymax, ymin)]
        cases.append(Case("border-%04d" % k, ["t.dat"], finish(rng, answers), {"t.dat": text.encode()}))
    return cases


def issue_cases():
    """The small tables that show the tracing's behaviour at the frame's
    edges, as fixed tables."""
    def rows(pairs):
        return "".join("%s %s\n" % p for p in pairs).encode()

    common = ["N", "y", "0"]
    return [
        Case("edge-start-on-border", ["t.dat"], "\ny\n\n3 8\n\n1 0\n",
             {"t.dat": b"1 10 10\n2 10 10\n3 0.5 0.6\n4 0.6 0.7\n5 0.4 0.5\n6 0.7 0.6\n7 0.5 0.4\n"
                       b"8 0.6 0.5\n9 0.5 0.6\n10 0.4 0.5\n"}),
        Case("edge-border-then-beyond", ["t.dat"], "\n".join(common + ["101 105", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(101, 1), (102, 1), (103, 1), (104, 2), (105, 4), (106, 0)])}),
        Case("edge-corner-between-points", ["t.dat"], "\n".join(common + ["101 104.5", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(101, 1), (102, 1), (103, 1), (104, -3), (105, 1), (106, 3)])}),
        Case("edge-stale-after-exit", ["t.dat"], "\n".join(common + ["101 105", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(102, 1), (103, 1), (103.01, 6), (106, 6), (105, 3), (104, 3)])}),
        Case("edge-turning-back", ["t.dat"], "\n".join(common + ["101 105", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(101, 1), (102, 1), (103, 4), (102, 1), (104, 1), (105, 1)])}),
        Case("edge-spike-in-fine-steps", ["t.dat"], "\n".join(common + ["", "100 100", "5 -0.5"]) + "\n",
             {"t.dat": "".join("%.4f %d\n" % (100 + i * 0.0005, 4 if i == 1000 else 1)
                               for i in range(2001)).encode()}),
        Case("edge-corner-again", ["t.dat"], "\n".join(common + ["101 105", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(102, 1), (103, 6), (106, 6), (104, 6), (103, 3), (103.5, 6), (106, 6), (105.8, 2),
                             (104, 2), (103, 1)])}),
        Case("edge-infinite-ordinate", ["t.dat"], "\n".join(common + ["101 105", "130 100", "5 -0.5"]) + "\n",
             {"t.dat": rows([(101, 1), (102, -1), (103, "1e39"), (104, 1), (105, 1)])}),
    ]


def stop_cases():
    """Runs that end early: every kind of stop and refusal."""
    small = b"1 1\n2 2\n3 1\n4 3\n5 2\n6 1\n7 2\n8 1\n9 2\n10 1\n11 1\n12 2\n13 1\n"
    cases = [
        Case("stop-no-arguments", [], ""),
        Case("stop-missing-named-table", ["nothing.dat"], ""),
        Case("stop-missing-kind-table-xas", ["xas"], "", {"gxas.eps": b"old\n"}),
        Case("stop-missing-kind-table-rixs", ["rixs"], ""),
        Case("stop-missing-kind-table-ins", ["ins"], ""),
        Case("stop-missing-kind-table-xmcd", ["xmcd"], ""),
        Case("stop-empty-named-table", ["t.dat"], "\n", {"t.dat": b""}),
        Case("stop-titles-only", ["t.dat"], "\n", {"t.dat": b"# title\n# more\n"}),
        Case("stop-ins-unreadable-first-line", ["ins"], "\n", {"spect-ins.dat": b"energy intensity\n1 2\n"}),
        Case("stop-eof-at-bounds-retry", ["t.dat"], "L2 100 200 300 400\n", {"t.dat": small}),
        Case("stop-bounds-refused-thrice", ["t.dat"], "L2 100 200\n100 200 300 400\n500 600 700 800\n",
             {"t.dat": small}),
        Case("stop-eof-at-broadening", ["t.dat"], "\ny\n", {"t.dat": small}),
        Case("stop-eof-at-limits", ["t.dat"], "\ny\n0\n", {"t.dat": small}),
        Case("stop-eof-at-frame", ["t.dat"], "\ny\n0\n\n", {"t.dat": small}),
        Case("stop-eof-at-ordinate", ["t.dat"], "\ny\n0\n\n\n", {"t.dat": small}),
        Case("stop-frame-too-wide", ["t.dat"], "\ny\n0\n\n400 100\n\n", {"t.dat": small}),
        Case("stop-frame-zero", ["t.dat"], "\ny\n0\n\n0 0\n\n", {"t.dat": small}),
        Case("stop-ordinate-equal", ["t.dat"], "\ny\n0\n\n\n2 2\n", {"t.dat": small}),
        Case("stop-ordinate-reversed", ["t.dat"], "\ny\n0\n\n\n-1 3\n", {"t.dat": small}),
        Case("stop-ordinate-huge", ["t.dat"], "\ny\n0\n\n\n1e30 -1e30\n", {"t.dat": small}),
        Case("stop-method-2-too-few-points", ["t.dat"], "2\n\n\n", {"t.dat": b"1 1\n2 2\n3 3\n4 1\n"}),
        Case("stop-legendre-no-convergence", ["t.dat"], "L3 1 1 1 9\n\n\n",
             {"t.dat": b"5 1 2\n5 1.1 2\n5 1.2 2\n5 1 2\n5 1.3 2\n5 3 4\n5 2 1\n"}),
        Case("stop-single-point", ["t.dat"], "\n\n", {"t.dat": b"1 1\n"}),
        Case("stop-two-points", ["t.dat"], "\n\n", {"t.dat": b"1 1\n2 2\n"}),
        Case("stop-unknown-option", ["--frobnicate", "t.dat"], "", {"t.dat": small}),
        Case("stop-bad-dpi", ["--png", "--dpi", "0", "t.dat"], "", {"t.dat": small}),
        Case("stop-directory-as-table", ["t.dat"], "\n", {"t.dat/": b""}),
        Case("help", ["--help"], ""),
        Case("version", ["--version"], ""),
        Case("control-bytes-in-answers", ["t.dat"], "L2 1 2 12 13\x1b[D\ny\n\n", {"t.dat": small}),
        Case("utf8-in-answers", ["t.dat"], "L2 1 2 12 13 \xe2\x82\xac\xe2\x80\x93 ok\nn\n\n", {"t.dat": small}),
        Case("long-answer-line", ["t.dat"], "L2 1 2 12 13 " + "9" * 300 + "\nn\n\n", {"t.dat": small}),
        Case("kind-word-as-file-name", ["--", "xas"], "\n", {"xas": small, "spect-xas.dat": small}),
        Case("dash-table-name", ["--", "-t.dat"], "\n\n", {"-t.dat": small}),
    ]
    return cases


def figure_cases(seed):
    """A few runs that also write the figures."""
    rng = Numbers(seed)
    cases = []
    options = [["--svg"], ["--pdf"], ["--png", "--dpi", "20"], ["--pdf", "--svg", "--png", "--dpi=15"]]
    for k in range(12):
        rows, grid = columns_table(rng, rng.pick([20, 100, 300]), rng.pick([1, 2, 4]))
        answers, removed = background_answer(rng, grid)
        if removed:
            answers.append("n")
        answers += controls_answers(rng, grid, True, *value_range(rows))
        cases.append(Case("figures-%02d" % k, options[k % len(options)] + ["t.dat"], finish(rng, answers),
                          {"t.dat": table_text(rows, 0, 0).encode()}))
    return cases


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


def example_cases():
    """The bundled example tables, each with a few answer sets."""
    def table(name):
        with open(os.path.join(EXAMPLES, name), "rb") as f:
            return f.read()

    runs = [
        ("xas", "spect-xas.dat", ["", "\n", "y\n0.3\n\n\n\n", "y\n-0.8\n705 725\n80 60\n1.2\n"]),
        ("xmcd", "spect-xmcd.dat", ["\n\n\n", "\ny\n\n", "n\ny\n0\n705 716\n\n0.3 -0.3\n"]),
        ("xmld", "spect-xmld.dat", ["\n\n", "n\ny\n-0.5\n\n\n\n"]),
        ("xld", "spect-xmld.dat", ["\n\n", "y\ny\n0.2\n850 860\n\n\n"]),
        ("rixs", "spect-rixs.dat", ["\n", "y\n0.1\n-0.5 3\n\n1.5\n"]),
        ("ins", "spect-ins.dat", ["\n", "y\n-1\n0 30\n\n2\n"]),
        ("nio-l23-series.dat", "nio-l23-series.dat",
         ["\n\n", "1\nn\n\n", "2\ny\n\n", "L3 848 860 866 885\nn\nn\n", "L3 848 860 866 885\ny\ny\n0.2\n\n\n\n",
          "L8 845 880\nn\ny\n0\n850 875\n\n1.5 -0.2\n"]),
        ("spectrum.dat", "spectrum.dat", ["\n\n", "L2\n-4 -2 8 14\nn\n\n", "L2 -4 -2 8 14\ny\ny\n0.4\n\n\n\n"]),
    ]
    cases = []
    for word, name, answer_sets in runs:
        data = table(name)
        for k, answers in enumerate(answer_sets):
            cases.append(Case("example-%s-%d" % (word.split(".")[0], k), [word], answers, {name: data}))
        cases.append(Case("example-%s-normalised" % word.split(".")[0], [word, "n"], answer_sets[0], {name: data}))
    return cases


def cases():
    all_cases = []
    all_cases += example_cases()
    all_cases += issue_cases()
    all_cases += stop_cases()
    all_cases += figure_cases(0xF16)
    all_cases += border_cases(450, 0xB0D)
    all_cases += kind_cases(540, 0x51D)
    all_cases += named_table_cases(1100, 0x7AB)
    names = [c.name for c in all_cases]
    assert len(names) == len(set(names)), "case names must be unique"
    return all_cases


def lay_out(case, folder):
    """Writes the case's files into folder ("name/" makes an empty folder)."""
    for name, data in case.files.items():
        if name.endswith("/"):
            os.makedirs(os.path.join(folder, name), exist_ok=True)
            continue
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        for c in cases():
            print(c.name)
        return 0
    if len(argv) == 4 and argv[1] == "--write":
        found = [c for c in cases() if c.name == argv[2]]
        if not found:
            print("no case %s" % argv[2], file=sys.stderr)
            return 2
        os.makedirs(argv[3], exist_ok=True)
        lay_out(found[0], argv[3])
        print("arguments:", " ".join(repr(a) for a in found[0].args))
        print("input:", repr(found[0].answers))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
