"""Whatever is handed to the module, it answers with a result, a
ValueError or TypeError, or the program's own Stop: never a crash. A table
of hostile arguments, then a property test of random ones over every entry
point."""

import numpy as np
import pytest

import quorvane

E = np.linspace(700.0, 710.0, 50)
V = np.vstack([np.sin(E / 3.0) + 2.0, np.cos(E / 5.0) + 3.0])

HOSTILE_TABLES = [
    ("no points", np.array([]), np.array([]), ValueError),
    ("energies of two dimensions", V, V, ValueError),
    ("three dimensions", E, V.reshape(2, 5, 10), ValueError),
    ("rows of the wrong length", E, V[:, :40], ValueError),
    ("one spectrum too short", E, V[0, :49], ValueError),
    ("32 spectra", E, np.ones((32, 50)), ValueError),
    ("100000 points", np.arange(100000.0), np.ones(100000), ValueError),
    ("a NaN", E, np.where(E > 705, np.nan, 1.0), ValueError),
    ("an infinity", np.where(E > 705, np.inf, E), V[0], ValueError),
    ("text", ["a", "b"], ["c", "d"], (TypeError, ValueError)),
    ("objects", np.array([object(), object()]), np.ones(2), (TypeError, ValueError)),
    ("None", None, None, (TypeError, ValueError)),
    ("complex numbers", E + 1j, V[0], (TypeError, ValueError)),
]


@pytest.mark.parametrize("what,energies,intensities,error", HOSTILE_TABLES, ids=[h[0] for h in HOSTILE_TABLES])
def test_hostile_tables_are_refused(what, energies, intensities, error):
    with pytest.raises(error):
        quorvane.table(energies, intensities)


ACCEPTED_TABLES = [
    ("one point", E[:1], V[:, :1]),
    ("one spectrum as a row", E, V[0]),
    ("31 spectra", E, np.ones((31, 50)) + np.arange(31.0)[:, None]),
    ("99999 points", np.arange(99999.0), np.ones(99999)),
    ("a strided view", E[::2], V[:, ::2]),
    ("a transposed copy", E, np.ascontiguousarray(V.T).T),
    ("float32 and integers", E.astype(np.float32), (V * 10).astype(np.int64)),
    ("falling energies", E[::-1], V[:, ::-1]),
    ("repeated energies", np.repeat(E[:25], 2), V),
    ("huge and tiny values", E, np.vstack([V[0] * 1e300, V[1] * 1e-300])),
]


@pytest.mark.parametrize("what,energies,intensities", ACCEPTED_TABLES, ids=[a[0] for a in ACCEPTED_TABLES])
def test_awkward_tables_are_read(what, energies, intensities):
    t = quorvane.table(energies, intensities)
    assert t.points >= 1
    for call in (lambda: quorvane.mesh(t), lambda: quorvane.remove_background(t, "L2", ranges=(E[5], E[40])),
                 lambda: quorvane.broaden(t, sigma=0.3)):
        try:
            call()
        except (quorvane.Stop, ValueError):
            pass


def test_results_are_read_only_views_that_outlive_their_table():
    t = quorvane.table(E, V)
    m = quorvane.remove_background(t, "1")
    energies, intensities = m.energies, m.intensities
    del t, m
    assert energies.flags.writeable is False
    with pytest.raises(ValueError):
        intensities[0, 0] = 1.0
    assert np.isfinite(intensities).all()


def test_random_arguments_never_crash():
    """A property test: random tables, methods and widths through every
    entry point end in a result or one of the module's errors."""
    rng = np.random.default_rng(20261216)
    methods = ["N", "1", "2", "L0", "L1", "L5", "L12", "L40", "L41", "L", "X", "", "L3 x y"]
    for _ in range(300):
        n = int(rng.integers(1, 400))
        spectra = int(rng.integers(1, 33))
        energies = np.cumsum(rng.choice([0.0, 0.01, 0.1, 1.0, -0.5], size=n)) + rng.uniform(-10, 1000)
        intensities = rng.normal(size=(spectra, n)) * 10.0 ** rng.integers(-30, 30)
        if rng.random() < 0.1:
            intensities[0, int(rng.integers(0, n))] = rng.choice([np.nan, np.inf, -np.inf])
        try:
            t = quorvane.table(energies, intensities)
        except ValueError:
            continue
        lo, hi = np.sort(rng.uniform(energies.min() - 1, energies.max() + 1, size=2))
        for call in (
            lambda: quorvane.remove_background(t, str(rng.choice(methods)), ranges=(lo, hi)),
            lambda: quorvane.remove_background(t, answers=[str(rng.choice(methods))]),
            lambda: quorvane.broaden(t, sigma=float(rng.uniform(1e-6, 5))),
            lambda: quorvane.broaden(t, fwhm=float(10.0 ** rng.uniform(-6, 6))),
        ):
            try:
                call()
            except (quorvane.Stop, ValueError, TypeError):
                pass
