"""Runs capsift over a partitioned catalogue on a dask.distributed LocalCluster.

Each partition is one task. The task reads its positions (here: draws them from
a seed of its own, as a stand-in for reading one file of a partitioned
catalogue), builds the regions from plain parameters, and returns its mask.
Region objects are not picklable, so they are never sent: the parameters are.
The cluster runs worker processes, not threads, because a capsift call holds
the interpreter lock for its whole length.

At the end the concatenated mask is compared with one capsift call over the
whole catalogue, and the script exits non-zero if they differ.

    python examples/dask_catalogue.py [--n 10000000] [--partitions 40] [--workers 4]
"""

from __future__ import annotations

import argparse
import time
from collections.abc import Sequence

import numpy as np
from dask.distributed import Client, LocalCluster
from numpy.typing import NDArray

import capsift

# Regions as parameters: (ra, dec, radius) and vertex lists, all in degrees.
APERTURES: list[tuple[float, float, float]] = [(10.7, 41.3, 2.0), (83.8, -5.4, 1.5), (201.4, -43.0, 3.0)]
POLYGONS: list[tuple[list[float], list[float]]] = [
    ([350.0, 10.0, 15.0, 355.0], [-5.0, -5.0, 8.0, 8.0]),  # across RA 0/360
    ([150.0, 160.0, 155.0, 160.0, 150.0], [0.0, 0.0, 5.0, 10.0, 10.0]),  # non-convex
]


def partition_positions(seed: int, index: int, size: int) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """The positions of one partition: uniform on the sphere, from (seed, index)."""
    rng = np.random.default_rng([seed, index])
    ras = rng.uniform(0.0, 360.0, size)
    decs = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, size)))
    return ras, decs


def partition_sizes(n: int, partitions: int) -> list[int]:
    base, extra = divmod(n, partitions)
    return [base + (1 if i < extra else 0) for i in range(partitions)]


def region_mask(ras: NDArray[np.float64], decs: NDArray[np.float64]) -> NDArray[np.bool_]:
    """Inside any aperture or any polygon. Builds its regions from the parameters."""
    apertures = [capsift.Aperture(ra, dec, radius) for ra, dec, radius in APERTURES]
    polygons = [capsift.Polygon(vra, vdec) for vra, vdec in POLYGONS]
    # 1-D float64 arrays are read as buffers, with no Python object per element.
    in_aperture = np.array(capsift.apply_apertures(ras, decs, apertures), dtype=np.bool_)
    in_polygon = np.array(capsift.apply_polygons(ras, decs, polygons), dtype=np.bool_)
    return np.logical_or(in_aperture, in_polygon)


def partition_task(seed: int, index: int, size: int) -> NDArray[np.bool_]:
    """One task: read (here: draw) a partition and return its mask."""
    ras, decs = partition_positions(seed, index, size)
    return region_mask(ras, decs)


def run(n: int, partitions: int, workers: int, seed: int) -> bool:
    sizes = partition_sizes(n, partitions)
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, Client(cluster) as client:
        start = time.perf_counter()
        futures = client.map(partition_task, [seed] * partitions, range(partitions), sizes, pure=False)
        parts: list[NDArray[np.bool_]] = client.gather(futures)
        distributed = np.concatenate(parts)
        took = time.perf_counter() - start
    print(f"{n:,} positions in {partitions} partitions on {workers} worker processes: {took:.2f} s")

    start = time.perf_counter()
    columns = [partition_positions(seed, i, size) for i, size in enumerate(sizes)]
    ras = np.concatenate([c[0] for c in columns])
    decs = np.concatenate([c[1] for c in columns])
    single = region_mask(ras, decs)
    print(f"one call over the same {n:,} positions: {time.perf_counter() - start:.2f} s")

    same = distributed.shape == single.shape and bool(np.array_equal(distributed, single))
    print(f"{int(single.sum()):,} inside; the concatenated mask {'equals' if same else 'DIFFERS FROM'} the single call")
    return same


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--partitions", type=int, default=40)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args(argv)
    return 0 if run(args.n, args.partitions, args.workers, args.seed) else 1


if __name__ == "__main__":
    raise SystemExit(main())
