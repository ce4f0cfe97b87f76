#!/usr/bin/env python3
"""Runs every case of the regression corpus (generate.py) and compares a
digest of everything each run leaves with the recorded digests.

What a run leaves: its exit status, standard output, standard error and
every file in its folder afterwards (the tables laid out before included).
Each is recorded as the first 16 hex digits of its SHA-256. The digests
were recorded from a build whose outputs were verified by the focused
tests; they guard against any byte moving unnoticed, not for correctness.

Usage:
  check.py --bin QUORVANE [--mode one|default|forced] [--jobs N]
           [--digests FILE] [--update] [--only NAME ...]
      one      QUORVANE_THREADS=1
      default  the number of threads left to the program
      forced   QUORVANE_TUNING=small with three threads: every batched,
               chunked, blocked and threaded path taken on every table
  --update writes the digests of this run into FILE and lists the cases
  whose digests moved (a change that means to move bytes does this in the
  same commit and says which cases moved and why).

  check.py --bin QUORVANE --compare-with OTHER_QUORVANE NAME [--mode M]
      runs case NAME with both programs and shows, for every output that
      differs, its first differing line (tools/corpus-diff.sh builds an
      older commit and calls this).
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = {
    "one": {"QUORVANE_THREADS": "1"},
    "default": {},
    "forced": {"QUORVANE_TUNING": "small", "QUORVANE_THREADS": "3"},
}
TIMEOUT = 120


def environment(mode):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVANE_")}
    env["SOURCE_DATE_EPOCH"] = "0"
    env.update(MODES[mode])
    return env


def run_case(binary, case, env, keep=None, curve_check=None):
    """Runs the case in a fresh folder; returns {output name: bytes}. With
    curve_check, the curves of its graph are also checked against their
    data; what the check found is returned under "curves" (not recorded)."""
    folder = tempfile.mkdtemp(prefix="qv-corpus-")
    points = folder + ".points"
    try:
        generate.lay_out(case, folder)
        if curve_check:
            env = dict(env, QUORVANE_CURVE_POINTS=points)
        try:
            done = subprocess.run([binary] + case.args, input=case.stdin(), cwd=folder, env=env,
                                  capture_output=True, timeout=TIMEOUT)
            status = str(done.returncode).encode()
            stdout, stderr = done.stdout, done.stderr
        except subprocess.TimeoutExpired:
            status, stdout, stderr = b"timeout", b"", b""
        outputs = {"status": status, "stdout": stdout, "stderr": stderr}
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files) + [d + "/" for d in dirs]:
                path = os.path.join(root, name)
                rel = "file:" + os.path.relpath(path, folder) + ("/" if name.endswith("/") else "")
                if name.endswith("/"):
                    outputs[rel] = b""
                else:
                    with open(path, "rb") as f:
                        outputs[rel] = f.read()
        if keep is not None:
            shutil.copytree(folder, keep, dirs_exist_ok=True)
        graph = os.path.join(folder, "graph.ps")
        if curve_check and os.path.exists(graph) and os.path.exists(points):
            check = subprocess.run([curve_check, graph, points], capture_output=True, timeout=TIMEOUT)
            if check.returncode != 0:
                outputs["curves"] = check.stdout
        return outputs
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(points):
            os.remove(points)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def escape(name):
    return name.encode("unicode_escape").decode("ascii").replace("\t", "\\t").replace("=", "\\x3d")


def record(outputs):
    return {escape(k): digest(v) for k, v in outputs.items() if k != "curves"}


def read_digests(path):
    recorded = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            recorded[fields[0]] = dict(item.rsplit("=", 1) for item in fields[1:])
    return recorded


def write_digests(path, results):
    with open(path, "w", encoding="ascii") as f:
        f.write("# The regression corpus: case, then output=digest (first 16 hex digits of SHA-256).\n")
        f.write("# Written by tests/corpus/check.py --update; see tests/corpus/README.md.\n")
        for name, digests in results:
            f.write(name + "\t" + "\t".join("%s=%s" % kv for kv in sorted(digests.items())) + "\n")


def differences(want, got):
    """The outputs whose digests differ, are missing or are new."""
    moved = []
    for key in sorted(set(want) | set(got)):
        if key not in got:
            moved.append("%s missing" % key)
        elif key not in want:
            moved.append("%s new" % key)
        elif want[key] != got[key]:
            moved.append("%s differs" % key)
    return moved


def run_all(binary, cases, mode, jobs, curve_check=None):
    """The digests of every case, and the cases whose curves the check
    faulted with what it said."""
    env = environment(mode)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_case, binary, c, env, None, curve_check) for c in cases]
        outputs = [(c.name, f.result()) for c, f in zip(cases, futures)]
    curves = [(name, o["curves"].decode()) for name, o in outputs if "curves" in o]
    return [(name, record(o)) for name, o in outputs], curves


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for k in range(max(len(la), len(lb))):
        x = la[k] if k < len(la) else None
        y = lb[k] if k < len(lb) else None
        if x != y:
            return k + 1, x, y
    return None


def compare_with(binary, other, name, mode):
    found = [c for c in generate.cases() if c.name == name]
    if not found:
        print("no case %s" % name, file=sys.stderr)
        return 2
    env = environment(mode)
    mine, theirs = run_case(binary, found[0], env), run_case(other, found[0], env)
    same = True
    for key in sorted(set(mine) | set(theirs)):
        a, b = theirs.get(key), mine.get(key)
        if a == b:
            continue
        same = False
        if a is None or b is None:
            print("%s: only in %s" % (key, "this build" if a is None else "the other build"))
            continue
        line, x, y = first_difference(a, b)
        print("%s: first difference on line %d" % (key, line))
        print("  other: %r" % x)
        print("  this:  %r" % y)
    if same:
        print("case %s: every output the same" % name)
    return 0 if same else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", required=True)
    p.add_argument("--mode", choices=sorted(MODES), default="default")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    p.add_argument("--digests", default=os.path.join(HERE, "digests.tsv"))
    p.add_argument("--update", action="store_true")
    p.add_argument("--only", nargs="*")
    p.add_argument("--compare-with")
    p.add_argument("--curves", metavar="CURVE_CHECK",
                   help="also check every graph's curves against their data with this program")
    p.add_argument("case", nargs="?")
    a = p.parse_args()
    binary = os.path.abspath(a.bin)
    if a.compare_with:
        return compare_with(binary, os.path.abspath(a.compare_with), a.case, a.mode)

    cases = generate.cases()
    if a.only:
        cases = [c for c in cases if c.name in set(a.only)]
    start = time.monotonic()
    curve_check = os.path.abspath(a.curves) if a.curves else None
    results, curve_faults = run_all(binary, cases, a.mode, a.jobs, curve_check)
    seconds = time.monotonic() - start
    recorded = read_digests(a.digests) if os.path.exists(a.digests) else {}

    moved = []
    for name, got in results:
        diff = differences(recorded.get(name, {}), got) if name in recorded else ["new case"]
        if diff:
            moved.append((name, diff))
    if a.update:
        # With --only, the other cases keep what was recorded for them.
        fresh = dict(results)
        kept = [(c.name, fresh.get(c.name, recorded.get(c.name))) for c in generate.cases()]
        write_digests(a.digests, [(name, d) for name, d in kept if d is not None])
        for name, diff in moved:
            print("moved: %s: %s" % (name, "; ".join(diff)))
        print("%d cases recorded, %d moved (%.1f s, mode %s)" % (len(results), len(moved), seconds, a.mode))
        return 0
    for name, diff in moved:
        print("case %s: %s" % (name, "; ".join(diff)))
    for name, text in curve_faults:
        print("case %s: curves differ from their data:\n  %s" % (name, text.strip().replace("\n", "\n  ")))
    if curve_check:
        print("%d cases' curves checked against their data, %d faulted" % (len(cases), len(curve_faults)))
    missing = set(recorded) - {n for n, _ in results}
    if not a.only:
        for name in sorted(missing):
            print("case %s: recorded but no longer generated" % name)
    print("%d cases, %d differ (%.1f s, mode %s)" % (len(results), len(moved) + (0 if a.only else len(missing)),
                                                    seconds, a.mode))
    if moved:
        print("show the first differing line against an older commit: tools/corpus-diff.sh REV CASE [MODE]")
    return 1 if moved or curve_faults or (missing and not a.only) else 0


if __name__ == "__main__":
    sys.exit(main())
