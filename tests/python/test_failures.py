"""InternalFailure: the radii that the many-position tests reject, and how
an internal failure reaches Python."""

import math
import re
import signal
import sys
from pathlib import Path

import numpy as np
import pytest

import capsift

from conftest import FloatRaises, LyingSequence, run_python

RADIUS_TEXT = "assertion failed: (0...=180.).contains(&angular_separation_degrees)"
NAN = float("nan")

# Regions whose radii the many-position calls reject, with what is_inside
# answers at (0, 0) and at (5, 5), 7.07 degrees from the centre.  One position
# compares its separation with the radii as given (inner <= s <= outer), so a
# NaN radius or vertex answers False and a radius past 180 reaches every position.
PROBES = [(0.0, 0.0), (5.0, 5.0)]
FAILING_REGIONS = [
    ("aperture negative", lambda: capsift.Aperture(0, 0, -1e-300), [False, False]),
    ("aperture above 180", lambda: capsift.Aperture(0, 0, math.nextafter(180, 181)), [True, True]),
    ("aperture nan", lambda: capsift.Aperture(0, 0, NAN), [False, False]),
    ("anulus inner nan", lambda: capsift.Anulus(0, 0, NAN, 10), [False, False]),
    ("anulus inner above 180", lambda: capsift.Anulus(0, 0, 181, 170), [False, False]),
    ("anulus outer nan", lambda: capsift.Anulus(0, 0, 1, NAN), [False, False]),
    ("anulus outer above 180", lambda: capsift.Anulus(0, 0, 1, 180.00000000001), [False, True]),
    ("anulus outer below -2^-51", lambda: capsift.Anulus(0, 0, 1, -1e-15), [False, False]),
    ("polygon nan vertex", lambda: capsift.Polygon([0, NAN, 10], [0, 0, 10]), [False, False]),
    ("polygon inf vertex", lambda: capsift.Polygon([0, 10, 10], [0, 0, float("inf")]), [False, False]),
]
ACCEPTED_REGIONS = [
    ("aperture -0.0", lambda: capsift.Aperture(0, 0, -0.0)),
    ("aperture 180", lambda: capsift.Aperture(0, 0, 180.0)),
    ("anulus inner 0", lambda: capsift.Anulus(0, 0, 0.0, 10)),
    ("anulus inner negative", lambda: capsift.Anulus(0, 0, -20.0, 10)),
    ("anulus inner 2^-52", lambda: capsift.Anulus(0, 0, 2.0**-52, 10)),
    ("anulus outer 180", lambda: capsift.Anulus(0, 0, 1, 180.0)),
    ("anulus outer -2^-51", lambda: capsift.Anulus(0, 0, 1, -(2.0**-51))),
    ("polygon radius above 180", lambda: capsift.Polygon([-1, 0, 1, 180, 0], [0, -1, 0, 0, 1])),
]


def batch_for(region):
    return {
        capsift.Aperture: capsift.apply_apertures,
        capsift.Anulus: capsift.apply_annuli,
        capsift.Polygon: capsift.apply_polygons,
    }[type(region)]


@pytest.mark.parametrize("name, make, inside", FAILING_REGIONS, ids=[f[0] for f in FAILING_REGIONS])
@pytest.mark.parametrize("positions", [([], []), ([0.0, 5.0], [0.0, 5.0])], ids=["empty", "two"])
def test_rejected_radii_raise_internal_failure(internal_failure, name, make, inside, positions):
    region = make()
    assert [region.is_inside(ra, dec) for ra, dec in PROBES] == inside  # one position never fails
    for call in (lambda: region.check_points(*positions), lambda: batch_for(region)(*positions, [region])):
        with pytest.raises(internal_failure) as info:
            call()
        assert str(info.value) == RADIUS_TEXT
        assert info.value.args == (RADIUS_TEXT,)
    assert capsift.Aperture(0, 0, 1).check_points([0.0], [0.0]) == [True]  # the module still works


@pytest.mark.parametrize("name, make", ACCEPTED_REGIONS, ids=[a[0] for a in ACCEPTED_REGIONS])
def test_edge_radii_are_accepted(name, make):
    region = make()
    positions = ([0.0, 5.0, 180.0], [0.0, 5.0, 0.0])
    mask = region.check_points(*positions)
    assert mask == batch_for(region)(*positions, [region])
    assert len(mask) == 3


def test_anulus_inner_zero_is_a_disc():
    ring = capsift.Anulus(0, 0, 0.0, 10)
    assert ring.check_points([0.0, 5.0, 15.0], [0.0, 0.0, 0.0]) == [True, True, False]


