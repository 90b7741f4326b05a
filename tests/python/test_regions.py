"""is_inside of the three region kinds, for one position."""

import math

import pytest

import capsift

import reference
from reference import separation

NAN = float("nan")
INF = float("inf")
TINY = separation(0, 90, 123, 90)  # the north pole written two ways, ~1e-14


@pytest.mark.parametrize(
    "center, radius, point, expected",
    [
        ((10, 20), 5, (10, 20), True),
        ((10, 20), 0, (10, 20), True),
        ((0, 0), 0, (0, 1e-300), False),
        ((0, 0), 90, (90, 0), True),  # exactly 90.0 apart: the boundary is inside
        ((0, 0), math.nextafter(90, 0), (90, 0), False),
        ((0, 0), 90, (0, 90), True),
        ((0, 0), 180, (180, 0), True),
        ((0, 0), -1, (0, 0), False),
        ((0, 0), 200, (180, 0), True),
        ((0, 90), 0, (123, 90), False),  # the pole written two ways is ~1e-14 apart
        ((0, 90), TINY, (123, 90), True),
        ((-10, 0), 1e-12, (350, 0), True),
        ((0, 0), 1e-9, (0, 1e-9), True),
        ((0, 0), math.nextafter(1e-9, 0), (0, 1e-9), False),
        ((370, 10), 1e-9, (10, 10), True),
        ((0, 100), 1e-9, (180, 80), True),  # a declination beyond 90 continues over the pole
        ((0, 0), NAN, (0, 0), False),
        ((NAN, 0), 10, (0, 0), False),
        ((0, 0), 10, (0, NAN), False),
        ((0, 0), 10, (INF, 0), False),
        ((0, 0), INF, (0, 0), True),
    ],
)
def test_aperture_is_inside(center, radius, point, expected):
    result = capsift.Aperture(*center, radius).is_inside(*point)
    assert result is expected


@pytest.mark.parametrize(
    "center, inner, outer, point, expected",
    [
        ((0, 0), 10, 20, (15, 0), True),
        ((0, 0), 10, 20, (5, 0), False),
        ((0, 0), 10, 20, (25, 0), False),
        ((0, 0), 90, 90, (90, 0), True),  # equal radii: only s exactly r
        ((0, 0), 90, 90, (89, 0), False),
        ((0, 0), 0, 10, (0, 0), True),  # inner 0 contains the centre
        ((0, 0), 0, 180, (180, 0), True),
        ((0, 0), -5, 200, (33, -40), True),
        ((0, 0), 20, 10, (15, 0), False),  # inner above outer: empty
        ((0, 0), 10, -1, (0, 0), False),
        ((0, 0), NAN, 20, (15, 0), False),
        ((0, 0), 10, NAN, (15, 0), False),
        ((0, 0), 10, 20, (NAN, 0), False),
    ],
)
def test_anulus_is_inside(center, inner, outer, point, expected):
    assert capsift.Anulus(*center, inner, outer).is_inside(*point) is expected


def test_anulus_boundaries_are_inclusive():
    s = separation(10, 20, 13, 24)
    ring = capsift.Anulus(10, 20, s, s)
    assert ring.is_inside(13, 24) is True
    assert capsift.Anulus(10, 20, math.nextafter(s, 0), math.nextafter(s, 0)).is_inside(13, 24) is False
    assert capsift.Anulus(10, 20, math.nextafter(s, 99), 50).is_inside(13, 24) is False


def test_separation_order_is_centre_first():
    # The centre goes first into the separation; a radius of exactly that
    # value is inside, whatever the swapped order would round to.
    for center, point in [((10, 20), (30, 40)), ((33.3, -12.1), (200.5, 80.25))]:
        s = separation(*center, *point)
        assert capsift.Aperture(*center, s).is_inside(*point) is True
        assert capsift.Aperture(*center, math.nextafter(s, 0)).is_inside(*point) is False


SQUARE = ([0, 10, 10, 0], [0, 0, 10, 10])


