"""What an installed capsift carries: one version from pyproject.toml, the
licence, the changelog entry, and the type stubs beside the extension."""

import re
import sys
from importlib import metadata
from pathlib import Path

from packaging.specifiers import SpecifierSet

import capsift

ROOT = Path(__file__).resolve().parents[2]


def pyproject_version():
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    return re.search(r'^version = "([^"]+)"$', text, re.MULTILINE).group(1)


def classifier_minors():
    """The minor versions of CPython 3 that the classifiers name: the ones CI tests."""
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    return [int(m) for m in re.findall(r'"Programming Language :: Python :: 3\.(\d+)"', text)]


def test_the_tested_versions_are_named_alike_everywhere():
    minors = classifier_minors()
    assert minors == list(range(minors[0], minors[-1] + 1)), "the tested versions have a gap"
    assert sys.version_info[:2] in [(3, m) for m in minors], "this interpreter is not one of the tested versions"
    # Requires-Python admits exactly those versions, as the installer reads it.
    allowed = SpecifierSet(metadata.metadata("capsift")["Requires-Python"])
    assert [m for m in range(40) if allowed.contains(f"3.{m}.0")] == minors
    assert [m for m in range(40) if allowed.contains(f"3.{m}.99")] == minors
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    build = re.search(r'^build = "([^"]*)"$', text, re.MULTILINE).group(1)
    assert build == " ".join(f"cp3{m}-*" for m in minors)
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert f"CPython 3.{minors[0]} to 3.{minors[-1]}" in readme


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


def test_the_extras_name_what_the_examples_and_docs_need():
    requires = metadata.requires("capsift") or []
    extras = {re.search(r'extra == "([^"]+)"', r).group(1) for r in requires if "extra ==" in r}
    assert {"test", "plot", "dask", "docs", "lint", "dev"} <= extras
    assert any(r.startswith("matplotlib") and 'extra == "plot"' in r for r in requires)
    assert any(r.startswith("dask[distributed]") and 'extra == "dask"' in r for r in requires)
