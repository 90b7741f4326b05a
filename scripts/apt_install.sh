#!/usr/bin/env bash
# Installs the named Debian packages that dpkg does not list as installed,
# through sudo when not root, quietly.  Nothing to install: no apt-get at all.
#   scripts/apt_install.sh libgtest-dev time
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
  echo "missing, and no apt-get to install them with: ${missing[*]}" >&2
  exit 1
fi
echo "apt: installing ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd apt-get update -qq -o DPkg::Lock::Timeout=600
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
