"""Tests a million seeded random positions against apertures, annuli and
polygons, and prints a table of what each call found and how long it took.

    python examples/million_positions.py [--n 1000000] [--seed 2026]
"""

import argparse
import math
import random
import time
from collections.abc import Callable

import capsift

HEADER = ("region set", "call", "positions inside", "time")


def uniform_sky(rng: random.Random, n: int) -> tuple[list[float], list[float]]:
    """n positions uniform on the sphere, in degrees."""
    ras = [rng.uniform(0.0, 360.0) for _ in range(n)]
    decs = [math.degrees(math.asin(rng.uniform(-1.0, 1.0))) for _ in range(n)]
    return ras, decs


def random_polygons(rng: random.Random, count: int) -> list[capsift.Polygon]:
    """count star-shaped polygons of 4 to 16 vertices, 0.5 to 2.5 degrees across."""
    polygons = []
    for _ in range(count):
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
    return polygons


def calls(
    rng: random.Random, ras: list[float], decs: list[float]
) -> list[tuple[str, str, str, Callable[[], list[bool]]]]:
    """(region set, call, what the count means, the call) for each row of the table."""
    field = capsift.Aperture(150.0, 2.2, 1.0)  # a 1-degree field around COSMOS
    ring = capsift.Anulus(83.8, -5.4, 0.5, 2.0)  # a sky annulus around Orion
    stripe = capsift.Polygon([350.0, 10.0, 10.0, 350.0], [-5.0, -5.0, 5.0, 5.0])
    apertures = [capsift.Aperture(rng.uniform(0, 360), rng.uniform(-80, 80), 0.5) for _ in range(1000)]
    annuli = [capsift.Anulus(rng.uniform(0, 360), rng.uniform(-80, 80), 0.2, 0.5) for _ in range(1000)]
    polygons = random_polygons(rng, 100)
    return [
        ("aperture of 1° at (150, 2.2)", "check_points", "", lambda: field.check_points(ras, decs)),
        ("annulus of 0.5°-2° at (83.8, -5.4)", "check_points", "", lambda: ring.check_points(ras, decs)),
        ("polygon across RA 0/360", "check_points", "", lambda: stripe.check_points(ras, decs)),
        (
            "1,000 apertures of 0.5°",
            "apply_apertures",
            "inside at least one of the 1,000 apertures",
            lambda: capsift.apply_apertures(ras, decs, apertures),
        ),
        (
            "1,000 annuli of 0.2°-0.5°",
            "apply_annuli",
            "inside at least one of the 1,000 annuli",
            lambda: capsift.apply_annuli(ras, decs, annuli),
        ),
        (
            "100 polygons of 4-16 vertices",
            "apply_polygons",
            "inside at least one of the 100 polygons",
            lambda: capsift.apply_polygons(ras, decs, polygons),
        ),
    ]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    ras, decs = uniform_sky(rng, args.n)
    print(f"{args.n:,} random positions (seed {args.seed}), uniform on the sky, in Python lists")
    print()

    measured = []
    for region_set, call, union, fn in calls(rng, ras, decs):
        start = time.perf_counter()
        mask = fn()
        measured.append((region_set, call, f"{sum(mask):,}", union, time.perf_counter() - start))
    total = sum(elapsed for *_, elapsed in measured)

    count_width = max(len(count) for _, _, count, _, _ in measured)
    rows = [
        (region_set, call, f"{count:>{count_width}} {union}".rstrip(), f"{elapsed * 1e3:.1f} ms")
        for region_set, call, count, union, elapsed in measured
    ]

    widths = [max(len(row[i]) for row in [HEADER, *rows]) for i in range(len(HEADER))]
    for row in [HEADER, *rows]:
        print("  ".join(cell.ljust(w) if i < 3 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))
    print()
    per_second = len(rows) * args.n / total
    print(
        f"Total {total * 1e3:.1f} ms for {len(rows)} calls over {args.n:,} positions each: "
        f"{per_second / 1e6:,.1f} million positions per second"
    )


if __name__ == "__main__":
    main()