def test_polygon_construction_failures(internal_failure, capfd):
    with pytest.raises(internal_failure) as info:
        capsift.Polygon([], [])
    assert "absent" in str(info.value)
    with pytest.raises(internal_failure) as info:
        capsift.Polygon([0, 10, 10], [0, 0])
    assert str(info.value) == "assertion `left == right` failed\n  left: 3\n right: 2"
    err = capfd.readouterr().err
    assert "left: 3" in err and "src/" in err  # reported with its source location


def test_internal_failure_class(internal_failure):
    assert internal_failure.__bases__ == (BaseException,)
    assert not issubclass(internal_failure, Exception)
    assert internal_failure.__module__ == "capsift_runtime"
    assert internal_failure.__qualname__ == "InternalFailure"
    assert "BaseException" in internal_failure.__doc__
    assert "InternalFailure" not in capsift.__all__ and not hasattr(capsift, "InternalFailure")
    # It must pass through an `except Exception` and reach the caller.
    caught_by_exception = False
    with pytest.raises(internal_failure) as info:
        try:
            capsift.Aperture(0, 0, 200).check_points([], [])
        except Exception:
            caught_by_exception = True
    assert not caught_by_exception
    assert type(info.value) is internal_failure


REPO = Path(__file__).resolve().parents[2]

# Each failure is reported at the line whose precondition broke, named
# relative to the project root wherever the tree was built.
REPORT_SITES = [
    (
        "aperture radius",
        "capsift.Aperture(0, 0, 200).check_points([1.0], [2.0])",
        "src/regions/spherical_aperture.hpp",
        "checked_chord_threshold(",
    ),
    (
        "anulus inner radius",
        "capsift.apply_annuli([1.0], [2.0], [capsift.Anulus(0, 0, float('nan'), 5)])",
        "src/regions/spherical_anulus.hpp",
        "checked_chord_threshold(ri)",
    ),
    (
        "anulus outer radius",
        "capsift.Anulus(0, 0, 1, 200).check_points([], [])",
        "src/regions/spherical_anulus.hpp",
        "checked_chord_threshold(ro)",
    ),
    (
        "polygon cap",
        "capsift.Polygon([0, 1, float('nan')], [0, 1, 2]).check_points([], [])",
        "src/regions/spherical_polygon.cpp",
        "checked_chord_threshold(",
    ),
    (
        "unequal vertex lists",
        "capsift.Polygon([0, 1, 2], [0, 1])",
        "src/spherical_trig/spherical_mean.cpp",
        "fail_unequal_lengths(",
    ),
    (
        "capacity overflow",
        "capsift.Aperture(0, 0, 1).check_points(Lying(), [])",
        "src/lib/sequences.cpp",
        "check_capacity(",
    ),
]


