#!/usr/bin/env python3
"""Builds the oracle with gfortran, runs it on cases.in and writes the
fixture tests/format/fortran_cases.txt. Only needed when the cases change;
the fixture is committed so that building and testing need no gfortran.

Fixture lines: kind|count|format|values|[expected], where expected is the
text gfortran wrote, records separated by the two characters \\n.
"""
import math
import pathlib
import random
import struct
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
fixture = root / "tests" / "format" / "fortran_cases.txt"


def random_cases(count=300, seed=7):
    """Seeded random values of every magnitude under random f and e
    descriptors, with and without 1p: a broad sample beside the chosen cases."""
    rng = random.Random(seed)
    lines = ["# Random sample (generate.py, seed %d)." % seed]
    for _ in range(count):
        pick = rng.random()
        if pick < 0.3:
            v = round(rng.uniform(-1000, 1000), rng.randint(0, 6))
        elif pick < 0.5:
            v = (rng.randint(-99999, 99999) + 0.5) / 10 ** rng.randint(0, 5)
        elif pick < 0.8:
            v = rng.choice([-1, 1]) * 10 ** rng.uniform(-12, 12)
        else:
            v = struct.unpack("d", struct.pack("Q", rng.getrandbits(64)))[0]
            if math.isnan(v) or math.isinf(v):
                v = 1.0
        scale = rng.choice(["", "1p,"])
        letter = rng.choice("fe")
        w = rng.randint(1, 30)
        d = rng.randint(1 if letter == "e" and not scale else 0, min(w, 16))
        lines.append(f"d|1|({scale}{letter}{w}.{d})|{v!r}")
    return "\n".join(lines) + "\n"


def main():
    cases = (here / "cases.in").read_text() + random_cases()
    with tempfile.TemporaryDirectory() as tmp:
        exe = pathlib.Path(tmp) / "oracle"
        subprocess.run(["gfortran", "-O0", "-o", str(exe), str(here / "oracle.f90")], check=True)
        out = subprocess.run([str(exe)], input=cases, capture_output=True, text=True, check=True).stdout
    rows = []
    case, records = None, []
    for line in out.split("\n")[:-1]:
        if line.startswith("@@"):
            if case is not None:
                rows.append((case, records))
            case, records = line[2:], []
        else:
            records.append(line)
    if case is not None:
        rows.append((case, records))
    header = [
        "# Formatted output written by gfortran (tools/format_oracle/generate.py).",
        "# kind|count|format|values|[records, separated by \\n]",
        "# Regenerate with tools/format_oracle/generate.py; do not edit by hand.",
    ]
    separator = "\\n"
    body = [c + "|[" + separator.join(r) + "]" for c, r in rows]
    fixture.write_text("\n".join(header + body) + "\n")
    print(f"{len(rows)} cases written to {fixture}", file=sys.stderr)


if __name__ == "__main__":
    main()
