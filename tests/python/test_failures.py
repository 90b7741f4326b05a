"""InternalFailure: the radii that the many-position tests reject, and how
an internal failure reaches Python."""

import math

import pytest

import capsift

from conftest import FloatRaises, run_python

RADIUS_TEXT = "assertion failed: (0...=180.).contains(&angular_separation_degrees)"
NAN = float("nan")

FAILING_REGIONS = [
    ("aperture negative", lambda: capsift.Aperture(0, 0, -1e-300)),
    ("aperture above 180", lambda: capsift.Aperture(0, 0, math.nextafter(180, 181))),
    ("aperture nan", lambda: capsift.Aperture(0, 0, NAN)),
    ("anulus inner nan", lambda: capsift.Anulus(0, 0, NAN, 10)),
    ("anulus inner above 180", lambda: capsift.Anulus(0, 0, 181, 170)),
    ("anulus outer nan", lambda: capsift.Anulus(0, 0, 1, NAN)),
    ("anulus outer above 180", lambda: capsift.Anulus(0, 0, 1, 180.00000000001)),
    ("anulus outer below -2^-51", lambda: capsift.Anulus(0, 0, 1, -1e-15)),
    ("polygon nan vertex", lambda: capsift.Polygon([0, NAN, 10], [0, 0, 10])),
    ("polygon inf vertex", lambda: capsift.Polygon([0, 10, 10], [0, 0, float("inf")])),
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


@pytest.mark.parametrize("name, make", FAILING_REGIONS, ids=[f[0] for f in FAILING_REGIONS])
@pytest.mark.parametrize("positions", [([], []), ([0.0, 5.0], [0.0, 5.0])], ids=["empty", "two"])
def test_rejected_radii_raise_internal_failure(internal_failure, name, make, positions):
    region = make()
    assert region.is_inside(0.0, 0.0) in (True, False)  # one position never fails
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
    caught_by_exception = False
    try:
        try:
            capsift.Aperture(0, 0, 200).check_points([], [])
        except Exception:
            caught_by_exception = True
    except BaseException as e:
        assert type(e) is internal_failure
    assert not caught_by_exception


def test_internal_failure_report_on_stderr(capfd):
    proc = run_python(
        """
        import capsift
        try:
            capsift.Aperture(0, 0, 200).check_points([1.0], [2.0])
        except BaseException as e:
            print(type(e).__module__, type(e).__name__)
        print(capsift.Aperture(0, 0, 1).is_inside(0, 0))
        """
    )
    assert proc.returncode == 0
    assert proc.stdout.split("\n")[:2] == ["capsift_runtime InternalFailure", "True"]
    assert "internal failure at src/spherical_trig/" in proc.stderr
    assert "contains(&angular_separation_degrees)" in proc.stderr


def test_internal_failure_fetched_back_from_python(internal_failure, capfd):
    try:
        capsift.Aperture(0, 0, 200).check_points([], [])
    except BaseException as e:
        earlier = e
    capfd.readouterr()
    for (call,) in [
        (lambda: capsift.Aperture(FloatRaises(earlier), 0, 1),),
        (lambda: capsift.Aperture(0, 0, 1).check_points([FloatRaises(earlier)], [0.0]),),
    ]:
        with pytest.raises(internal_failure) as info:
            call()
        assert info.value is not earlier
        assert str(info.value) == RADIUS_TEXT
        err = capfd.readouterr().err
        assert "fetched back from Python" in err
        assert "Traceback" in err and "__float__" in err
        assert err.count("internal failure at") == 0  # no second report


def test_keyboard_interrupt_passes_unchanged():
    with pytest.raises(KeyboardInterrupt):
        capsift.Aperture(0, 0, 1).check_points([FloatRaises(KeyboardInterrupt())], [0.0])
