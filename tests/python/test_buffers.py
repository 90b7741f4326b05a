"""Buffers read directly (numpy.ndarray, array.array, memoryview) give exactly what iteration gives.

The oracle wraps the same object in a plain Python sequence, so the module
has to iterate it item by item; every answer and every error must match, for
every dtype, stride and shape, the fast ones and the refused ones alike.
"""

import array
import struct
import sys
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import capsift

from conftest import run_python


class Iterated:
    """The same items, reachable only by iteration (len and items delegated)."""

    def __init__(self, obj):
        self.obj = obj

    def __len__(self):
        return len(self.obj)

    def __getitem__(self, i):
        return self.obj[i]

    def __iter__(self):
        return iter(self.obj)


def floats_of(obj):
    """What iteration plus the number conversion gives, or None if that fails."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            # float() also parses text; the number conversion does not.
            return [float(v) if not isinstance(v, (str, bytes, np.str_, np.bytes_)) else None + 0 for v in obj]
    except Exception:  # noqa: BLE001 - any failure: the probes fall back
        return None


def outcome(ras, decs, probes):
    """Every answer the module gives for these inputs, or the error it raises."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            masks = [capsift.Aperture(a, d, 0.0).check_points(ras, decs) for a, d in probes]
            masks.append(capsift.Aperture(10.0, 20.0, 60.0).check_points(ras, decs))
            masks.append(capsift.apply_apertures(ras, decs, [capsift.Aperture(a, d, 1e-9) for a, d in probes]))
            masks.append(capsift.apply_annuli(ras, decs, [capsift.Anulus(0.0, 0.0, 1.0, 90.0)]))
            masks.append(capsift.apply_polygons(ras, decs, [capsift.Polygon([0, 90, 45], [0, 0, 60])]))
            return masks
    except Exception as e:  # noqa: BLE001 - the error is part of the outcome
        return (type(e), str(e))


def assert_same_as_iteration(obj):
    values = floats_of(obj)
    # A radius-0 aperture at each value's own position singles it out: any
    # change of the converted double moves the unit vector.
    probes = [(v, v) for v in values[:12]] if values else [(0.0, 0.0)]
    direct = outcome(obj, obj, probes)
    assert direct == outcome(Iterated(obj), Iterated(obj), probes)
    if values is not None:
        assert direct == outcome(values, values, probes)
        # Mixed with a list of floats in the other argument.
        assert outcome(obj, values, probes) == outcome(values, values, probes)


# ------------------------------------------------------------- strategies ---

DTYPES = [
    "f8", "f4", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "?",  # read directly
    "<f8", ">f8", ">i4", ">u8", "f2", "c16", "g", "M8[s]", "O",  # iterated
]


@st.composite
def ndarrays(draw):
    dtype = np.dtype(draw(st.sampled_from(DTYPES)))
    if dtype.kind == "O":
        base = np.array(draw(st.lists(st.floats(), max_size=12)) + [None] * draw(st.integers(0, 1)), dtype=object)
        if base.ndim != 1:
            base = np.zeros(0, dtype=object)
    else:
        shape = draw(st.sampled_from(["0d", "1d", "2d"]))
        dims = {"0d": (), "1d": (draw(st.integers(0, 24)),), "2d": (draw(st.integers(0, 4)), draw(st.integers(0, 4)))}
        base = draw(hnp.arrays(dtype, dims[shape]))
    step = draw(st.sampled_from([1, 1, 2, 3, -1, -2]))
    if base.ndim == 1:
        start = draw(st.integers(0, 2))
        base = base[start::step] if step > 0 else base[::step]
    elif base.ndim == 2:
        base = draw(st.sampled_from([base, base.T, base[:, ::2], base[::-1]]))
    if base.ndim >= 1 and draw(st.booleans()):
        base = np.broadcast_to(base, base.shape)  # read-only view
    return base


ARRAY_CODES = {
    "b": st.integers(-(2**7), 2**7 - 1),
    "B": st.integers(0, 2**8 - 1),
    "h": st.integers(-(2**15), 2**15 - 1),
    "H": st.integers(0, 2**16 - 1),
    "i": st.integers(-(2**31), 2**31 - 1),
    "I": st.integers(0, 2**32 - 1),
    "l": st.integers(-(2**63), 2**63 - 1),
    "L": st.integers(0, 2**64 - 1),
    "q": st.integers(-(2**63), 2**63 - 1),
    "Q": st.integers(0, 2**64 - 1),
    "f": st.floats(width=32),
    "d": st.floats(),
    "u": st.characters(codec="utf-8", exclude_categories=["Cs"]),
}


@st.composite
def arrays_array(draw):
    code = draw(st.sampled_from(sorted(ARRAY_CODES)))
    items = draw(st.lists(ARRAY_CODES[code], max_size=24))
    return array.array(code, "".join(items) if code == "u" else items)


