"""capsift beside the peers: W1-W5, the floor, scaling and peak memory, in one run.

    python bench/run.py [--quick] [--repeat K] [--no-scaling] [--no-memory]

Prints the table (and writes it to docs/perf_table.md), draws
docs/perf_scaling.png, and checks that every peer's answer matches capsift's
(except the pixel-approximate healpy one, whose agreement is reported).
"""

from __future__ import annotations

import argparse
import array
import gc
import math
import os
import platform
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import workloads as W  # noqa: E402

import capsift  # noqa: E402

try:
    import _capsift_bench  # the bench-only helper module
except ImportError:  # pragma: no cover - run through bench/run.sh
    _capsift_bench = None


def best_of(fn, repeat, budget=None):
    """Best wall time of `repeat` calls (fewer once `budget` seconds are spent), and the last result."""
    best, result, spent = math.inf, None, 0.0
    for k in range(repeat):
        result = None
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        dt = time.perf_counter() - t0
        best = min(best, dt)
        spent += dt
        if budget is not None and spent > budget and k >= 0:
            break
    return best, result


class Table:
    def __init__(self):
        self.rows = []  # (workload, system, seconds, note)

    def add(self, workload, system, seconds, note=""):
        self.rows.append((workload, system, seconds, note))
        print(f"  {workload:<4} {system:<44} {seconds * 1e3:10.1f} ms  {note}", flush=True)

    def capsift_time(self, workload):
        for w, s, t, _ in self.rows:
            if w == workload and s.startswith("capsift"):
                return t
        return None

    def markdown(self):
        lines = [
            "| workload | system | best time | ratio to capsift | note |",
            "|---|---|---:|---:|---|",
        ]
        for w, s, t, note in self.rows:
            c = self.capsift_time(w)
            ratio = "1" if s.startswith("capsift") else (f"{t / c:.2f}x" if c else "")
            lines.append(f"| {w} | {s} | {t * 1e3:.1f} ms | {ratio} | {note} |")
        return "\n".join(lines)


def same(a, b):
    return len(a) == len(b) and a == b


def agreement(a, b):
    return sum(x == y for x, y in zip(a, b)) / max(len(a), 1)


def check(name, result, reference, problems):
    if not same(result, reference):
        diff = sum(x != y for x, y in zip(result, reference)) + abs(len(result) - len(reference))
        problems.append(f"{name}: differs from capsift at {diff} positions")
        return f"DIFFERS at {diff} positions"
    return "same answer"


# ------------------------------------------------------------- workloads ---


