"""The floor of a many-position call, and how far each workload sits above it.

E, the empty call apply_apertures(ras, decs, []), reads both inputs and builds
the list of bools; every workload is reported as a multiple of E, from one
run, best of --repeat, on 10^6 uniform positions (or --n).  W1 and W2 on the
same values as pandas Series are reported as multiples of the arrays, the
two calls alternating.

    python bench/floor.py                  ratio table (markdown)
    python bench/floor.py --json FILE      also write the timings as JSON
    python bench/floor.py --other DIR      this build beside the module in DIR:
                                           two processes each, alternating

The targets are judged at 10^6 positions only.  A last table gives floors,
not targets: the time to free W2's answer (2% True) against E's list of
False, and E plus that extra freeing plus one read of both arrays against E
on arrays, the least a call that reads the positions and returns W2's
answer can cost.
"""

from __future__ import annotations

import argparse
import array
import json
import time

import numpy as np
import pandas as pd

import capsift
import workloads as W

TARGETS = {
    "E arrays / numpy tolist": 1.5,
    "E lists / (array('d') x2 + [False]*n)": 0.4,
    "W1 / E, lists": 1.3,
    "W1 / E, arrays": 2.0,
    "W2 / E, lists": 1.6,
    "W2 / E, arrays": 3.0,
    "W3 / E, lists": 1.6,
    "W4 / E, lists": 2.5,
    "W6 / E, lists": 3.0,
    "W1 Series / arrays": 1.2,
    "W2 Series / arrays": 1.2,
}


