"""Conversion of numbers and sequences, and the argument error."""

import array
import gc
import sys

import numpy as np
import pytest

import capsift

from conftest import FloatRaises, HasFloat, IterRaises, LyingSequence, under_address_sanitizer

APERTURE = capsift.Aperture(0.0, 0.0, 10.0)


class MyTypeError(TypeError):
    pass


# ---------------------------------------------------------------- numbers ---


@pytest.mark.parametrize(
    "value, expected",
    [
        (-1.0, -1.0),
        (-1, -1.0),
        (True, 1.0),
        (np.float32(2.5), 2.5),
        (np.int64(3), 3.0),
        (HasFloat(4.0), 4.0),
        (2**53 + 1, float(2**53 + 1)),
    ],
)
def test_numbers_that_convert(value, expected):
    # A centre at the converted value contains exactly that position.
    assert capsift.Aperture(value, 0.0, 0.0).is_inside(expected, 0.0) is True
    assert capsift.Aperture(expected, 0.0, 0.0).is_inside(value, 0.0) is True


@pytest.mark.parametrize(
    "value, exc_type, prefixed",
    [
        ("1.0", TypeError, True),
        (None, TypeError, True),
        ([1.0], TypeError, True),
        (1j, TypeError, True),
        (10**400, OverflowError, False),
        (FloatRaises(ValueError("bad")), ValueError, False),
        (FloatRaises(MyTypeError("sub")), MyTypeError, False),
        (FloatRaises(KeyboardInterrupt()), KeyboardInterrupt, False),
        (HasFloat("not a float"), TypeError, True),
    ],
)
@pytest.mark.parametrize(
    "call, param",
    [
        (lambda v: capsift.Aperture(v, 0, 1), "ra_center"),
        (lambda v: capsift.Aperture(0, v, 1), "dec_center"),
        (lambda v: capsift.Aperture(0, 0, v), "radius_deg"),
        (lambda v: capsift.Anulus(0, 0, v, 1), "inner_radius"),
        (lambda v: capsift.Anulus(0, 0, 0, v), "outer_radius"),
        (lambda v: APERTURE.is_inside(v, 0), "ra_point"),
        (lambda v: APERTURE.is_inside(0, v), "dec_point"),
    ],
)
def test_number_argument_errors(value, exc_type, prefixed, call, param):
    with pytest.raises(BaseException) as info:
        call(value)
    err = info.value
    assert type(err) is exc_type
    if prefixed:
        assert str(err).startswith(f"argument '{param}': ")
        assert err.__suppress_context__ is True
        assert err.__cause__ is None
    else:
        assert not str(err).startswith("argument ")


def test_argument_error_keeps_the_interpreter_text_and_cause():
    with pytest.raises(TypeError) as info:
        APERTURE.is_inside("abc", 0)
    assert str(info.value) == "argument 'ra_point': must be real number, not str"

    cause = ValueError("root")

    class RaisesWithCause:
        def __float__(self):
            raise TypeError("inner") from cause

    with pytest.raises(TypeError) as info:
        APERTURE.is_inside(RaisesWithCause(), 0)
    assert str(info.value) == "argument 'ra_point': inner"
    assert info.value.__cause__ is cause
    assert info.value.__suppress_context__ is True


def test_only_the_first_failing_argument_is_reported():
    with pytest.raises(TypeError, match="^argument 'ra_point': "):
        APERTURE.is_inside("a", "b")
    with pytest.raises(TypeError, match="^argument 'dec_center': "):
        capsift.Anulus(0, None, None, None)


# -------------------------------------------------------------- sequences ---

STR_TEXT = "a str cannot be converted into a sequence of values"


class StrSub(str):
    pass


def gen():
    yield 1.0


ACCEPTED = [
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0]),
    ((1.0, 2, True), [1.0, 2.0, 1.0]),
    (range(3), [0.0, 1.0, 2.0]),
    (array.array("d", [1.5, -2.5]), [1.5, -2.5]),
    (array.array("i", [7, 8]), [7.0, 8.0]),
    (b"\x00\x7f\xff", [0.0, 127.0, 255.0]),
    (memoryview(array.array("d", [4.0, 5.0])), [4.0, 5.0]),
    (np.array([1.0, 2.0]), [1.0, 2.0]),
    (np.array([1, 2], dtype=np.int16), [1.0, 2.0]),
    ([], []),
    (LyingSequence([1.0, 2.0], 100), [1.0, 2.0]),
    (LyingSequence([1.0, 2.0], 0), [1.0, 2.0]),
    (LyingSequence([1.0, 2.0], ValueError("len")), [1.0, 2.0]),
    (LyingSequence([1.0, 2.0], TypeError("len")), [1.0, 2.0]),
    (LyingSequence([1.0, 2.0], MyTypeError("len")), [1.0, 2.0]),
    (LyingSequence([1.0], 2**59), [1.0]),
    (LyingSequence([1.0], 2**40), [1.0]),
    (LyingSequence([1.0], 2**31), [1.0]),
]


