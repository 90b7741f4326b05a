# Type stubs for capsift: which sky positions lie inside apertures, annuli and
# polygons. Every angle is in degrees. Every parameter may be given by position
# or by keyword.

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
    # A spherical polygon: a closed ring of vertices joined by great-circle arcs.

    def __new__(cls, ra_verticies: _Numbers, dec_verticies: _Numbers) -> Polygon: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool: ...
    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]: ...

@final
class Anulus:
    # A ring: inner_radius <= separation from the centre <= outer_radius.

    def __new__(
        cls, ra_center: _Number, dec_center: _Number, inner_radius: _Number, outer_radius: _Number
    ) -> Anulus: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool: ...
    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]: ...

@final
class Aperture:
    # A spherical cap: separation from the centre <= radius_deg.

    def __new__(cls, ra_center: _Number, dec_center: _Number, radius_deg: _Number) -> Aperture: ...
    def is_inside(self, ra_point: _Number, dec_point: _Number) -> bool: ...
    def check_points(self, ra_points: _Numbers, dec_points: _Numbers) -> list[bool]: ...

def apply_apertures(ras: _Numbers, decs: _Numbers, apertures: Sequence[Aperture]) -> list[bool]: ...
def apply_annuli(ras: _Numbers, decs: _Numbers, annuli: Sequence[Anulus]) -> list[bool]: ...
def apply_polygons(ras: _Numbers, decs: _Numbers, polygons: Sequence[Polygon]) -> list[bool]: ...
