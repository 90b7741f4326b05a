"""What an installed capsift carries: one version from pyproject.toml, the
licence, the changelog entry, and the type stubs beside the extension."""

import re
import sys
from importlib import metadata
from pathlib import Path

import capsift

ROOT = Path(__file__).resolve().parents[2]


def pyproject_version():
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    return re.search(r'^version = "([^"]+)"$', text, re.MULTILINE).group(1)


def test_one_version_everywhere():
    version = pyproject_version()
    assert metadata.version("capsift") == version
    assert f"## [{version}]" in (ROOT / "CHANGELOG.md").read_text(encoding="utf-8")
    assert not hasattr(capsift, "__version__")
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    assert "SKBUILD_PROJECT_VERSION" in cmake and "project(capsift VERSION 0" not in cmake


def test_the_module_is_the_installed_one_not_the_source_tree():
    module = Path(capsift.__file__).resolve()
    assert module.suffix in {".so", ".pyd"}
    assert "site-packages" in module.parts
    assert Path(sys.prefix).resolve() in module.parents


def test_the_wheel_installed_the_stubs_and_the_licence():
    dist = metadata.distribution("capsift")
    files = {str(f) for f in dist.files}
    module = Path(capsift.__file__).name
    assert {module, "capsift.pyi", "capsift-stubs/py.typed", "capsift-stubs/__init__.pyi"} <= files
    licence = [f for f in dist.files if f.name == "LICENSE"]
    assert licence and "MIT License" in licence[0].read_text(encoding="utf-8")
    assert "MIT License" in (ROOT / "LICENSE").read_text(encoding="utf-8")
    assert dist.metadata["Name"] == "capsift"
    assert dist.metadata["Requires-Python"] == ">=3.9"


def test_the_extras_name_what_the_examples_and_docs_need():
    requires = metadata.requires("capsift") or []
    extras = {re.search(r'extra == "([^"]+)"', r).group(1) for r in requires if "extra ==" in r}
    assert {"test", "plot", "dask", "docs", "lint", "dev"} <= extras
    assert any(r.startswith("matplotlib") and 'extra == "plot"' in r for r in requires)
    assert any(r.startswith("dask[distributed]") and 'extra == "dask"' in r for r in requires)
