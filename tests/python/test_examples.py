"""The examples run headless and give what they promise: a sky map that is not
blank, a Dask mask equal to one call, and the main job's table of counts with
its total."""

import os
import pickle
import re
import subprocess
import sys
from pathlib import Path

import pytest

import capsift

from conftest import need

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def run_example(name, *args, timeout=300):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["MPLBACKEND"] = "Agg"
    return subprocess.run(
        [sys.executable, str(EXAMPLES / name), *args], capture_output=True, text=True, timeout=timeout, env=env
    )


def colours_present(png, colours, tolerance=0.02):
    """For each colour (#rrggbb), whether some pixel of the image has it."""
    image = need("matplotlib.image")
    np = need("numpy")
    rgb = image.imread(png)[..., :3]
    found = []
    for colour in colours:
        want = np.array([int(colour[i : i + 2], 16) / 255 for i in (1, 3, 5)])
        found.append(bool((np.abs(rgb - want).max(axis=-1) < tolerance).any()))
    return rgb, found


@pytest.fixture(scope="module")
def plot_module():
    need("matplotlib")
    sys.path.insert(0, str(EXAMPLES))
    try:
        import plot_regions
    finally:
        sys.path.remove(str(EXAMPLES))
    return plot_regions


def test_plot_regions_draws_every_region(tmp_path, plot_module):
    png = tmp_path / "regions.png"
    done = run_example("plot_regions.py", "--output", str(png), "--n", "6000", "--seed", "3")
    assert done.returncode == 0, done.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    colours = [plot_module.OUTSIDE_COLOUR, *plot_module.REGION_COLOURS]
    rgb, found = colours_present(png, colours)
    assert rgb.shape[0] > 300 and rgb.shape[1] > 600
    assert rgb.std() > 0.05, "the image is blank"
    assert found == [True] * len(colours), "a region's colour is missing from the map"


def test_the_published_map_is_not_blank(plot_module):
    png = ROOT / "docs" / "regions.png"
    rgb, found = colours_present(png, [plot_module.OUTSIDE_COLOUR, *plot_module.REGION_COLOURS])
    assert rgb.std() > 0.05 and all(found)


def test_the_map_counts_match_the_batch_functions(plot_module):
    np = need("numpy")
    ras, decs = plot_module.uniform_sky(np.random.default_rng(5), 5000)
    masks = [mask for _, mask in plot_module.memberships(ras, decs)]
    assert all(mask.any() for mask in masks)
    u_ras, u_decs = zip(*plot_module.U_SHAPE)
    union = capsift.apply_polygons(ras.tolist(), decs.tolist(), [capsift.Polygon(list(u_ras), list(u_decs))])
    assert masks[2].tolist() == union


def test_regions_cannot_be_pickled_so_tasks_build_them():
    for region in [capsift.Aperture(0, 0, 1), capsift.Anulus(0, 0, 1, 2), capsift.Polygon([0, 1, 1], [0, 0, 1])]:
        with pytest.raises(TypeError):
            pickle.dumps(region)


def test_dask_catalogue_mask_equals_one_call():
    need("dask.distributed")
    need("numpy")
    done = run_example("dask_catalogue.py", "--n", "120000", "--partitions", "7", "--workers", "2", "--seed", "11")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "the concatenated mask equals the single call" in done.stdout
    assert "120,000 positions in 7 partitions on 2 worker processes" in done.stdout


def test_dask_partitions_cover_the_catalogue_once():
    need("dask.distributed")
    sys.path.insert(0, str(EXAMPLES))
    try:
        import dask_catalogue
    finally:
        sys.path.remove(str(EXAMPLES))
    for n, parts in [(10, 3), (10_000_000, 40), (5, 7)]:
        sizes = dask_catalogue.partition_sizes(n, parts)
        assert sum(sizes) == n and len(sizes) == parts and max(sizes) - min(sizes) <= 1
    a = dask_catalogue.partition_positions(1, 2, 100)
    b = dask_catalogue.partition_positions(1, 2, 100)
    c = dask_catalogue.partition_positions(1, 3, 100)
    assert (a[0] == b[0]).all() and not (a[0] == c[0]).all()


def test_the_main_job_prints_a_table_with_a_total():
    n, seed = 20_000, 4
    done = run_example("million_positions.py", "--n", str(n), "--seed", str(seed))
    assert done.returncode == 0, done.stderr
    sys.path.insert(0, str(EXAMPLES))
    try:
        import million_positions
    finally:
        sys.path.remove(str(EXAMPLES))
    rng = million_positions.random.Random(seed)
    ras, decs = million_positions.uniform_sky(rng, n)
    expected = [
        (region_set, f"{sum(fn()):,}", union) for region_set, _, union, fn in million_positions.calls(rng, ras, decs)
    ]

    lines = done.stdout.splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("region set"))
    assert re.split(r"\s{2,}", lines[header]) == ["region set", "call", "positions inside", "time"]
    rows = lines[header + 1 : header + 1 + len(expected)]
    for line, (region_set, count, union) in zip(rows, expected):
        assert line.startswith(region_set) and line.endswith(" ms"), line
        assert f" {count} {union}".rstrip() in line, (line, count, union)
    assert [u for _, _, u in expected if u] == [
        "inside at least one of the 1,000 apertures",
        "inside at least one of the 1,000 annuli",
        "inside at least one of the 100 polygons",
    ]
    times = [float(line.rsplit(" ", 2)[-2]) for line in rows]
    total = re.fullmatch(
        r"Total ([\d.]+) ms for 6 calls over 20,000 positions each: ([\d.]+) million positions per second", lines[-1]
    )
    assert total, lines[-1]
    # Both figures are printed rounded to 0.1 (ms, and millions a second).
    ms, rate = float(total.group(1)), float(total.group(2))
    assert abs(ms - sum(times)) <= 0.05 * (len(times) + 1)
    assert 6 * n / (ms + 0.05) / 1e3 - 0.05 <= rate <= 6 * n / max(ms - 0.05, 1e-9) / 1e3 + 0.05
