"""Running out of memory: every public callable, with the interpreter's
allocator failing from each index on (_testcapi.set_nomemory) and with
operator new failing at each index (the fault-injection build), ends in
MemoryError or in its correct outcome, never in an abort, and the next call
works.  Each sweep runs in its own child process, so a crash is a visible
signal.  And end to end: a 10^8-item sequence under RLIMIT_AS gives
MemoryError.
"""

import ctypes
import os
import subprocess
import sys
import textwrap

import pytest

import capsift

from oom_sweep import CALLABLES

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = list(CALLABLES)


def run_child(*args, code=None):
    cmd = [sys.executable, "-c", textwrap.dedent(code)] if code else [sys.executable, "oom_sweep.py", *args]
    return subprocess.run(cmd, cwd=HERE, capture_output=True, text=True, timeout=300)


def has_fault_injection():
    try:
        ctypes.PyDLL(capsift.__file__).capsift_fault_arm
    except AttributeError:
        return False
    return True


def check_sweep(proc, name):
    assert proc.returncode == 0, f"{name}: exit {proc.returncode}\n{proc.stdout}\n{proc.stderr[-3000:]}"
    assert proc.stdout.startswith(f"{name}: "), proc.stdout
    print(proc.stdout.strip())


@pytest.mark.oom
@pytest.mark.parametrize("name", NAMES)
def test_interpreter_allocator_fails_from_every_index(name):
    check_sweep(run_child("nomemory", name), name)


@pytest.mark.fault_new
@pytest.mark.skipif(not has_fault_injection(), reason="needs the CAPSIFT_FAULT_INJECTION=ON build")
@pytest.mark.parametrize("name", NAMES)
def test_operator_new_fails_at_every_index(name):
    check_sweep(run_child("new", name), name)


@pytest.mark.oom
def test_address_space_limit_gives_memory_error():
    proc = run_child(code="""
        import resource
        import capsift
        from oddities import RepeatSequence

        # Room for the interpreter and 256 MB more: 10^8 doubles need 800 MB.
        with open("/proc/self/statm") as f:
            vm = int(f.read().split()[0]) * resource.getpagesize()
        limit = vm + (256 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        region = capsift.Aperture(0.0, 0.0, 1.0)
        for call in (lambda s: region.check_points(s, [0.0]),
                     lambda s: capsift.apply_apertures(s, [0.0], [region]),
                     lambda s: capsift.Polygon(s, [0.0])):
            try:
                call(RepeatSequence(0.5, 10**8))
            except MemoryError:
                print("MemoryError")
            assert region.check_points([0.0, 3.0], [0.0, 0.0]) == [True, False]
        """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.split() == ["MemoryError"] * 3
