"""Which sky positions lie inside apertures, annuli and spherical polygons.

Every angle is in degrees, for positions, centres, radii and vertices, and is
used as given, with no range check or normalisation: RA 370 is RA 10. Every
parameter is required and may be given by position or by keyword.
`InternalFailure`, raised for the radii that the many-position tests cannot
query, derives from `BaseException`, not from `Exception`, and is not an
attribute of the module.
"""

# The docstrings are the reference that editors show. docs/api.md holds each
# of them under its heading, and the documentation tests compare the two.

import sys
from collections.abc import Iterator, Sequence
from typing import Any, Protocol, SupportsFloat, SupportsIndex, final

if sys.version_info >= (3, 12):
    from collections.abc import Buffer as _Buffer
else:
    from typing_extensions import Buffer as _Buffer

if sys.version_info >= (3, 10):
    from typing import TypeAlias
else:
    from typing_extensions import TypeAlias

__all__ = [
    "Polygon",
    "Anulus",
    "Aperture",
    "apply_apertures",
    "apply_annuli",
    "apply_polygons",
]

# One number: a float, an int, or anything with __float__ or __index__.
_Number: TypeAlias = SupportsFloat | SupportsIndex

# A 1-D array of numbers that is not typed as a Sequence, such as a numpy array.
class _NumberArray(Protocol):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> Any: ...
    def __iter__(self) -> Iterator[_Number]: ...

# Many numbers: a sequence of them (list, tuple, range, array.array), a buffer
# that is also a sequence (bytes, memoryview), or a 1-D numpy array. A str is
# refused at run time, and so is anything without the sequence protocol.
_Numbers: TypeAlias = Sequence[_Number] | _Buffer | _NumberArray

@final
class Polygon:
    """A spherical polygon: the area enclosed by the ring of vertices
    (`ra_verticies[i]`, `dec_verticies[i]`), in degrees, each joined to the
    next by a great-circle arc and the last to the first. Either orientation,
    convex or not; no closing vertex is needed. Its cap, centred on the mean
    direction of the vertices with radius min(largest vertex separation +
    0.01, 180), bounds the interior for every test.

    Raises `TypeError` when a vertex list is a str, not a sequence, or holds an
    item that is not a number (the text starts with "argument 'ra_verticies': "
    or "argument 'dec_verticies': "); other conversion errors (`OverflowError`,
    `ValueError`) pass unchanged. Raises `InternalFailure` for an empty ring
    and for vertex lists of unequal lengths. A NaN or infinite vertex
    coordinate constructs, but the polygon then contains nothing and its
    many-position tests raise `InternalFailure`.
    """

    def __new__(cls, ra_verticies: _Numbers, dec_verticies: _Numbers) -> Polygon: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool:
        """Whether the position (`ra_point`, `dec_point`), in degrees, lies
        inside: the edge angles seen from it add up to ±2π (a winding test),
        and it lies within the polygon's cap, which keeps the antipodal image
        of the polygon outside. A position equal to a vertex is outside; on an
        edge, rounding decides. Edges are great-circle arcs, not lines of
        constant dec. A NaN or infinite coordinate gives False.

        Raises `TypeError` for an argument that is not a number (the text
        starts with "argument 'ra_point': " or "argument 'dec_point': "); never
        fails once both are converted.
        """

    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]:
        """One flag per position (`ra_points[i]`, `dec_points[i]`), in
        degrees, in input order: exactly `is_inside` for each position.

        Like `zip`, the result has min(len(ra_points), len(dec_points)) flags;
        the surplus values are still converted.

        Raises `TypeError` when an argument is a str, not a sequence, or holds
        an item that is not a number (the text starts with "argument
        'ra_points': " or "argument 'dec_points': "). Raises `InternalFailure`,
        even with no positions, when a vertex coordinate is NaN or infinite.
        """

@final
class Anulus:
    """A ring: the positions whose angular separation from (`ra_center`,
    `dec_center`) lies from `inner_radius` to `outer_radius`, both circles
    included. All in degrees.

    Every number is accepted and stored as given. Raises `TypeError` for an
    argument that is not a number (the text starts with "argument '<name>': ");
    other conversion errors (`OverflowError`, `ValueError`) pass unchanged.
    """

    def __new__(
        cls, ra_center: _Number, dec_center: _Number, inner_radius: _Number, outer_radius: _Number
    ) -> Anulus: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool:
        """Whether the position (`ra_point`, `dec_point`), in degrees, lies in
        the ring: `inner_radius` <= separation from the centre <=
        `outer_radius`, both circles inside. A NaN in a coordinate or a radius,
        or an infinite coordinate, gives False.

        Raises `TypeError` for an argument that is not a number (the text
        starts with "argument 'ra_point': " or "argument 'dec_point': "); never
        fails once both are converted.
        """

    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]:
        """One flag per position (`ra_points[i]`, `dec_points[i]`), in
        degrees, in input order: True inside the outer query at `outer_radius`
        + 2^-51 and outside the inner query at `inner_radius` - 2^-52, by
        squared chord distance. Both circles are inside, plus a hair beyond
        each, so within rounding of a circle this may differ from `is_inside`.
        An `inner_radius` below 2^-52 (0 included) makes no inner query: a
        disc. NaN or infinite positions are False.

        Like `zip`, the result has min(len(ra_points), len(dec_points)) flags;
        the surplus values are still converted.

        Raises `TypeError` when an argument is a str, not a sequence, or holds
        an item that is not a number (the text starts with "argument
        'ra_points': " or "argument 'dec_points': "). Raises `InternalFailure`,
        even with no positions, when `inner_radius` is above 180 or NaN, or
        when `outer_radius` is below -2^-51, above 180 or NaN (exactly 180 is
        fine).
        """

