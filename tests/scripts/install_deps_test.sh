#!/usr/bin/env bash
# What scripts/install-deps.sh asks for on a machine that has nothing yet: building and running by default,
# the test and benchmark packages only with --tests. The machine is faked: dpkg-query knows no package and
# the user is not root, so the script names what it would install and stops there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$fakes/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$fakes/id"
chmod +x "$fakes/dpkg-query" "$fakes/id"

failures=0
# The packages that the script says are missing when run with the given arguments, one a line.
missing_with() {
  local said
  # Not being root, the script ends with status 1 once it has named them.
  said=$(PATH="$fakes:$PATH" bash "$repo/scripts/install-deps.sh" "$@" 2>&1 >/dev/null) || true
  sed -n 's/^install-deps: missing packages: \(.*\) (run as root to install them)$/\1/p' <<<"$said" | tr ' ' '\n'
}
expect() {
  local mode=$1 verdict=$2 package=$3 list=$4
  if grep -qx -- "$package" <<<"$list"; then found=yes; else found=no; fi
  if [ "$found" != "$verdict" ]; then
    echo "FAIL: $mode: $package should $([ "$verdict" = yes ] || echo "not ")be installed" >&2
    failures=$((failures + 1))
  fi
}

plain=$(missing_with)
with_tests=$(missing_with --tests)
[ -n "$plain" ] || { echo "FAIL: the script named no missing package" >&2; exit 1; }

for package in build-essential cmake libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev ca-certificates \
  xvfb xdotool imagemagick dbus-x11 x11-utils; do
  expect "make run" yes "$package" "$plain"
  expect "make test" yes "$package" "$with_tests"
done
for package in chromium googletest libgtest-dev libgmock-dev libbenchmark-dev minisign \
  xserver-xorg-video-dummy xserver-xorg-core nodejs clang-16 libclang-rt-16-dev; do
  expect "make run" no "$package" "$plain"
done
for package in chromium googletest libgtest-dev libgmock-dev libbenchmark-dev minisign xserver-xorg-video-dummy \
  clang-16 libclang-rt-16-dev; do
  expect "make test" yes "$package" "$with_tests"
done
# Nothing of the program uses it.
expect "make run" no libayatana-appindicator3-dev "$plain"
expect "make test" no libayatana-appindicator3-dev "$with_tests"

if ((failures)); then
  exit 1
fi
echo "install-deps: the run and test package choices hold"
