"""Fixtures of the module's tests: the program beside the module, the
example tables, the largest table and a scratch folder per test.

CTest passes QUORVANE_BIN (the program), QUORVANE_EXAMPLES (examples/)
and QUORVANE_MAKE_LARGEST (bench/make_largest_run), and puts the module on
PYTHONPATH."""

import os
import shutil
import subprocess

import pytest

EXAMPLES = os.environ.get("QUORVANE_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


@pytest.fixture
def program():
    path = os.environ.get("QUORVANE_BIN")
    if not path:
        pytest.skip("QUORVANE_BIN not set")
    return path


@pytest.fixture
def examples():
    return EXAMPLES


def copy_example(name, folder):
    shutil.copy(os.path.join(EXAMPLES, name), os.path.join(folder, name))


def run_program(program, folder, args, answers):
    """The program in folder with answers on its console: (status, stdout, stderr)."""
    done = subprocess.run([program] + args, cwd=folder, input="".join(a + "\n" for a in answers).encode("latin-1"),
                          capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


@pytest.fixture(scope="session")
def largest(tmp_path_factory):
    """A folder with the largest table (99999 points x 31 spectra) and the
    answers of its benchmark run."""
    maker = os.environ.get("QUORVANE_MAKE_LARGEST")
    if not maker:
        pytest.skip("QUORVANE_MAKE_LARGEST not set")
    folder = tmp_path_factory.mktemp("largest")
    subprocess.run([maker, str(folder)], check=True)
    return str(folder)
