#!/usr/bin/env bash
# Reliability jobs: no crash, no leak, no lost answer under odd input, faults
# and load.  Usage:
#   scripts/ci_reliability.sh [release] [debug] [asan] [faultnew]
# With no job named, all four run, in that order.
#
#   release   tests/reliability on the release interpreter, against the wheel
#             that scripts/test.sh installed (CAPSIFT_VENV names another
#             venv: scripts/test_versions.sh runs it on 3.12 and 3.13):
#             allocated blocks, inputs' reference counts and RSS per path,
#             input reference counts in every fuzzed call, hypothesis
#             fuzzing, memory exhaustion (_testcapi.set_nomemory and
#             RLIMIT_AS), threads, faults from Python callbacks.
#   debug     the module built against the debug headers, loaded into
#             Debian's python3.11-dbg: sys.gettotalrefcount per path, and the
#             fuzzing again.
#   asan      the module built with AddressSanitizer and UBSan: the whole
#             pytest suite and the reliability tests (out-of-memory tests
#             deselected); any report fails the job.
#   faultnew  the module built with CAPSIFT_FAULT_INJECTION=ON: operator new
#             fails at each allocation index of every public callable in turn.
#
# Example counts: CAPSIFT_FUZZ_EXAMPLES sets hypothesis examples per property
# (default 5000 on release, 2000 on debug and asan).  CI (CI=true) uses 400 on
# release and 150 elsewhere, with a fixed seed either way.  The full counts:
#   CI= bash scripts/ci_reliability.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=${CAPSIFT_VENV:-$root/.venv}
work=$root/build/reliability
mkdir -p "$work"
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(release debug asan faultnew)

in_ci() { [ "${CI:-}" = "true" ]; }
examples() {  # examples <full count> <CI count>
  if [ -n "${CAPSIFT_FUZZ_EXAMPLES:-}" ]; then echo "$CAPSIFT_FUZZ_EXAMPLES"
  elif in_ci; then echo "$2"
  else echo "$1"; fi
}

release_venv() {
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  if ! "$venv/bin/python" -c "import capsift, pytest, hypothesis" 2>/dev/null; then
    "$venv/bin/python" -m pip install -q ".[test]"
  fi
}

# Builds the module with CMake into $1 against interpreter $2; the rest are
# extra CMake arguments.
build_module() {
  local dir=$1 python=$2
  shift 2
  cmake -S . -B "$dir" -DPython_EXECUTABLE="$python" -DCMAKE_BUILD_TYPE=Release \
    -DCAPSIFT_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target capsift >/dev/null
}

job_release() {
  echo "== reliability: release interpreter"
  release_venv
  (cd tests && CAPSIFT_FUZZ_EXAMPLES=$(examples 5000 400) \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider reliability)
}

job_debug() {
  echo "== reliability: debug interpreter (python3.11-dbg)"
  bash scripts/apt_install.sh python3.11-dbg libpython3.11-dbg python3.11-venv
  local dbg=/usr/bin/python3.11-dbg dvenv=$work/venv-dbg
  if ! "$dvenv/bin/python" -c "import pytest, hypothesis" 2>/dev/null; then
    rm -rf "$dvenv"
    "$dbg" -m venv "$dvenv"
    "$dvenv/bin/python" -m pip install -q pytest hypothesis >"$work/pip-dbg.log" 2>&1 ||
      { cat "$work/pip-dbg.log" >&2; return 1; }
  fi
  # Debian's python3.11d include directory links Python.h back to the release
  # headers, whose pyconfig.h then wins and leaves Py_DEBUG undefined: such a
  # module counts none of its own references (a false -1 or +1 per call).
  # Py_DEBUG is therefore defined here; the leak test also fails on a
  # negative count, which is how a mismatched build shows.
  build_module "$work/build-dbg" "$dbg" -DCMAKE_CXX_FLAGS=-DPy_DEBUG
  (cd tests && PYTHONPATH=$work/build-dbg CAPSIFT_FUZZ_EXAMPLES=$(examples 2000 150) \
    "$dvenv/bin/python" -m pytest -q -p no:cacheprovider reliability -m "not oom")
}

