"""Fixtures of the reliability tests: the leak meter and the markers.

Markers:
  oom        out-of-memory tests; deselected under AddressSanitizer, which
             aborts on huge allocations instead of failing them
  fault_new  the failing-operator-new sweep; needs the fault-injection build
"""

import array
import gc
import functools
import itertools
import sys
import types

import pytest

from oddities import counted, quiet


def pytest_configure(config):
    config.addinivalue_line("markers", "oom: out-of-memory test, skipped under AddressSanitizer")
    config.addinivalue_line("markers", "fault_new: needs the fault-injection build of the module")


INPUT_REFERENCES = "input references"


def sum_refcounts(objects):
    return sum(map(sys.getrefcount, objects))


def show_nothing(exc_type, exc, tb):
    pass


def inputs_of(thunk):
    """The objects a path's thunk hands to the module, as far as they are
    counted: its defaults and closure, the constants and module globals its
    code names (the shared regions and coordinate lists), and the items of
    those that are lists or tuples.  Types and modules are left out."""
    code = thunk.__code__
    found = [*(thunk.__defaults__ or ()), *(thunk.__kwdefaults__ or {}).values()]
    found += [cell.cell_contents for cell in thunk.__closure__ or ()]
    found += [c for c in code.co_consts if not isinstance(c, types.CodeType)]
    found += [thunk.__globals__[n] for n in code.co_names if n in thunk.__globals__]
    found += [x for o in found if type(o) in (list, tuple) for x in o]
    unique = {id(o): o for o in found if not isinstance(o, (type, types.ModuleType)) and counted(o)}
    return list(unique.values())


class LeakMeter:
    """Counts what a path leaves behind: total references on the debug
    interpreter, allocated memory blocks on the release one, and on both the
    reference counts of the path's inputs.  The blocks show what a call keeps
    of the objects it makes; the inputs' counts show an extra or a missing
    reference to what it was given, which no block shows.  Only counted
    (mortal) inputs are read: from 3.12 the immortal ones never move.

    The calls run in batches of `batch`; the counters are read into
    pre-allocated arrays between batches, so measuring adds no objects of its
    own while the calls run."""

    def __init__(self):
        self.debug = hasattr(sys, "gettotalrefcount")
        self.counter = sys.gettotalrefcount if self.debug else sys.getallocatedblocks
        self.unit = "references" if self.debug else "blocks"

    def growth(self, thunk, outcome, calls=10_000, batch=1_000, warmup=1_000):
        """{unit: (growth, marks)}: for the interpreter's counter and for
        "input references", the growth over `calls` and the reading before
        each batch and after the last."""
        batches = calls // batch
        counters = {self.unit: self.counter, INPUT_REFERENCES: functools.partial(sum_refcounts, inputs_of(thunk))}
        marks = {unit: array.array("q", bytes(8 * (batches + 1))) for unit in counters}

        def run(n):
            for _ in itertools.repeat(None, n):
                try:
                    thunk()
                except BaseException as e:  # noqa: BLE001 - sorted below
                    if outcome is None or not isinstance(e, outcome):
                        raise
                else:
                    if outcome is not None:
                        raise AssertionError(f"expected {outcome.__name__}")

        def read(b):
            for unit, counter in counters.items():
                marks[unit][b] = counter()

        # A full collection empties the interpreter's free lists, which the
        # next calls refill: collect first, then warm up, then measure.  No
        # path makes reference cycles, so nothing waits for the collector.
        # The interpreter's display of an exception (which the module calls
        # for an internal failure fetched back from Python code) is replaced
        # by a hook that shows nothing: from 3.13 the display runs the
        # traceback module, whose own objects rise and fall by up to 90
        # blocks over some thousands of calls.  What the module hands the
        # hook is still counted.
        hook = sys.excepthook
        sys.excepthook = show_nothing
        try:
            with quiet():
                gc.collect()
                run(warmup)
                read(0)
                for b in range(1, batches + 1):
                    run(batch)
                    read(b)
        finally:
            sys.excepthook = hook
        return {unit: (m[batches] - m[0], m) for unit, m in marks.items()}


@pytest.fixture(scope="session")
def leak_meter():
    return LeakMeter()


def pytest_terminal_summary(terminalreporter):
    fuzz = sys.modules.get("fuzz_inputs")
    if fuzz is not None and fuzz.STATS["calls"]:
        terminalreporter.write_line(
            f"capsift fuzzing: {fuzz.STATS['calls']} calls judged, {fuzz.STATS['failures']} failed the oracle,"
            f" {fuzz.STATS['counts']} input reference counts checked"
        )
