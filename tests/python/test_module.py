"""The module object, its classes and their docstrings."""

import weakref

import pytest

import capsift

from conftest import run_python

CLASSES = [capsift.Polygon, capsift.Anulus, capsift.Aperture]
FUNCTIONS = [capsift.apply_apertures, capsift.apply_annuli, capsift.apply_polygons]


def test_all_lists_members_in_registration_order():
    assert capsift.__all__ == [
        "Polygon",
        "Anulus",
        "Aperture",
        "apply_apertures",
        "apply_annuli",
        "apply_polygons",
    ]
    assert capsift.__doc__ == ""


@pytest.mark.parametrize(
    "obj, signature",
    [
        (capsift.Anulus, "(ra_center, dec_center, inner_radius, outer_radius)"),
        (capsift.Aperture, "(ra_center, dec_center, radius_deg)"),
        (capsift.Polygon, "(ra_verticies, dec_verticies)"),
        (capsift.apply_annuli, "(ras, decs, annuli)"),
        (capsift.apply_polygons, "(ras, decs, polygons)"),
        (capsift.apply_apertures, "(ras, decs, apertures)"),
        (capsift.Anulus.is_inside, "($self, ra_point, dec_point)"),
        (capsift.Polygon.check_points, "($self, ra_points, dec_points)"),
    ],
)
def test_text_signatures(obj, signature):
    assert obj.__text_signature__ == signature
    assert obj.__doc__ == ("" if isinstance(obj, type) else None)


def test_inspect_reads_the_signatures():
    import inspect

    assert list(inspect.signature(capsift.Anulus).parameters) == [
        "ra_center",
        "dec_center",
        "inner_radius",
        "outer_radius",
    ]
    assert list(inspect.signature(capsift.apply_polygons).parameters) == ["ras", "decs", "polygons"]


@pytest.mark.parametrize("cls", CLASSES)
def test_classes_are_closed_builtins(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize(
    "instance",
    [capsift.Aperture(1, 2, 3), capsift.Anulus(1, 2, 3, 4), capsift.Polygon([0, 1, 1], [0, 0, 1])],
)
def test_instances_have_no_dict_attributes_or_weakrefs(instance):
    with pytest.raises(AttributeError):
        instance.radius_deg = 3
    with pytest.raises(AttributeError):
        instance.__dict__
    with pytest.raises(TypeError):
        weakref.ref(instance)
    assert sorted(n for n in vars(type(instance)) if not n.startswith("__")) == ["check_points", "is_inside"]


@pytest.mark.parametrize("fn", FUNCTIONS)
def test_functions_are_bound_to_the_module(fn):
    assert fn.__module__ == "capsift"
    assert fn.__self__ is capsift


def test_reimport_after_removal_raises_import_error():
    proc = run_python(
        """
        import sys, capsift
        del sys.modules["capsift"]
        try:
            import capsift
        except ImportError as e:
            print("ImportError:", e)
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert "ImportError: " in proc.stdout and "once" in proc.stdout