@pytest.mark.parametrize("seq, values", ACCEPTED, ids=[type(s).__name__ for s, _ in ACCEPTED])
def test_sequences_that_convert(seq, values):
    # check_points flags position i exactly when its converted ra is the
    # centre's ra; scanning every expected value recovers the array.
    n = len(values)
    result = capsift.apply_apertures(seq, [0.0] * n, [capsift.Aperture(v, 0.0, 0.0) for v in values])
    assert result == [True] * n
    for i, v in enumerate(values):
        mask = capsift.Aperture(v, 0.0, 0.0).check_points(seq, [0.0] * n)
        assert len(mask) == n
        assert mask[i] is True


REFUSED = [
    ("123", TypeError, STR_TEXT),
    (StrSub("12"), TypeError, STR_TEXT),
    (5, TypeError, "'int' object cannot be cast as 'Sequence'"),
    (None, TypeError, "'NoneType' object cannot be cast as 'Sequence'"),
    ({1: 2}, TypeError, "'dict' object cannot be cast as 'Sequence'"),
    ({1.0}, TypeError, "'set' object cannot be cast as 'Sequence'"),
    (gen(), TypeError, "'generator' object cannot be cast as 'Sequence'"),
    (iter([1.0]), TypeError, "'list_iterator' object cannot be cast as 'Sequence'"),
    (APERTURE, TypeError, "'Aperture' object cannot be cast as 'Sequence'"),
    ([1.0, None], TypeError, "must be real number, not NoneType"),
    ([1.0, "2"], TypeError, "must be real number, not str"),
    (IterRaises([1.0], TypeError("iteration broke")), TypeError, "iteration broke"),
    (IterRaises([1.0], ValueError("iteration broke")), ValueError, None),
    (IterRaises([1.0], KeyboardInterrupt()), KeyboardInterrupt, None),
    # Only exceptions derived from Exception mean "no length hint".
    (LyingSequence([1.0], KeyboardInterrupt()), KeyboardInterrupt, None),
    (LyingSequence([1.0], SystemExit(3)), SystemExit, None),
    (LyingSequence([1.0], GeneratorExit()), GeneratorExit, None),
    ([1.0, 10**400], OverflowError, None),
    ([FloatRaises(ValueError("v"))], ValueError, None),
    ([FloatRaises(MyTypeError("v"))], MyTypeError, None),
]


@pytest.mark.parametrize("seq, exc_type, text", REFUSED, ids=[repr(r[0])[:20] for r in REFUSED])
@pytest.mark.parametrize(
    "call, param",
    [
        (lambda s: APERTURE.check_points(s, [0.0]), "ra_points"),
        (lambda s: APERTURE.check_points([0.0], s), "dec_points"),
        (lambda s: capsift.Polygon(s, [0.0, 1.0]), "ra_verticies"),
        (lambda s: capsift.Polygon([0.0, 1.0], s), "dec_verticies"),
        (lambda s: capsift.apply_apertures(s, [], []), "ras"),
        (lambda s: capsift.apply_annuli([], s, []), "decs"),
    ],
)
def test_sequence_argument_errors(seq, exc_type, text, call, param):
    with pytest.raises(BaseException) as info:
        call(seq)
    assert type(info.value) is exc_type
    if exc_type is TypeError:
        assert str(info.value) == f"argument '{param}': {text}"
    else:
        assert not str(info.value).startswith("argument ")


@pytest.mark.parametrize(
    "fn, param, cls, other",
    [
        (capsift.apply_apertures, "apertures", "Aperture", capsift.Anulus(0, 0, 0, 1)),
        (capsift.apply_annuli, "annuli", "Anulus", APERTURE),
        (capsift.apply_polygons, "polygons", "Polygon", APERTURE),
        (capsift.apply_annuli, "annuli", "Anulus", 1.0),
    ],
)
def test_region_lists_check_each_item(fn, param, cls, other):
    with pytest.raises(TypeError) as info:
        fn([0.0], [0.0], [other])
    assert str(info.value) == f"argument '{param}': '{type(other).__qualname__}' object cannot be cast as '{cls}'"
    with pytest.raises(TypeError, match=f"^argument '{param}': a str"):
        fn([0.0], [0.0], "abc")
    with pytest.raises(TypeError, match=f"^argument '{param}': 'int' object cannot be cast as 'Sequence'"):
        fn([0.0], [0.0], 3)


def test_region_list_accepts_tuple_generatorless_sequences_and_repeats():
    ap = capsift.Aperture(0.0, 0.0, 1.0)
    assert capsift.apply_apertures([0.0, 5.0], [0.0, 0.0], (ap, ap)) == [True, False]
    assert capsift.apply_apertures([0.0], [0.0], LyingSequence([ap], 10**6)) == [True]


