"""Every kind of stop raises quorvane.Stop with the program's status and
line, prints nothing, and leaves the module usable; run() reports the
same stops as exit statuses."""

import os

import pytest

import quorvane
from conftest import copy_example, run_program

SMALL = "".join("%d %d\n" % (i, 1 + (i * 7) % 5) for i in range(1, 14))


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# (what, the call, status, the reason, standard error)
def stops(folder):
    write(folder, "t.dat", SMALL)
    write(folder, "four.dat", "1 1\n2 2\n3 3\n4 1\n")
    write(folder, "one.dat", "1 1\n")
    write(folder, "same.dat", "5 1 2\n5 1.1 2\n5 1.2 2\n5 1 2\n5 1.3 2\n5 3 4\n5 2 1\n")
    write(folder, "spect-ins.dat", "energy intensity\n1 2\n")
    write(folder, "bad.ps", "%!PS\n%%BoundingBox: 0 0 10 10\nbogus\n")
    write(folder, "long.dat", "".join("%d %d\n" % (i, i % 7) for i in range(1, 6002)))
    t = lambda name: quorvane.read(name, folder=folder)
    return [
        ("a table that is not there", lambda: t("missing.dat"), 1,
         "file missing.dat does not exist", "STOP Error\n"),
        ("a kind's table that is not there", lambda: t("xas"), 1, "no file spect-xas.dat to plot", ""),
        ("an INS table without a data line first", lambda: t("ins"), 2,
         "free-form read of the first data line of spect-ins.dat: malformed value", None),
        ("one point for a mesh", lambda: quorvane.mesh(t("one.dat")), 1,
         "at least two data points are needed for the energy mesh", "STOP Error\n"),
        ("energy bounds refused three times",
         lambda: quorvane.remove_background(t("t.dat"), answers=["L2 100 200", "100 200 300 400", "500 600 700 800"]),
         1, "the energy range for the background is not OK, for the third time", "STOP Error bounds\n"),
        ("order digits unreadable three times",
         lambda: quorvane.remove_background(t("t.dat"), answers=["Lx 1 2", "Lx 1 2", "Lx 1 2"]),
         1, "the order of the background could not be read, for the third time", "STOP Error bounds\n"),
        ("the bounds line ended", lambda: quorvane.remove_background(t("t.dat"), answers=["L2 100 200 300 400"]), 1,
         "the console's input ended where the background dialogue asked again", "STOP Error input\n"),
        ("an order of four digits", lambda: quorvane.remove_background(t("t.dat"), answers=["L1234 1 2"]), 1,
         "maximum order exceeded: the background's order has at most two digits", "STOP maximum order exceeded\n"),
        ("no four energies on the bounds line", lambda: quorvane.remove_background(t("t.dat"), answers=["L2", "abc"]),
         1, "four energy bounds are needed for the background fit", "STOP Error 4 energies needed\n"),
        ("too many fit points", lambda: quorvane.remove_background(t("long.dat"), "L2", ranges=(5500, 5600)), 1,
         "too many points for the background fit (5000 at most)", "STOP ndata\n"),
        ("a decomposition that does not converge",
         lambda: quorvane.remove_background(t("same.dat"), answers=["L3 1 1 1 9"]), 1,
         "no convergence in 30 iterations of the singular value decomposition", "STOP error no convergence\n"),
        ("a graph file that is not one", lambda: quorvane.convert(os.path.join(folder, "bad.ps")), 2,
         os.path.join(folder, "bad.ps") + " line 3: unknown operator 'bogus'", None),
    ]


def test_each_stop_raises_with_its_status_and_reason(tmp_path, capfd):
    for what, call, status, reason, errors in stops(str(tmp_path)):
        with pytest.raises(quorvane.Stop) as raised:
            call()
        e = raised.value
        assert e.status == status, what
        assert e.args == (reason,), what
        if errors is not None:
            assert e.errors == errors, what
        # Usable afterwards.
        assert quorvane.mesh(quorvane.read("t.dat", folder=str(tmp_path))).points == 13, what
    out, err = capfd.readouterr()
    assert (out, err) == ("", ""), "the module printed"


def test_run_reports_the_programs_status(program, tmp_path):
    for name, answers in [("missing.dat", []), ("t.dat", ["L2 100 200", "1 2 3 4", "5 6 7 8"]), ("t.dat", ["", "y"])]:
        (tmp_path / "a").mkdir(exist_ok=True)
        (tmp_path / "b").mkdir(exist_ok=True)
        write(tmp_path / "a", "t.dat", SMALL)
        write(tmp_path / "b", "t.dat", SMALL)
        result = quorvane.run(name, answers, folder=tmp_path / "a")
        assert (result.status, result.console, result.errors) == run_program(program, tmp_path / "b", [name], answers)


def test_wrong_arguments_are_value_errors(examples):
    table = quorvane.read("spect-xas.dat", folder=examples)
    with pytest.raises(ValueError):
        quorvane.mesh(quorvane.read("xas", folder=examples))  # a kind's table has no mesh
    with pytest.raises(ValueError):
        quorvane.broaden(table)
    with pytest.raises(ValueError):
        quorvane.broaden(table, sigma=1, fwhm=1)
    with pytest.raises(ValueError):
        quorvane.broaden(table, sigma=-1)
    with pytest.raises(ValueError):
        quorvane.broaden(table, sigma=1e9)
    with pytest.raises(ValueError):
        quorvane.remove_background(table, "L3", ranges=(1, 2, 3))
    with pytest.raises(ValueError):
        quorvane.run("xas", folder=examples, dpi=0)
