"""The example notebook runs from top to bottom in a python3 kernel and
shows quorvane's own graph among its outputs."""

import os

import nbclient
import nbformat


def test_the_example_notebook_runs_and_shows_the_graph(examples, monkeypatch):
    monkeypatch.delenv("MPLBACKEND", raising=False)  # the kernel draws inline
    notebook = nbformat.read(os.path.join(examples, "notebook.ipynb"), as_version=4)
    nbclient.NotebookClient(notebook, kernel_name="python3", timeout=300,
                            resources={"metadata": {"path": examples}}).execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    figures = [o for o in notebook.cells[-1].outputs if o.output_type == "execute_result"]
    assert figures and figures[0].data["image/svg+xml"].lstrip().startswith("<?xml")
    assert "<svg" in figures[0].data["image/svg+xml"]
    assert any("image/png" in o.get("data", {}) for o in outputs), "matplotlib's figure is not shown"
