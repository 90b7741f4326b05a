"""Binding of arguments to parameters: the four binding errors, word for word."""

import re

import pytest

import capsift

APERTURE = capsift.Aperture(10.0, 20.0, 5.0)
ANULUS = capsift.Anulus(10.0, 20.0, 1.0, 5.0)
POLYGON = capsift.Polygon([0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0])

# (display name, callable, parameter names, a valid value for each parameter)
CALLABLES = [
    ("Aperture.__new__()", capsift.Aperture, ["ra_center", "dec_center", "radius_deg"], [1.0, 2.0, 3.0]),
    (
        "Anulus.__new__()",
        capsift.Anulus,
        ["ra_center", "dec_center", "inner_radius", "outer_radius"],
        [1.0, 2.0, 3.0, 4.0],
    ),
    ("Polygon.__new__()", capsift.Polygon, ["ra_verticies", "dec_verticies"], [[0.0, 1.0, 1.0], [0.0, 0.0, 1.0]]),
]
for _name, _obj in [("Aperture", APERTURE), ("Anulus", ANULUS), ("Polygon", POLYGON)]:
    CALLABLES += [
        (f"{_name}.is_inside()", _obj.is_inside, ["ra_point", "dec_point"], [1.0, 2.0]),
        (f"{_name}.check_points()", _obj.check_points, ["ra_points", "dec_points"], [[1.0], [2.0]]),
    ]
CALLABLES += [
    ("apply_apertures()", capsift.apply_apertures, ["ras", "decs", "apertures"], [[1.0], [2.0], [APERTURE]]),
    ("apply_annuli()", capsift.apply_annuli, ["ras", "decs", "annuli"], [[1.0], [2.0], [ANULUS]]),
    ("apply_polygons()", capsift.apply_polygons, ["ras", "decs", "polygons"], [[1.0], [2.0], [POLYGON]]),
]
IDS = [c[0] for c in CALLABLES]


def quoted_list(names):
    q = [f"'{n}'" for n in names]
    if len(q) == 1:
        return q[0]
    if len(q) == 2:
        return f"{q[0]} and {q[1]}"
    return ", ".join(q[:-1]) + ", and " + q[-1]


def raises_exactly(text, fn, *args, **kwargs):
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == text
    return info.value


# For each constructor: positions, and what the region built from its values
# in CALLABLES answers there.  A region built from the same values in any
# other order answers differently at one position at least.
CONSTRUCTED_ANSWERS = {
    "Aperture.__new__()": ([1.0, 1.0, 1.0, 4.5, 1.0], [2.0, 4.5, 5.5, 2.0, -0.5], [True, True, False, False, True]),
    "Anulus.__new__()": ([1.0, 1.0, 1.0, 1.0], [2.0, 5.5, 6.5, -1.5], [False, True, False, True]),
    "Polygon.__new__()": ([0.7, 0.3, 0.9, 2.0], [0.3, 0.7, 0.1, 2.0], [True, False, True, False]),
}


def answers(region, ras, decs):
    """A region's answers at the positions, from check_points and from is_inside one by one."""
    return region.check_points(ras, decs), [region.is_inside(ra, dec) for ra, dec in zip(ras, decs)]


@pytest.mark.parametrize("display, fn, params, values", CALLABLES, ids=IDS)
def test_positional_and_keyword_calls_bind(display, fn, params, values):
    by_position = fn(*values)
    by_keyword_reversed = fn(**dict(reversed(list(zip(params, values)))))
    mixed = fn(*values[:1], **dict(zip(params[1:], values[1:])))
    if display in CONSTRUCTED_ANSWERS:  # constructors: the regions must answer alike, and rightly
        ras, decs, expected = CONSTRUCTED_ANSWERS[display]
        by_position, by_keyword_reversed, mixed = (
            answers(region, ras, decs) for region in (by_position, by_keyword_reversed, mixed)
        )
        assert by_position == (expected, expected)
    assert by_position == by_keyword_reversed == mixed


