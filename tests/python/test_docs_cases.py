"""The table of tested cases in docs/tested-cases.md: each row is checked here
against the module, and the published table must equal the one rendered from
these rows, so neither can go stale.

    python tests/python/test_docs_cases.py      # rewrites the table in the docs
"""

import math
import sys
from pathlib import Path

import pytest

import capsift

DOC = Path(__file__).resolve().parents[2] / "docs" / "tested-cases.md"
BEGIN = "<!-- tested-cases: begin (written by tests/python/test_docs_cases.py) -->"
END = "<!-- tested-cases: end -->"
FAIL = "InternalFailure"

SQUARE = "Polygon([0, 10, 10, 0], [0, 0, 10, 10])"
TRIANGLE = "Polygon([0, 120, 240], [0, 0, 0])"
POLAR_CAP = "Polygon([0, 90, 180, 270], [80, 80, 80, 80])"
ACROSS_ZERO = "Polygon([350, 10, 10, 350], [-5, -5, 5, 5])"

# (group, region, ra, dec, is_inside, check_points and apply_*, why)
CASES = [
    ("Poles", "Aperture(0, 90, 1)", 123, 89.5, True, True, "at the pole every RA is the same place"),
    ("Poles", "Aperture(0, 90, 1)", 0, 88.9, False, False, "1.1 degrees from the pole"),
    ("Poles", "Aperture(45, 89.9, 0.2)", 225, 89.95, True, True, "0.15 degrees away, across the pole"),
    ("Poles", "Anulus(0, 90, 1, 2)", 200, 88.5, True, True, "1.5 degrees from the pole: in the ring"),
    ("Poles", "Anulus(0, 90, 1, 2)", 200, 89.5, False, False, "inside the hole"),
    ("Poles", POLAR_CAP, 17, 90, True, True, "a ring around the pole encloses it"),
    ("Poles", POLAR_CAP, 17, -90, False, False, "the other pole is outside"),
    ("Poles", TRIANGLE, 0, 90, True, True, "a ring along the equator: the winding cannot tell its halves apart"),
    ("Poles", TRIANGLE, 0, -90, True, True, "the cap around its mean direction covers both"),
    ("RA 0/360", "Aperture(0, 0, 1)", 360, 0, True, True, "RA 360 is RA 0"),
    ("RA 0/360", "Aperture(0, 0, 1)", 359.5, 0, True, True, "half a degree west, across 0/360"),
    ("RA 0/360", "Aperture(0, 0, 1)", -0.5, 0, True, True, "negative RA is used as it is"),
    ("RA 0/360", "Aperture(0, 0, 1)", 720.3, 0, True, True, "two turns and 0.3 degrees"),
    ("RA 0/360", "Aperture(359.5, 0, 1)", 0.4, 0, True, True, "centre west of 0/360, position east"),
    ("RA 0/360", ACROSS_ZERO, 0, 0, True, True, "vertices from RA 350 across 0 to RA 10"),
    ("RA 0/360", ACROSS_ZERO, 355, 0, True, True, "west half"),
    ("RA 0/360", ACROSS_ZERO, 5, 0, True, True, "east half"),
    ("RA 0/360", ACROSS_ZERO, 360, 4, True, True, "RA 360"),
    ("RA 0/360", ACROSS_ZERO, 180, 0, False, False, "the far side is not the short way round"),
    ("dec beyond ±90", "Aperture(0, 80, 1)", 180, 100, True, True, "(180, 100) is the place (0, 80)"),
    ("dec beyond ±90", "Aperture(0, 80, 1)", 0, 100, False, False, "(0, 100) is the place (180, 80)"),
    ("dec beyond ±90", "Aperture(0, -80, 1)", 180, -100, True, True, "(180, -100) is the place (0, -80)"),
    ("dec beyond ±90", "Aperture(30, 0, 1)", 30, 360, True, True, "dec 360 is dec 0"),
    ("dec beyond ±90", "Aperture(30, 0, 1)", 30, 180, False, False, "dec 180 is (210, 0)"),
    ("Antipodes", SQUARE, 5, 5, True, True, "inside the square"),
    ("Antipodes", SQUARE, 185, -5, False, False, "its antipode: outside by the cap rule"),
    ("Antipodes", "Aperture(0, 0, 180)", 180, 0, True, True, "radius 180 holds the antipode"),
    ("Antipodes", "Aperture(10, 20, 180)", 190, -20, True, True, "radius 180 holds the antipode"),
    ("Antipodes", "Aperture(0, 0, 179.9)", 180, 0, False, False, "180 degrees away"),
    ("Antipodes", "Anulus(0, 0, 179, 180)", 180, 0, True, True, "on the outer circle of radius 180"),
    ("Vertices and edges", SQUARE, 0, 0, False, False, "on a vertex: outside"),
    ("Vertices and edges", SQUARE, 10, 10, False, False, "on a vertex: outside"),
    ("Vertices and edges", SQUARE, 5, 0, False, False, "on the equator edge: decided by rounding"),
    ("Vertices and edges", SQUARE, 10, 5, False, False, "on a meridian edge: decided by rounding"),
    ("Vertices and edges", SQUARE, 5, 10, True, True, "the top edge is an arc that bulges north of dec 10"),
    ("Vertices and edges", SQUARE, 5, 10.03, True, True, "still below the arc (it peaks near dec 10.038)"),
    ("Vertices and edges", SQUARE, 5, 10.05, False, False, "above the arc"),
    ("Vertices and edges", SQUARE, 15, 5, False, False, "beside the square"),
    ("Vertices and edges", "Polygon([0, 10, 10, 0], [10, 10, 0, 0])", 5, 5, True, True, "the other orientation"),
    ("Vertices and edges", "Polygon([0, 10, 10, 0, 0], [0, 0, 10, 10, 0])", 5, 5, True, True, "first vertex repeated"),
    ("Vertices and edges", "Polygon([0, 10], [0, 0])", 5, 1, False, False, "two vertices enclose nothing"),
    ("Vertices and edges", "Polygon([5], [5])", 5, 5, False, False, "one vertex encloses nothing"),
    ("Radius 0 and 180", "Aperture(10, 20, 0)", 10, 20, True, True, "radius 0 holds its centre"),
    ("Radius 0 and 180", "Aperture(10, 20, -0.0)", 10, 20, True, True, "-0.0 behaves as 0"),
    ("Radius 0 and 180", "Aperture(10, 20, 0)", 10, 20.000001, False, False, "anything else is outside"),
    ("Radius 0 and 180", "Aperture(10, 20, 0)", 370, 20, False, False, "370 is 10 only up to rounding"),
    ("Radius 0 and 180", "Anulus(10, 20, 0, 0)", 10, 20, True, True, "both radii 0: just the centre"),
    ("Radius 0 and 180", "Anulus(10, 20, 0, 180)", 190, -20, True, True, "0 to 180: the whole sphere"),
    ("Radius 0 and 180", "Anulus(10, 20, 2**-53, 3)", 10, 20, False, True, "inner below 2^-52: no hole when many"),
    ("Radius 0 and 180", "Anulus(10, 20, 2, 1)", 10, 21.5, False, False, "inner above outer: empty"),
    ("Radius 0 and 180", "Anulus(0, 0, -5, 1)", 0.5, 0, True, True, "a negative inner radius is no hole"),
    ("NaN and inf", "Aperture(0, 0, 1)", "nan", 0, False, False, "NaN position: outside"),
    ("NaN and inf", "Aperture(0, 0, 1)", "inf", 0, False, False, "infinite position: outside"),
    ("NaN and inf", "Aperture(nan, 0, 1)", 0, 0, False, False, "NaN centre: holds nothing"),
    ("NaN and inf", "Aperture(0, 0, nan)", 0, 0, False, FAIL, "NaN radius"),
    ("NaN and inf", "Aperture(0, 0, inf)", 10, 0, True, FAIL, "radius above 180"),
    ("NaN and inf", "Polygon([0, 10, nan], [0, 0, 10])", 5, 2, False, FAIL, "a NaN vertex makes the cap NaN"),
    ("Failing radii", "Aperture(0, 0, -1)", 0, 0, False, FAIL, "radius below 0"),
    ("Failing radii", "Aperture(0, 0, 180.5)", 0, 0, True, FAIL, "radius above 180"),
    ("Failing radii", "Anulus(0, 0, nan, 1)", 0.5, 0, False, FAIL, "NaN inner radius"),
    ("Failing radii", "Anulus(0, 0, 0, 181)", 0.5, 0, True, FAIL, "outer radius above 180"),
    ("Failing radii", "Anulus(0, 0, 0, -1e-15)", 0, 0, False, FAIL, "outer radius below -2^-51"),
]

