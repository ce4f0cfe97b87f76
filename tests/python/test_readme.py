"""The README's Python example runs as it stands, and so does the longer
example script; both write their PNG (matplotlib without a display)."""

import os
import re
import subprocess
import sys

import pytest

import quorvane


def readme_block():
    text = open(os.environ["README"]).read()
    found = re.search(r"<!-- example: python.*?-->\n```python\n(.*?)```", text, re.S)
    assert found, "no Python example in the README"
    return found.group(1)


def test_readme_example(examples, tmp_path):
    if "README" not in os.environ:
        pytest.skip("README not set")
    os.symlink(os.path.abspath(examples), tmp_path / "examples")
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, "-c", readme_block()], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "nio.png").read_bytes().startswith(b"\x89PNG")


def test_example_script(examples, tmp_path):
    script = os.path.join(os.environ.get("PYTHON_EXAMPLES", os.path.join(examples, "python")), "xmcd_figure.py")
    done = subprocess.run([sys.executable, script, examples, str(tmp_path / "xmcd.png")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "xmcd.png").read_bytes().startswith(b"\x89PNG")
    assert (tmp_path / "xmcd-quorvane.png").read_bytes().startswith(b"\x89PNG")


def test_help_shows_the_documentation():
    text = quorvane.__doc__ + quorvane.remove_background.__doc__ + quorvane.Table.__doc__
    assert "bit for bit" in text and "bounds" in text
