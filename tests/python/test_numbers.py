"""The background given as numbers: the energies reach the fit exactly, so
the mesh is the program's when the same bounds are typed into its
dialogue; what the dialogue would warn about, change or ask again is a
ValueError that names the argument and the limit."""

import numpy as np
import pytest

import quorvane
from conftest import run_program


def absorption_table(folder, name, seed, edge, first, last):
    """A table as a beamline writes it: energies of two decimals on a scan
    that is fine near the edge and coarse away from it, a sloping
    pre-edge, an edge step with a white line, fine structure above and
    counting noise, three spectra."""
    rng = np.random.default_rng(seed)
    energies = [first]
    while energies[-1] < last:
        near = abs(energies[-1] - edge) < 40.0
        energies.append(round(energies[-1] + (rng.choice([0.25, 0.3, 0.35]) if near else rng.uniform(1.5, 6.0)), 2))
    e = np.array(energies)
    k = np.sqrt(np.clip(e - edge, 0.0, None) / 3.81)
    lines = []
    for i, energy in enumerate(e):
        values = []
        for j in range(3):
            pre = 0.3 - 2.0e-5 * (energy - first) * (1 + j)
            step = 1.0 + np.arctan((energy - edge - 2 * j) / 1.5) / np.pi
            white = 0.6 * np.exp(-((energy - edge - 6.0) / 3.0) ** 2)
            fine = 0.05 * np.sin(2.0 * k[i] * 2.1) * np.exp(-0.01 * k[i] ** 2)
            values.append(pre + step + white + fine + rng.normal(0.0, 0.004))
        lines.append("%.2f " % energy + " ".join("%.6e" % v for v in values))
    (folder / name).write_text("\n".join(lines) + "\n")
    return e


def two_decimals(rng, low, high):
    return round(float(rng.uniform(low, high)), 2)


# (table, seed, edge, first energy, last energy)
TABLES = [
    ("fe-k.dat", 1, 7112.0, 6950.0, 8100.0),
    ("zn-k.dat", 2, 9659.0, 9000.0, 11100.0),
    ("cu-k.dat", 3, 8979.0, 8800.0, 9900.0),
]
ORDERS = [0, 2, 5, 12, 25]


@pytest.mark.parametrize("name,seed,edge,first,last", TABLES)
def test_numbers_give_the_programs_mesh(program, tmp_path, name, seed, edge, first, last):
    """Bounds of two decimals typed into the program's dialogue and the
    same floats handed over as numbers give the same equi_en."""
    absorption_table(tmp_path, name, seed, edge, first, last)
    table = quorvane.read(name, folder=tmp_path)
    rng = np.random.default_rng(seed + 100)
    for order in ORDERS:
        e1 = two_decimals(rng, first + 20.0, edge - 30.0)
        e2 = two_decimals(rng, edge + 30.0, edge + 150.0)
        e3 = two_decimals(rng, e2 + 20.0, e2 + 200.0)
        e4 = two_decimals(rng, e3 + 5.0, last - 50.0)
        for bounds, ranges in [((e1, e2, e3, e4), [(e1, e2), (e3, e4)]), ((e1, e2), [(e1, e2)])]:
            mesh = quorvane.remove_background(table, "legendre", order=order, ranges=ranges)
            typed = " ".join("%.2f" % b for b in bounds)
            # Four bounds at the bounds prompt, two after the order.
            lines = ["L%d" % order, typed] if len(bounds) == 4 else ["L%d %s" % (order, typed)]
            status, out, err = run_program(program, tmp_path, [name], lines + ["n", ""])
            assert status == 0, err
            assert "reset to" not in out.lower(), (order, typed)
            assert quorvane.equi_en(mesh) == (tmp_path / "equi_en").read_text(), (order, typed)
            assert mesh.fit["order"] == order


def test_every_spelling_of_a_method_is_the_same(examples):
    table = quorvane.read("nio-l23-series.dat", folder=examples)
    same = [
        [dict(), dict(method="N"), dict(method="none"), dict(answers=["N"])],
        [dict(method="line"), dict(method="1"), dict(answers=["1"])],
        [dict(method="quadratic"), dict(method="2"), dict(answers=["2"])],
        [dict(method="L3", ranges=(848, 860, 866, 885)), dict(method="legendre", order=3, ranges=[(848, 860), (866, 885)]),
         dict(method="L3", order=3, ranges=[848, 860, 866, 885]), dict(answers=["L3 848 860 866 885"])],
        [dict(method="L2", ranges=[(848.5, 880.25)]), dict(method="L2", ranges=np.array([848.5, 880.25])),
         dict(answers=["L2 848.5 880.25"])],
    ]
    for spellings in same:
        texts = {quorvane.equi_en(quorvane.remove_background(table, **s)) for s in spellings}
        assert len(texts) == 1, spellings