@pytest.mark.parametrize(
    "ras, decs, point, expected",
    [
        (*SQUARE, (5, 5), True),
        (*SQUARE, (15, 5), False),
        (*SQUARE, (185, -5), False),  # the antipode of (5, 5) is outside
        (SQUARE[0][::-1], SQUARE[1][::-1], (5, 5), True),
        (SQUARE[0][::-1], SQUARE[1][::-1], (185, -5), False),
        (SQUARE[0][::-1], SQUARE[1][::-1], (15, 5), False),
        (*SQUARE, (0, 0), False),  # on a vertex: the projection has zero length
        (SQUARE[0] + [0], SQUARE[1] + [0], (5, 5), True),  # repeated first vertex
        (SQUARE[0] + [0], SQUARE[1] + [0], (15, 5), False),
        ([0, 10, 5, 10, 0], [0, 0, 5, 10, 10], (2, 5), True),  # non-convex notch
        ([0, 10, 5, 10, 0], [0, 0, 5, 10, 10], (8, 5), False),
        ([350, 10, 10, 350], [-5, -5, 5, 5], (0, 0), True),  # across RA 0/360
        ([350, 10, 10, 350], [-5, -5, 5, 5], (180, 0), False),
        ([0, 120, 240], [0, 0, 0], (0, 90), True),  # the equator triangle holds both poles
        ([0, 120, 240], [0, 0, 0], (77, -90), True),
        ([0, 90, 180, 270], [80, 80, 80, 80], (33, 89.9), True),  # around the pole
        ([0, 90, 180, 270], [80, 80, 80, 80], (33, 70), False),
        ([5], [5], (5, 5), False),  # one vertex
        ([5], [5], (6, 6), False),
        ([0, 10], [0, 0], (5, 5), False),  # two vertices, off their great circle
        ([0, NAN, 10], [0, 0, 10], (3, 3), False),
        ([0, 10, 10, 0], [0, 0, 10, INF], (5, 5), False),
    ],
)
def test_polygon_is_inside(ras, decs, point, expected):
    assert capsift.Polygon(ras, decs).is_inside(*point) is expected


def _beside(value, steps):
    out = [value]
    for direction in (-math.inf, math.inf):
        v = value
        for _ in range(steps):
            v = math.nextafter(v, direction)
            out.append(v)
    return out


@pytest.mark.parametrize(
    "ras, decs",
    [
        SQUARE,
        ([0, 0, 10, 10], [0, 10, 10, 0]),  # the other winding
        ([0, 10, 5, 10, 0], [0, 0, 5, 10, 10]),  # a notch
    ],
)
def test_polygon_answers_the_winding_sum_on_and_beside_its_edges(ras, decs):
    # Positions an ulp or a few either side of the equator edge, of the
    # meridian edge at ra 10 and of the vertices, where the sum of the edge
    # angles turns: each answer is the plain winding sum's (all of them are
    # well inside the bounding cap).
    probes = [(ra, dec) for ra in (2.5, 5.0, 7.5) for dec in _beside(0.0, 3) + [1e-300, -1e-300, 1e-9, -1e-9]]
    probes += [(ra, dec) for ra in _beside(10.0, 3) + [10 + 1e-9, 10 - 1e-9] for dec in (2.0, 5.0, 8.0)]
    probes += [(ra, dec) for ra in _beside(10.0, 2) for dec in _beside(10.0, 2)]
    probes += [(ra, dec) for ra in _beside(5.0, 2) for dec in _beside(5.0, 2)]
    polygon = capsift.Polygon(ras, decs)
    expected = [reference.winding_inside(ras, decs, ra, dec) for ra, dec in probes]
    assert 0 < sum(expected) < len(expected)
    assert [polygon.is_inside(ra, dec) for ra, dec in probes] == expected
    assert polygon.check_points([p[0] for p in probes], [p[1] for p in probes]) == expected


def test_results_are_the_bool_singletons():
    for region in (capsift.Aperture(0, 0, 1), capsift.Anulus(0, 0, 1, 2), capsift.Polygon(*SQUARE)):
        for point in ((0, 0), (5, 5), (1.5, 0)):
            result = region.is_inside(*point)
            assert result is True or result is False


def test_regions_are_independent_of_later_changes_to_their_inputs():
    ras, decs = list(SQUARE[0]), list(SQUARE[1])
    polygon = capsift.Polygon(ras, decs)
    ras[:] = [100, 110, 110, 100]
    assert polygon.is_inside(5, 5) is True
