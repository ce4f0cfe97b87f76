#!/usr/bin/env python3
"""--batch against the README's xargs recipe on the same tables: 1000
generated 1000-point tables of an energy and one intensity, the answers
of the README (a straight line, the spectra as read not shown, no further
controls), as many runs at a time as there are cores. The two take turns,
ROUNDS times each; prints the median wall-clock time of each, the largest
peak memory of a run, and what --batch adds per table (with one run at a
time: its wall-clock time less the runs' own, per table).

Usage: bench/batch_vs_xargs.py QUORVANE [ROUNDS]
"""

import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

XARGS = r'''printf '%s\0' *.dat | xargs -0 -n 1 -P "$(nproc)" sh -c '
  dir="runs/${1%.dat}"
  mkdir -p "$dir" && cp -- "$1" "$dir/" && cd "$dir" &&
    quorvane -- "$1" < ../../answers.txt > console.txt 2> errors.txt
  status=$?
  [ "$status" -eq 0 ] || echo "failed: $1 (exit status $status)"
' sh'''


def make_tables(folder, count=1000, points=1000):
    for k in range(count):
        with open(os.path.join(folder, "t%04d.dat" % k), "w") as f:
            for i in range(points):
                e = 700.0 + 0.05 * i
                f.write("%.3f %.6f\n" % (e, 0.2 + 0.001 * i + math.exp(-((e - 710.0 - k % 7) / 1.5) ** 2)))
    with open(os.path.join(folder, "answers.txt"), "w") as f:
        f.write("1\nn\nn\n")


def timed(command, folder, env):
    shutil.rmtree(os.path.join(folder, "runs"), ignore_errors=True)
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, env=env, shell=isinstance(command, str), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(command, folder, env, stdin=None):
    """The peak memory of one process, as /usr/bin/time reports it. (Not
    through wait4 from here: Linux carries the peak of the forking
    process's memory over into the child's count.)"""
    report = os.path.join(folder, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=folder, env=env, stdin=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def largest_run_peak_kib(quorvane, folder, tables, env):
    """The largest peak memory of single runs of the first 20 tables, each
    in a folder of its own as the batch runs them."""
    largest = 0
    for table in tables[:20]:
        run = os.path.join(folder, "peak", table)
        os.makedirs(run)
        shutil.copy(os.path.join(folder, table), run)
        with open(os.path.join(folder, "answers.txt")) as answers:
            largest = max(largest, peak_kib([quorvane, "--", table], run, env, stdin=answers))
    return largest


def main():
    quorvane = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as folder:
        make_tables(folder)
        tables = sorted(n for n in os.listdir(folder) if n.endswith(".dat"))
        env = dict(os.environ, PATH=os.path.dirname(quorvane) + os.pathsep + os.environ["PATH"],
                   QUORVANE_THREADS="1")
        batch, xargs = [], []
        for _ in range(rounds):
            batch.append(timed([quorvane, "--batch", "answers.txt", "--"] + tables, folder, env))
            xargs.append(timed(XARGS, folder, env))
        run_peak = largest_run_peak_kib(quorvane, folder, tables, env)
        batch_peak = peak_kib([quorvane, "--batch", "answers.txt", "--force", "--"] + tables, folder, env)
        wall = timed([quorvane, "--batch", "answers.txt", "-j", "1", "--"] + tables, folder, env)
        with open(os.path.join(folder, "runs", "summary.tsv")) as f:
            runs = sum(float(line.split("\t")[3]) for line in list(f)[1:])
    print("1000 tables of 1000 points, %d rounds each, %d cores" % (rounds, os.cpu_count()))
    print("--batch         median %6.2f s  (%s)" % (statistics.median(batch), ", ".join("%.2f" % t for t in batch)))
    print("xargs recipe    median %6.2f s  (%s)" % (statistics.median(xargs), ", ".join("%.2f" % t for t in xargs)))
    print("peak memory: a run %.1f MB at most, the batch driver itself %.1f MB" % (run_peak / 1024.0,
                                                                                 batch_peak / 1024.0))
    print("--batch -j 1: %.2f s, the runs %.2f s: %.2f ms a table for the batch itself"
          % (wall, runs, 1000.0 * (wall - runs) / len(tables)))


if __name__ == "__main__":
    main()