APPLY = {capsift.Aperture: capsift.apply_apertures, capsift.Anulus: capsift.apply_annuli}
APPLY[capsift.Polygon] = capsift.apply_polygons


def number(value):
    return float(value) if isinstance(value, str) else value


def build(region):
    namespace = {"Aperture": capsift.Aperture, "Anulus": capsift.Anulus, "Polygon": capsift.Polygon}
    return eval(region, {"__builtins__": {}, "nan": math.nan, "inf": math.inf, **namespace})


def many(call):
    try:
        return call()[0]
    except BaseException as e:  # InternalFailure derives from BaseException
        assert type(e).__name__ == FAIL
        return FAIL


def render():
    lines = [
        "| group | region | (ra, dec) | `is_inside` | `check_points`, `apply_*` | why |",
        "|---|---|---|---|---|---|",
    ]
    for group, region, ra, dec, single, multi, why in CASES:
        lines.append(f"| {group} | `{region}` | ({ra}, {dec}) | {single} | {multi} | {why} |")
    return "\n".join([BEGIN, *lines, END])


@pytest.mark.parametrize(
    "group, region, ra, dec, single, multi, why", CASES, ids=[f"{c[1]}@{c[2]},{c[3]}" for c in CASES]
)
def test_the_module_gives_the_published_answer(group, region, ra, dec, single, multi, why, capfd):
    shape = build(region)
    ra, dec = number(ra), number(dec)
    assert shape.is_inside(ra, dec) is single
    assert many(lambda: shape.check_points([ra], [dec])) == multi
    assert many(lambda: APPLY[type(shape)]([ra], [dec], [shape])) == multi
    capfd.readouterr()  # internal failures are also reported on stderr


def test_the_published_table_is_the_tested_one():
    text = DOC.read_text(encoding="utf-8")
    assert text.count(BEGIN) == 1 and text.count(END) == 1
    published = text[text.index(BEGIN) : text.index(END) + len(END)]
    assert published == render(), "run: python tests/python/test_docs_cases.py"


if __name__ == "__main__":
    text = DOC.read_text(encoding="utf-8")
    head, rest = text.split(BEGIN)
    tail = rest.split(END)[1]
    DOC.write_text(head + render() + tail, encoding="utf-8")
    sys.exit(0)
