#!/usr/bin/env bash
# Lint and format checks: ruff over the Python files, clang-format over the
# C++ files, with the versions pinned in the `lint` extra of pyproject.toml.
# Fails on any finding; changes nothing. To fix what it reports:
#   .venv/bin/ruff format . && .venv/bin/ruff check --fix .
#   git ls-files 'src/*.[ch]pp' 'tests/*.[ch]pp' | xargs .venv/bin/clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=${CAPSIFT_VENV:-$root/.venv}

[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
if [ ! -x "$venv/bin/ruff" ] || [ ! -x "$venv/bin/clang-format" ]; then
  # The pins, read from the lint extra, without building the package.
  mapfile -t pins < <(sed -n '/^lint = \[/,/^\]/p' pyproject.toml | grep -oE '"(ruff|clang-format)[^"]*"' | tr -d '"')
  "$venv/bin/python" -m pip install -q "${pins[@]}"
fi

echo "ruff check"
"$venv/bin/ruff" check .
echo "ruff format --check"
"$venv/bin/ruff" format --check .
echo "clang-format --dry-run -Werror"
# The module and its tests; the benchmark helpers under bench/ keep their own layout.
git ls-files -z -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'tests/*.cpp' 'tests/*.hpp' 'tests/*.h' |
  xargs -0 -r "$venv/bin/clang-format" --dry-run -Werror
echo "lint: clean"
