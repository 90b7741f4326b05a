# Sourced by the scripts that build capsift (". scripts/prerequisites.sh"):
#
#   install_prerequisites [DEBIAN_PACKAGE...]
#       checks each build prerequisite and installs the missing ones with apt
#       (scripts/apt_install.sh), together with the named Debian packages:
#         g++      a C++20 compiler                 (command -v g++)
#         make     what CMake's default generator runs (command -v make)
#         cmake    3.18 or newer; Debian's          (command -v cmake)
#         python3  the interpreter                  (command -v python3)
#         python3-venv  `python3 -m venv` with pip  (python3 imports ensurepip)
#         python3-dev   the interpreter's headers   (Python.h where python3 looks)
#       The two Python checks ask the interpreter itself rather than dpkg, so
#       that a python3 that is not Debian's (pyenv, a conda base) is judged by
#       what it has.
#   pip_install PYTHON REQUIREMENT...
#       `PYTHON -m pip install -q REQUIREMENT...`, saying first what it
#       installs and where, and leaving out pip's notes about absent local
#       package indexes (one line per package on machines that list them).
#   pip_q COMMAND...
#       runs COMMAND with those notes left out of its output.

pip_q() { "$@" 2>&1 | { grep -v 'is ignored: it is neither a file nor a directory' || true; }; }

pip_install() {
  local python=$1
  shift
  local shown=() arg
  for arg in "$@"; do
    case $arg in
      -*) ;;
      .) shown+=("capsift (built from this clone)") ;;
      .\[*) shown+=("capsift${arg#.} (built from this clone)") ;;
      *) shown+=("$arg") ;;
    esac
  done
  echo "pip: installing ${shown[*]} into $(dirname "$(dirname "$python")")"
  pip_q "$python" -m pip install -q "$@"
}

install_prerequisites() {
  local missing=("$@")
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v make >/dev/null 2>&1 || missing+=(make)
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  if ! command -v python3 >/dev/null 2>&1; then
    missing+=(python3 python3-venv python3-dev)
  else
    python3 -c 'import ensurepip' >/dev/null 2>&1 || missing+=(python3-venv)
    python3 -c 'import os, sysconfig; os.stat(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' \
      >/dev/null 2>&1 || missing+=(python3-dev)
  fi
  [ ${#missing[@]} -eq 0 ] || bash "$(dirname "${BASH_SOURCE[0]}")/apt_install.sh" "${missing[@]}"
}
