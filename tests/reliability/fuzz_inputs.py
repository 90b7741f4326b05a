"""Hypothesis strategies for hostile arguments, and the oracle that judges one
call.

Every generated argument is an `Arg`: the object passed, the objects whose
reference counts must not change, the number of items its iteration yields
(None when a callback mutates it, so the count is not known in advance), and
the internal failures it may legitimately cause.
"""

import array
import dataclasses
import gc
import sys

from hypothesis import strategies as st

import capsift

from oddities import (
    LENGTH_BOUNDARIES,
    RADIUS_TEXT,
    UNEQUAL_TEXT_PREFIX,
    Boom,
    FloatRaises,
    HasFloat,
    IterRaises,
    LyingSequence,
    Mutates,
    counted,
    earlier_internal_failure,
    failing_regions,
    internal_failure_type,
)

try:
    import numpy as np
except ImportError:  # the debug interpreter has no numpy
    np = None

IF = internal_failure_type()
EARLIER = earlier_internal_failure()

# Fuzzing statistics for the session summary: from 3.12 the counts checked
# show that the reference checks still read mortal objects.
STATS = {"calls": 0, "failures": 0, "counts": 0}


@dataclasses.dataclass
class Arg:
    value: object
    tracked: list = dataclasses.field(default_factory=list)
    length: object = None  # items that iteration yields, None if unknown
    may_fail: frozenset = frozenset()  # texts of allowed InternalFailures
    interrupts: bool = False  # a KeyboardInterrupt may come out of it

    def __repr__(self):
        return repr(self.value)


def _tracked(obj):
    """Objects whose reference count a call must leave unchanged."""
    return [obj] if counted(obj) else []


RAISED = [Boom("boom"), ValueError("value"), TypeError("type"), OverflowError("overflow"),
          type("MyTypeError", (TypeError,), {})("sub"), KeyboardInterrupt(), EARLIER]


def _raising(exc):
    return Arg(FloatRaises(exc), interrupts=isinstance(exc, KeyboardInterrupt),
               may_fail=frozenset([RADIUS_TEXT]) if isinstance(exc, IF) else frozenset())


class FloatSub(float):
    pass


plain_floats = st.floats(allow_nan=True, allow_infinity=True)
number_like = st.one_of(
    plain_floats,
    st.integers(min_value=-(2**1100), max_value=2**1100),  # beyond float range too
    st.booleans(),
    st.sampled_from([None, "1.0", "", b"1", 1j, {}, {1.0}, [1.0], (), object(), array.array("d", [1.0])]),
    st.builds(HasFloat, st.one_of(plain_floats, st.sampled_from(["x", None, 1, 2**70, 1j]))),
    st.builds(FloatSub, plain_floats),
)


@st.composite
def numbers(draw):
    """One argument for a number parameter."""
    if draw(st.integers(0, 9)) == 0:
        return _raising(draw(st.sampled_from(RAISED)))
    v = draw(number_like)
    return Arg(v, tracked=_tracked(v))


@st.composite
def items(draw):
    """One item of a sequence of numbers; mostly plain floats."""
    if draw(st.integers(0, 3)) > 0:
        v = draw(plain_floats)
        return Arg(v, tracked=_tracked(v))
    return draw(numbers())


def _new_float(x):
    return float.fromhex(float(x).hex())


def _mutations(lst):
    """Callbacks that change the list being converted, from inside it."""
    # New float objects, not code constants that another argument may hold.
    return [lst.clear, lambda: lst.append(_new_float(2.5)), lambda: lst.extend([_new_float(1.0)] * 50), lst.reverse,
            lambda: lst.pop() if lst else None, lambda: lst.__delitem__(slice(0, None, 2)),
            lambda: lst.insert(0, Mutates(lst.clear))]


def _gen(values, exc=None):
    yield from values
    if exc is not None:
        raise exc


