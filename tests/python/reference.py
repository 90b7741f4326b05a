"""Small, obviously-correct reference definitions, in plain Python floats.

Python's math functions are the platform C library's, and Python never fuses
a multiply and an add, so these give the same bits as the module's core.
The one exception is math.hypot, which CPython computes itself (before 3.10
with a different rounding from the C library's), so the C library's hypot is
called instead.
"""

import ctypes
import ctypes.util
import math

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.hypot.argtypes = (ctypes.c_double, ctypes.c_double)
_libm.hypot.restype = ctypes.c_double
hypot = _libm.hypot

D2R = 0.017453292519943295
R2D = 57.29577951308232


def unit_vector(ra, dec):
    a = ra * D2R
    d = dec * D2R
    if math.isinf(a) or math.isinf(d):  # C's sin/cos give NaN where Python raises
        return (math.nan, math.nan, math.nan)
    return (math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d))


def squared_distance(p, q):
    dx = p[0] - q[0]
    dy = p[1] - q[1]
    dz = p[2] - q[2]
    return (dx * dx + dy * dy) + dz * dz


def chord_threshold(radius):
    s = math.sin((radius * D2R) * 0.5)
    return (s + s) * (s + s)


def separation(ra1, dec1, ra2, dec2):
    delta = ra2 * D2R - ra1 * D2R
    d1 = dec1 * D2R
    d2 = dec2 * D2R
    a = math.cos(d2) * math.sin(delta)
    b = math.cos(d1) * math.sin(d2) - (math.sin(d1) * math.cos(d2)) * math.cos(delta)
    n = hypot(a, b)
    m = math.sin(d1) * math.sin(d2) + math.cos(delta) * (math.cos(d1) * math.cos(d2))
    return math.atan2(n, m) * R2D


def within(center, radius, ra, dec):
    """The index's candidate predicate for one position."""
    if not (0 <= radius <= 180):
        raise ValueError("radius out of range")
    return squared_distance(unit_vector(ra, dec), unit_vector(*center)) <= chord_threshold(radius)


def aperture_mask(center, radius, ras, decs):
    return [within(center, radius, r, d) for r, d in zip(ras, decs)]


def anulus_mask(center, inner, outer, ras, decs):
    ri = inner - 2.0**-52
    ro = outer + 2.0**-51
    out = []
    for r, d in zip(ras, decs):
        inside_outer = within(center, ro, r, d)
        inside_inner = ri >= 0 and within(center, ri, r, d)
        out.append(inside_outer and not inside_inner)
    return out


def destination(ra, dec, bearing_deg, distance_deg):
    """The position at `distance_deg` from (ra, dec) along `bearing_deg`."""
    p1, l1 = math.radians(dec), math.radians(ra)
    b, dd = math.radians(bearing_deg), math.radians(distance_deg)
    p2 = math.asin(math.sin(p1) * math.cos(dd) + math.cos(p1) * math.sin(dd) * math.cos(b))
    l2 = l1 + math.atan2(math.sin(b) * math.sin(dd) * math.cos(p1), math.cos(dd) - math.sin(p1) * math.sin(p2))
    return math.degrees(l2), math.degrees(p2)


def straddling_positions(center, radii, rng, per_radius=40):
    """Positions on, and one or two ulps either side of, circles around `center`."""
    ras, decs = [], []
    for radius in radii:
        for _ in range(per_radius):
            ra, dec = destination(center[0], center[1], rng.uniform(0, 360), radius)
            for k in (-2, -1, 0, 1, 2):
                ras.append(ra)
                decs.append(dec + k * math.ulp(dec) if dec else k * 5e-324)
    return ras, decs


def winding_inside(vertex_ras, vertex_decs, ra, dec):
    """The polygon's winding sum alone: each edge's endpoints projected on the
    plane tangent at the position, normalised, their signed angle by atan2."""
    p = unit_vector(ra, dec)
    vs = [unit_vector(r, d) for r, d in zip(vertex_ras, vertex_decs)]

    def direction(v):
        d = (v[0] * p[0] + v[1] * p[1]) + v[2] * p[2]
        a = (v[0] - d * p[0], v[1] - d * p[1], v[2] - d * p[2])
        length = math.sqrt((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2])
        if length == 0:
            return (math.nan, math.nan, math.nan)
        return (a[0] / length, a[1] / length, a[2] / length)

    total = 0.0
    for j in range(len(vs)):
        a, b = direction(vs[j]), direction(vs[(j + 1) % len(vs)])
        c = (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
        y = (c[0] * p[0] + c[1] * p[1]) + c[2] * p[2]
        x = (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]
        total += math.nan if math.isnan(x) or math.isnan(y) else math.atan2(y, x)
    return abs(total) > math.pi
