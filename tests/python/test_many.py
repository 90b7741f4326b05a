"""check_points and the batch functions against brute-force references."""

import math
import random
import sys

import pytest

import capsift

import reference as ref

NAN = float("nan")
INF = float("inf")


def uniform_sky(rng, n):
    ras = [rng.uniform(0, 360) for _ in range(n)]
    decs = [math.degrees(math.asin(rng.uniform(-1, 1))) for _ in range(n)]
    return ras, decs


@pytest.fixture(scope="module")
def sky():
    """Uniform positions plus positions straddling circles around (40, 30)."""
    rng = random.Random(20261218)
    ras, decs = uniform_sky(rng, 4000)
    r2, d2 = ref.straddling_positions((40.0, 30.0), [0.5, 3.0, 7.9, 90.0, 179.9], rng)
    ras += r2 + [40.0, 220.0, NAN, 40.0, INF, 40.0, 400.0]
    decs += d2 + [30.0, -30.0, 0.0, NAN, 0.0, 30.0, 30.0]
    return ras, decs


APERTURES = [((40.0, 30.0), r) for r in (0.0, 0.5, 3.0, 7.9, 90.0, 179.9, 180.0)] + [((0.0, 90.0), 12.0)]
ANNULI = [
    ((40.0, 30.0), 0.5, 3.0),
    ((40.0, 30.0), 3.0, 7.9),
    ((40.0, 30.0), 0.0, 90.0),
    ((40.0, 30.0), -3.0, 0.5),
    ((40.0, 30.0), 2.0**-52, 3.0),
    ((40.0, 30.0), 2.0**-53, 3.0),
    ((40.0, 30.0), 90.0, 180.0),
    ((40.0, 30.0), 7.9, 3.0),
    ((40.0, 30.0), 3.0, -(2.0**-51)),
]


@pytest.mark.parametrize("center, radius", APERTURES)
def test_aperture_check_points_is_the_chord_predicate(sky, center, radius):
    ras, decs = sky
    assert capsift.Aperture(*center, radius).check_points(ras, decs) == ref.aperture_mask(center, radius, ras, decs)


@pytest.mark.parametrize("center, inner, outer", ANNULI)
def test_anulus_check_points_is_outer_minus_inner(sky, center, inner, outer):
    ras, decs = sky
    expected = ref.anulus_mask(center, inner, outer, ras, decs)
    assert capsift.Anulus(*center, inner, outer).check_points(ras, decs) == expected


def random_polygons(rng, count):
    polygons = []
    for _ in range(count):
        ra0, dec0 = rng.uniform(0, 360), math.degrees(math.asin(rng.uniform(-0.95, 0.95)))
        n = rng.randint(3, 12)
        size = rng.uniform(1, 40)
        bearings = sorted(rng.uniform(0, 360) for _ in range(n))
        verts = [ref.destination(ra0, dec0, b, size * rng.uniform(0.3, 1.0)) for b in bearings]
        polygons.append(([v[0] for v in verts], [v[1] for v in verts]))
    return polygons


def test_polygon_check_points_equals_is_inside(sky):
    rng = random.Random(7)
    ras, decs = sky
    shapes = random_polygons(rng, 12) + [
        ([0, 10, 10, 0], [0, 0, 10, 10]),
        ([0, 120, 240], [0, 0, 0]),
        ([0, 10, 5, 10, 0], [0, 0, 5, 10, 10]),
        ([-1, 0, 1, 180, 0], [0, -1, 0, 0, 1]),  # one vertex opposite the others: radius above 180
    ]
    # Add each polygon's antipodal image to the positions.
    extra_r, extra_d = [], []
    for pr, pd in shapes:
        extra_r += [r + 180 for r in pr]
        extra_d += [-d for d in pd]
    all_r, all_d = ras + extra_r, decs + extra_d
    for pr, pd in shapes:
        polygon = capsift.Polygon(pr, pd)
        assert polygon.check_points(all_r, all_d) == [polygon.is_inside(r, d) for r, d in zip(all_r, all_d)]


def test_check_points_uses_the_shorter_length():
    ap = capsift.Aperture(0.0, 0.0, 1.0)
    assert ap.check_points([0.0, 0.0, 0.0], [0.0]) == [True]
    assert ap.check_points([0.0], [0.0, 0.0, 0.0]) == [True]
    # The surplus values are still converted.
    with pytest.raises(TypeError, match="^argument 'dec_points': "):
        ap.check_points([0.0], [0.0, None])


