#!/usr/bin/env bash
# Packaging on a clean machine: `python -m build` makes the sdist and, from
# it, the wheel; auditwheel reports the wheel's platform tag; the wheel is
# installed into a new venv and the test suite, taken from the sdist (not the
# source tree), runs against the installed module; cibuildwheel reads the
# [tool.cibuildwheel] configuration. Everything lives under build/packaging.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build/packaging
rm -rf "$work"
mkdir -p "$work"
python=${PYTHON:-python3}
start=$SECONDS

# pip_q: pip, with the machine's notes about absent local indexes left out.
. scripts/prerequisites.sh

# The tools, in a venv of their own.
"$python" -m venv "$work/tools"
pip_q "$work/tools/bin/python" -m pip install -q --upgrade pip
pip_q "$work/tools/bin/python" -m pip install -q build auditwheel cibuildwheel

echo "== python -m build (sdist, then the wheel from the sdist)"
"$work/tools/bin/python" -m build --outdir "$work/dist" . >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
sdist=$(ls "$work"/dist/capsift-*.tar.gz)
wheel=$(ls "$work"/dist/capsift-*.whl)
echo "   $(basename "$sdist")"
echo "   $(basename "$wheel")"

echo "== auditwheel show"
"$work/tools/bin/auditwheel" show "$wheel" | tee "$work/auditwheel.txt"
grep -q 'platform tag' "$work/auditwheel.txt"

echo "== wheel contents"
"$work/tools/bin/python" - "$wheel" <<'PY'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
need = {"capsift.pyi", "capsift-stubs/py.typed", "capsift-stubs/__init__.pyi"}
missing = need - names
assert not missing, f"missing from the wheel: {sorted(missing)}"
assert any(n.startswith("capsift.") and n.endswith(".so") for n in names), "no extension module"
assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names), "no licence"
print("   " + ", ".join(sorted(n for n in names if "/" not in n or n.startswith("capsift-stubs"))))
PY

echo "== cibuildwheel configuration"
(cd "$root" && "$work/tools/bin/cibuildwheel" --print-build-identifiers --platform linux) | tr '\n' ' '
echo

echo "== a fresh venv with the wheel, and the test suite from the sdist"
"$python" -m venv "$work/venv"
pip_q "$work/venv/bin/python" -m pip install -q --upgrade pip
pip_q "$work/venv/bin/python" -m pip install -q "capsift[test,plot,dask,lsdb,astropy,lint] @ file://$wheel"
mkdir -p "$work/sdist"
tar -xzf "$sdist" -C "$work/sdist"
tree=$(ls -d "$work"/sdist/capsift-*)
cd "$tree/tests"
CAPSIFT_REQUIRE_ALL=1 "$work/venv/bin/python" -m pytest -q -p no:cacheprovider python
echo "packaging: done in $((SECONDS - start)) s"
