"""Few or narrow regions take a linear scan, many take the tree: the same answers and the same first failure."""

import math
import random

import numpy as np
import pytest

import capsift

import reference as ref


@pytest.fixture(scope="module")
def sky():
    rng = random.Random(606)
    ras = [rng.uniform(0, 360) for _ in range(3000)]
    decs = [math.degrees(math.asin(rng.uniform(-1, 1))) for _ in range(3000)]
    # Positions a hair either side of the circles used below.
    r2, d2 = ref.straddling_positions((40.0, 30.0), [0.5, 2.0, 3.0], rng)
    return ras + r2 + [float("nan"), 40.0], decs + d2 + [0.0, 30.0]


KINDS = {
    "apertures": (capsift.apply_apertures, [capsift.Aperture(40.0, 30.0, r) for r in (0.5, 3.0, 0.0, 2.0, 90.0)]),
    "annuli": (
        capsift.apply_annuli,
        [capsift.Anulus(40.0, 30.0, a, b) for a, b in ((0.5, 3.0), (2.0, 2.5), (1.0, 1.0), (0.1, 0.5), (3.0, 80.0))],
    ),
    "polygons": (
        capsift.apply_polygons,
        [
            capsift.Polygon([38, 42, 42, 38], [28, 28, 32, 32]),
            capsift.Polygon([40, 43, 37], [29.5, 33, 33]),
            capsift.Polygon([0, 90, 45], [0, 0, 60]),
            capsift.Polygon([39.9, 40.1, 40.0], [29.9, 29.9, 30.2]),
            capsift.Polygon([100, 120, 110], [-10, -10, 10]),
        ],
    ),
}


@pytest.mark.parametrize("kind", sorted(KINDS))
@pytest.mark.parametrize("count", [0, 1, 2, 3, 5])
@pytest.mark.parametrize("as_arrays", [False, True])
def test_every_region_count_gives_the_union_of_check_points(sky, kind, count, as_arrays):
    fn, items = KINDS[kind]
    ras, decs = sky
    chosen = items[:count]
    expected = [False] * len(ras)
    for region in chosen:
        expected = [e or f for e, f in zip(expected, region.check_points(ras, decs))]
    args = (np.array(ras), np.array(decs)) if as_arrays else (ras, decs)
    assert fn(*args, chosen) == expected
    # Repeating the list changes no answer; past 64 regions the tree always runs.
    assert fn(*args, chosen * 13) == expected
    # Unequal lengths: flags beyond len(decs) stay false, whichever path runs.
    assert fn(ras[:50], decs[:40], chosen) == expected[:40] + [False] * 10


@pytest.mark.parametrize("count", [1, 2, 3, 6])
def test_the_first_failing_region_in_list_order_fails_the_call(internal_failure, count):
    good = capsift.Aperture(0.0, 0.0, 1.0)
    too_wide = capsift.Aperture(0.0, 0.0, 200.0)
    nan_radius = capsift.Aperture(0.0, 0.0, float("nan"))
    for regions in ([too_wide] + [good] * (count - 1), [good] * (count - 1) + [nan_radius]):
        for ras, decs in (([], []), ([0.0, 1.0], [0.0, 1.0])):
            with pytest.raises(internal_failure, match=r"contains\(&angular_separation_degrees\)"):
                capsift.apply_apertures(ras, decs, regions)
