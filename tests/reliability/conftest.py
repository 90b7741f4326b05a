"""Fixtures of the reliability tests: the leak meter and the markers.

Markers:
  oom        out-of-memory tests; deselected under AddressSanitizer, which
             aborts on huge allocations instead of failing them
  fault_new  the failing-operator-new sweep; needs the fault-injection build
"""

import array
import gc
import itertools
import sys

import pytest

from oddities import quiet


def pytest_configure(config):
    config.addinivalue_line("markers", "oom: out-of-memory test, skipped under AddressSanitizer")
    config.addinivalue_line("markers", "fault_new: needs the fault-injection build of the module")


class LeakMeter:
    """Counts what a path leaves behind: total references on the debug
    interpreter, allocated memory blocks on the release one.

    The calls run in batches of `batch`; the counter is read into a
    pre-allocated array between batches, so measuring adds no objects of its
    own while the calls run."""

    def __init__(self):
        self.debug = hasattr(sys, "gettotalrefcount")
        self.counter = sys.gettotalrefcount if self.debug else sys.getallocatedblocks
        self.unit = "references" if self.debug else "blocks"

    def growth(self, thunk, outcome, calls=10_000, batch=1_000, warmup=1_000):
        batches = calls // batch
        marks = array.array("q", bytes(8 * (batches + 1)))
        counter = self.counter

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

        # A full collection empties the interpreter's free lists, which the
        # next calls refill: collect first, then warm up, then measure.  No
        # path makes reference cycles, so nothing waits for the collector.
        with quiet():
            gc.collect()
            run(warmup)
            marks[0] = counter()
            for b in range(1, batches + 1):
                run(batch)
                marks[b] = counter()
        return marks[batches] - marks[0], marks


@pytest.fixture(scope="session")
def leak_meter():
    return LeakMeter()


def pytest_terminal_summary(terminalreporter):
    fuzz = sys.modules.get("fuzz_inputs")
    if fuzz is not None and fuzz.STATS["calls"]:
        terminalreporter.write_line(
            f"capsift fuzzing: {fuzz.STATS['calls']} calls judged, {fuzz.STATS['failures']} failed the oracle"
        )
