"""Seeded inputs and the systems under test, one function per (workload, system).

Every system gets the same inputs in the same form the caller holds them in
(Python lists for W1-W4, float64 arrays for W5) and must hand back a Python
list of bools, one per position, so conversion in and out is part of every
measured call, capsift's and the peers' alike.
"""

from __future__ import annotations

import math

import numpy as np

SEED = 20240601
DEG = math.pi / 180.0


# ------------------------------------------------------------------ data ---


def sky(n, rng):
    """n positions uniform on the sphere, in degrees, as float64 arrays."""
    ra = rng.uniform(0.0, 360.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    return ra, dec


def positions(n, seed=SEED):
    return sky(n, np.random.default_rng(seed))


def centres(r, seed=SEED + 1):
    return sky(r, np.random.default_rng(seed))


def offset(ra0, dec0, bearing, dist):
    """The point at angular distance `dist` (deg) from (ra0, dec0) along `bearing` (rad)."""
    d0, a0, s = dec0 * DEG, ra0 * DEG, dist * DEG
    dec = math.asin(math.sin(d0) * math.cos(s) + math.cos(d0) * math.sin(s) * math.cos(bearing))
    ra = a0 + math.atan2(math.sin(bearing) * math.sin(s) * math.cos(d0), math.cos(s) - math.sin(d0) * math.sin(dec))
    return (math.degrees(ra) % 360.0, math.degrees(dec))


def polygons(count=100, seed=SEED + 2):
    """`count` rings of 4..16 vertices, 1..5 degrees across; every other one a star (not convex).

    Returns a list of (ras, decs, convex, centre); every ring is star-shaped
    around its centre, which lies inside it.
    """
    rng = np.random.default_rng(seed)
    cra, cdec = sky(count, rng)
    out = []
    for k in range(count):
        nv = int(rng.integers(4, 17))
        across = float(rng.uniform(1.0, 5.0))
        convex = k % 2 == 0
        bearings = np.sort(rng.uniform(0.0, 2 * math.pi, nv))
        if convex:
            # Vertices on one small circle, in angular order: a convex ring.
            # Spread them so no gap exceeds half a turn.
            bearings = (np.arange(nv) + rng.uniform(0.1, 0.9, nv)) * (2 * math.pi / nv)
            radii = np.full(nv, across / 2)
        else:
            nv += nv % 2
            bearings = (np.arange(nv) + 0.5) * (2 * math.pi / nv)
            radii = np.where(np.arange(nv) % 2 == 0, across / 2, across / 6)
        # Bearings run clockwise from north on the sky; reversed they wind
        # counter-clockwise.
        pts = [offset(cra[k], cdec[k], -b, r) for b, r in zip(bearings, radii)]
        out.append(([p[0] for p in pts], [p[1] for p in pts], convex, (float(cra[k]), float(cdec[k]))))
    return out


def unit(ra, dec):
    a, d = np.radians(ra), np.radians(dec)
    cd = np.cos(d)
    return np.column_stack((cd * np.cos(a), cd * np.sin(a), np.sin(d)))


def chord(radius_deg):
    return 2.0 * math.sin(math.radians(radius_deg) / 2.0)


def union_mask(n, index_lists):
    """A bool mask of n flags set at every index of every list."""
    mask = np.zeros(n, dtype=bool)
    if len(index_lists):
        flat = [np.asarray(ix, dtype=np.intp) for ix in index_lists if len(ix)]
        if flat:
            mask[np.concatenate(flat)] = True
    return mask


# ------------------------------------------------------------- W1: one cap ---

W1_CENTRE = (150.0, 2.2)
W1_RADIUS = 1.0


def w1_capsift(capsift, ras, decs):
    return capsift.Aperture(W1_CENTRE[0], W1_CENTRE[1], W1_RADIUS).check_points(ras, decs)


def w1_numpy(ras, decs):
    """Vincenty's separation, vectorised, against the radius."""
    ra = np.radians(np.asarray(ras, dtype=np.float64))
    dec = np.radians(np.asarray(decs, dtype=np.float64))
    ra0, dec0 = math.radians(W1_CENTRE[0]), math.radians(W1_CENTRE[1])
    dra = ra - ra0
    sd, cd = np.sin(dec), np.cos(dec)
    sd0, cd0 = math.sin(dec0), math.cos(dec0)
    cdra = np.cos(dra)
    num1 = cd * np.sin(dra)
    num2 = cd0 * sd - sd0 * cd * cdra
    den = sd0 * sd + cd0 * cd * cdra
    sep = np.degrees(np.arctan2(np.hypot(num1, num2), den))
    return (sep <= W1_RADIUS).tolist()


def w1_ckdtree(ras, decs):
    from scipy.spatial import cKDTree

    v = unit(np.asarray(ras, dtype=np.float64), np.asarray(decs, dtype=np.float64))
    tree = cKDTree(v)
    q = unit(np.array([W1_CENTRE[0]]), np.array([W1_CENTRE[1]]))[0]
    idx = tree.query_ball_point(q, chord(W1_RADIUS))
    return union_mask(len(v), [idx]).tolist()


# ------------------------------------------------------- W2: many apertures ---

W2_RADIUS = 0.5


def w2_capsift(capsift, ras, decs, cra, cdec):
    aps = [capsift.Aperture(a, d, W2_RADIUS) for a, d in zip(cra.tolist(), cdec.tolist())]
    return capsift.apply_apertures(ras, decs, aps)


def w2_ckdtree(ras, decs, cra, cdec):
    from scipy.spatial import cKDTree

    v = unit(np.asarray(ras, dtype=np.float64), np.asarray(decs, dtype=np.float64))
    tree = cKDTree(v)
    hits = tree.query_ball_point(unit(cra, cdec), chord(W2_RADIUS))
    return union_mask(len(v), hits).tolist()


def w2_balltree(ras, decs, cra, cdec):
    from sklearn.neighbors import BallTree

    ra = np.radians(np.asarray(ras, dtype=np.float64))
    dec = np.radians(np.asarray(decs, dtype=np.float64))
    tree = BallTree(np.column_stack((dec, ra)), metric="haversine")
    hits = tree.query_radius(np.column_stack((np.radians(cdec), np.radians(cra))), math.radians(W2_RADIUS))
    return union_mask(len(ra), hits).tolist()


def w2_astropy(ras, decs, cra, cdec):
    import astropy.units as u
    from astropy.coordinates import SkyCoord, search_around_sky

    pts = SkyCoord(np.asarray(ras, dtype=np.float64) * u.deg, np.asarray(decs, dtype=np.float64) * u.deg)
    cen = SkyCoord(cra * u.deg, cdec * u.deg)
    _, ipts, _, _ = search_around_sky(cen, pts, W2_RADIUS * u.deg)
    return union_mask(len(pts), [ipts]).tolist()


# --------------------------------------------------------- W3: many annuli ---

W3_INNER, W3_OUTER = 0.2, 0.5


def w3_capsift(capsift, ras, decs, cra, cdec):
    rings = [capsift.Anulus(a, d, W3_INNER, W3_OUTER) for a, d in zip(cra.tolist(), cdec.tolist())]
    return capsift.apply_annuli(ras, decs, rings)


def w3_ckdtree(ras, decs, cra, cdec):
    from scipy.spatial import cKDTree

    v = unit(np.asarray(ras, dtype=np.float64), np.asarray(decs, dtype=np.float64))
    tree = cKDTree(v)
    q = unit(cra, cdec)
    outer = tree.query_ball_point(q, chord(W3_OUTER))
    inner = tree.query_ball_point(q, chord(W3_INNER))
    mask = np.zeros(len(v), dtype=bool)
    for o, i in zip(outer, inner):
        ring = np.setdiff1d(np.asarray(o, dtype=np.intp), np.asarray(i, dtype=np.intp), assume_unique=True)
        mask[ring] = True
    return mask.tolist()


# -------------------------------------------------------- W4: many polygons ---


def w4_capsift(capsift, ras, decs, polys):
    objs = [capsift.Polygon(pr, pd) for pr, pd, *_ in polys]
    return capsift.apply_polygons(ras, decs, objs)


def w4_spherical_geometry(ras, decs, polys):
    """SphericalPolygon.contains_radec takes one position per call, so each
    polygon first keeps the positions inside its bounding cap (a vectorised
    numpy dot product), and only those are asked."""
    from spherical_geometry.polygon import SphericalPolygon

    ra = np.asarray(ras, dtype=np.float64)
    dec = np.asarray(decs, dtype=np.float64)
    v = unit(ra, dec)
    mask = np.zeros(len(ra), dtype=bool)
    for pr, pd, _, centre in polys:
        cx = unit(np.asarray(pr), np.asarray(pd)).mean(axis=0)
        cx /= np.linalg.norm(cx)
        cos_r = min(float(np.min(unit(np.asarray(pr), np.asarray(pd)) @ cx)), 1.0) - 1e-9
        cand = np.flatnonzero(v @ cx >= cos_r)
        poly = SphericalPolygon.from_radec(pr + pr[:1], pd + pd[:1], center=centre, degrees=True)
        for i in cand.tolist():
            if poly.contains_radec(ra[i], dec[i]):
                mask[i] = True
    return mask.tolist()


HEALPY_NSIDE = 2048  # 1.7 arcmin pixels


def w4_healpy(ras, decs, polys):
    """query_polygon over the convex rings only; pixel-approximate (a position
    counts as inside when its pixel centre is)."""
    import healpy as hp

    ra = np.asarray(ras, dtype=np.float64)
    dec = np.asarray(decs, dtype=np.float64)
    pix = hp.ang2pix(HEALPY_NSIDE, ra, dec, lonlat=True)
    inside = np.zeros(hp.nside2npix(HEALPY_NSIDE), dtype=bool)
    for pr, pd, convex, _ in polys:
        if convex:
            inside[hp.query_polygon(HEALPY_NSIDE, unit(np.asarray(pr), np.asarray(pd)))] = True
    return inside[pix].tolist()


def convex_only(polys):
    return [p for p in polys if p[2]]
