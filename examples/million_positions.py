"""Tests a million seeded random positions against apertures, annuli and
polygons, and prints what it found and how long each step took.

    python examples/million_positions.py [--n 1000000] [--seed 2026]
"""

import argparse
import math
import random
import time
from collections.abc import Callable

import capsift


def uniform_sky(rng: random.Random, n: int) -> tuple[list[float], list[float]]:
    """n positions uniform on the sphere, in degrees."""
    ras = [rng.uniform(0.0, 360.0) for _ in range(n)]
    decs = [math.degrees(math.asin(rng.uniform(-1.0, 1.0))) for _ in range(n)]
    return ras, decs


def timed(label: str, fn: Callable[[], list[bool]], n: int) -> list[bool]:
    start = time.perf_counter()
    mask = fn()
    elapsed = time.perf_counter() - start
    hits = sum(mask)
    print(f"{label:<44} {hits:>9,} of {n:,} inside  {elapsed * 1e3:9.1f} ms")
    return mask


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    ras, decs = uniform_sky(rng, args.n)
    print(f"{args.n:,} positions, seed {args.seed}")

    field = capsift.Aperture(150.0, 2.2, 1.0)  # a 1-degree field around COSMOS
    timed("Aperture(150, 2.2, 1).check_points", lambda: field.check_points(ras, decs), args.n)

    ring = capsift.Anulus(83.8, -5.4, 0.5, 2.0)  # a sky annulus around Orion
    timed("Anulus(83.8, -5.4, 0.5, 2).check_points", lambda: ring.check_points(ras, decs), args.n)

    stripe = capsift.Polygon([350.0, 10.0, 10.0, 350.0], [-5.0, -5.0, 5.0, 5.0])
    timed("Polygon across RA 0/360 .check_points", lambda: stripe.check_points(ras, decs), args.n)

    apertures = [capsift.Aperture(rng.uniform(0, 360), rng.uniform(-80, 80), 0.5) for _ in range(1000)]
    timed("apply_apertures, 1,000 of 0.5 deg", lambda: capsift.apply_apertures(ras, decs, apertures), args.n)

    annuli = [capsift.Anulus(rng.uniform(0, 360), rng.uniform(-80, 80), 0.2, 0.5) for _ in range(1000)]
    timed("apply_annuli, 1,000 of 0.2 to 0.5 deg", lambda: capsift.apply_annuli(ras, decs, annuli), args.n)

    polygons: list[capsift.Polygon] = []
    for _ in range(100):
        ra0, dec0 = rng.uniform(0, 360), rng.uniform(-70, 70)
        k = rng.randint(4, 16)
        size = rng.uniform(0.5, 2.5)
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(k))
        radii = [size * rng.uniform(0.4, 1.0) for _ in range(k)]
        polygons.append(
            capsift.Polygon(
                [ra0 + r * math.cos(a) / math.cos(math.radians(dec0)) for a, r in zip(angles, radii)],
                [dec0 + r * math.sin(a) for a, r in zip(angles, radii)],
            )
        )
    timed("apply_polygons, 100 of 4 to 16 vertices", lambda: capsift.apply_polygons(ras, decs, polygons), args.n)


if __name__ == "__main__":
    main()