@st.composite
def number_sequences(draw):
    """One argument for a sequence-of-numbers parameter."""
    parts = draw(st.lists(items(), max_size=8))
    values = [a.value for a in parts]
    n = len(values)
    item_tracked = [o for a in parts for o in a.tracked]
    may_fail = frozenset().union(*[a.may_fail for a in parts])
    interrupts = any(a.interrupts for a in parts)
    kind = draw(st.sampled_from(
        ["list", "list", "list", "tuple", "lying", "lying_boundary", "len_raises", "iter_raises", "array",
         "bytes", "range", "str", "refused", "generator", "mutating", "numpy"]))
    common = dict(may_fail=may_fail, interrupts=interrupts)
    if kind == "list":
        return Arg(values, [values, *item_tracked], n, **common)
    if kind == "tuple":
        t = tuple(values)
        return Arg(t, [t, *item_tracked], n, **common)
    if kind in ("lying", "lying_boundary"):
        length = (draw(st.sampled_from(LENGTH_BOUNDARIES)) if kind == "lying_boundary"
                  else draw(st.integers(0, 20)))
        s = LyingSequence(values, length)
        if (1 << 60) <= length <= sys.maxsize:
            common["may_fail"] = may_fail | {"capacity overflow"}
        return Arg(s, [s, *item_tracked], n, **common)
    if kind == "len_raises":
        exc = draw(st.sampled_from([ValueError("len"), Boom("len"), OverflowError("len"), EARLIER]))
        s = LyingSequence(values, exc)
        if exc is EARLIER:
            common["may_fail"] = may_fail | {RADIUS_TEXT}
        return Arg(s, [s, *item_tracked], n, **common)
    if kind == "iter_raises":
        exc = draw(st.sampled_from(RAISED))
        s = IterRaises(values, exc)
        if exc is EARLIER:
            common["may_fail"] = may_fail | {RADIUS_TEXT}
        common["interrupts"] = interrupts or isinstance(exc, KeyboardInterrupt)
        return Arg(s, [s, *item_tracked], None, **common)
    if kind == "array":
        a = array.array("d", draw(st.lists(plain_floats, max_size=8)))
        return Arg(a, [a], len(a))
    if kind == "bytes":
        b = draw(st.binary(max_size=8))
        return Arg(b, [b] if len(b) > 1 else [], len(b))
    if kind == "range":
        r = range(draw(st.integers(-3, 3)), draw(st.integers(-3, 9)), draw(st.sampled_from([1, 2, -1])))
        return Arg(r, [r], len(r))
    if kind == "str":
        s = draw(st.sampled_from(["", "123", "1.0", type("S", (str,), {})("12")]))
        return Arg(s)
    if kind == "refused":
        v = draw(st.sampled_from([None, 5, 2.5, 1j, {1: 2.0}, {1.0}, frozenset(), object(), capsift.Aperture(0, 0, 1)]))
        return Arg(v, _tracked(v))
    if kind == "generator":
        g = _gen(values, draw(st.sampled_from([None, Boom("gen")])))
        return Arg(g, [g])
    if kind == "mutating":
        # Fresh float objects only: an item shared with another argument would
        # lose a reference, legitimately, when the list drops it.
        lst = [_new_float(v) if type(v) is float else _new_float(1.5) for v in values] or [_new_float(1.0)]
        lst.insert(draw(st.integers(0, len(lst))), Mutates(draw(st.sampled_from(_mutations(lst)))))
        return Arg(lst, [], None, **common)
    if np is not None:
        a = np.array(draw(st.lists(plain_floats, max_size=8)), dtype="f8")
        return Arg(a, [a], len(a))
    return Arg(values, [values, *item_tracked], n, **common)


GOOD_REGIONS = [
    capsift.Aperture(10, 20, 5), capsift.Aperture(0, 0, 180.0), capsift.Aperture(0, 0, -0.0),
    capsift.Anulus(10, 20, 1, 5), capsift.Anulus(0, 0, -20.0, 10), capsift.Anulus(0, 0, 0.0, 180.0),
    capsift.Polygon([0, 10, 10, 0], [0, 0, 10, 10]), capsift.Polygon([-1, 0, 1, 180, 0], [0, -1, 0, 0, 1]),
    capsift.Polygon([5.0], [5.0]),
]
BAD_REGIONS = [r for _, r in failing_regions()]
ALL_REGIONS = GOOD_REGIONS + BAD_REGIONS
FAILING = {id(r) for r in BAD_REGIONS}


