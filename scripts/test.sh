#!/usr/bin/env bash
# Passes every test on a fresh machine: installs what is missing (g++, make,
# CMake, python3-venv, python3-dev and GoogleTest from Debian; the test, plot,
# dask, lsdb, astropy and lint extras from PyPI), builds the module into a
# venv, runs the C++ core tests and then pytest against the installed module,
# examples, docs and type stubs included.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=${CAPSIFT_VENV:-$root/.venv}

# The compiler, make, CMake, python3 with venv and headers, and GoogleTest.
. scripts/prerequisites.sh
install_prerequisites libgtest-dev

[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
pip_q "$venv/bin/python" -m pip install -q --upgrade pip
pip_install "$venv/bin/python" ".[test,plot,dask,lsdb,astropy,lint]"

# The geometry core, without Python.
cmake -S . -B build/core -DCAPSIFT_BUILD_MODULE=OFF -DCAPSIFT_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/core -j "$(nproc)" >/dev/null
build/core/capsift_core_tests --gtest_brief=1

# The Python interface, against the installed wheel (not the source tree).
# Everything is installed, so no test may skip for a missing package.
cd tests && CAPSIFT_REQUIRE_ALL=1 "$venv/bin/python" -m pytest -q -p no:cacheprovider python "$@"
