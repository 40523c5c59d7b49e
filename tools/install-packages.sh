#!/bin/sh
# Installs the Debian packages named as arguments that are not installed yet.
# The names themselves live in the Makefile. A name ending in "?" is wanted
# but not needed (the tests that use it skip without it): it is left out
# where the system has no such package.
set -eu

missing=""
optional=""
for package in "$@"; do
  case "$package" in
    *\?) package=${package%\?}; optional="$optional $package" ;;
  esac
  case "$package" in
    libboost-json*-dev)
      # Any Boost.JSON of 1.81 or newer serves.
      dpkg-query -W -f='${Status}\n' 'libboost-json*-dev' 2>/dev/null | grep -q 'install ok installed' && continue ;;
  esac
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "pavimero needs these packages:$missing" >&2
  echo "Install them (or their equivalents) with your system's package manager, then run make again." >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "pavimero needs these packages:$missing" >&2
  echo "Run as root, or install sudo, or install them yourself: apt-get install -y$missing" >&2
  exit 1
fi

echo "Looking up:$missing"
$sudo apt-get update -qq
# Newer releases name the current Boost.JSON libboost-json-dev.
packages=""
for package in $missing; do
  case "$package" in
    libboost-json*-dev)
      if apt-cache show libboost-json-dev >/dev/null 2>&1; then package=libboost-json-dev; fi ;;
  esac
  case " $optional " in
    *" $package "*)
      if ! apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]'; then
        echo "No package $package here; the tests that need it will be skipped."
        continue
      fi ;;
  esac
  packages="$packages $package"
done
[ -z "$packages" ] && exit 0
echo "Installing:$packages"
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages </dev/null
