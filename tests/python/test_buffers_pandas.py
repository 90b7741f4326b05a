"""pandas columns read through their ndarray give exactly what iteration gives.

An exact Series or Index of a numpy real, integer or bool dtype is read from
the array that holds its values; every other column (nullable, categorical,
object, string, datetime, float16, ...) and every subclass is iterated.  Each
answer and each error must match iterating the same column item by item,
also beside an argument of another length.
"""

import contextlib

import numpy as np
import pytest
from hypothesis import assume, given
from hypothesis import strategies as st

import capsift

from conftest import need, run_python
from test_buffers import BIG, FAST, UBIG, Iterated, assert_same_as_iteration, floats_of, ndarrays, outcome

pd = need("pandas")


def assert_column_same_as_iteration(col, length):
    """Both arguments the column, then the column beside a list of `length` items."""
    assert_same_as_iteration(col)
    values = floats_of(col)
    other = ((values or [0.5]) * (length + 1))[:length]
    probes = [(v, v) for v in (values or [0.0])[:12]]
    assert outcome(col, other, probes) == outcome(Iterated(col), other, probes)
    assert outcome(other, col, probes) == outcome(other, Iterated(col), probes)


# ------------------------------------------------------------- strategies ---

@st.composite
def columns(draw):
    """A Series or Index of any dtype that the ndarray suite draws, maybe sliced."""
    arr = draw(ndarrays().filter(lambda a: a.ndim == 1))
    try:
        if draw(st.booleans()):
            col = pd.Series(arr, index=np.arange(len(arr))[::-1])  # labels unlike positions
            step = draw(st.sampled_from([1, 2, -1]))
            return col.iloc[::step]
        return pd.Index(arr)
    except (TypeError, ValueError, NotImplementedError):  # float16 and others make no Index
        assume(False)


@FAST
@given(columns(), st.integers(0, 30))
def test_columns_behave_as_iteration(col, length):
    assert_column_same_as_iteration(col, length)


# ------------------------------------------------------------------ table ---

ODD_BOOLS = np.array([0, 2, 1, 255], dtype=np.uint8).view(bool)  # True is any nonzero byte

COLUMNS = {
    "float64": pd.Series([0.1, -0.0, np.nan, np.inf, -np.inf, 1e308, 5e-324]),
    "float32": pd.Series(np.array([0.1, 3.4e38, 1e-45], dtype=np.float32)),
    "int64 extremes": pd.Series(np.array(BIG, dtype=np.int64)),
    "uint64 extremes": pd.Index(np.array(UBIG, dtype=np.uint64)),
    "bool": pd.Series([True, False, True]),
    "bool bytes other than 0 and 1": pd.Series(ODD_BOOLS),
    "bool Index": pd.Index(ODD_BOOLS),
    "empty float64": pd.Series([], dtype=float),
    "empty object": pd.Series([], dtype=object),
    "float16": pd.Series(np.array([0.5, 1.5], dtype=np.float16)),
    "big-endian float64": pd.Series(np.array([0.5, 1.5], dtype=">f8")),
    "complex": pd.Series([1 + 2j]),
    "Float64": pd.Series([1.5, 2.5], dtype="Float64"),
    "Float64 with NA": pd.Series([1.5, None, 2.5], dtype="Float64"),
    "Float64 Index with NA": pd.Index([1.5, None], dtype="Float64"),
    "Int64": pd.Series([2**53 + 1, -3], dtype="Int64"),
    "Int64 with NA": pd.Series([1, None], dtype="Int64"),
    "boolean with NA": pd.Series([True, None], dtype="boolean"),
    "categorical": pd.Series([1.5, 2.5, 1.5], dtype="category"),
    "categorical with NaN": pd.Series([1.5, np.nan], dtype="category"),
    "CategoricalIndex": pd.CategoricalIndex([1.5, 2.5]),
    "object floats": pd.Series([1.5, 2, np.float32(0.1)], dtype=object),
    "object with None": pd.Series([1.5, None], dtype=object),
    "str": pd.Series(["1.5", "2"]),
    "string": pd.Series(["1.5", "2"], dtype="string"),
    "datetime": pd.Series(pd.to_datetime(["2020-01-01", "2021-06-30"])),
    "datetime with tz": pd.Series(pd.to_datetime(["2020-01-01"]).tz_localize("UTC")),
    "DatetimeIndex": pd.DatetimeIndex(["2020-01-01"]),
    "timedelta": pd.Series(pd.to_timedelta([1, 2], unit="s")),
    "period": pd.Series(pd.period_range("2020-01", periods=2, freq="M")),
    "interval": pd.Series(pd.interval_range(0, 2)),
    "sparse": pd.Series(pd.arrays.SparseArray([0.0, 1.5, 0.0])),
    "RangeIndex": pd.RangeIndex(2**53 - 1, 2**53 + 3),
    "MultiIndex": pd.MultiIndex.from_arrays([[1.5, 2.5], [3.5, 4.5]]),
}


