"""Every error path and every success path of the module, as a catalogue of
(name, thunk, outcome).  `outcome` is the exception class the thunk must
raise, or None when it must return.  The leak tests run each thunk 10,000
times; the sanitizer job runs them too.

Inputs are built once, outside the thunks, so that a thunk allocates nothing
of its own beyond the call under test.
"""

import array

try:
    import pandas
except ImportError:  # the debug interpreter's venv has no pandas
    pandas = None

import capsift

from oddities import (
    Boom,
    FloatRaises,
    HasFloat,
    IterRaises,
    LyingSequence,
    earlier_internal_failure,
    failing_regions,
    batch_for,
    internal_failure_type,
)

AP = capsift.Aperture(10.0, 20.0, 5.0)
AN = capsift.Anulus(10.0, 20.0, 1.0, 5.0)
PO = capsift.Polygon([0.0, 10.0, 10.0, 0.0], [0.0, 0.0, 10.0, 10.0])
RAS = [10.0, 12.0, 5.0, 40.0, 11.0, -3.0]
DECS = [20.0, 21.0, 5.0, -10.0, 23.0, 1.0]


def _catalogue():
    IF = internal_failure_type()
    earlier = earlier_internal_failure()
    paths = []

    def add(name, thunk, outcome=None):
        paths.append((name, thunk, outcome))

    classes = [("Aperture", capsift.Aperture, (1.0, 2.0, 3.0)),
               ("Anulus", capsift.Anulus, (1.0, 2.0, 3.0, 4.0)),
               ("Polygon", capsift.Polygon, ([0.0, 10.0, 10.0], [0.0, 0.0, 10.0]))]
    regions = [("Aperture", AP, capsift.apply_apertures, "apertures"),
               ("Anulus", AN, capsift.apply_annuli, "annuli"),
               ("Polygon", PO, capsift.apply_polygons, "polygons")]

    # --- success paths of every callable ---
    for cname, cls, args in classes:
        add(f"{cname}() positional", lambda cls=cls, args=args: cls(*args))
    add("Aperture() keywords", lambda: capsift.Aperture(radius_deg=3.0, dec_center=2, ra_center=1))
    add("Anulus() keywords", lambda: capsift.Anulus(outer_radius=4, inner_radius=3, dec_center=2, ra_center=1))
    add("Polygon() keywords from tuple and range",
        lambda: capsift.Polygon(dec_verticies=range(3), ra_verticies=(0.0, 10.0, 10.0)))
    for cname, region, batch, param in regions:
        add(f"{cname}.is_inside floats", lambda r=region: r.is_inside(10.5, 20.5))
        add(f"{cname}.is_inside ints keywords", lambda r=region: r.is_inside(dec_point=20, ra_point=10))
        add(f"{cname}.is_inside __float__", lambda r=region, h=HasFloat(10.0): r.is_inside(h, h))
        add(f"{cname}.check_points lists", lambda r=region: r.check_points(RAS, DECS))
        add(f"{cname}.check_points keywords, tuple, array",
            lambda r=region, a=array.array("d", DECS): r.check_points(dec_points=a, ra_points=tuple(RAS)))
        add(f"{cname}.check_points empty", lambda r=region: r.check_points([], []))
        add(f"{cname}.check_points lying len", lambda r=region, s=LyingSequence(RAS, 2): r.check_points(s, DECS))
        add(f"{cname}.check_points raising len",
            lambda r=region, s=LyingSequence(RAS, ValueError("len")): r.check_points(s, DECS))
        add(f"{batch.__name__} lists", lambda b=batch, r=region: b(RAS, DECS, [r, r, r]))
        add(f"{batch.__name__} keywords, empty region list", lambda b=batch, p=param: b(decs=DECS, ras=RAS, **{p: []}))
        add(f"{batch.__name__} unequal lengths", lambda b=batch, r=region: b(RAS, DECS[:2], (r,)))

    if pandas is not None:
        add("check_points pandas Series and Index (their arrays)",
            lambda s=pandas.Series(RAS), i=pandas.Index(DECS): AP.check_points(s, i))
        add("apply_apertures pandas Series (their arrays)",
            lambda s=pandas.Series(RAS), d=pandas.Series(DECS): capsift.apply_apertures(s, d, [AP]))
        add("check_points pandas Float64 Series (iterated)",
            lambda s=pandas.Series(RAS, dtype="Float64"): AP.check_points(s, DECS))
        add("check_points pandas Series with NA (iterated)",
            lambda s=pandas.Series([1.0, None], dtype="Float64"): AP.check_points(s, DECS), TypeError)

    # --- binding errors: both conventions, each of the four texts ---
    add("Aperture() too many positional", lambda: capsift.Aperture(1, 2, 3, 4), TypeError)
    add("Aperture() multiple values", lambda: capsift.Aperture(1, 2, 3, ra_center=1), TypeError)
    add("Aperture() unexpected keyword", lambda: capsift.Aperture(1, 2, radius=3), TypeError)
    add("Anulus() missing four", lambda: capsift.Anulus(), TypeError)
    add("Polygon() missing one", lambda: capsift.Polygon([1.0]), TypeError)
    add("is_inside too many positional", lambda: AP.is_inside(1, 2, 3), TypeError)
    add("is_inside multiple values", lambda: AN.is_inside(1, ra_point=2), TypeError)
    add("is_inside unexpected keyword", lambda: PO.is_inside(ra_point=1, dec=2), TypeError)
    add("is_inside non-str keyword name", lambda: AP.is_inside(1, 2, **{"ra_p\udc80": 1}), TypeError)
    add("check_points missing two", lambda: AP.check_points(), TypeError)
    add("apply_annuli too many positional", lambda: capsift.apply_annuli(RAS, DECS, [], []), TypeError)
    add("apply_polygons missing", lambda: capsift.apply_polygons(RAS, polygons=[]), TypeError)
    add("apply_apertures unexpected keyword", lambda: capsift.apply_apertures(RAS, DECS, aps=[]), TypeError)

    # --- receiver errors (the method descriptor refuses before the entry) ---
    add("receiver int", lambda: capsift.Aperture.is_inside(1, 0.0, 0.0), TypeError)
    add("receiver other region", lambda: capsift.Anulus.check_points(AP, RAS, DECS), TypeError)

    # --- number conversion errors ---
    add("number str", lambda: AP.is_inside("1.0", 0.0), TypeError)
    add("number None", lambda: capsift.Aperture(None, 0.0, 1.0), TypeError)
    add("number complex", lambda: capsift.Anulus(0, 0, 1j, 2), TypeError)
    add("number huge int", lambda: AP.is_inside(10**400, 0.0), OverflowError)
    add("number __float__ raises", lambda f=FloatRaises(Boom("x")): AP.is_inside(0.0, f), Boom)
    add("number __float__ non-float", lambda h=HasFloat("x"): capsift.Aperture(0, 0, h), TypeError)
    add("number __float__ raises TypeError subclass",
        lambda f=FloatRaises(type("MyTypeError", (TypeError,), {})("s")): AP.is_inside(f, 0.0), TypeError)

    # --- sequence conversion errors ---
    add("sequence str refusal", lambda: AP.check_points("123", DECS), TypeError)
    add("sequence str subclass refusal", lambda s=type("S", (str,), {})("12"): PO.check_points(RAS, s), TypeError)
    add("sequence cast int", lambda: AN.check_points(5, DECS), TypeError)
    add("sequence cast None", lambda: capsift.apply_apertures(None, DECS, []), TypeError)
    add("sequence cast dict", lambda: capsift.Polygon({1: 2}, [0.0]), TypeError)
    add("sequence cast set", lambda: capsift.Polygon([0.0], {1.0}), TypeError)
    add("sequence cast generator", lambda: AP.check_points((x for x in RAS), DECS), TypeError)
    add("sequence None item", lambda: AP.check_points([1.0, None], DECS), TypeError)
    add("sequence huge int item", lambda: AP.check_points([1.0, 10**400], DECS), OverflowError)
    add("sequence __float__ raises item", lambda f=FloatRaises(Boom("y")): AN.check_points(RAS, [f]), Boom)
    add("sequence iteration raises TypeError",
        lambda s=IterRaises([1.0], TypeError("it")): PO.check_points(s, DECS), TypeError)
    add("sequence iteration raises Boom", lambda s=IterRaises([1.0, 2.0], Boom("it")): AP.check_points(s, DECS), Boom)
    # len() itself overflows at 2^64; the failed length counts as 0.
    add("sequence len 2^64", lambda s=LyingSequence([1.0], 2**64): AP.check_points(s, DECS))
    add("sequence capacity overflow", lambda s=LyingSequence([1.0], 2**60): AP.check_points(s, DECS), IF)
    add("regions cast other class", lambda: capsift.apply_annuli(RAS, DECS, [AN, AP]), TypeError)
    add("regions cast int", lambda: capsift.apply_polygons(RAS, DECS, [PO, 3]), TypeError)
    add("regions str refusal", lambda: capsift.apply_apertures(RAS, DECS, "ap"), TypeError)
    add("regions cast region object", lambda: capsift.apply_apertures(RAS, DECS, AP), TypeError)
    add("regions iteration raises", lambda s=IterRaises([AN], Boom("r")): capsift.apply_annuli(RAS, DECS, s), Boom)

    # --- internal failures ---
    for name, region in failing_regions():
        add(f"radius {name} check_points", lambda r=region: r.check_points(RAS, DECS), IF)
        add(f"radius {name} batch", lambda r=region, b=batch_for(region): b(RAS, DECS, [r]), IF)
    add("polygon empty ring", lambda: capsift.Polygon([], []), IF)
    add("polygon unequal lengths", lambda: capsift.Polygon([0.0, 1.0, 2.0], [0.0, 1.0]), IF)
    add("InternalFailure fetched back from __float__ (number)",
        lambda f=FloatRaises(earlier): capsift.Aperture(f, 0.0, 1.0), IF)
    add("InternalFailure fetched back from __float__ (sequence)",
        lambda f=FloatRaises(earlier): AP.check_points([f], DECS), IF)
    add("InternalFailure fetched back from __len__",
        lambda s=LyingSequence(RAS, earlier): AP.check_points(s, DECS), IF)
    add("KeyboardInterrupt from __float__", lambda f=FloatRaises(KeyboardInterrupt()): AP.is_inside(f, 0.0),
        KeyboardInterrupt)
    return paths


_cached = None


def all_paths():
    global _cached
    if _cached is None:
        _cached = _catalogue()
    return _cached


def path_ids():
    return [p[0] for p in all_paths()]


def run_path(thunk, outcome):
    """One call; raises AssertionError if the outcome is not the expected one."""
    if outcome is None:
        thunk()
        return
    try:
        thunk()
    except outcome:
        return
    raise AssertionError(f"expected {outcome.__name__}")

