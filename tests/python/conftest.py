import subprocess
import sys
import textwrap

import pytest

import capsift

InternalFailure = None


def internal_failure_type():
    """The module's InternalFailure class, caught from a failing call."""
    global InternalFailure
    if InternalFailure is None:
        try:
            capsift.Aperture(0.0, 0.0, 200.0).check_points([], [])
        except BaseException as e:  # noqa: BLE001 - that is the point
            InternalFailure = type(e)
    return InternalFailure


@pytest.fixture(scope="session")
def internal_failure():
    return internal_failure_type()


def run_python(code):
    """Runs code in a fresh interpreter; returns the CompletedProcess."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


# Tiny fixtures for odd inputs.
class FloatRaises:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


class HasFloat:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class LyingSequence:
    """A sequence whose __len__ says `length` while iteration yields `items`."""

    def __init__(self, items, length):
        self.items = list(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


class IterRaises:
    """A sequence whose iteration raises after yielding `good` items."""

    def __init__(self, good, exc):
        self.good = list(good)
        self.exc = exc

    def __len__(self):
        return len(self.good) + 1

    def __getitem__(self, i):
        return self.good[i]

    def __iter__(self):
        yield from self.good
        raise self.exc
