#!/usr/bin/env python3
"""Writes example spectrum tables into examples/.

Each table is made of a few Lorentzian lines (absorption edges, multiplets,
loss features) on a sloping background with a little Gaussian noise, in the
layout quorvane reads for its kind:

  spect-xmcd.dat       energy, right and left circular absorption, their
                       difference and their sum (one block)
  spect-xmld.dat       energy and two linear polarisations (one block)
  spect-rixs.dat       blocks of energy loss, incident energy and intensity,
                       each block closed by a blank line
  spect-ins.dat        energy transfer in meV and three temperatures
  nio-l23-series.dat   a directly named table: two title lines, then an
                       energy and four spectra, with uneven energy steps

The noise comes from a fixed seed, so the files are the same on every run.
Usage: tools/make_examples.py [output folder]   (default: examples/)
"""

import math
import os
import random
import sys

rng = random.Random(20231007)


def lorentzian(e, centre, width, height):
    half = 0.5 * width
    return height * half * half / ((e - centre) ** 2 + half * half)


def edge_step(e, centre, width, height):
    return height * (0.5 + math.atan((e - centre) / width) / math.pi)


def noise(scale):
    return rng.gauss(0.0, scale)


def energies(first, last, count):
    step = (last - first) / (count - 1)
    return [first + i * step for i in range(count)]


def write_table(folder, name, lines):
    with open(os.path.join(folder, name), "w") as out:
        out.write("\n".join(lines) + "\n")


def l23_edge(e, shift, left_weight):
    """An L3 and an L2 white line with multiplet shoulders and their steps."""
    lines = [(707.8, 0.9, 1.0), (709.3, 1.2, 0.45), (711.0, 1.5, 0.2),
             (720.9, 1.1, 0.42), (722.4, 1.4, 0.2)]
    total = edge_step(e, 708.5 + shift, 0.6, 0.12) + edge_step(e, 721.5 + shift, 0.6, 0.06)
    for k, (centre, width, height) in enumerate(lines):
        weight = left_weight if k % 2 == 0 else 2.0 - left_weight
        total += lorentzian(e, centre + shift, width, height * weight)
    return total


def xmcd_table():
    rows = []
    for e in energies(700.0, 730.0, 601):
        background = 0.02 + 0.0008 * (e - 700.0)
        right = l23_edge(e, 0.0, 1.25) + background + noise(0.002)
        left = l23_edge(e, 0.0, 0.75) + background + noise(0.002)
        rows.append("%10.3f %12.6f %12.6f %12.6f %12.6f" % (e, right, left, right - left, right + left))
    return rows


def xmld_table():
    rows = []
    for e in energies(845.0, 880.0, 501):
        background = 0.03 + 0.0005 * (e - 845.0)
        parallel = (lorentzian(e, 853.0, 0.8, 1.0) + lorentzian(e, 854.4, 0.9, 0.55)
                    + lorentzian(e, 870.4, 1.2, 0.4) + edge_step(e, 853.5, 0.7, 0.1))
        perpendicular = (lorentzian(e, 853.0, 0.8, 0.7) + lorentzian(e, 854.4, 0.9, 0.8)
                         + lorentzian(e, 870.4, 1.2, 0.42) + edge_step(e, 853.5, 0.7, 0.1))
        rows.append("%10.3f %12.6f %12.6f" % (e, parallel + background + noise(0.002),
                                               perpendicular + background + noise(0.002)))
    return rows


def rixs_table():
    rows = []
    for block, incident in enumerate([851.0, 852.0, 853.0, 854.0, 855.0]):
        for loss in energies(-1.0, 6.0, 351):
            elastic = lorentzian(loss, 0.0, 0.15, 0.8 - 0.1 * block)
            dd = (lorentzian(loss, 1.05, 0.25, 0.5 + 0.12 * block) + lorentzian(loss, 1.75, 0.3, 0.35)
                  + lorentzian(loss, 2.9, 0.45, 0.15 * (1 + block)))
            charge_transfer = lorentzian(loss, 4.6, 1.6, 0.1 + 0.04 * block)
            background = 0.01 + 0.002 * (loss + 1.0)
            value = max(0.0, elastic + dd + charge_transfer + background + noise(0.003))
            rows.append("%9.3f %9.3f %12.6f" % (loss, incident, value))
        rows.append("")
    return rows


def ins_table():
    rows = []
    for e in energies(-5.0, 60.0, 651):
        temperatures = []
        for k, factor in enumerate([1.0, 0.8, 0.6]):
            peaks = (lorentzian(e, 0.0, 1.2, 3.0) + lorentzian(e, 11.5, 2.0, 0.9 * factor)
                     + lorentzian(e, 26.0, 2.6, 0.55 * factor) + lorentzian(e, 41.0, 3.2, 0.3 + 0.1 * k))
            temperatures.append(peaks + 0.05 - 0.0004 * e + noise(0.004))
        rows.append("%9.3f " % e + " ".join("%11.5f" % v for v in temperatures))
    return rows


def named_table():
    """Fine steps across the edges, coarse ones in between, four spectra
    with a slope and a curvature that a background fit can remove."""
    grid = []
    e = 840.0
    while e < 890.0:
        fine = 850.0 <= e <= 858.0 or 868.0 <= e <= 874.0
        grid.append(e)
        e += 0.05 if fine else 0.2
    rows = ["# NiO L2,3 edge, four crystal-field strengths",
            "# energy  10Dq=0.9  10Dq=1.1  10Dq=1.3  10Dq=1.5"]
    for e in grid:
        values = []
        for k in range(4):
            shift = 0.15 * k
            peaks = (lorentzian(e, 853.0 + shift, 0.8, 1.0) + lorentzian(e, 854.6 + shift, 0.9, 0.4 + 0.1 * k)
                     + lorentzian(e, 870.5 + shift, 1.2, 0.35) + lorentzian(e, 871.8 + shift, 1.2, 0.2))
            background = 0.2 + 0.006 * (e - 840.0) + 0.00008 * (e - 840.0) ** 2
            values.append(peaks + edge_step(e, 854.0, 0.8, 0.15) + background + noise(0.003))
        rows.append("%10.3f " % e + " ".join("%11.5f" % v for v in values))
    return rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    os.makedirs(folder, exist_ok=True)
    write_table(folder, "spect-xmcd.dat", xmcd_table())
    write_table(folder, "spect-xmld.dat", xmld_table())
    write_table(folder, "spect-rixs.dat", rixs_table())
    write_table(folder, "spect-ins.dat", ins_table())
    write_table(folder, "nio-l23-series.dat", named_table())


if __name__ == "__main__":
    main()
