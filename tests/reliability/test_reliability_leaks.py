"""No leak on any path: every error path and every success path, 10,000
calls each.

On the debug interpreter (built against the debug headers) the measure is
sys.gettotalrefcount(); on the release interpreter sys.getallocatedblocks();
on both, the sum of the reference counts of the path's mortal inputs.  Each
may grow by at most 10 per path, which allows one-time warm-up such as
interned names or the first InternalFailure class; only the blocks may fall.
On the pandas paths, which run pandas's own Python code on every call, the
blocks may grow by one per 20 calls: pandas and the interpreter fill caches
in steps of tens to hundreds of blocks over the first thousands of calls
(seen on 3.11 and 3.12), while a leak of one block per call still shows as
10,000.
The resident set may grow by at most 1 MB over 100,000 calls through all
paths after warm-up.
"""

import itertools
import os

import pytest

from oddities import quiet, under_address_sanitizer
from paths import all_paths, path_ids

CALLS = int(os.environ.get("CAPSIFT_LEAK_CALLS", "10000"))
MAX_GROWTH = 10
MAX_GROWTH_RUNNING_PANDAS = CALLS // 20


@pytest.mark.parametrize("name, thunk, outcome", all_paths(), ids=path_ids())
def test_path_leaks_nothing(leak_meter, name, thunk, outcome):
    for unit, (growth, marks) in leak_meter.growth(thunk, outcome, calls=CALLS).items():
        # A negative total on the debug interpreter means the module was built
        # against the release headers and counts none of its own references;
        # a negative count of input references is a reference the call lost.
        blocks = unit == leak_meter.unit and not leak_meter.debug
        low = -(2**62) if blocks else -MAX_GROWTH
        high = MAX_GROWTH_RUNNING_PANDAS if blocks and "pandas" in name else MAX_GROWTH
        assert low <= growth <= high, f"{name}: {growth} {unit} over {CALLS} calls, per 1000: {list(marks)}"


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer's quarantine holds freed memory")
def test_resident_set_stays_flat_over_100000_calls():
    paths = all_paths()
    calls = 100_000

    def run(n):
        for _, thunk, outcome in itertools.islice(itertools.cycle(paths), n):
            try:
                thunk()
            except BaseException as e:  # noqa: BLE001
                if outcome is None or not isinstance(e, outcome):
                    raise

    with quiet():
        run(len(paths) * 20)  # warm-up: every path, 20 times
        before = resident_bytes()
        run(calls)
        after = resident_bytes()
    assert after - before <= 1 << 20, f"RSS grew by {after - before} bytes over {calls} calls"
