"""Property-based fuzzing of every constructor, method and batch function.

The oracle (fuzz_inputs.judge): a result of the right length whose elements
are the True/False singletons, or an exception of an expected type.  A
SystemError, or an InternalFailure whose text is not one that the inputs
explain ("capacity overflow" for a length of 2^60 or more, the radius text for
a rejected radius or a fetched-back failure, the two polygon construction
texts), fails; so does any change in an input's reference count.

CAPSIFT_FUZZ_EXAMPLES sets the examples per property (5000 by default); the
seed is fixed (derandomize), so a run is reproducible.
"""

import os
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import capsift

from fuzz_inputs import (
    Arg,
    bool_list,
    instance_of,
    is_bool,
    judge,
    number_sequences,
    numbers,
    region_sequences,
    ALL_REGIONS,
    FAILING,
)
from oddities import LENGTH_BOUNDARIES, RADIUS_TEXT, LyingSequence, Mutates, quiet

EXAMPLES = int(os.environ.get("CAPSIFT_FUZZ_EXAMPLES", "5000"))
fuzz = settings(
    max_examples=EXAMPLES,
    derandomize=True,
    database=None,
    deadline=None,
    suppress_health_check=list(HealthCheck),
)

CLASSES = [capsift.Aperture, capsift.Anulus, capsift.Polygon]
BATCHES = [(capsift.apply_apertures, capsift.Aperture, "apertures"),
           (capsift.apply_annuli, capsift.Anulus, "annuli"),
           (capsift.apply_polygons, capsift.Polygon, "polygons")]
NUMBER_PARAMS = {capsift.Aperture: ["ra_center", "dec_center", "radius_deg"],
                 capsift.Anulus: ["ra_center", "dec_center", "inner_radius", "outer_radius"]}


@st.composite
def shaped(draw, names, values):
    """Splits bound arguments into positional and keyword ones, sometimes
    breaking the binding (a missing, duplicated or unknown argument, or one
    too many), which must give the binding TypeError."""
    n = draw(st.integers(0, len(names)))
    args = list(values[:n])
    kwargs = dict(zip(names[n:], values[n:]))
    items = list(kwargs.items())
    kwargs = dict(draw(st.permutations(items))) if items else {}
    broken = draw(st.integers(0, 7))
    if broken == 1 and names:
        kwargs.pop(names[-1], None) if kwargs else args.pop()
    elif broken == 2 and args:
        kwargs[names[0]] = Arg(0.0)
    elif broken == 3:
        kwargs["unknown"] = Arg(0.0)
    elif broken == 4:
        args = list(values) + [Arg(0.0)]
        kwargs = {}
    return args, kwargs


@fuzz
@given(data=st.data())
def test_fuzz_aperture_and_anulus_constructors(data):
    cls = data.draw(st.sampled_from([capsift.Aperture, capsift.Anulus]))
    names = NUMBER_PARAMS[cls]
    args, kwargs = data.draw(shaped(names, [data.draw(numbers()) for _ in names]))
    judge(cls, args, kwargs, instance_of(cls))


@fuzz
@given(data=st.data())
def test_fuzz_polygon_constructor(data):
    names = ["ra_verticies", "dec_verticies"]
    args, kwargs = data.draw(shaped(names, [data.draw(number_sequences()) for _ in names]))
    with quiet():
        judge(capsift.Polygon, args, kwargs, instance_of(capsift.Polygon), polygon=True)


@fuzz
@given(data=st.data())
def test_fuzz_is_inside(data):
    region = data.draw(st.sampled_from(ALL_REGIONS))
    names = ["ra_point", "dec_point"]
    args, kwargs = data.draw(shaped(names, [data.draw(numbers()) for _ in names]))
    with quiet():
        judge(region.is_inside, args, kwargs, is_bool)


@fuzz
@given(data=st.data())
def test_fuzz_check_points(data):
    region = data.draw(st.sampled_from(ALL_REGIONS))
    names = ["ra_points", "dec_points"]
    ras, decs = data.draw(number_sequences()), data.draw(number_sequences())
    args, kwargs = data.draw(shaped(names, [ras, decs]))
    length = None if ras.length is None or decs.length is None else min(ras.length, decs.length)
    fails = {RADIUS_TEXT} if id(region) in FAILING else set()
    with quiet():
        judge(region.check_points, args, kwargs, bool_list(length), allowed_failures=fails)


@fuzz
@given(data=st.data())
def test_fuzz_batch_functions(data):
    batch, cls, param = data.draw(st.sampled_from(BATCHES))
    names = ["ras", "decs", param]
    ras, decs = data.draw(number_sequences()), data.draw(number_sequences())
    regions = data.draw(region_sequences(cls))
    args, kwargs = data.draw(shaped(names, [ras, decs, regions]))
    with quiet():
        judge(batch, args, kwargs, bool_list(ras.length))


# Named rows: the length boundaries on every kind of sequence parameter, and
# every counterexample that the properties above have found.
def _lying(length, items):
    fails = frozenset(["capacity overflow"]) if (1 << 60) <= length <= sys.maxsize else frozenset()
    return Arg(LyingSequence(items, length), length=len(items), may_fail=fails)


AP, AN, PO = capsift.Aperture(0, 0, 5), capsift.Anulus(0, 0, 1, 5), capsift.Polygon([0, 10, 10], [0, 0, 10])
PLACES = [
    ("Polygon ra_verticies", capsift.Polygon, lambda n: [_lying(n, [1.0, 2.0]), Arg([1.0, 2.0])], True),
    ("check_points dec_points", AP.check_points, lambda n: [Arg([1.0, 2.0]), _lying(n, [1.0, 2.0])], False),
    ("apply_annuli ras", capsift.apply_annuli, lambda n: [_lying(n, [1.0, 2.0]), Arg([1.0, 2.0]), Arg([AN])], False),
    ("apply_polygons polygons", capsift.apply_polygons, lambda n: [Arg([1.0]), Arg([1.0]), _lying(n, [PO])], False),
]


@pytest.mark.parametrize("length", LENGTH_BOUNDARIES)
@pytest.mark.parametrize("name, call, place, polygon", PLACES, ids=[p[0] for p in PLACES])
def test_length_boundaries(name, call, place, polygon, length):
    expect = instance_of(capsift.Polygon) if polygon else bool_list(2 if "check" in name or "ras" in name else 1)
    with quiet():
        judge(call, place(length), {}, expect, polygon=polygon)


def test_list_cleared_by_its_own_item():
    # The first float's __float__ empties the list being converted: the
    # conversion sees the items that iteration still yields.
    ras = [1.0]
    ras.insert(0, Mutates(ras.clear))
    assert AP.check_points(ras, [1.0, 2.0]) == [True]
