import importlib
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest


# The odd-input fixtures are shared with the reliability suite, which runs in
# its own pytest process (its conftest differs), so they live beside it.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "reliability"))
from oddities import (  # noqa: E402
    FloatRaises,
    HasFloat,
    IterRaises,
    LyingSequence,
    internal_failure_type,
    under_address_sanitizer,
)

__all__ = ["FloatRaises", "HasFloat", "IterRaises", "LyingSequence", "need", "run_python", "under_address_sanitizer"]


@pytest.fixture(scope="session")
def internal_failure():
    return internal_failure_type()


def run_python(code):
    """Runs code in a fresh interpreter; returns the CompletedProcess."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


def need(module):
    """The module, or a skip where it is not installed; CI (CAPSIFT_REQUIRE_ALL=1) never skips."""
    if os.environ.get("CAPSIFT_REQUIRE_ALL"):
        return importlib.import_module(module)
    return pytest.importorskip(module)


def pytest_configure(config):
    config.addinivalue_line("markers", "engines: a documentation recipe that runs LSDB or astropy (test_docs.ENGINES)")
