"""Faults that Python callbacks raise in the middle of a conversion: an
InternalFailure fetched back from an earlier call, a __float__ that empties
the list being converted or drops the last reference to objects in it, and a
KeyboardInterrupt, which passes unchanged."""

import pytest

import capsift

from oddities import RADIUS_TEXT, IterRaises, LyingSequence, Mutates, earlier_internal_failure, internal_failure_type

AP = capsift.Aperture(0.0, 0.0, 5.0)


class RaisesThis:
    """A number whose __float__ raises this very instance."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


PLACES = [
    ("Aperture ra_center", lambda x: capsift.Aperture(x, 0.0, 1.0)),
    ("Anulus outer_radius", lambda x: capsift.Anulus(0.0, 0.0, 1.0, x)),
    ("is_inside dec_point", lambda x: AP.is_inside(0.0, x)),
    ("Polygon dec_verticies item", lambda x: capsift.Polygon([0.0, 1.0], [0.0, x])),
    ("check_points ra_points item", lambda x: AP.check_points([1.0, x], [0.0, 0.0])),
    ("apply_annuli decs item", lambda x: capsift.apply_annuli([0.0], [x], [])),
]


@pytest.mark.parametrize("name, place", PLACES, ids=[p[0] for p in PLACES])
def test_fetched_back_internal_failure_resumes(capfd, name, place):
    IF = internal_failure_type()
    earlier = earlier_internal_failure()
    capfd.readouterr()
    with pytest.raises(IF) as info:
        place(RaisesThis(earlier))
    assert info.value is not earlier and str(info.value) == RADIUS_TEXT
    err = capfd.readouterr().err
    assert "fetched back from Python" in err and "__float__" in err
    assert "internal failure at" not in err  # reported once, by the first call


@pytest.mark.parametrize(
    "name, sequence",
    [("__len__", lambda e: LyingSequence([1.0], e)), ("__iter__", lambda e: IterRaises([1.0], e))],
)
def test_fetched_back_from_len_and_iter(capfd, name, sequence):
    IF = internal_failure_type()
    earlier = earlier_internal_failure()
    capfd.readouterr()
    with pytest.raises(IF) as info:
        capsift.apply_apertures(sequence(earlier), [0.0], [AP])
    assert str(info.value) == RADIUS_TEXT
    assert "fetched back from Python" in capfd.readouterr().err


@pytest.mark.parametrize("name, place", PLACES, ids=[p[0] for p in PLACES])
def test_keyboard_interrupt_passes_unchanged(name, place):
    ki = KeyboardInterrupt("stop")
    with pytest.raises(KeyboardInterrupt) as info:
        place(RaisesThis(ki))
    assert info.value is ki


def test_float_that_empties_and_drops_the_list_being_converted():
    # The list is reachable only through the call; its middle item empties it
    # (dropping the last references to every other item, itself included)
    # and deletes the caller's name for it.  The conversion keeps what it took.
    box = {}

    def empty_it():
        box["ras"].clear()
        del box["ras"]

    box["ras"] = [1.0, 2.0, Mutates(empty_it, 3.0), Mutates(lambda: None, 4.0), 5.0]
    assert AP.check_points(box["ras"], [0.0] * 5) == [True, True, True]
    assert "ras" not in box


def test_float_that_drops_the_last_reference_to_a_region():
    # The region list is converted after ras and decs: a __float__ in decs
    # empties it, so the only reference to the new Aperture goes; the call
    # then sees an empty region list.
    regions = [capsift.Aperture(0.0, 0.0, 5.0)]
    decs = [0.0, Mutates(regions.clear, 0.0)]
    assert capsift.apply_apertures([0.0, 1.0], decs, regions) == [False, False]


class FreshRegions:
    """A region sequence whose iterator makes each region on the fly and then
    forgets it: the conversion holds the only reference."""

    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise IndexError(i)

    def __iter__(self):
        yield capsift.Anulus(0.0, 0.0, 1.0, 3.0)
        yield capsift.Anulus(10.0, 0.0, 0.0, 2.0)


def test_regions_held_only_by_the_call():
    assert capsift.apply_annuli([0.0, 2.0, 10.0, 50.0], [0.0] * 4, FreshRegions()) == [False, True, True, False]