def best_of(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def best_of_alternating(fns, repeat):
    """Best time of each function, their calls alternating so that all see the same moments of the machine."""
    best = [float("inf")] * len(fns)
    for _ in range(repeat):
        for k, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn()
            best[k] = min(best[k], time.perf_counter() - t0)
    return best


def measure(n, repeat):
    ra, dec = W.positions(n)
    ras, decs = ra.tolist(), dec.tolist()
    sra, sdec = pd.Series(ra), pd.Series(dec)
    cra, cdec = W.centres(1000)
    aps = [capsift.Aperture(a, d, W.W2_RADIUS) for a, d in zip(cra.tolist(), cdec.tolist())]
    rings = [capsift.Anulus(a, d, W.W3_INNER, W.W3_OUTER) for a, d in zip(cra.tolist(), cdec.tolist())]
    polys = [capsift.Polygon(pr, pd) for pr, pd, *_ in W.polygons()]
    c6ra, c6dec = W.centres(100_000)
    tiny = [capsift.Aperture(a, d, 0.01) for a, d in zip(c6ra.tolist(), c6dec.tolist())]
    w1 = capsift.Aperture(W.W1_CENTRE[0], W.W1_CENTRE[1], W.W1_RADIUS)
    mask = np.zeros(n, dtype=bool)
    t = {}
    t["numpy tolist"] = best_of(lambda: mask.tolist(), repeat)
    t["array('d') x2 + [False]*n"] = best_of(
        lambda: (array.array("d", ras), array.array("d", decs), [False] * n), repeat)
    t["E lists"] = best_of(lambda: capsift.apply_apertures(ras, decs, []), repeat)
    t["E arrays"] = best_of(lambda: capsift.apply_apertures(ra, dec, []), repeat)
    t["W1 lists"] = best_of(lambda: w1.check_points(ras, decs), repeat)
    t["W1 arrays"] = best_of(lambda: w1.check_points(ra, dec), repeat)
    t["W2 lists"] = best_of(lambda: capsift.apply_apertures(ras, decs, aps), repeat)
    t["W2 arrays"] = best_of(lambda: capsift.apply_apertures(ra, dec, aps), repeat)
    # Series (pandas holds copies of the arrays) beside the arrays, their
    # calls alternating so that both meet the same cache and neighbours.
    t["W1 arrays, beside Series"], t["W1 Series"] = best_of_alternating(
        [lambda: w1.check_points(ra, dec), lambda: w1.check_points(sra, sdec)], repeat)
    t["W2 arrays, beside Series"], t["W2 Series"] = best_of_alternating(
        [lambda: capsift.apply_apertures(ra, dec, aps), lambda: capsift.apply_apertures(sra, sdec, aps)], repeat)
    t["W3 lists"] = best_of(lambda: capsift.apply_annuli(ras, decs, rings), repeat)
    t["W4 lists"] = best_of(lambda: capsift.apply_polygons(ras, decs, polys), repeat)
    t["W6 lists"] = best_of(lambda: capsift.apply_apertures(ras, decs, tiny), repeat)
    # What W2 on arrays cannot avoid beyond E: freeing its answer (2% True,
    # scattered, so CPython's decrements alternate between True and False)
    # instead of E's list of False, and one read of both columns.
    answer, empty = capsift.apply_apertures(ra, dec, aps), capsift.apply_apertures(ra, dec, [])
    t["freeing W2's answer"] = best_of_freeing(answer, repeat)
    t["freeing E's answer"] = best_of_freeing(empty, repeat)
    t["reading both arrays (numpy sum)"] = best_of(lambda: (ra.sum(), dec.sum()), repeat)
    return t


def best_of_freeing(items, repeat):
    """Best time to free a copy of the list `items` (the copy made outside the timing)."""
    best = float("inf")
    for _ in range(repeat):
        copy = list(items)
        t0 = time.perf_counter()
        del copy
        best = min(best, time.perf_counter() - t0)
    return best


def ratios(t):
    return {
        "E arrays / numpy tolist": t["E arrays"] / t["numpy tolist"],
        "E lists / (array('d') x2 + [False]*n)": t["E lists"] / t["array('d') x2 + [False]*n"],
        "W1 / E, lists": t["W1 lists"] / t["E lists"],
        "W1 / E, arrays": t["W1 arrays"] / t["E arrays"],
        "W2 / E, lists": t["W2 lists"] / t["E lists"],
        "W2 / E, arrays": t["W2 arrays"] / t["E arrays"],
        "W3 / E, lists": t["W3 lists"] / t["E lists"],
        "W4 / E, lists": t["W4 lists"] / t["E lists"],
        "W6 / E, lists": t["W6 lists"] / t["E lists"],
        "W1 Series / arrays": t["W1 Series"] / t["W1 arrays, beside Series"],
        "W2 Series / arrays": t["W2 Series"] / t["W2 arrays, beside Series"],
    }


def floors(t):
    """Lower bounds that no implementation avoids, as multiples of E (not targets)."""
    extra = t["freeing W2's answer"] - t["freeing E's answer"]
    return {
        "freeing W2's answer / freeing E's": t["freeing W2's answer"] / t["freeing E's answer"],
        "(E + W2's extra freeing + reading both arrays) / E, arrays":
            (t["E arrays"] + extra + t["reading both arrays (numpy sum)"]) / t["E arrays"],
    }


def print_floors(*timings):
    print()
    print("| floor (not a target) | " + " | ".join(["measured"] if len(timings) == 1 else ["this build", "other build"]) + " |")
    print("|---|" + "---|" * len(timings))
    fs = [floors(t) for t in timings]
    for k in fs[0]:
        print(f"| {k} | " + " | ".join(f"{f[k]:.2f}" for f in fs) + " |")


def side_by_side(args):
    import os
    import subprocess
    import sys

    here = os.path.dirname(os.path.abspath(__file__))
    builds = {"this": os.environ.get("CAPSIFT_BUILD", ""), "other": args.other}
    best = {"this": {}, "other": {}}
    for _ in range(2):
        for label, build in builds.items():
            env = dict(os.environ, PYTHONPATH=build + os.pathsep + here, OPENBLAS_NUM_THREADS="1")
            out = subprocess.run([sys.executable, __file__, "--n", str(args.n), "--repeat", str(args.repeat),
                                  "--json", "/dev/stdout"], env=env, capture_output=True, text=True, check=True)
            times = json.loads(out.stdout[out.stdout.index("{"):])["times"]
            for k, v in times.items():
                best[label][k] = min(best[label].get(k, v), v)
    print(f"{args.n} uniform positions, best of {args.repeat} x 2 processes per build, one core")
    print()
    print("| call | this build ms | other build ms | other / this |")
    print("|---|---|---|---|")
    for k in best["this"]:
        a, b = best["this"][k], best["other"][k]
        print(f"| {k} | {a * 1e3:.2f} | {b * 1e3:.2f} | {b / a:.2f} |")
    print()
    print("| ratio | this build | other build | target |")
    print("|---|---|---|---|")
    ra, rb = ratios(best["this"]), ratios(best["other"])
    for k in ra:
        print(f"| {k} | {ra[k]:.2f} | {rb[k]:.2f} | <= {TARGETS[k]} |")
    print_floors(best["this"], best["other"])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--n", type=int, default=10**6)
    p.add_argument("--repeat", type=int, default=7)
    p.add_argument("--json")
    p.add_argument("--other")
    args = p.parse_args()
    if args.other:
        side_by_side(args)
        return
    t = measure(args.n, args.repeat)
    r = ratios(t)
    print(f"{args.n} uniform positions, best of {args.repeat}, one core")
    print()
    print("| call | ms |")
    print("|---|---|")
    for k, v in t.items():
        print(f"| {k} | {v * 1e3:.2f} |")
    print()
    print("| ratio | measured | target |")
    print("|---|---|---|")
    for k, v in r.items():
        ok = ("met" if v <= TARGETS[k] else "MISSED") if args.n == 10**6 else "not judged: targets hold at 10^6 only"
        print(f"| {k} | {v:.2f} | <= {TARGETS[k]} ({ok}) |")
    print_floors(t)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"n": args.n, "times": t, "ratios": r}, f, indent=1)


if __name__ == "__main__":
    main()
