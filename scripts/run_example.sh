#!/usr/bin/env bash
# The main job: installs capsift into a venv and tests a million seeded random
# positions against apertures, annuli and polygons.  Installs what is missing
# first (g++, make, CMake, python3-venv, python3-dev from Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${CAPSIFT_VENV:-$(pwd)/.venv}

. scripts/prerequisites.sh
install_prerequisites

echo "Preparing: building capsift from this clone and installing it into $venv (about a minute the first time)"
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
pip_q "$venv/bin/python" -m pip install -q --upgrade pip
pip_q "$venv/bin/python" -m pip install -q .
"$venv/bin/python" examples/million_positions.py "$@"