@st.composite
def memoryviews(draw):
    kind = draw(st.sampled_from(["ndarray", "array", "cast", "cast2d", "scalar"]))
    if kind == "ndarray":
        base = draw(ndarrays())
        if base.dtype.kind in "OM":
            base = np.zeros(3)
        try:
            view = memoryview(base)
        except (ValueError, TypeError, BufferError):
            view = memoryview(np.ascontiguousarray(base))
    elif kind == "array":
        view = memoryview(draw(arrays_array()))
    elif kind == "scalar":
        view = memoryview(np.float64(draw(st.floats())))  # 0-d
    else:
        fmt = draw(st.sampled_from(list("bBhHiIlLqQnNfd?cP")))
        size = struct.calcsize(fmt)
        count = draw(st.integers(0, 8))
        raw = draw(st.binary(min_size=size * count, max_size=size * count))
        if fmt == "?":
            raw = bytes(b & 1 for b in raw)
        view = memoryview(raw).cast(fmt)
        if kind == "cast2d" and count % 2 == 0 and count:
            view = memoryview(raw).cast("B").cast(fmt, [2, count // 2])
    if view.ndim == 1 and draw(st.booleans()):
        view = view[:: draw(st.sampled_from([2, -1, -3]))]
    return view


FAST = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@FAST
@given(ndarrays())
def test_ndarrays_behave_as_iteration(arr):
    assert_same_as_iteration(arr)


@FAST
@given(arrays_array())
def test_array_arrays_behave_as_iteration(arr):
    assert_same_as_iteration(arr)


@FAST
@given(memoryviews())
def test_memoryviews_behave_as_iteration(view):
    assert_same_as_iteration(view)


# ------------------------------------------------------------------ table ---

BIG = [0, 1, -1, 2**53, 2**53 + 1, 2**53 + 3, 2**62 + 2**9 + 1, 2**63 - 1, -(2**63), -(2**63) + 1025]
UBIG = [0, 1, 2**53 + 1, 2**63, 2**63 + 1025, 2**64 - 1, 2**64 - 1025, 2**64 - 2049]


@pytest.mark.parametrize(
    "obj",
    [
        np.array(BIG, dtype=np.int64),
        np.array(UBIG, dtype=np.uint64),
        array.array("q", BIG),
        array.array("Q", UBIG),
        memoryview(array.array("Q", UBIG)),
        np.array([0.1, -0.0, np.nan, np.inf, -np.inf, 1e308, 5e-324], dtype=np.float64),
        np.array([0.1, -0.0, np.nan, np.inf, 3.4e38, 1e-45], dtype=np.float32),
        np.arange(20.0)[::-3],
        np.arange(20.0)[3:4],
        np.zeros(0),
        np.zeros((0, 3)),
        np.zeros((3, 0)),
        np.arange(6.0).reshape(6, 1),  # rows of one element convert (with a warning)
        np.arange(6.0).reshape(2, 3),  # rows of three do not
        np.array(3.0),  # 0-d
        np.arange(4.0).astype(">f8"),
        np.arange(4.0).astype(np.float16),
        np.array([True, False]),
        np.array([0, 2, 1, 255], dtype=np.uint8).view(bool),  # True is any nonzero byte
        np.array([1 + 2j]),
        np.array(["1.5", "2"]),
        np.array([b"1", b"2"]),
        np.frombuffer(b"\x00" + bytes(8 * 4), dtype=np.float64, offset=1),  # unaligned
        array.array("u", "12"),
        memoryview(b"\x01\x02\xff"),
        memoryview(b"abc").cast("c"),
        memoryview(bytes([0, 2, 1, 255])).cast("?"),
        memoryview(bytes(16)).cast("d", [2, 1]),
        memoryview(bytes(8)).cast("d", []),  # 0-d
    ],
    ids=repr,
)
def test_cases_behave_as_iteration(obj):
    assert_same_as_iteration(obj)


def test_released_memoryview_fails_as_iteration():
    # Its buffer cannot be taken, so it is iterated, which raises unprefixed.
    view = memoryview(array.array("d", [1.0, 2.0]))
    view.release()
    with pytest.raises(ValueError, match="^operation forbidden on released memoryview object$"):
        capsift.Aperture(0.0, 0.0, 1.0).check_points(view, [1.0])


def test_ndarray_subclass_and_exporters_of_other_types_are_iterated():
    class Sub(np.ndarray):
        def __iter__(self):
            yield from (1.0, 2.0)

    sub = np.arange(5.0).view(Sub)
    assert capsift.Aperture(1.0, 1.0, 0.0).check_points(sub, sub) == [True, False]
    # bytes and bytearray export buffers too but are iterated (ints 0..255).
    assert capsift.Aperture(2.0, 2.0, 0.0).check_points(bytearray(b"\x02\x03"), b"\x02\x02") == [True, False]


def test_the_buffer_is_released_after_the_call():
    arr = array.array("d", [1.0, 2.0])
    capsift.Aperture(1.0, 1.0, 0.0).check_points(arr, arr)
    arr.append(3.0)  # BufferError if an export were still held
    x = np.arange(3.0)
    capsift.apply_apertures(x, x, [])
    x.resize(5, refcheck=False)


def test_polygon_vertices_from_buffers():
    ras, decs = [0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0]
    from_lists = capsift.Polygon(ras, decs)
    from_arrays = capsift.Polygon(np.array(ras), array.array("d", decs))
    probes = np.linspace(-1, 11, 13)
    assert from_lists.check_points(probes, probes) == from_arrays.check_points(probes, probes)


def test_numpy_is_never_imported():
    proc = run_python(
        """
        import array, sys
        import capsift
        a = array.array("d", [1.0, 2.0])
        capsift.Aperture(1.0, 1.0, 0.0).check_points(a, memoryview(a))
        assert "numpy" not in sys.modules, "numpy was imported"
        """
    )
    assert proc.returncode == 0, proc.stderr


def test_array_array_is_iterated_when_its_module_is_gone():
    proc = run_python(
        """
        import array, sys
        import capsift
        a = array.array("d", [1.0, 2.0])
        del sys.modules["array"]
        assert capsift.Aperture(1.0, 1.0, 0.0).check_points(a, a) == [True, False]
        sys.modules["array"] = 5  # not a module: still only iteration
        assert capsift.Aperture(2.0, 2.0, 0.0).check_points(a, a) == [False, True]
        """
    )
    assert proc.returncode == 0, proc.stderr


if sys.byteorder != "little":  # pragma: no cover
    pytestmark = pytest.mark.skip("byte-order cases above assume little-endian")
