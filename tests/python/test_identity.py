"""The module's arrays are the program's numbers: written with the
program's own record formats (quorvane.equi_en, quorvane.broadened_file)
they give the bytes of the program's equi_en and broadened file, for every
example table and the largest table."""

import os

import pytest

import quorvane
from conftest import copy_example, run_program

# (table, the background answers, normalise)
MESHES = [
    ("nio-l23-series.dat", ["N"], False),
    ("nio-l23-series.dat", ["1"], False),
    ("nio-l23-series.dat", ["2"], True),
    ("nio-l23-series.dat", ["L3 848 860 866 885"], False),
    ("nio-l23-series.dat", ["L12", "845 850 875 880"], False),
    ("spectrum.dat", ["L2 -4 -2 8 14"], True),
    ("spectrum.dat", ["2"], False),
]


@pytest.mark.parametrize("name,answers,normalize", MESHES)
def test_mesh_is_equi_en(program, examples, tmp_path, name, answers, normalize):
    copy_example(name, tmp_path)
    table = quorvane.read(name, folder=examples)
    mesh = quorvane.remove_background(table, answers=answers, normalize=normalize)
    removed = answers != ["N"]
    status, out, err = run_program(program, tmp_path, [name] + (["n"] if normalize else []),
                                   answers + (["n"] if removed else []) + [""])
    assert status == 0, err
    assert quorvane.equi_en(mesh) == (tmp_path / "equi_en").read_text()


# (argument, table, broadened file, sigma or -FWHM, answers before "need more controls")
BROADENINGS = [
    ("xas", "spect-xas.dat", "spect-xas.mod", 0.3, []),
    ("xmcd", "spect-xmcd.dat", "spect-xmcd.mod", -0.5, ["", ""]),
    ("xmcd", "spect-xmcd.dat", "spect-xmcd.mod", 0.2, ["y", "y"]),
    ("xmld", "spect-xmld.dat", "spect-xmld.mod", 0.25, ["n"]),
    ("xld", "spect-xmld.dat", "spect-xmld.mod", -0.4, [""]),
    ("rixs", "spect-rixs.dat", "spect-rixs.mod", 0.05, []),
    ("ins", "spect-ins.dat", "spect-ins.mod", -1.0, []),
    ("nio-l23-series.dat", "nio-l23-series.dat", "nio-l23-sermod", 0.2, [""]),
    ("spectrum.dat", "spectrum.dat", "spectrum.damod", -0.3, [""]),
]


@pytest.mark.parametrize("argument,name,mod,width,choices", BROADENINGS)
def test_broadening_is_the_broadened_file(program, examples, tmp_path, argument, name, mod, width, choices):
    copy_example(name, tmp_path)
    table = quorvane.read(argument, folder=examples)
    dichroism = argument in ("xmcd", "xmld", "xld")
    shown = dict(show_xas=choices[0] != "n", show_sum=len(choices) > 1 and choices[1] == "y") if dichroism else {}
    wide = quorvane.broaden(table, **({"sigma": width} if width > 0 else {"fwhm": -width}), **shown)
    # The file is written before the graph, which a choice may leave with
    # nothing to draw (the XMLD dichroism alone is flat).
    run_program(program, tmp_path, [argument], choices + ["y", "%g" % width, "", "", ""])
    assert quorvane.broadened_file(wide) == (tmp_path / mod).read_text()


def test_largest_table(program, largest):
    answers = open(os.path.join(largest, "answers")).read().splitlines()
    status, out, err = run_program(program, largest, ["largest.dat"], answers)
    assert status == 0, err
    table = quorvane.read("largest.dat", folder=largest)
    assert (table.points, table.spectra) == (99999, 31)
    mesh = quorvane.remove_background(table, answers=answers[:1])
    assert quorvane.equi_en(mesh) == open(os.path.join(largest, "equi_en")).read()
    wide = quorvane.broaden(table, sigma=float(answers[3]))
    assert quorvane.broadened_file(wide) == open(os.path.join(largest, "largest.datmod")).read()


def test_whole_run_is_the_program(program, examples, tmp_path):
    """run() gives the program's console, errors, status and files."""
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    copy_example("spect-xas.dat", tmp_path / "a")
    copy_example("spect-xas.dat", tmp_path / "b")
    answers = ["y", "-0.5", "", "", ""]
    result = quorvane.run("xas", answers, folder=tmp_path / "a", svg=True)
    status, out, err = run_program(program, tmp_path / "b", ["--svg", "xas"], answers)
    assert (result.status, result.console, result.errors) == (status, out, err)
    assert result.files == ["graph.ps", "graph.svg", "gxas.eps", "spect-xas.mod"]
    for name in result.files:
        assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes(), name


def test_convert(examples, tmp_path):
    copy_example("spect-xas.dat", tmp_path)
    assert quorvane.run("xas", [], folder=tmp_path).status == 0
    written = quorvane.convert(tmp_path / "graph.ps", pdf=True, png=True, dpi=72)
    assert written == [str(tmp_path / "graph.pdf"), str(tmp_path / "graph.png")]
    assert (tmp_path / "graph.png").read_bytes().startswith(b"\x89PNG")
