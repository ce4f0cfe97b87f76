#!/usr/bin/env python3
"""Builds the oracle with gfortran, runs it on cases.in and writes the
fixture tests/format/fortran_cases.txt. Only needed when the cases change;
the fixture is committed so that building and testing need no gfortran.

Fixture lines: kind|count|format|values|[expected], where expected is the
text gfortran wrote, records separated by the two characters \\n.
"""
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
fixture = root / "tests" / "format" / "fortran_cases.txt"


def main():
    cases = (here / "cases.in").read_text()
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
