"""The module behaves as Python code is expected to: paths of any kind,
a version, reprs that say what a result holds, documented properties
with their units, real types in the signatures, and Ctrl-C that ends a
long call."""

import os
import pathlib
import re
import signal
import subprocess
import sys
import time

import numpy as np

import quorvane
from conftest import copy_example

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_paths_may_be_path_objects(examples, tmp_path):
    folder = pathlib.Path(examples)
    table = quorvane.read(pathlib.Path("spectrum.dat"), folder=folder)
    assert table.name == "spectrum.dat"
    copy_example("spect-xas.dat", tmp_path)
    result = quorvane.run(pathlib.Path("xas"), [], folder=tmp_path)
    assert result.status == 0
    assert quorvane.convert(tmp_path / "graph.ps", svg=True) == [str(tmp_path / "graph.svg")]


def test_version_is_the_projects():
    project = re.search(r"project\(quorvane VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)
    assert quorvane.__version__ == project


def test_reprs_say_what_a_result_holds():
    energies = np.arange(400) * 0.25 + 700.0  # 700 to 799.75 eV
    intensities = np.vstack([np.sin(energies / 7.0), np.cos(energies / 9.0)]) + 2.0
    table = quorvane.table(energies, intensities)
    assert repr(table) == "<Table from arrays, 400 points × 2 spectra, 700 to 799.75 eV>"
    mesh = quorvane.remove_background(table, "legendre", order=5, ranges=[(720, 740), (760, 780)])
    assert repr(mesh) == "<Mesh 400 points × 2 spectra, step 0.25 eV, Legendre order 5>"
    assert repr(quorvane.mesh(table)) == "<Mesh 400 points × 2 spectra, step 0.25 eV, no background>"
    assert repr(quorvane.remove_background(table, "line")).endswith("straight-line background>")
    assert repr(quorvane.remove_background(table, "quadratic")).endswith("quadratic background>")
    one = quorvane.broaden(quorvane.table(energies, intensities[0]), sigma=0.5)
    assert repr(one) == "<Broadened 400 points × 1 spectrum, sigma 0.5 eV, FWHM 1.17741 eV>"


def test_every_property_is_documented_with_its_unit():
    units = {"energies": "eV", "step": "eV", "sigma": "eV", "fwhm": "eV", "steps": "eV", "intensities": "units",
             "background": "units", "model": "units", "points": "number", "spectra": "number"}
    for cls in (quorvane.Table, quorvane.Mesh, quorvane.Broadened, quorvane.RunResult):
        for name, member in vars(cls).items():
            if isinstance(member, property):
                doc = member.__doc__ or ""
                assert doc.strip(), (cls.__name__, name)
                assert units.get(name, "") in doc, (cls.__name__, name, doc)


def test_signatures_show_real_types():
    for name in dir(quorvane):
        function = getattr(quorvane, name)
        if callable(function) and not isinstance(function, type) and function.__doc__:
            signatures = [line for line in function.__doc__.splitlines() if re.match(r"(\d\. )?\w+\(.*\) ->", line)]
            assert signatures, name
            for line in signatures:
                assert not re.search(r": (handle|object)\b", line), line


def test_ctrl_c_ends_an_endless_read():
    """A read of /dev/zero (one endless line) ends with KeyboardInterrupt
    when the process gets SIGINT."""
    script = ("import quorvane, sys\n"
              "print('reading', flush=True)\n"
              "try:\n"
              "    quorvane.read('/dev/zero')\n"
              "except KeyboardInterrupt:\n"
              "    print('interrupted', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout.readline() == "reading\n"
    time.sleep(0.5)  # well inside the read
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    assert (child.returncode, out) == (0, "interrupted\n")


def address_space_mib():
    return int(re.search(r"VmSize:\s+(\d+) kB", pathlib.Path("/proc/self/status").read_text()).group(1)) / 1024.0


def test_a_result_keeps_memory_that_follows_its_table():
    """Live results of a 1000-point table take well under 8 MiB of address
    space each (the program's capacity is 99999 points x 31 spectra)."""
    energies = np.arange(1000) * 0.1 + 700.0
    intensities = np.vstack([np.sin(energies / 3.0), np.cos(energies / 5.0)]) + 3.0
    makers = {
        "table": lambda: quorvane.table(energies, intensities),
        "mesh": lambda: quorvane.remove_background(quorvane.table(energies, intensities), "legendre", order=5,
                                                   ranges=[(720, 740), (760, 780)]),
        "broadened": lambda: quorvane.broaden(quorvane.table(energies, intensities), sigma=0.3),
    }
    for what, make in makers.items():
        kept = [make()]  # threads and pools of the first call come once
        before = address_space_mib()
        kept += [make() for _ in range(24)]
        assert (address_space_mib() - before) / 24 < 8.0, what