@final
class Aperture:
    """A spherical cap: the positions whose angular separation from
    (`ra_center`, `dec_center`) is at most `radius_deg`, the circle included.
    All in degrees.

    Every number is accepted and stored as given. Raises `TypeError` for an
    argument that is not a number (the text starts with "argument '<name>': ");
    other conversion errors (`OverflowError`, `ValueError`) pass unchanged.
    """

    def __new__(cls, ra_center: _Number, dec_center: _Number, radius_deg: _Number) -> Aperture: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool:
        """Whether the position (`ra_point`, `dec_point`), in degrees, lies in
        the cap: separation from the centre <= `radius_deg`, the circle
        inside. A NaN in a coordinate or the radius, or an infinite
        coordinate, gives False.

        Raises `TypeError` for an argument that is not a number (the text
        starts with "argument 'ra_point': " or "argument 'dec_point': "); never
        fails once both are converted.
        """

    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]:
        """One flag per position (`ra_points[i]`, `dec_points[i]`), in
        degrees, in input order: True where the squared chord distance from
        the centre is at most that of `radius_deg`. The circle is inside, with
        no margin, so within rounding of the circle this may differ from
        `is_inside`. NaN or infinite positions are False.

        Like `zip`, the result has min(len(ra_points), len(dec_points)) flags;
        the surplus values are still converted.

        Raises `TypeError` when an argument is a str, not a sequence, or holds
        an item that is not a number (the text starts with "argument
        'ra_points': " or "argument 'dec_points': "). Raises `InternalFailure`,
        even with no positions, when `radius_deg` is below 0 (-0.0 is fine),
        above 180 or NaN.
        """

def apply_apertures(ras: _Numbers, decs: _Numbers, apertures: Sequence[Aperture]) -> list[bool]:
    """One flag per element of `ras`: True where the position (`ras[i]`,
    `decs[i]`), in degrees, lies inside at least one aperture of the list
    (the union), each decided as by `Aperture.check_points`. One call with all
    the apertures is the cheap way to test many of them.

    Unlike `zip`, the result has len(ras) flags: positions beyond len(decs)
    are False, and surplus `decs` are converted but not used. An empty list
    gives all False.

    Raises `TypeError` when `ras` or `decs` is a str, not a sequence, or holds
    an item that is not a number, and when an item of `apertures` is not an
    `Aperture` (the text starts with "argument '<name>': "), before any
    geometry runs. Raises `InternalFailure`, even with no positions, for an
    aperture whose `radius_deg` is below 0, above 180 or NaN; the radii are
    checked in list order before any position is tested.
    """

def apply_annuli(ras: _Numbers, decs: _Numbers, annuli: Sequence[Anulus]) -> list[bool]:
    """One flag per element of `ras`: True where the position (`ras[i]`,
    `decs[i]`), in degrees, lies inside at least one annulus of the list (the
    union), each decided as by `Anulus.check_points`. One call with all the
    annuli is the cheap way to test many of them.

    Unlike `zip`, the result has len(ras) flags: positions beyond len(decs)
    are False, and surplus `decs` are converted but not used. An empty list
    gives all False.

    Raises `TypeError` when `ras` or `decs` is a str, not a sequence, or holds
    an item that is not a number, and when an item of `annuli` is not an
    `Anulus` (the text starts with "argument '<name>': "), before any geometry
    runs. Raises `InternalFailure`, even with no positions, for an annulus
    whose `inner_radius` is above 180 or NaN, or whose `outer_radius` is below
    -2^-51, above 180 or NaN; the radii are checked in list order before any
    position is tested.
    """

def apply_polygons(ras: _Numbers, decs: _Numbers, polygons: Sequence[Polygon]) -> list[bool]:
    """One flag per element of `ras`: True where the position (`ras[i]`,
    `decs[i]`), in degrees, lies inside at least one polygon of the list (the
    union), each decided as by `Polygon.check_points`. One call with all the
    polygons is the cheap way to test many of them.

    Unlike `zip`, the result has len(ras) flags: positions beyond len(decs)
    are False, and surplus `decs` are converted but not used. An empty list
    gives all False.

    Raises `TypeError` when `ras` or `decs` is a str, not a sequence, or holds
    an item that is not a number, and when an item of `polygons` is not a
    `Polygon` (the text starts with "argument '<name>': "), before any
    geometry runs. Raises `InternalFailure`, even with no positions, for a
    polygon with a NaN or infinite vertex coordinate; the polygons are checked
    in list order before any position is tested.
    """