def test_refused_choices_name_the_argument_and_the_limit(examples):
    table = quorvane.read("nio-l23-series.dat", folder=examples)  # 840 to 889.85 eV, 0.05 to 0.2 eV steps
    few = quorvane.table(np.arange(10.0), np.arange(10.0) ** 2)
    # (table, arguments, words the message holds)
    refused = [
        (table, dict(method="X"), ["method", "'X'"]),
        (table, dict(method="l3"), ["method", "'l3'"]),
        (table, dict(method=""), ["method", "''"]),
        (table, dict(method="L3"), ["ranges="]),
        (table, dict(method="legendre", ranges=(848, 860)), ["order="]),
        (table, dict(method="L41", ranges=(848, 860)), ["order", "0 to 40", "41"]),
        (table, dict(method="legendre", order=-1, ranges=(848, 860)), ["order", "0 to 40", "-1"]),
        (table, dict(method="L3", order=4, ranges=(848, 860)), ["order=4", "L3"]),
        (table, dict(method="line", ranges=(848, 860)), ["ranges", "Legendre"]),
        (table, dict(method="2", order=2), ["order", "Legendre"]),
        (table, dict(method="L3", ranges=(830, 860)), ["ranges", "840 to 889.85 eV", "830"]),
        (table, dict(method="L3", ranges=(848, 890)), ["ranges", "840 to 889.85 eV", "890"]),
        (table, dict(method="L3", ranges=(848, np.nan)), ["ranges", "nan"]),
        (table, dict(method="L3", ranges=(860, 848)), ["ranges", "860", "848"]),
        (table, dict(method="L3", ranges=[(848, 860), (870, 866)]), ["ranges", "870", "866"]),
        (table, dict(method="L3", ranges=[(848, 870), (866, 885)]), ["ranges", "rising", "866", "870"]),
        (table, dict(method="L3", ranges=(848, 860, 870)), ["ranges", "two", "four", "3"]),
        (table, dict(method="L3", ranges=(889.85, 889.85)), ["ranges", "889.85"]),
        (table, dict(method="L3", ranges=(840, 840)), ["ranges", "840"]),
        # The first and the last point are all that is left: two points.
        (table, dict(method="L5", ranges=(840.01, 889.8)), ["order 5", "6 fit points", "2"]),
        (few, dict(method="quadratic"), ["quadratic", "12 points", "10"]),
        (table, dict(method="L3", ranges=(848, 860), answers=["L3 848 860"]), ["answers="]),
        (table, dict(answers=["L3 " + "848.000 " * 5]), ["answers", "answer 1", "43 characters", "40"]),
        (table, dict(answers=["L3", "848 860 866 885" + " " * 230]), ["answers", "answer 2", "245", "240"]),
    ]
    for t, arguments, words in refused:
        with pytest.raises(ValueError) as raised:
            quorvane.remove_background(t, **arguments)
        for word in words:
            assert word in str(raised.value), (arguments, str(raised.value))
    for arguments in [dict(method="L3", ranges="848 860"), dict(method="L3", ranges=(848, "860")),
                      dict(method="L3", ranges=(848 + 1j, 860)), dict(method="L3", ranges=848),
                      dict(method="L3", ranges=[(848, 860, 870)])]:
        with pytest.raises(TypeError):
            quorvane.remove_background(table, **arguments)


def gaussian_broadening(energies, spectrum, sigma):
    """The broadening written out with numpy: a kernel to 4 sigma in steps
    of the mean spacing, normalised to a two-sided sum of 1, each pair of
    points receiving the other's weighted value (the left one first)."""
    ne = len(energies)
    de = (energies[-1] - energies[0]) / (ne - 1)
    gfac = 1.0 / ((sigma + sigma) * sigma)
    ng = int(4.0 * sigma / de + 1.0)
    g = [1.0]
    eoff = 0.0
    for _ in range(1, ng):
        eoff += de
        g.append(np.exp(-(eoff * (eoff * gfac))))
    gsum = 1.0 / (g[0] + 2.0 * sum(g[1:]))
    g = np.array(g) * gsum
    z = spectrum * g[0]
    for k in range(1, ng):
        z[k:] += spectrum[: ne - k] * g[k]
        z[: ne - k] += spectrum[k:] * g[k]
    return z


def test_a_mesh_is_broadened_as_a_table_of_its_values(examples):
    table = quorvane.read("nio-l23-series.dat", folder=examples)
    mesh = quorvane.remove_background(table, "legendre", order=3, ranges=[(848, 860), (866, 885)])
    wide = quorvane.broaden(mesh, fwhm=0.5)
    sigma = 0.5 / float(np.float32(2.35482))
    assert wide.sigma == pytest.approx(sigma, rel=1e-15)
    np.testing.assert_array_equal(wide.energies, mesh.energies)
    for spectrum, broadened in zip(mesh.intensities, wide.intensities):
        np.testing.assert_allclose(broadened, gaussian_broadening(mesh.energies, spectrum.copy(), sigma),
                                   rtol=1e-12, atol=1e-15)
    for arguments in [dict(), dict(sigma=0.1, fwhm=0.2), dict(sigma=0.0), dict(fwhm=-1.0), dict(sigma=np.inf)]:
        with pytest.raises(ValueError):
            quorvane.broaden(mesh, **arguments)
