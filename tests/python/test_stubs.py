"""The shipped type stubs: stubtest against the installed module, mypy --strict
on the examples and on typed use, and mypy refusing what the module refuses."""

import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import capsift

from conftest import need

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "stubs" / "capsift.pyi"
TYPED_EXAMPLES = [
    ROOT / "examples" / "plot_regions.py",
    ROOT / "examples" / "dask_catalogue.py",
    ROOT / "examples" / "million_positions.py",
]


def mypy(tmp_path, *args):
    """mypy as a user runs it: outside the source tree, on the installed stubs."""
    need("mypy")
    cmd = [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--untyped-calls-exclude=distributed", *args]
    return subprocess.run(cmd, cwd=tmp_path, capture_output=True, text=True, timeout=300)


def installed_dir():
    return Path(capsift.__file__).parent


def test_the_installed_stubs_are_these_stubs():
    text = STUB.read_text(encoding="utf-8")
    assert (installed_dir() / "capsift.pyi").read_text(encoding="utf-8") == text
    assert (installed_dir() / "capsift-stubs" / "__init__.pyi").read_text(encoding="utf-8") == text
    assert (installed_dir() / "capsift-stubs" / "py.typed").exists()


def test_stubtest_against_the_installed_module(tmp_path):
    need("mypy")
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "capsift"], cwd=tmp_path, capture_output=True, text=True, timeout=300
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Success" in done.stdout


def test_mypy_strict_on_the_examples(tmp_path):
    need("matplotlib")
    need("dask.distributed")
    done = mypy(tmp_path, *map(str, TYPED_EXAMPLES))
    assert done.returncode == 0, done.stdout + done.stderr


GOOD = """
    import array

    import numpy as np

    import capsift

    ap = capsift.Aperture(ra_center=1, dec_center=2.0, radius_deg=np.float64(3))
    an = capsift.Anulus(0.0, 0.0, 1.0, 2.0)
    po = capsift.Polygon(range(3), (0.0, 1.0, 2.0))
    one: bool = ap.is_inside(ra_point=1.0, dec_point=True)
    many: list[bool] = an.check_points(np.zeros(3), array.array("d", [1.0]))
    both: list[bool] = po.check_points(memoryview(b"ab"), [1, 2.5])
    union: list[bool] = capsift.apply_apertures([1.0], [2.0], (ap, ap))
    union = capsift.apply_annuli(ras=[1.0], decs=[2.0], annuli=[an])
    union = capsift.apply_polygons([1.0], [2.0], polygons=[po])
    reveal_type(capsift.__all__)
"""

# (line, what mypy must refuse, a phrase of its message)
BAD = [
    ("capsift.Aperture(0, 0, 1).check_points('12', [1.0])", "a str", "incompatible type"),
    ("capsift.Aperture(0, 0, 1).check_points({1.0}, [1.0])", "a set", "incompatible type"),
    ("capsift.apply_polygons([1.0], [2.0], [capsift.Aperture(0, 0, 1)])", "a region of another class", "List item 0"),
    ("capsift.Aperture(0, 0, radius=1)", "a misspelt keyword", "Unexpected keyword argument"),
    ("capsift.Polygon(ra_vertices=[0], dec_vertices=[0])", "the usual spelling", "Unexpected keyword argument"),
    ("capsift.Anulus(0, 0, 1)", "a missing argument", "Missing positional argument"),
    ("x: str = capsift.Aperture(0, 0, 1).is_inside(0, 0)", "a bool for a str", "Incompatible types in assignment"),
    ("s: str = capsift.apply_annuli([], [], [])", "a list for a str", "Incompatible types in assignment"),
    ("class Mine(capsift.Aperture): ...", "a subclass", "final"),
    ("capsift.Aperture(0, 0, 1).radius_deg", "an attribute", "has no attribute"),
    ("capsift.__version__", "a version attribute", "has no attribute"),
]


def test_mypy_strict_accepts_typed_use(tmp_path):
    need("numpy")
    (tmp_path / "good.py").write_text(textwrap.dedent(GOOD), encoding="utf-8")
    done = mypy(tmp_path, "good.py")
    assert done.returncode == 0, done.stdout
    assert re.search(r'Revealed type is "list\[(builtins\.)?str\]"', done.stdout)


@pytest.fixture(scope="module")
def refusals(tmp_path_factory):
    """mypy's messages per line of one file holding every BAD line (line 3 onwards)."""
    tmp = tmp_path_factory.mktemp("bad")
    (tmp / "bad.py").write_text("import capsift\n\n" + "\n".join(b[0] for b in BAD) + "\n", encoding="utf-8")
    done = mypy(tmp, "bad.py")
    messages = {}
    for m in re.finditer(r"^bad\.py:(\d+): error: (.*)$", done.stdout, re.MULTILINE):
        messages.setdefault(int(m.group(1)), []).append(m.group(2))
    return messages


@pytest.mark.parametrize("index, line, what, phrase", [(i, *b) for i, b in enumerate(BAD)], ids=[b[1] for b in BAD])
def test_mypy_refuses(refusals, index, line, what, phrase):
    messages = refusals.get(3 + index, [])
    assert messages, f"mypy accepted {what}: {line}"
    assert any(phrase in m for m in messages), messages
