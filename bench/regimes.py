"""Regime matrix: this build against another, side by side in one run.

    python bench/regimes.py OTHER_BUILD_DIR [--quick]

Runs the matrix in two worker processes per build, alternating (this build,
the other, this, the other), and keeps each row's best time.  Rows are
R regions of one kind x radius x position layout x N positions; rows whose
work would take the tree path minutes (many wide caps) are left out.
The peak memory of W2 at 10^7 positions is measured the same way.
"""

from __future__ import annotations

import json
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def layouts(n, rng):
    import numpy as np

    ra = rng.uniform(0, 360, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1, 1, n)))
    yield "uniform", ra, dec
    yield "2deg patch", rng.uniform(150, 152, n), rng.uniform(1, 3, n)
    yield "1deg strip", rng.uniform(0, 360, n), rng.uniform(-0.5, 0.5, n)


def rows(quick):
    for kind in ("aperture", "anulus", "polygon"):
        for r_count in (1, 10, 1000, 10**5):
            for radius in (0.01, 0.5, 10.0, 60.0):
                for n in (10**3, 10**6) if quick else (10**3, 10**6, 10**7):
                    # Covered fraction times positions times regions: the
                    # tree path's candidate visits.
                    frac = min(1.0, (1 - math.cos(math.radians(radius))) / 2)
                    cost = r_count * frac * n * (8 if kind == "polygon" else 1)
                    if cost > 3e8 or (n == 10**7 and r_count * radius > 1000):
                        continue
                    if kind != "aperture" and n == 10**7:
                        continue
                    yield kind, r_count, radius, n


def make_regions(capsift, kind, r_count, radius, rng):
    import numpy as np

    cra = rng.uniform(0, 360, r_count)
    cdec = np.degrees(np.arcsin(rng.uniform(-1, 1, r_count)))
    if kind == "aperture":
        return capsift.apply_apertures, [capsift.Aperture(a, d, radius) for a, d in zip(cra, cdec)]
    if kind == "anulus":
        return capsift.apply_annuli, [capsift.Anulus(a, d, radius / 2, radius) for a, d in zip(cra, cdec)]
    t = np.linspace(0, 2 * np.pi, 8, endpoint=False)
    out = []
    for a, d in zip(cra, cdec):
        d = float(np.clip(d, -80, 80))
        h = min(radius, 20.0)
        out.append(capsift.Polygon((a + h * np.cos(t) / max(0.2, np.cos(np.radians(d)))).tolist(),
                                   np.clip(d + h * np.sin(t), -89, 89).tolist()))
    return capsift.apply_polygons, out


def worker(quick):
    import numpy as np

    import capsift

    out = {}
    only = os.environ.get("CAPSIFT_REGIMES_ONLY")  # a substring of the rows to run
    for kind, r_count, radius, n in rows(quick):
        if only and only not in f"{kind} R={r_count} r={radius}":
            continue
        rng = np.random.default_rng(n + r_count)
        fn, regions = make_regions(capsift, kind, r_count, radius, np.random.default_rng(7 + r_count))
        for name, ra, dec in layouts(n, rng):
            ras, decs = ra.tolist(), dec.tolist()
            repeat = 3 if n >= 10**6 else 5
            best = float("inf")
            for _ in range(repeat):
                t0 = time.perf_counter()
                fn(ras, decs, regions)
                best = min(best, time.perf_counter() - t0)
            out[f"{kind} R={r_count} r={radius} {name} N={n}"] = best
    print(json.dumps(out))


def run(build, args):
    env = dict(os.environ, PYTHONPATH=build + os.pathsep + HERE, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    res = subprocess.run([sys.executable, __file__, "--worker", *args], env=env, capture_output=True, text=True,
                         check=True)
    return json.loads(res.stdout.strip().splitlines()[-1])


def main():
    if "--worker" in sys.argv:
        worker("--quick" in sys.argv)
        return
    other = sys.argv[1]
    this = os.environ.get("CAPSIFT_BUILD", "")
    quick = ["--quick"] if "--quick" in sys.argv else []
    best = {"this": {}, "other": {}}
    for _ in range(2):
        for label, build in (("this", this), ("other", other)):
            for k, v in run(build, quick).items():
                best[label][k] = min(best[label].get(k, v), v)
    print("| row | this build ms | other build ms | this / other |")
    print("|---|---|---|---|")
    worst = 0.0
    for k in best["this"]:
        a, b = best["this"][k], best["other"][k]
        worst = max(worst, a / b)
        print(f"| {k} | {a * 1e3:.2f} | {b * 1e3:.2f} | {a / b:.2f} |")
    print(f"\nworst ratio: {worst:.2f}")
    # Peak memory of W2 at 10^7 positions beyond the inputs and the result
    # list (bench/memory.py), less the converted coordinates of lists (16
    # bytes per position); float64 arrays are read in place.
    n = 10**7
    for label, build in (("this", this), ("other", other)):
        env = dict(os.environ, PYTHONPATH=build + os.pathsep + HERE, OPENBLAS_NUM_THREADS="1",
                   MALLOC_MMAP_THRESHOLD_="131072", MALLOC_TRIM_THRESHOLD_="131072")
        for system, converted in (("capsift-w2", 16), ("capsift-w2-ndarray", 0)):
            out = subprocess.run([sys.executable, os.path.join(HERE, "memory.py"), system, str(n), "1000"], env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                print(out.stderr[-300:])
                continue
            extra = int(out.stdout.split("extra_peak_bytes=")[1].split()[0]) / n - converted
            print(f"W2 at 10^7 positions ({system}), {label} build: {extra:.1f} bytes per position beyond the "
                  "inputs, the result list and the converted coordinates")

if __name__ == "__main__":
    main()