@st.composite
def region_sequences(draw, cls):
    """One argument for a region-list parameter accepting `cls`."""
    pool = [r for r in ALL_REGIONS if type(r) is cls]
    others = [r for r in ALL_REGIONS if type(r) is not cls] + [1, None, 2.5, "x", cls]
    chosen = draw(st.lists(st.one_of(st.sampled_from(pool), st.sampled_from(pool), st.sampled_from(others)),
                           max_size=6))
    kind = draw(st.sampled_from(["list", "list", "tuple", "lying", "iter_raises", "refused", "generator"]))
    fails = frozenset([RADIUS_TEXT]) if any(id(r) in FAILING for r in chosen) else frozenset()
    tracked = [r for r in chosen if not isinstance(r, (int, float, type(None)))]
    if kind == "list":
        return Arg(chosen, [chosen, *tracked], may_fail=fails)
    if kind == "tuple":
        t = tuple(chosen)
        return Arg(t, [t, *tracked], may_fail=fails)
    if kind == "lying":
        s = LyingSequence(chosen, draw(st.sampled_from([0, 1, 100, *LENGTH_BOUNDARIES])))
        if (1 << 60) <= s.length <= sys.maxsize:
            fails = fails | {"capacity overflow"}
        return Arg(s, [s, *tracked], may_fail=fails)
    if kind == "iter_raises":
        s = IterRaises(chosen, Boom("regions"))
        return Arg(s, [s, *tracked], may_fail=fails)
    if kind == "generator":
        g = _gen(chosen)
        return Arg(g, [g])
    v = draw(st.sampled_from(["regions", None, 3, {}, set(), pool[0]]))
    return Arg(v, _tracked(v))


POLYGON_TEXTS = ("absent", UNEQUAL_TEXT_PREFIX)


def judge(call, args, kwargs, expect, allowed_failures=frozenset(), polygon=False):
    """Makes one call and fails (AssertionError, so hypothesis shrinks) unless
    it answers in the expected shape or raises an expected exception, and
    unless every tracked input's reference count is unchanged.

    `expect(result)` checks a successful result.  `args` and `kwargs` hold
    Arg objects."""
    arg_list = list(args) + list(kwargs.values())
    # Immortal objects (the empty tuple, interned strings from 3.12) are left
    # out wherever they came from.
    tracked = [o for a in arg_list for o in a.tracked if counted(o)]
    may_fail = frozenset(allowed_failures).union(*[a.may_fail for a in arg_list])
    interrupts = any(a.interrupts for a in arg_list)
    call_args = [a.value for a in args]
    call_kwargs = {k: a.value for k, a in kwargs.items()}
    STATS["calls"] += 1
    STATS["counts"] += len(tracked)
    problem = None
    # The collector stays off from the first count to the last: collecting
    # the cyclic garbage of earlier examples would drop references to shared
    # inputs in the middle of the call.
    gc_was_on = gc.isenabled()
    gc.disable()
    try:
        before = [sys.getrefcount(o) for o in tracked]
        try:
            result = call(*call_args, **call_kwargs)
        except BaseException as e:  # noqa: BLE001 - every outcome is judged here
            problem = _judge_exception(e, may_fail, interrupts, polygon)
        else:
            try:
                expect(result)
            except AssertionError as e:
                problem = f"bad result {result!r}: {e}"
            del result
        after = [sys.getrefcount(o) for o in tracked]
    finally:
        if gc_was_on:
            gc.enable()
    if problem is None:
        changed = [(type(o).__name__, b, a) for o, b, a in zip(tracked, before, after) if a != b]
        if changed:
            problem = f"reference counts changed (type, before, after): {changed}"
    if problem is not None:
        STATS["failures"] += 1
        raise AssertionError(problem)


def _judge_exception(e, may_fail, interrupts, polygon):
    if isinstance(e, SystemError):
        return f"SystemError: {e}"
    if type(e) is IF:
        text = str(e)
        if text in may_fail or (polygon and any(t in text for t in POLYGON_TEXTS)):
            return None
        return f"unexpected InternalFailure: {text!r}"
    if isinstance(e, KeyboardInterrupt):
        return None if interrupts else "unexpected KeyboardInterrupt"
    if isinstance(e, (TypeError, ValueError, OverflowError, Boom)):
        return None
    return f"unexpected {type(e).__name__}: {e}"


def is_bool(r):
    assert r is True or r is False, "not the True/False singleton"


def bool_list(length=None):
    def check(r):
        assert type(r) is list, "not a list"
        assert all(x is True or x is False for x in r), "elements not the True/False singletons"
        if length is not None:
            assert len(r) == length, f"length {len(r)}, expected {length}"
    return check


def instance_of(cls):
    def check(r):
        assert type(r) is cls, f"not a {cls.__name__}"
    return check