@pytest.mark.parametrize("name, call, path, check", REPORT_SITES, ids=[r[0] for r in REPORT_SITES])
def test_internal_failure_report_names_the_failing_check(name, call, path, check):
    proc = run_python(
        f"""
        import capsift
        class Lying:
            def __len__(self): return 2**60
            def __getitem__(self, i): raise IndexError
        try:
            {call}
        except BaseException as e:
            print(type(e).__module__, type(e).__name__)
        print(capsift.Aperture(0, 0, 1).is_inside(0, 0))
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split("\n")[:2] == ["capsift_runtime InternalFailure", "True"]
    match = re.search(r"capsift: internal failure at (\S+):(\d+) in ", proc.stderr)
    assert match, proc.stderr
    assert match.group(1) == path
    line = (REPO / path).read_text().splitlines()[int(match.group(2)) - 1]
    assert check in line, f"{path}:{match.group(2)} reads {line!r}"


class StrRaises:
    def __str__(self):
        raise ValueError("no text")


# The text of a fetched-back InternalFailure: its str(), with characters that
# UTF-8 cannot carry escaped; the fixed text only when str() itself fails.
FETCHED_TEXTS = [
    ("plain", lambda cls, earlier: earlier, RADIUS_TEXT),
    ("lone surrogate", lambda cls, earlier: cls("bad \ud800"), "bad \\ud800"),
    ("non-ascii", lambda cls, earlier: cls("r\u00e9gion \u2713"), "r\u00e9gion \u2713"),
    ("str fails", lambda cls, earlier: cls(StrRaises()), "Unwrapped panic from Python code"),
]


@pytest.mark.parametrize("name, make, text", FETCHED_TEXTS, ids=[f[0] for f in FETCHED_TEXTS])
def test_internal_failure_fetched_back_from_python(internal_failure, capfd, name, make, text):
    try:
        capsift.Aperture(0, 0, 200).check_points([], [])
    except BaseException as e:
        earlier = e
    fetched = make(internal_failure, earlier)
    capfd.readouterr()
    for (call,) in [
        (lambda: capsift.Aperture(FloatRaises(fetched), 0, 1),),
        (lambda: capsift.Aperture(0, 0, 1).check_points([FloatRaises(fetched)], [0.0]),),
        (lambda: capsift.Aperture(0, 0, 1).check_points(LyingSequence([0.0], fetched), [0.0]),),
    ]:
        with pytest.raises(internal_failure) as info:
            call()
        assert info.value is not fetched
        assert str(info.value) == text
        err = capfd.readouterr().err
        assert "fetched back from Python" in err
        assert "Traceback" in err
        assert err.count("internal failure at") == 0  # no second report


def test_keyboard_interrupt_passes_unchanged():
    with pytest.raises(KeyboardInterrupt):
        capsift.Aperture(0, 0, 1).check_points([FloatRaises(KeyboardInterrupt())], [0.0])


class Alarm(Exception):
    pass


def long_polygon_batch():
    # About a second of winding tests: 64 polygons of 400 vertices over
    # 2 * 10^5 positions, most inside some polygon's cap.
    rng = np.random.default_rng(5)
    ras, decs = rng.uniform(0, 40, 200_000), rng.uniform(-20, 20, 200_000)
    t = np.linspace(0, 2 * np.pi, 400, endpoint=False)
    polygons = [capsift.Polygon((20 + 25 * np.cos(t)).tolist(), (25 * np.sin(t)).tolist()) for _ in range(64)]
    return capsift.apply_polygons, (ras, decs, polygons)


def long_conversion():
    # 5 * 10^6 ints, each through PyFloat_AsDouble, with no Python code run.
    return capsift.apply_apertures, ([1] * 5_000_000, [1] * 5_000_000, [])


def long_result_list():
    # 3 * 10^6 flags from arrays read in place and no regions: the result
    # list's blocks are the only place the call looks for signals, so the
    # handler's exception leaves a list filled part way.  The lists of two
    # earlier calls leave a freed item array of the same size, stale
    # pointers and all, for this one's to reuse: a slot counted before it
    # is written would be released as whatever it held.
    args = (np.zeros(3_000_000), np.zeros(3_000_000), [])
    for _ in range(2):
        capsift.apply_apertures(*args)
    return capsift.apply_apertures, args


@pytest.mark.parametrize(
    "make, delay",
    [(long_polygon_batch, 0.02), (long_conversion, 0.02), (long_result_list, 0.0005)],
    ids=["winding tests", "conversion", "result list"],
)
def test_a_signal_stops_long_native_work(make, delay):
    # SIGALRM fires `delay` into a call that takes far longer.  Its handler
    # raises; the profiler tells whether that exception left the call itself
    # (c_exception: the loop ran the handler) or arrived after a normal return
    # (c_return: the signal waited for the call to end).
    fn, args = make()
    refs = [sys.getrefcount(a) for a in args]
    events = []

    def profile(frame, event, arg):
        if event in ("c_return", "c_exception") and arg is fn:
            events.append(event)

    def handler(signum, frame):
        raise Alarm()

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        with pytest.raises(Alarm):
            signal.setitimer(signal.ITIMER_REAL, delay)
            sys.setprofile(profile)
            try:
                fn(*args)
            finally:
                sys.setprofile(None)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert events == ["c_exception"]
    assert [sys.getrefcount(a) for a in args] == refs  # nothing kept or lost
    assert fn(args[0][:3], args[1][:3], args[2][:1]) == fn(args[0][:3], args[1][:3], args[2][:1])


def test_a_result_list_stopped_part_way_releases_what_it_holds():
    # The same interruption of the result list in a fresh interpreter, where
    # no other thread and no collection moves the counts of True and False
    # meanwhile: every reference the filled blocks added is released with
    # the list (from 3.12 the singletons are immortal and this holds
    # trivially).
    proc = run_python(
        """
        import gc, signal, sys
        import numpy as np
        import capsift
        class Alarm(Exception):
            pass
        def handler(signum, frame):
            raise Alarm()
        args = (np.zeros(3_000_000), np.zeros(3_000_000), [])
        for _ in range(2):
            capsift.apply_apertures(*args)
        signal.signal(signal.SIGALRM, handler)
        gc.disable()
        before = (sys.getrefcount(True), sys.getrefcount(False))
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.0005)
            capsift.apply_apertures(*args)
            print("returned")
        except Alarm:
            print("stopped")
        after = (sys.getrefcount(True), sys.getrefcount(False))
        print(before == after)
        print(before, after)
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines()[:2] == ["stopped", "True"], proc.stdout
