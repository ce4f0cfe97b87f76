#!/usr/bin/env python3
"""The module's calls on the largest table, timed from Python: the same
background removal and broadening as bench_engine (C++, the program's
stages through the engine), bare and with the text of the side file they
write. Prints the median of several runs of each and the ratios.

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
        background = lambda: quorvane.remove_background(table, "L40", ranges=(15, 500, 510, 980))
        broadening = lambda: quorvane.broaden(table, sigma=0.4975)
        figures = [
            ("remove_background", timed(background, runs)),
            ("remove_background + equi_en", timed(lambda: quorvane.equi_en(background()), runs)),
            ("broaden", timed(broadening, runs)),
            ("broaden + broadened_file", timed(lambda: quorvane.broadened_file(broadening()), runs)),
        ]
    for name, seconds in figures:
        print("%-30s %8.1f ms" % (name, 1000 * seconds))
    # The text is the one the stage wrote: with it a call costs what the
    # stage costs.
    for k in (0, 2):
        print("%-30s %8.2fx" % (figures[k + 1][0] + " / bare", figures[k + 1][1] / figures[k][1]))


if __name__ == "__main__":
    main()