# Whether the sanitizer logs in $1 exist and every one is only a crash of
# LeakSanitizer's tracer.
tracer_crashes_only() {
  compgen -G "$1/*" >/dev/null || return 1
  local f
  for f in "$1"/*; do
    grep -q "LeakSanitizer has encountered a fatal error" "$f" || return 1
    ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer): |runtime error:" "$f" || return 1
  done
}

job_asan() {
  echo "== reliability: AddressSanitizer + UndefinedBehaviorSanitizer"
  release_venv
  local py
  py=$("$venv/bin/python" -c "import sys; print(sys.executable)")
  build_module "$work/build-asan" "$py" -DCAPSIFT_SANITIZE=address,undefined,float-cast-overflow
  local log=$work/asan-logs
  rm -rf "$log" && mkdir -p "$log"
  # Every report goes to a file as well as failing its process, so that a
  # report from a child interpreter cannot go unnoticed.  The two test
  # directories run separately: each has its own conftest module.
  # Two packaging tests check where the wheel put its files; this build is
  # not the wheel, so they are left to the release run.
  # The LSDB and astropy recipes of the docs run those engines' native code,
  # whose allocations kept until exit LeakSanitizer would report: they too
  # are left to the release run (marker "engines").
  local suite status=0 attempt
  local not_installed=(--deselect tests/python/test_packaging.py::test_the_module_is_the_installed_one_not_the_source_tree
    --deselect tests/python/test_stubs.py::test_the_installed_stubs_are_these_stubs)
  for suite in python reliability; do
    # LeakSanitizer's own tracer sometimes crashes at a process's exit
    # ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal
    # error"): that is no report about the module, but it fails the
    # process.  A suite whose only logs are such crashes runs once more;
    # any other report, or a second failure, fails the job.
    for attempt in 1 2; do
      local suite_status=0
      (cd tests && \
        PYTHONMALLOC=malloc \
        LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
        ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$log/asan" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$log/ubsan" \
        LSAN_OPTIONS="suppressions=$root/tests/reliability/lsan.supp:print_suppressions=0" \
        PYTHONPATH=$work/build-asan CAPSIFT_FUZZ_EXAMPLES=$(examples 2000 150) \
        "$venv/bin/python" -m pytest -q -p no:cacheprovider "$suite" -m "not oom and not engines" "${not_installed[@]}") || suite_status=1
      if [ $attempt -eq 1 ] && [ $suite_status -ne 0 ] && tracer_crashes_only "$log"; then
        echo "LeakSanitizer's tracer crashed (no report about the module):" >&2
        cat "$log"/* >&2
        rm -f "$log"/*
        echo "running the $suite suite once more" >&2
        continue
      fi
      [ $suite_status -eq 0 ] || status=1
      break
    done
  done
  if compgen -G "$log/*" >/dev/null; then
    echo "sanitizer reports:" >&2
    cat "$log"/* >&2
    return 1
  fi
  [ $status -eq 0 ] || return 1
  echo "sanitizer reports: none"
}

job_faultnew() {
  echo "== reliability: failing operator new at every allocation index"
  release_venv
  local py
  py=$("$venv/bin/python" -c "import sys; print(sys.executable)")
  build_module "$work/build-fault" "$py" -DCAPSIFT_FAULT_INJECTION=ON
  (cd tests && PYTHONPATH=$work/build-fault \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider reliability/test_reliability_memory.py -m fault_new)
}

for j in "${jobs[@]}"; do
  case $j in
    release | debug | asan | faultnew) "job_$j" ;;
    *) echo "unknown job: $j" >&2; exit 2 ;;
  esac
done