def huge_view(dtype, n, wrap=lambda a: a):
    # A zero-stride view claims n items over a single element of memory.
    return lambda: wrap(np.broadcast_to(np.zeros((), dtype), (n,)))


# Every object whose length is 2**60 items or more, whether it comes from
# __len__ or from a buffer's shape, fails before any storage is sized from it.
CAPACITY_OVERFLOWS = [
    ("len 2^60", lambda: LyingSequence([1.0], 2**60)),
    ("len 2^62", lambda: LyingSequence([1.0], 2**62)),
    ("len maxsize", lambda: LyingSequence([1.0], sys.maxsize)),
    ("float32 view 2^60", huge_view(np.float32, 2**60)),
    ("int16 view 2^60", huge_view(np.int16, 2**60)),
    ("int8 view 2^62", huge_view(np.int8, 2**62)),
    ("int8 view 2^63-1", huge_view(np.int8, 2**63 - 1)),
    ("uint8 view 2^62", huge_view(np.uint8, 2**62)),
    ("uint8 view 2^63-1", huge_view(np.uint8, 2**63 - 1)),
    ("memoryview float32 2^60", huge_view(np.float32, 2**60, memoryview)),
    ("memoryview int8 2^63-1", huge_view(np.int8, 2**63 - 1, memoryview)),
    ("big-endian view 2^60 (iterated)", huge_view(">f4", 2**60)),
]
NUMBER_ENTRY_POINTS = [
    ("ra_points", lambda s: APERTURE.check_points(s, [0.0])),
    ("dec_points", lambda s: APERTURE.check_points([0.0], s)),
    ("ra_verticies", lambda s: capsift.Polygon(s, [0.0])),
    ("dec_verticies", lambda s: capsift.Polygon([0.0], s)),
    ("ras", lambda s: capsift.apply_apertures(s, [0.0], [])),
    ("decs", lambda s: capsift.apply_polygons([0.0], s, [])),
    ("annuli", lambda s: capsift.apply_annuli([0.0], [0.0], s)),
]


@pytest.mark.parametrize("name, make", CAPACITY_OVERFLOWS, ids=[c[0] for c in CAPACITY_OVERFLOWS])
@pytest.mark.parametrize("param, call", NUMBER_ENTRY_POINTS, ids=[e[0] for e in NUMBER_ENTRY_POINTS])
def test_capacity_overflow_for_a_length_of_2_to_60(internal_failure, name, make, param, call):
    with pytest.raises(internal_failure) as info:
        call(make())
    assert str(info.value) == "capacity overflow"


def test_lengths_below_the_limit_are_only_hints():
    # A length of 2**64 does not fit Py_ssize_t: len() raises, the hint is 0.
    assert APERTURE.check_points(LyingSequence([1.0], 2**64), [0.0]) == [True]


# AddressSanitizer's operator new reports and aborts instead of throwing.
@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer aborts on a failed operator new")
def test_a_view_below_the_limit_fails_only_for_memory():
    # A view just below the limit is read, and fails only when storage for
    # its converted values cannot be had.
    with pytest.raises(MemoryError):
        APERTURE.check_points(np.broadcast_to(np.float32(0), (2**60 - 1,)), [0.0])


def test_mutation_during_conversion_is_safe():
    victim = [1.0, 2.0, 3.0, 4.0]

    class Shrinks:
        def __float__(self):
            del victim[:]  # frees every later item while the list is walked
            gc.collect()
            return 0.5

    victim.insert(1, Shrinks())
    # Iteration ends where the list now ends: only 1.0 and 0.5 were yielded.
    assert APERTURE.check_points(victim, [0.0] * 10) == [True, True]

    growing = [1.0]

    class Grows:
        def __float__(self):
            if len(growing) < 5:
                growing.append(1.0)
            return 1.0

    growing.append(Grows())
    assert len(APERTURE.check_points(growing, [0.0] * 10)) == 3


@pytest.mark.parametrize("arr", [np.array(1.0), np.array([[1.0, 2.0]])], ids=["0-d", "2-D"])
def test_numpy_arrays_that_do_not_iterate_to_numbers(arr):
    with pytest.raises(TypeError, match="^argument 'ra_points': "):
        APERTURE.check_points(arr, [0.0])


def test_result_lists_hold_the_singletons():
    result = capsift.Aperture(0.0, 0.0, 1.0).check_points([0.0, 50.0, 0.5], [0.0, 0.0, 0.5])
    assert result == [True, False, True]
    assert all(v is True or v is False for v in result)
    assert capsift.Aperture(0.0, 0.0, 1.0).check_points([], []) == []