@pytest.mark.parametrize("display, fn, params, values", CALLABLES, ids=IDS)
def test_too_many_positional(display, fn, params, values):
    n = len(params)
    raises_exactly(f"{display} takes {n} positional arguments but {n + 1} were given", fn, *values, 0.0)
    # Too many positional values are reported before any keyword is looked at.
    raises_exactly(
        f"{display} takes {n} positional arguments but {n + 2} were given",
        fn,
        *values,
        0.0,
        0.0,
        **{params[0]: values[0], "bogus": 1},
    )


MISSING = [(c, given) for c in CALLABLES for given in range(len(c[2]))]


@pytest.mark.parametrize("call, given", MISSING, ids=[f"{c[0]}-{g}" for c, g in MISSING])
def test_missing_arguments(call, given):
    display, fn, params, values = call
    missing = params[given:]
    word = "argument" if len(missing) == 1 else "arguments"
    raises_exactly(
        f"{display} missing {len(missing)} required positional {word}: {quoted_list(missing)}", fn, *values[:given]
    )


@pytest.mark.parametrize("display, fn, params, values", CALLABLES, ids=IDS)
def test_missing_names_keep_parameter_order(display, fn, params, values):
    # Supplying only the last parameter by keyword leaves the others missing,
    # listed in declaration order.
    missing = params[:-1]
    word = "argument" if len(missing) == 1 else "arguments"
    raises_exactly(
        f"{display} missing {len(missing)} required positional {word}: {quoted_list(missing)}",
        fn,
        **{params[-1]: values[-1]},
    )


@pytest.mark.parametrize("display, fn, params, values", CALLABLES, ids=IDS)
def test_multiple_values(display, fn, params, values):
    raises_exactly(
        f"{display} got multiple values for argument '{params[0]}'", fn, *values[:1], **{params[0]: values[0]}
    )


@pytest.mark.parametrize("display, fn, params, values", CALLABLES, ids=IDS)
@pytest.mark.parametrize("name", ["dec", "RA_POINT", "ra_point ", "\udcff", "ras\x00"])
def test_unexpected_keyword_is_reported_before_missing(display, fn, params, values, name):
    raises_exactly(f"{display} got an unexpected keyword argument '{name}'", fn, **{params[0]: values[0], name: 1})


def test_keywords_are_examined_in_call_order():
    # The duplicate comes first, so it is reported, not the unknown name.
    raises_exactly(
        "Aperture.is_inside() got multiple values for argument 'ra_point'",
        APERTURE.is_inside,
        1.0,
        ra_point=1.0,
        bogus=2.0,
    )
    raises_exactly(
        "Aperture.is_inside() got an unexpected keyword argument 'bogus'",
        APERTURE.is_inside,
        1.0,
        bogus=2.0,
        ra_point=1.0,
    )


def test_documented_binding_examples():
    raises_exactly("Aperture.__new__() missing 1 required positional argument: 'radius_deg'", capsift.Aperture, 1, 2)
    raises_exactly(
        "Anulus.__new__() missing 4 required positional arguments: "
        "'ra_center', 'dec_center', 'inner_radius', and 'outer_radius'",
        capsift.Anulus,
    )
    raises_exactly("Polygon.__new__() takes 2 positional arguments but 3 were given", capsift.Polygon, [0], [0], [0])
    raises_exactly(
        "Aperture.is_inside() takes 2 positional arguments but 4 were given",
        APERTURE.is_inside,
        1,
        2,
        3,
        4,
        dec_point=5,
    )
    raises_exactly("Aperture.is_inside() takes 2 positional arguments but 3 were given", APERTURE.is_inside, 1, 2, 3)


@pytest.mark.parametrize("cls", [capsift.Aperture, capsift.Anulus, capsift.Polygon])
def test_receiver_check_of_unbound_methods(cls):
    # The method descriptors refuse a foreign receiver with their own TypeError.
    for method in (cls.is_inside, cls.check_points):
        with pytest.raises(TypeError, match=re.escape(cls.__name__)):
            method(5, [1.0], [2.0])