def test_is_inside_and_check_points_agree_away_from_boundaries(sky):
    ras, decs = sky
    ap = capsift.Aperture(40.0, 30.0, 3.0)
    for r, d, flag in zip(ras, decs, ap.check_points(ras, decs)):
        if not (math.isfinite(r) and math.isfinite(d)):
            assert flag is False
            continue
        s = ref.separation(40.0, 30.0, r, d)
        if abs(s - 3.0) > 1e-9:
            assert flag is ap.is_inside(r, d)


# --------------------------------------------------------------- batches ---


def union(masks, n):
    out = [False] * n
    for m in masks:
        for i, f in enumerate(m):
            out[i] = out[i] or f
    return out


@pytest.fixture(scope="module")
def regions():
    rng = random.Random(99)
    aps = [capsift.Aperture(rng.uniform(0, 360), rng.uniform(-60, 60), rng.uniform(0.5, 8)) for _ in range(40)]
    ans = [
        capsift.Anulus(rng.uniform(0, 360), rng.uniform(-60, 60), a, a + rng.uniform(0.5, 5))
        for a in (rng.uniform(0, 5) for _ in range(40))
    ]
    pols = [capsift.Polygon(*p) for p in random_polygons(rng, 20)]
    return {"apertures": aps, "annuli": ans, "polygons": pols}


BATCH = [(capsift.apply_apertures, "apertures"), (capsift.apply_annuli, "annuli"), (capsift.apply_polygons, "polygons")]


@pytest.mark.parametrize("fn, kind", BATCH)
def test_batch_is_the_union_of_check_points(sky, regions, fn, kind):
    ras, decs = sky
    items = regions[kind]
    expected = union([r.check_points(ras, decs) for r in items], len(ras))
    assert fn(ras, decs, items) == expected
    assert fn(ras, decs, items + items[:5]) == expected  # repeats change nothing
    assert any(expected) and not all(expected)


@pytest.mark.parametrize("fn, kind", BATCH)
def test_batch_edge_shapes(sky, regions, fn, kind):
    one = regions[kind][:1]
    assert fn([1.0, 2.0, 3.0], [4.0, 5.0, 6.0], []) == [False] * 3
    assert fn([], [], one) == []
    ras, decs = sky
    full = fn(ras[:5], decs[:5], regions[kind])
    short = fn(ras[:5], decs[:3], regions[kind])
    assert short == full[:3] + [False, False]
    assert fn(ras[:3], decs[:5], regions[kind]) == full[:3]


def test_batch_checks_every_region_before_any_geometry(internal_failure):
    bad_radius = capsift.Aperture(0.0, 0.0, 500.0)
    with pytest.raises(TypeError, match="^argument 'apertures': 'Anulus' object cannot be cast as 'Aperture'"):
        capsift.apply_apertures([0.0], [0.0], [bad_radius, capsift.Anulus(0, 0, 0, 1)])
    with pytest.raises(internal_failure):
        capsift.apply_apertures([0.0], [0.0], [capsift.Aperture(0, 0, 1), bad_radius])


def test_polygon_batch_respects_the_cap_for_antipodes():
    square = capsift.Polygon([0, 10, 10, 0], [0, 0, 10, 10])
    assert capsift.apply_polygons([5.0, 185.0, 15.0], [5.0, -5.0, 5.0], [square]) == [True, False, False]


# The result list takes its references to True and False a block of 2^16
# flags at a time: every flag must still hold exactly one reference, for
# lengths on both sides of a block boundary.  From 3.12 the two are immortal
# and their counts never move, so the check needs 3.11 or older.
@pytest.mark.skipif(sys.version_info >= (3, 12), reason="True and False are immortal")
@pytest.mark.parametrize("n", [0, 1, 65535, 65536, 65537, 2 * 65536 + 3])
def test_result_list_holds_one_reference_per_flag(n):
    ras = [i % 360 + 0.5 for i in range(n)]
    decs = [0.0] * n
    aperture = capsift.Aperture(0.0, 0.0, 5.0)  # ra 0.5..4.5 and 355.5..359.5 inside
    before = sys.getrefcount(True), sys.getrefcount(False)
    flags = aperture.check_points(ras, decs)
    ones = sum(1 for f in flags if f is True)
    assert ones + sum(1 for f in flags if f is False) == n
    assert ones == sum(1 for ra in ras if ra < 5 or ra > 355)
    assert (sys.getrefcount(True) - before[0], sys.getrefcount(False) - before[1]) == (ones, n - ones)
    del flags
    assert (sys.getrefcount(True), sys.getrefcount(False)) == before
