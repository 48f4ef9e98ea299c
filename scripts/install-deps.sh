#!/usr/bin/env bash
# Installs every Debian and npm package that building and testing Kestmor needs.
# Idempotent: on a machine that already has them it checks and says nothing.
# Usage: install-deps.sh [--tests]   (--tests: also what the tests need beyond Debian's packages)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

debian_packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libdbusmenu-glib-dev libnotify-dev
  libx11-dev libxext-dev libxi-dev
  libbrotli-dev libsodium-dev libidn2-dev libcurl4-openssl-dev
  nlohmann-json3-dev libsimdjson-dev libasio-dev libturbojpeg0-dev libisal-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11 fonts-dejavu-core
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  chromium minisign openssl iproute2 util-linux
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Running the program needs nothing more; the tests need Node.js and their npm packages.
[ "${1:-}" = --tests ] || exit 0

# The page and end-to-end tests run on Node.js 20 or newer (what playwright-core asks for); Debian 12's own
# nodejs package is older, so a machine that has only that one is told so instead of failing later.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if ((node_major < 20)); then
  echo "install-deps: the tests need Node.js 20 or newer; this machine has $(node --version 2>/dev/null || echo none)" >&2
  exit 1
fi

# The page tests drive Debian's Chromium through playwright-core; the lock file pins the version.
if [ -f "$here/tests/package.json" ] && [ ! -d "$here/tests/node_modules/playwright-core" ]; then
  (cd "$here/tests" && npm ci --silent --no-audit --no-fund >/dev/null)
fi
