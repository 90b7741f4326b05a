#!/usr/bin/env bash
# The main job: installs capsift into a venv and tests a million seeded random
# positions against apertures, annuli and polygons.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${CAPSIFT_VENV:-$(pwd)/.venv}
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip
"$venv/bin/python" -m pip install -q .
"$venv/bin/python" examples/million_positions.py "$@"
