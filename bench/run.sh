#!/usr/bin/env bash
# The benchmark suite in one command: capsift beside numpy, scipy,
# scikit-learn, astropy, healpy and spherical-geometry (W1-W5, the floor,
# scaling to 10^7 positions, peak memory).  Writes docs/perf_table.md,
# docs/perf_scaling.md and docs/perf_scaling.png.  About two minutes once
# the venv exists.
#   bash bench/run.sh            full run
#   bash bench/run.sh --quick    10^5 positions, about a minute; the targets
#                                hold at 10^6 and are not judged
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=${CAPSIFT_BENCH_VENV:-$root/.venv-bench}

bash scripts/apt_install.sh time  # GNU time, for the process's peak RSS

. scripts/prerequisites.sh
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
pip_q "$venv/bin/python" -m pip install -q --upgrade pip
# The module as shipped (same build as any wheel) and the peers.
pip_install "$venv/bin/python" ".[bench]"

# The bench-only helper (unit vectors in a C++ loop, core stage timings).
cmake -S . -B build/bench -DCAPSIFT_BUILD_MODULE=OFF -DCAPSIFT_BUILD_BENCH=ON \
  -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$venv/bin/python" >/dev/null
cmake --build build/bench -j "$(nproc)" --target _capsift_bench >/dev/null

# Every system runs single-threaded, as capsift does: no BLAS worker threads
# spinning beside the measured calls.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1
cd "$root/bench"
PYTHONPATH="$root/build/bench/bench" "$venv/bin/python" run.py "$@"
