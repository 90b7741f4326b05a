"""Memory-exhaustion sweeps over one public callable, run in a child process
so that a crash shows as a signal rather than taking the test run down.

    python oom_sweep.py nomemory NAME   _testcapi.set_nomemory(k, 0): every
                                        interpreter allocation from the k-th
                                        on fails
    python oom_sweep.py new NAME        the fault-injection build's operator
                                        new fails at the k-th allocation

k runs 0, 1, 2, ... (operator new: 1, 2, ...) until the call succeeds untouched.  Every call must end in
MemoryError or in the correct outcome, and the call right after it (with
memory back) must give the correct outcome.  Prints one line:
    NAME: K indices, M MemoryError, C correct
"""

import ctypes
import sys

import capsift

from oddities import internal_failure_type, quiet

AP = capsift.Aperture(10.0, 20.0, 5.0)
AN = capsift.Anulus(10.0, 20.0, 1.0, 5.0)
PO = capsift.Polygon([0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0])
RAS = [10.0, 12.0, 5.0, 40.0, 11.0, -3.0, 5.0, 10.5]
DECS = [20.0, 21.0, 5.0, -10.0, 23.0, 1.0, 5.0, 20.5]
PROBE = (RAS, DECS)


def _region_answer(r):
    return type(r).__name__, r.check_points(*PROBE)


# name -> (call, post): post turns a result into a comparable value; it runs
# with memory restored.
CALLABLES = {
    "Aperture": (lambda: capsift.Aperture(10.0, 20.0, 5.0), _region_answer),
    "Anulus": (lambda: capsift.Anulus(10.0, 20.0, 1.0, 5.0), _region_answer),
    "Polygon": (lambda: capsift.Polygon([0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0]), _region_answer),
    "Aperture.is_inside": (lambda: AP.is_inside(10.5, 20.5), None),
    "Anulus.is_inside": (lambda: AN.is_inside(10.0, 23.0), None),
    "Polygon.is_inside": (lambda: PO.is_inside(5.0, 5.0), None),
    "Aperture.check_points": (lambda: AP.check_points(RAS, DECS), None),
    "Anulus.check_points": (lambda: AN.check_points(RAS, DECS), None),
    "Polygon.check_points": (lambda: PO.check_points(RAS, DECS), None),
    "apply_apertures": (lambda: capsift.apply_apertures(RAS, DECS, [AP, AP]), None),
    "apply_annuli": (lambda: capsift.apply_annuli(RAS, DECS, [AN, AN]), None),
    "apply_polygons": (lambda: capsift.apply_polygons(RAS, DECS, [PO, PO]), None),
    # Error paths build texts and exceptions, which allocate too.
    "binding error": (lambda: AP.is_inside(1.0, dec=2.0), None),
    "cast error": (lambda: capsift.apply_annuli(RAS, DECS, [AN, AP]), None),
    "radius failure": (lambda: capsift.Aperture(0.0, 0.0, 200.0).check_points(RAS, DECS), None),
    "polygon unequal lengths": (lambda: capsift.Polygon([0.0, 1.0, 2.0], [0.0, 1.0]), None),
}


def outcome(call, post):
    """The comparable outcome of one call with memory available."""
    try:
        r = call()
    except BaseException as e:  # noqa: BLE001
        return ("raises", type(e).__name__, str(e))
    return ("returns", post(r) if post else r)


def sweep(mode, name):
    call, post = CALLABLES[name]
    internal_failure_type()  # made before the sweep, as the module makes it at import
    with quiet():
        expected = outcome(call, post)
    if mode == "nomemory":
        import _testcapi

        def arm(k):
            _testcapi.set_nomemory(k, 0)

        def disarm():
            _testcapi.remove_mem_hooks()
            return None
    else:
        lib = ctypes.PyDLL(capsift.__file__)
        lib.capsift_fault_arm.argtypes = [ctypes.c_longlong, ctypes.c_int]
        lib.capsift_fault_disarm.restype = ctypes.c_longlong
        arm_c, disarm_c = lib.capsift_fault_arm, lib.capsift_fault_disarm

        def arm(k):
            arm_c(k, 0)

        def disarm():
            return disarm_c()

    memory_errors = correct = 0
    # set_nomemory(k, 0) lets k allocations pass and fails the rest, so its
    # sweep starts at 0; the operator new index counts from 1.
    k = -1 if mode == "nomemory" else 0
    with quiet():
        tried = 0
        while True:
            k += 1
            tried += 1
            if k > 100_000:
                raise SystemExit(f"{name}: no success after {k} indices")
            failed = None
            result = None
            arm(k)
            try:
                result = call()
            except BaseException as e:  # noqa: BLE001 - sorted below, with memory back
                failed = e
            finally:
                seen = disarm()
            failed_was_memory = isinstance(failed, MemoryError)
            if failed is not None:
                if failed_was_memory:
                    memory_errors += 1
                else:
                    got = ("raises", type(failed).__name__, str(failed))
                    if got != expected:
                        raise SystemExit(f"{name}: index {k}: {got!r}, expected {expected!r} or MemoryError")
                    correct += 1
                del failed
            else:
                got = ("returns", post(result) if post else result)
                if got != expected:
                    raise SystemExit(f"{name}: index {k}: {got!r}, expected {expected!r}")
                correct += 1
            again = outcome(call, post)
            if again != expected:
                raise SystemExit(f"{name}: after index {k} the next call gave {again!r}")
            # Done once the fault no longer reaches the call: operator new
            # counted fewer than k allocations; or, for set_nomemory (which
            # counts nothing), the call gave its correct outcome.
            ok = failed_was_memory is False
            if (seen is not None and seen < k) or (seen is None and ok):
                break
    print(f"{name}: {tried} indices, {memory_errors} MemoryError, {correct} correct")


if __name__ == "__main__":
    sweep(sys.argv[1], sys.argv[2])
