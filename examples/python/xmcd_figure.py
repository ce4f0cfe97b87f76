#!/usr/bin/env python3
"""The data of the README's XMCD figure, drawn with matplotlib.

The README's figure is what `quorvane --png xmcd` draws with the answers
"" and "y": the dichroism, both polarisations and their sum. This script
asks the module for the spectra as the program reads them and draws them
again with matplotlib in the program's colours (the dichroism blue, the
polarisations and the sum in the colours of the ramp); beside it, the
program's own graph of the same run, drawn by its export code.

Usage: xmcd_figure.py [EXAMPLES_FOLDER] [OUTPUT.png]
(the program's graph goes to OUTPUT-quorvane.png)
"""

import os
import shutil
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import quorvane  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main(examples, output):
    table = quorvane.read("xmcd", folder=examples)
    # The same run as the README's figure, in a folder of its own.
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(examples, "spect-xmcd.dat"), folder)
        run = quorvane.run("xmcd", ["", "y", ""], folder=folder)
        if run.status != 0:
            raise SystemExit("the run stopped: " + run.errors)
    stem, ending = os.path.splitext(output)
    with open(stem + "-quorvane" + ending, "wb") as f:
        f.write(run.figure.png(dpi=120))

    # The columns of the table: right, left, their difference (XMCD) and
    # their sum (XAS); the graph draws XMCD, XASL, XASR and XAS.
    right, left, xmcd, xas = table.intensities
    names = {"XMCD": xmcd, "XASL": left, "XASR": right, "XAS": xas}
    colours = {"XMCD": (0.0, 0.0, 1.0), "XASL": (0.67, 0.0, 1.0), "XASR": (1.0, 0.0, 0.67), "XAS": (1.0, 0.0, 0.0)}

    fig, ax = plt.subplots(figsize=(5.1, 3.9))
    for name, spectrum in names.items():
        ax.plot(table.energies, spectrum, color=colours[name], lw=1.0, label=name)
    ax.set_xlim(table.steps["xmin"], table.steps["xmax"])
    ax.set_xlabel("Energy (eV)")
    ax.set_ylabel("Int.")
    ax.legend(frameon=False)
    ax.set_title("spect-xmcd.dat: the curves quorvane draws")
    fig.tight_layout()
    fig.savefig(output, dpi=120)
    print("wrote", output)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, ".."),
         sys.argv[2] if len(sys.argv) > 2 else "xmcd.png")
