"""Extra peak memory of one call, in a fresh process.

    python bench/memory.py SYSTEM N R

Builds the inputs first, then resets the kernel's peak-RSS mark
(/proc/self/clear_refs, "5"), makes one call and reads VmHWM.  Printed:
extra_peak_bytes = VmHWM - VmRSS before the call - the result list's 8 bytes
per position, i.e. what the call needs beyond its inputs and its answer.
bench/run.py starts this with glibc's dynamic mmap threshold pinned
(MALLOC_MMAP_THRESHOLD_), so a large block freed during the setup cannot sit
in the heap and hide part of the call's peak.
"""

from __future__ import annotations

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def main():
    system, n, r = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    import gc

    import workloads as W

    import capsift

    ra, dec = W.positions(n)
    cra, cdec = W.centres(r)
    as_lists = not system.endswith("ndarray")
    ras, decs = (ra.tolist(), dec.tolist()) if as_lists else (ra, dec)
    if as_lists:
        del ra, dec
    if system.startswith("capsift-w2"):
        aps = [capsift.Aperture(a, d, W.W2_RADIUS) for a, d in zip(cra.tolist(), cdec.tolist())]

        def call():
            return capsift.apply_apertures(ras, decs, aps)
    elif system == "capsift-w1":
        ap = capsift.Aperture(W.W1_CENTRE[0], W.W1_CENTRE[1], W.W1_RADIUS)

        def call():
            return ap.check_points(ras, decs)
    elif system == "capsift-w3":
        rings = [capsift.Anulus(a, d, W.W3_INNER, W.W3_OUTER) for a, d in zip(cra.tolist(), cdec.tolist())]

        def call():
            return capsift.apply_annuli(ras, decs, rings)
    elif system == "ckdtree-w2":

        def call():
            return W.w2_ckdtree(ras, decs, cra, cdec)
    elif system == "balltree-w2":

        def call():
            return W.w2_balltree(ras, decs, cra, cdec)
    else:
        raise SystemExit(f"unknown system {system}")

    # Import what the call needs before the mark is reset.
    if system.startswith("ckdtree"):
        import scipy.spatial  # noqa: F401
    if system.startswith("balltree"):
        import sklearn.neighbors  # noqa: F401
    gc.collect()
    gc.disable()
    before = status("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    result = call()
    peak = status("VmHWM")
    extra = peak - before - 8 * len(result)
    print(f"extra_peak_bytes={extra} rss_before={before} peak={peak} n={n}")


if __name__ == "__main__":
    main()