def run_workloads(n, r, n_poly, repeat, table, problems, floor):
    ra, dec = W.positions(n)
    ras, decs = ra.tolist(), dec.tolist()
    cra, cdec = W.centres(r)
    slow = max(2, repeat // 2)  # the slowest peers: fewer repetitions

    print(f"W1: {n} positions as lists, one aperture of {W.W1_RADIUS} deg, check_points")
    t_c, ref = best_of(lambda: W.w1_capsift(capsift, ras, decs), repeat)
    table.add("W1", "capsift Aperture.check_points", t_c, f"{sum(ref)} inside")
    t, res = best_of(lambda: W.w1_numpy(ras, decs), repeat)
    table.add("W1", "numpy brute force (Vincenty)", t, check("W1 numpy", res, ref, problems))
    t, res = best_of(lambda: W.w1_ckdtree(ras, decs), repeat)
    table.add("W1", "scipy cKDTree (build + query_ball_point)", t, check("W1 cKDTree", res, ref, problems))
    if floor:
        table.add("W1", "floor", floor, "array('d', list) x2 + unit vectors in C++ + [False]*N")

    print(f"W2: {n} positions as lists, {r} apertures of {W.W2_RADIUS} deg, apply_apertures")
    t_c, ref = best_of(lambda: W.w2_capsift(capsift, ras, decs, cra, cdec), repeat)
    table.add("W2", "capsift apply_apertures", t_c, f"{sum(ref)} inside")
    t, res = best_of(lambda: W.w2_ckdtree(ras, decs, cra, cdec), repeat)
    table.add("W2", "scipy cKDTree (build + query_ball_point, union)", t, check("W2 cKDTree", res, ref, problems))
    t, res = best_of(lambda: W.w2_balltree(ras, decs, cra, cdec), slow)
    table.add("W2", "scikit-learn BallTree (haversine)", t, check("W2 BallTree", res, ref, problems))
    t, res = best_of(lambda: W.w2_astropy(ras, decs, cra, cdec), slow)
    table.add("W2", "astropy search_around_sky", t, check("W2 astropy", res, ref, problems))
    if floor:
        table.add("W2", "floor", floor, "as W1")

    print(f"W3: {n} positions as lists, {r} annuli of {W.W3_INNER}..{W.W3_OUTER} deg, apply_annuli")
    t_c, ref = best_of(lambda: W.w3_capsift(capsift, ras, decs, cra, cdec), repeat)
    table.add("W3", "capsift apply_annuli", t_c, f"{sum(ref)} inside")
    t, res = best_of(lambda: W.w3_ckdtree(ras, decs, cra, cdec), repeat)
    table.add("W3", "scipy cKDTree (outer minus inner, union)", t, check("W3 cKDTree", res, ref, problems))

    polys = W.polygons(n_poly)
    print(f"W4: {n} positions as lists, {n_poly} polygons of 4..16 vertices, 1..5 deg, apply_polygons")
    t_c, ref = best_of(lambda: W.w4_capsift(capsift, ras, decs, polys), repeat)
    table.add("W4", "capsift apply_polygons", t_c, f"{sum(ref)} inside")
    t, res = best_of(lambda: W.w4_spherical_geometry(ras, decs, polys), 1)
    table.add(
        "W4",
        "spherical-geometry contains_radec",
        t,
        "one call per position in each bounding cap (numpy prefilter); " + check("W4 sph-geom", res, ref, problems),
    )
    convex = W.convex_only(polys)
    t_cc, ref_c = best_of(lambda: W.w4_capsift(capsift, ras, decs, convex), repeat)
    table.add("W4c", "capsift apply_polygons, convex half", t_cc, f"{len(convex)} polygons, {sum(ref_c)} inside")
    t, res = best_of(lambda: W.w4_healpy(ras, decs, polys), repeat)
    table.add(
        "W4c",
        f"healpy query_polygon (nside {W.HEALPY_NSIDE})",
        t,
        f"pixel-approximate: agrees at {agreement(res, ref_c) * 100:.4f}% of positions, "
        f"{sum(a != b for a, b in zip(res, ref_c))} differ",
    )

    print("W5: W1 and W2 with float64 arrays instead of lists")
    t_l1 = table.capsift_time("W1")
    t5, res = best_of(lambda: W.w1_capsift(capsift, ra, dec), repeat)
    table.add("W5.1", "capsift check_points, ndarray", t5, f"lists/ndarray {t_l1 / t5:.2f}x; " + check(
        "W5.1", res, W.w1_capsift(capsift, ras, decs), problems))
    t, res = best_of(lambda: W.w1_numpy(ra, dec), repeat)
    table.add("W5.1", "numpy brute force, ndarray", t, "")
    t, res = best_of(lambda: W.w1_ckdtree(ra, dec), repeat)
    table.add("W5.1", "scipy cKDTree, ndarray", t, "")
    t_l2 = table.capsift_time("W2")
    t5, res = best_of(lambda: W.w2_capsift(capsift, ra, dec, cra, cdec), repeat)
    table.add("W5.2", "capsift apply_apertures, ndarray", t5, f"lists/ndarray {t_l2 / t5:.2f}x; " + check(
        "W5.2", res, W.w2_capsift(capsift, ras, decs, cra, cdec), problems))
    t, res = best_of(lambda: W.w2_ckdtree(ra, dec, cra, cdec), repeat)
    table.add("W5.2", "scipy cKDTree, ndarray", t, "")


def measure_floor(n, repeat):
    if _capsift_bench is None:
        print("  (no _capsift_bench: the floor needs bench/run.sh's helper build)")
        return None
    ra, dec = W.positions(n)
    ras, decs = ra.tolist(), dec.tolist()

    def floor():
        a = array.array("d", ras)
        b = array.array("d", decs)
        _capsift_bench.unit_vectors(a, b)
        return [False] * len(a)

    t, _ = best_of(floor, repeat)
    return t


def core_breakdown(n, r, repeat):
    if _capsift_bench is None:
        return None
    ra, dec = W.positions(n)
    cra, cdec = W.centres(r)
    return _capsift_bench.core_times(ra, dec, cra, cdec, W.W2_RADIUS, repeat)


def conversion_breakdown(n, repeat):
    """Seconds of the boundary stages of a call: converting two lists, two arrays, and the result list."""
    ra, dec = W.positions(n)
    ras, decs = ra.tolist(), dec.tolist()
    nothing = []
    # An empty region list: conversion + vectors + build + result list.
    t_lists, _ = best_of(lambda: capsift.apply_apertures(ras, decs, nothing), repeat)
    t_arrays, _ = best_of(lambda: capsift.apply_apertures(ra, dec, nothing), repeat)
    t_result, _ = best_of(lambda: [False] * n, repeat)
    t_array_d, _ = best_of(lambda: (array.array("d", ras), array.array("d", decs)), repeat)
    return t_lists, t_arrays, t_result, t_array_d


# --------------------------------------------------------------- scaling ---


def run_scaling(repeat, max_n, out_png, out_md):
    print("Scaling: apply_apertures on float64 arrays, radius 0.5 deg")
    rows = []
    r_fixed = 100
    ns = [10**k for k in range(3, int(round(math.log10(max_n))) + 1)]
    for n in ns:
        ra, dec = W.positions(n)
        cra, cdec = W.centres(r_fixed)
        aps = [capsift.Aperture(a, d, W.W2_RADIUS) for a, d in zip(cra.tolist(), cdec.tolist())]
        rep = repeat if n <= 10**6 else max(2, repeat // 2)
        t, res = best_of(lambda: capsift.apply_apertures(ra, dec, aps), rep)
        rows.append(("N", n, r_fixed, sum(res), t))
        print(f"  N={n:>9} R={r_fixed:>6} hits={sum(res):>8} {t * 1e3:10.2f} ms", flush=True)
    n_fixed = 10**6 if max_n >= 10**6 else max_n
    ra, dec = W.positions(n_fixed)
    for r in [1, 2, 3, 10, 100, 1000, 10000, 100000]:
        cra, cdec = W.centres(r)
        aps = [capsift.Aperture(a, d, W.W2_RADIUS) for a, d in zip(cra.tolist(), cdec.tolist())]
        t, res = best_of(lambda: capsift.apply_apertures(ra, dec, aps), repeat)
        rows.append(("R", n_fixed, r, sum(res), t))
        print(f"  N={n_fixed:>9} R={r:>6} hits={sum(res):>8} {t * 1e3:10.2f} ms", flush=True)

    # Non-negative least squares for t = a*N + b*R + c*hits, on relative
    # error so that small N counts: one pass over the positions, one grid
    # registration per region, one exact test per position near a cap.
    from scipy.optimize import nnls

    def features(n, r, h):
        return [n, r, h]

    A = np.array([features(n, r, h) for _, n, r, h, _ in rows], dtype=float)
    y = np.array([t for *_, t in rows])
    coef, _ = nnls(A / y[:, None], np.ones_like(y))
    model = np.array([np.dot(features(n, r, h), coef) for _, n, r, h, _ in rows])
    lines = [
        "| N | R | hits | call | model | model/call |",
        "|---:|---:|---:|---:|---:|---:|",
    ]
    for (_, n, r, h, t), m in zip(rows, model):
        lines.append(f"| {n:,} | {r:,} | {h:,} | {t * 1e3:.2f} ms | {m * 1e3:.2f} ms | {m / t:.2f} |")
    lines.append("")
    lines.append("model: t = {:.3g} ns x N + {:.3g} ns x R + {:.3g} ns x hits".format(*(c * 1e9 for c in coef)))
    with open(out_md, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2))
    for ax, kind, xlabel in ((axes[0], "N", "positions N (R = 100)"), (axes[1], "R", f"apertures R (N = {n_fixed:,})")):
        sel = [i for i, row in enumerate(rows) if row[0] == kind]
        xs = [rows[i][1] if kind == "N" else rows[i][2] for i in sel]
        ax.loglog(xs, [rows[i][4] * 1e3 for i in sel], "o", label="measured")
        dense = np.geomspace(min(xs), max(xs), 50)
        if kind == "N":
            hits_per_n = rows[sel[-1]][3] / rows[sel[-1]][1]
            fm = [np.dot(features(x, r_fixed, hits_per_n * x), coef) * 1e3 for x in dense]
        else:
            hits_per_r = rows[sel[-1]][3] / rows[sel[-1]][2]
            fm = [np.dot(features(n_fixed, x, hits_per_r * x), coef) * 1e3 for x in dense]
        ax.loglog(dense, fm, "-", label="a N + b R + c hits")
        ax.set_xlabel(xlabel)
        ax.set_ylabel("apply_apertures, ms")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle("capsift.apply_apertures, float64 arrays, caps of 0.5 deg")
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
    print(f"  wrote {os.path.relpath(out_png, ROOT)}")
    return rows, coef


# ---------------------------------------------------------------- memory ---


def run_memory(n, r):
    print("Peak memory per call (bench/memory.py in a subprocess, under /usr/bin/time -v)")
    script = os.path.join(HERE, "memory.py")
    out = {}
    for system in ["capsift-w2", "capsift-w2-ndarray", "capsift-w1", "capsift-w3", "ckdtree-w2", "balltree-w2"]:
        cmd = [sys.executable, script, system, str(n), str(r)]
        if os.path.exists("/usr/bin/time"):
            cmd = ["/usr/bin/time", "-v"] + cmd
        env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072", MALLOC_TRIM_THRESHOLD_="131072")
        p = subprocess.run(cmd, capture_output=True, text=True, env=env)
        if p.returncode != 0:
            print(p.stdout, p.stderr)
            continue
        extra = int(p.stdout.split("extra_peak_bytes=")[1].split()[0])
        maxrss = None
        for line in p.stderr.splitlines():
            if "Maximum resident set size" in line:
                maxrss = int(line.split(":")[1]) * 1024
        out[system] = (extra, maxrss)
        print(f"  {system:<20} extra peak {extra / n:7.1f} bytes/position"
              + (f"   process max RSS {maxrss / 2**20:7.1f} MiB" if maxrss else ""), flush=True)
    return out


# ------------------------------------------------------------------ main ---


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="10^5 positions, 100 regions, no 10^7 scaling point")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--no-scaling", action="store_true")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--only-scaling", action="store_true", help="just the scaling table and plot")
    ap.add_argument("--docs", default=None, help="where the table and plot go (docs/; build/bench-quick with --quick)")
    args = ap.parse_args()
    if args.docs is None:
        args.docs = os.path.join(ROOT, "build", "bench-quick") if args.quick else os.path.join(ROOT, "docs")
    n, r, n_poly, max_n = (10**5, 100, 20, 10**6) if args.quick else (10**6, 1000, 100, 10**7)
    os.makedirs(args.docs, exist_ok=True)

    if args.only_scaling:  # capsift, numpy, scipy and matplotlib only
        print(f"Python {platform.python_version()}, numpy {np.__version__}; best of {args.repeat}")
        run_scaling(args.repeat, max_n, os.path.join(args.docs, "perf_scaling.png"),
                    os.path.join(args.docs, "perf_scaling.md"))
        return 0

    import astropy
    import healpy
    import scipy
    import sklearn
    import spherical_geometry

    versions = (
        f"Python {platform.python_version()}, numpy {np.__version__}, scipy {scipy.__version__}, "
        f"scikit-learn {sklearn.__version__}, astropy {astropy.__version__}, healpy {healpy.__version__}, "
        f"spherical-geometry {spherical_geometry.__version__}"
    )
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(versions)
    print(f"CPU: {cpu}; best of {args.repeat}; N = {n:,}, R = {r:,}")

    problems = []
    table = Table()
    floor = measure_floor(n, args.repeat)
    run_workloads(n, r, n_poly, args.repeat, table, problems, floor)

    summary = []
    c1, c2, c3, c4 = (table.capsift_time(w) for w in ("W1", "W2", "W3", "W4"))

    def peer(w, prefix):
        for ww, s, t, _ in table.rows:
            if ww == w and s.startswith(prefix):
                return t
        return None

    # The targets are set for 10^6 positions and 1,000 regions; a --quick run
    # shows the ratios at 10^5 without a verdict.
    judged = n == 10**6

    def target(text, value, limit, larger_is_better=False):
        ok = value >= limit if larger_is_better else value <= limit
        verdict = ("met" if ok else "MISSED") if judged else "not judged"
        summary.append(f"| {text} | {value:.3f} | {'>=' if larger_is_better else '<='} {limit} | {verdict} |")

    target("W1 capsift / numpy brute force", c1 / peer("W1", "numpy"), 0.5)
    target("W1 capsift / scipy cKDTree", c1 / peer("W1", "scipy"), 0.15)
    if floor:
        target("W1 capsift / floor", c1 / floor, 1.5)
        summary.append(f"| W2 capsift / floor (information) | {c2 / floor:.3f} | | |")
    target("W2 capsift / scipy cKDTree", c2 / peer("W2", "scipy"), 0.3)
    target("W3 capsift / scipy cKDTree", c3 / peer("W3", "scipy"), 0.3)
    target("W4 spherical-geometry / capsift", peer("W4", "spherical") / c4, 10, True)
    target("W5 W1 lists / ndarray", c1 / table.capsift_time("W5.1"), 1.5, True)
    target("W5 W2 lists / ndarray", c2 / table.capsift_time("W5.2"), 1.5, True)

    core = core_breakdown(n, r, args.repeat)
    conv = conversion_breakdown(n, args.repeat)

    mem = {} if args.no_memory else run_memory(n, r)
    if "capsift-w2" in mem:
        target("W2 extra peak bytes per position", mem["capsift-w2"][0] / n, 48)

    md = [f"{versions}. CPU: {cpu}. Best of {args.repeat} (the slowest peers fewer); "
          f"N = {n:,} positions, R = {r:,} regions.", "", table.markdown(), "",
          "| target | measured | goal | |", "|---|---:|---:|---|", *summary, ""]
    if not judged:
        md.append(f"Targets are judged at 10^6 positions only; this run has {n:,}, so none is judged.")
    if core:
        md.append(f"Core stages of W2 in C++ (bench helper): unit vectors {core[0] * 1e3:.1f} ms, "
                  f"tree build {core[1] * 1e3:.1f} ms, {r} cap queries with union {core[2] * 1e3:.1f} ms.")
    md.append(f"Boundary stages: apply_apertures with no regions on lists {conv[0] * 1e3:.1f} ms, on ndarrays "
              f"{conv[1] * 1e3:.1f} ms; two array('d', list) {conv[3] * 1e3:.1f} ms; [False]*N {conv[2] * 1e3:.1f} ms.")
    if mem:
        md.append("")
        md.append("| call | extra peak per position | process max RSS |")
        md.append("|---|---:|---:|")
        for k, (extra, rss) in mem.items():
            md.append(f"| {k} | {extra / n:.1f} bytes | {rss / 2**20:.0f} MiB |" if rss else
                      f"| {k} | {extra / n:.1f} bytes | |")
    text = "\n".join(md) + "\n"
    with open(os.path.join(args.docs, "perf_table.md"), "w") as f:
        f.write(text)
    print()
    print(text)

    if not args.no_scaling:
        run_scaling(args.repeat, max_n, os.path.join(args.docs, "perf_scaling.png"),
                    os.path.join(args.docs, "perf_scaling.md"))

    if problems:
        print("ANSWERS DIFFER:")
        for p in problems:
            print("  " + p)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
