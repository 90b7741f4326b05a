"""Odd inputs shared by the reliability tests.

Plain Python only: these run on the release interpreter, on the debug
interpreter (which has no numpy) and under the sanitizers.
"""

import contextlib
import itertools
import os
import sys

import capsift

_internal_failure = None


def internal_failure_type():
    """The module's InternalFailure class, caught from a failing call."""
    global _internal_failure
    if _internal_failure is None:
        with quiet():
            try:
                capsift.Aperture(0.0, 0.0, 200.0).check_points([], [])
            except BaseException as e:  # noqa: BLE001 - that is the point
                _internal_failure = type(e)
    return _internal_failure


def earlier_internal_failure():
    """An InternalFailure instance from a failed call, to be raised again."""
    with quiet():
        try:
            capsift.Aperture(0.0, 0.0, 200.0).check_points([], [])
        except BaseException as e:  # noqa: BLE001
            return e
    raise AssertionError("radius 200 did not fail")


@contextlib.contextmanager
def quiet():
    """Sends fd 2 and sys.stderr to /dev/null: internal failures report there
    on every call, and 10,000 reports would drown the test log."""
    sys.stderr.flush()
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved_stderr = sys.stderr
    with open(os.devnull, "w") as sink:
        os.dup2(devnull, 2)
        sys.stderr = sink
        try:
            yield
        finally:
            sys.stderr = saved_stderr
            os.dup2(saved, 2)
            os.close(saved)
            os.close(devnull)


def fresh(exc):
    """A new instance like `exc`.  Raising one shared instance again would keep
    the traceback of its last raise alive (and through its frames the
    arguments of the last call), or grow it by a frame per call."""
    return type(exc)(*exc.args)


# From 3.12 None, True, False, the small ints, the empty tuple and interned
# strings are immortal: the interpreter pins their reference count (2^32 - 1
# on 3.12 and 3.13, None's own) and no incref or decref moves it, so a count
# read off one of them could never show a leak.
_IMMORTAL_COUNT = sys.getrefcount(None) if sys.version_info >= (3, 12) else None


def counted(obj):
    """True when a change in obj's reference count means something: a mortal
    object, and none of the singletons and small ints, whose counts unrelated
    code moves before 3.12 and nothing moves from 3.12 on."""
    if obj is None or obj is True or obj is False or obj is Ellipsis:
        return False
    if type(obj) is int and -5 <= obj <= 256:
        return False
    return _IMMORTAL_COUNT is None or sys.getrefcount(obj) < _IMMORTAL_COUNT


class Boom(Exception):
    """Raised by the odd objects' own Python code; must pass unchanged."""


class FloatRaises:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise fresh(self.exc)

    def __repr__(self):
        return f"FloatRaises({self.exc!r})"


class HasFloat:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"HasFloat({self.value!r})"


class LyingSequence:
    """A sequence whose __len__ says `length` (or raises it) while iteration
    yields `items`."""

    def __init__(self, items, length):
        self.items = list(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise fresh(self.length)
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)

    def __repr__(self):
        return f"LyingSequence({self.items!r}, {self.length!r})"


class IterRaises:
    """A sequence whose iteration raises `exc` after yielding `good`."""

    def __init__(self, good, exc):
        self.good = list(good)
        self.exc = exc

    def __len__(self):
        return len(self.good) + 1

    def __getitem__(self, i):
        return self.good[i]

    def __iter__(self):
        yield from self.good
        raise fresh(self.exc)

    def __repr__(self):
        return f"IterRaises({self.good!r}, {self.exc!r})"


class RepeatSequence:
    """`count` copies of one value, produced by a C-level iterator: 10^8 items
    without 10^8 objects."""

    def __init__(self, value, count, length=None):
        self.value = value
        self.count = count
        self.length = count if length is None else length

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        if 0 <= i < self.count:
            return self.value
        raise IndexError(i)

    def __iter__(self):
        return itertools.repeat(self.value, self.count)


class Mutates:
    """A number whose __float__ runs `action` first (mutating the list it sits
    in, dropping references, ...), then answers `value`."""

    def __init__(self, action, value=1.0):
        self.action = action
        self.value = value

    def __float__(self):
        action, self.action = self.action, None  # once only; breaks cycles
        if action is not None:
            action()
        return self.value

    def __repr__(self):
        return "Mutates(...)"


# The lengths at which a capacity reservation changes meaning: 32-bit, large
# but reservable, exactly 2^60 (capacity overflow starts), 2^62, the largest
# Py_ssize_t, and 2^64 (which len() itself refuses with OverflowError).
LENGTH_BOUNDARIES = [2**31, 2**40, 2**60 - 1, 2**60, 2**62, sys.maxsize, 2**64]

RADIUS_TEXT = "assertion failed: (0...=180.).contains(&angular_separation_degrees)"
UNEQUAL_TEXT_PREFIX = "assertion `left == right` failed"
NAN = float("nan")
INF = float("inf")


def failing_regions():
    """(name, region): every radius that a many-position test rejects."""
    import math

    return [
        ("aperture negative", capsift.Aperture(0, 0, -1e-300)),
        ("aperture above 180", capsift.Aperture(0, 0, math.nextafter(180, 181))),
        ("aperture nan", capsift.Aperture(0, 0, NAN)),
        ("anulus inner nan", capsift.Anulus(0, 0, NAN, 10)),
        ("anulus inner above 180", capsift.Anulus(0, 0, 181, 170)),
        ("anulus outer nan", capsift.Anulus(0, 0, 1, NAN)),
        ("anulus outer above 180", capsift.Anulus(0, 0, 1, 180.00000000001)),
        ("anulus outer below -2^-51", capsift.Anulus(0, 0, 1, -1e-15)),
        ("polygon nan vertex", capsift.Polygon([0, NAN, 10], [0, 0, 10])),
        ("polygon inf vertex", capsift.Polygon([0, 10, 10], [0, 0, INF])),
    ]


def batch_for(region):
    return {
        capsift.Aperture: capsift.apply_apertures,
        capsift.Anulus: capsift.apply_annuli,
        capsift.Polygon: capsift.apply_polygons,
    }[type(region)]


def under_address_sanitizer():
    """True inside a process that runs with AddressSanitizer preloaded."""
    with open("/proc/self/maps") as f:
        return "libasan" in f.read()
