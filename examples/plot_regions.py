"""Draws random sky positions coloured by which capsift region holds them.

One aperture, one annulus, one non-convex polygon and one polygon that crosses
RA 0/360 near the north pole, on an all-sky Mollweide map and on a view of the
north polar cap. Runs without a screen (matplotlib's Agg backend).

    python examples/plot_regions.py [--output docs/regions.png] [--n 40000] [--seed 7]
"""

from __future__ import annotations

import argparse
from collections.abc import Sequence
from pathlib import Path
from typing import cast

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.axes import Axes  # noqa: E402
from matplotlib.projections.polar import PolarAxes  # noqa: E402
from numpy.typing import NDArray  # noqa: E402

import capsift  # noqa: E402

DEFAULT_OUTPUT = Path(__file__).resolve().parent.parent / "docs" / "regions.png"

# (ra, dec) vertices in degrees. The U is non-convex; the polar polygon's
# vertices run from RA 320 across 0 to RA 40, and capsift needs no unwrapping.
U_SHAPE = [(200, -15), (260, -15), (260, 25), (245, 25), (245, 0), (215, 0), (215, 25), (200, 25)]
POLAR = [(320, 62), (40, 62), (60, 80), (300, 80)]

OUTSIDE_COLOUR = "#c8c8c8"
REGION_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728"]


def uniform_sky(rng: np.random.Generator, n: int) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """n positions uniform on the sphere, in degrees."""
    ras = rng.uniform(0.0, 360.0, n)
    decs = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    return ras, decs


def memberships(ras: NDArray[np.float64], decs: NDArray[np.float64]) -> list[tuple[str, NDArray[np.bool_]]]:
    """One (label, mask) per region, each mask from one capsift call."""
    aperture = capsift.Aperture(60.0, 20.0, 15.0)
    annulus = capsift.Anulus(130.0, -30.0, 8.0, 18.0)
    u_shape = capsift.Polygon([v[0] for v in U_SHAPE], [v[1] for v in U_SHAPE])
    polar = capsift.Polygon([v[0] for v in POLAR], [v[1] for v in POLAR])
    return [
        ("Aperture(60, 20, 15)", np.array(aperture.check_points(ras, decs))),
        ("Anulus(130, -30, 8, 18)", np.array(annulus.check_points(ras, decs))),
        ("non-convex Polygon (U)", np.array(u_shape.check_points(ras, decs))),
        ("Polygon across RA 0/360", np.array(polar.check_points(ras, decs))),
    ]


def mollweide_x(ras: NDArray[np.float64]) -> NDArray[np.float64]:
    """Mollweide longitude in radians, RA 0 in the middle and RA growing to the left."""
    wrapped = np.remainder(ras + 180.0, 360.0) - 180.0
    return np.asarray(-np.radians(wrapped), dtype=np.float64)


def dots(ax: Axes, x: NDArray[np.float64], y: NDArray[np.float64], colour: str, label: str | None = None) -> None:
    ax.scatter(x, y, s=2.0, c=colour, linewidths=0.0, rasterized=True, label=label)


def draw(ax_sky: Axes, ax_pole: PolarAxes, ras: NDArray[np.float64], decs: NDArray[np.float64]) -> None:
    masks = memberships(ras, decs)
    outside = ~np.logical_or.reduce([mask for _, mask in masks])
    near_pole = decs > 45.0

    dots(ax_sky, mollweide_x(ras[outside]), np.radians(decs[outside]), OUTSIDE_COLOUR)
    sel = outside & near_pole
    dots(ax_pole, np.radians(ras[sel]), 90.0 - decs[sel], OUTSIDE_COLOUR)
    for (label, mask), colour in zip(masks, REGION_COLOURS):
        dots(ax_sky, mollweide_x(ras[mask]), np.radians(decs[mask]), colour, f"{label}: {int(mask.sum())}")
        sel = mask & near_pole
        dots(ax_pole, np.radians(ras[sel]), 90.0 - decs[sel], colour)

    ax_sky.set_xticks(np.radians(np.arange(-150.0, 151.0, 30.0)))
    ax_sky.set_xticklabels([f"{int(ra) % 360}°" for ra in np.arange(150.0, -151.0, -30.0)], fontsize=7)
    ax_sky.grid(True, linewidth=0.4)
    ax_sky.set_title("All sky (Mollweide, RA 0 in the middle, east to the left)", fontsize=9)
    ax_sky.legend(loc="lower center", bbox_to_anchor=(0.5, -0.24), ncol=2, fontsize=8, markerscale=5, frameon=False)

    ax_pole.set_theta_zero_location("S")
    ax_pole.set_rlim(0.0, 45.0)
    ax_pole.set_rticks([10.0, 20.0, 30.0, 40.0])
    ax_pole.set_rlabel_position(135.0)
    ax_pole.set_yticklabels(["80°", "70°", "60°", "50°"], fontsize=7)
    ax_pole.tick_params(axis="x", labelsize=7)
    ax_pole.grid(True, linewidth=0.4)
    ax_pole.set_title("North polar cap (dec > 45°, RA around)", fontsize=9)


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--n", type=int, default=40_000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args(argv)

    ras, decs = uniform_sky(np.random.default_rng(args.seed), args.n)
    fig = plt.figure(figsize=(11.0, 5.0))
    ax_sky = fig.add_axes((0.03, 0.2, 0.62, 0.66), projection="mollweide")
    ax_pole = cast(PolarAxes, fig.add_axes((0.69, 0.22, 0.28, 0.6), projection="polar"))
    draw(ax_sky, ax_pole, ras, decs)
    fig.suptitle(f"capsift: {args.n:,} random positions coloured by region", fontsize=11, y=0.98)
    args.output.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(args.output, dpi=110)
    plt.close(fig)
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
