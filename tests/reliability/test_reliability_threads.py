"""Eight Python threads share the same region objects and call is_inside,
check_points and the batch functions 10^4 times each; every answer equals the
single-threaded one.  A tiny switch interval, and __float__ callbacks inside
the inputs, make the threads interleave inside conversions."""

import sys
import threading

import capsift

from oddities import HasFloat

THREADS = 8
CALLS = 10_000

AP = capsift.Aperture(10.0, 20.0, 5.0)
AN = capsift.Anulus(10.0, 20.0, 1.0, 5.0)
PO = capsift.Polygon([0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0])
RAS = [10.0, 12.0, 5.0, 40.0, 11.0, -3.0, 5.0, 10.5]
DECS = [20.0, 21.0, 5.0, -10.0, 23.0, 1.0, 5.0, 20.5]
SLOW_RAS = [HasFloat(x) for x in RAS]  # each item calls back into Python

TASKS = [
    lambda: AP.is_inside(10.5, 20.5),
    lambda: AN.is_inside(HasFloat(10.0), 23.0),
    lambda: PO.is_inside(5.0, 5.0),
    lambda: AP.check_points(RAS, DECS),
    lambda: AN.check_points(SLOW_RAS, DECS),
    lambda: PO.check_points(RAS, DECS),
    lambda: capsift.apply_apertures(SLOW_RAS, DECS, [AP, AP]),
    lambda: capsift.apply_annuli(RAS, DECS, [AN]),
    lambda: capsift.apply_polygons(RAS, DECS, [PO, PO]),
]


def test_eight_threads_agree_with_one():
    expected = [task() for task in TASKS]
    start = threading.Barrier(THREADS)
    mismatches = [0] * THREADS
    errors = []

    def worker(index):
        try:
            start.wait()
            n = len(TASKS)
            for j in range(CALLS):
                k = (index + j) % n
                if TASKS[k]() != expected[k]:
                    mismatches[index] += 1
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=worker, args=(i,)) for i in range(THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert not errors
    assert mismatches == [0] * THREADS
