#!/usr/bin/env python3
"""The module's calls on the largest table, timed from Python: the same
background removal and broadening as bench_engine (C++, the program's
stages through the engine). Prints the median of several runs of each.

Usage: PYTHONPATH=build/python bench/bench_python.py build/bench/make_largest_run [RUNS]
"""

import statistics
import subprocess
import sys
import tempfile
import time

import quorvane


def timed(call, runs):
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def main():
    maker = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([maker, folder], check=True)
        table = quorvane.read("largest.dat", folder=folder)
        background = timed(lambda: quorvane.remove_background(table, "L40", ranges=(15, 500, 510, 980)), runs)
        broadening = timed(lambda: quorvane.broaden(table, sigma=0.4975), runs)
    print("remove_background  %8.1f ms" % (1000 * background))
    print("broaden            %8.1f ms" % (1000 * broadening))


if __name__ == "__main__":
    main()