@pytest.mark.parametrize("name", COLUMNS)
@pytest.mark.parametrize("length", [0, 2, 9])
def test_cases_behave_as_iteration(name, length):
    assert_column_same_as_iteration(COLUMNS[name], length)


# ------------------------------------------------------------- the path ---

class Series(pd.Series):
    """A subclass under the very name: the type, not its name, is matched."""


@pytest.fixture
def iterations(monkeypatch):
    """Counts each time pandas's own iteration of a Series or Index runs."""
    calls = []
    for cls in (pd.Series, pd.Index):
        own = cls.__iter__
        monkeypatch.setattr(cls, "__iter__", lambda self, own=own: (calls.append(type(self)), own(self))[1])
    return calls


@pytest.mark.parametrize(
    "name, read_directly",
    [
        ("float64", True),
        ("float32", True),
        ("int64 extremes", True),
        ("uint64 extremes", True),
        ("bool bytes other than 0 and 1", True),
        ("bool Index", True),
        ("float16", False),
        ("big-endian float64", False),
        ("Float64", False),
        ("Int64", False),
        ("categorical", False),
        ("object floats", False),
        ("datetime", False),
    ],
)
def test_only_numpy_real_integer_and_bool_columns_skip_iteration(iterations, name, read_directly):
    col = COLUMNS[name]
    with contextlib.suppress(TypeError):  # a datetime is refused, after iteration
        capsift.Aperture(0.0, 0.0, 1.0).check_points(col, [0.0] * len(col))
    assert (iterations == []) == read_directly


def test_subclasses_are_iterated(iterations):
    col = Series([1.5, 2.5])
    assert capsift.Aperture(2.5, 2.5, 0.0).check_points(col, col) == [False, True]
    assert iterations == [Series, Series]


def test_polygon_vertices_from_columns(iterations):
    ras, decs = [0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0]
    from_lists = capsift.Polygon(ras, decs)
    from_columns = capsift.Polygon(pd.Series(ras), pd.Index(decs))
    probes = np.linspace(-1, 11, 13)
    assert from_lists.check_points(probes, probes) == from_columns.check_points(probes, probes)
    assert iterations == []


def _raise(error):
    def fail(*args, **kwargs):
        raise error("from the look-up")

    return fail


@pytest.mark.parametrize(
    "attr, error, escapes",
    [
        ("to_numpy", ValueError, False),
        ("to_numpy", MemoryError, False),
        ("dtype", AttributeError, False),
        ("to_numpy", KeyboardInterrupt, True),
        ("dtype", SystemExit, True),
    ],
)
def test_a_failing_look_up_means_iteration_unless_it_is_no_exception(monkeypatch, attr, error, escapes):
    monkeypatch.setattr(pd.Series, attr, property(_raise(error)) if attr == "dtype" else _raise(error))
    col = pd.Series([1.5, 2.5])
    call = lambda: capsift.Aperture(2.5, 2.5, 0.0).check_points(col, [1.5, 2.5])  # noqa: E731
    if escapes:
        with pytest.raises(error, match="^from the look-up$"):
            call()
    else:
        assert call() == [False, True]


def test_pandas_is_looked_up_only_where_it_is_loaded():
    proc = run_python(
        """
        import sys
        import numpy as np
        import capsift
        aperture = capsift.Aperture(1.0, 1.0, 0.0)
        assert aperture.check_points(np.array([1.0, 2.0]), [1.0, 1.0]) == [True, False]
        assert "pandas" not in sys.modules, "pandas was imported"

        import pandas as pd
        calls = []
        own = pd.Series.__iter__
        pd.Series.__iter__ = lambda self: (calls.append(1), own(self))[1]
        col = pd.Series([1.0, 2.0])
        for module in (None, 5, pd):  # gone, not a module, back
            if module is None:
                del sys.modules["pandas"]
            else:
                sys.modules["pandas"] = module
            calls.clear()
            assert aperture.check_points(col, [1.0, 1.0]) == [True, False]
            assert calls == ([] if module is pd else [1]), (module, calls)
        """
    )
    assert proc.returncode == 0, proc.stderr
