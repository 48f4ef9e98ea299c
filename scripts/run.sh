#!/usr/bin/env bash
# Runs the program (`make run`). With a reachable display it simply becomes the program. Without one it
# starts a virtual X server, runs the program there, saves a screenshot once start-up has settled and
# keeps the program running until Ctrl-C (or, with KESTMOR_RUN_ONCE=1, ends it after the screenshot).
#
# Usage: scripts/run.sh PROGRAM [ARG...]
# Environment: KESTMOR_RUN_ONCE=1   end after the screenshot
#              KESTMOR_SCREENSHOT   where to save it (default out/kestmor-screenshot.png)
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 PROGRAM [ARG...]" >&2
  exit 2
fi
program=$1
shift
if [ ! -x "$program" ]; then
  echo "run: no program at $program (build it first: make build)" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$program" "$@"
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
screenshot=${KESTMOR_SCREENSHOT:-$repo/out/kestmor-screenshot.png}
window_timeout_s=30
# The start page gives up on an unreachable service after 6 s and shows its offline panel; a shot a
# little later shows what a user would be looking at by then.
settle_s=7

# What the virtual display needs, and the Debian package of each (scripts/install-deps.sh installs them).
declare -A package_of=([Xvfb]=xvfb [xdotool]=xdotool [import]=imagemagick [dbus-launch]=dbus-x11)
missing=()
for tool in Xvfb xdotool import dbus-launch; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool (${package_of[$tool]})")
done
if ((${#missing[@]})); then
  echo "run: no display, and these tools to make a virtual one are missing: ${missing[*]}" >&2
  echo "run: install them with scripts/install-deps.sh (make run does), or run on a display" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestmor-run.XXXXXX")
xvfb_pid=""
program_pid=""
bus_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$program_pid" 2>/dev/null || true
  fi
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks the first free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 250); do
  grep -q '^[0-9]' "$work/display" 2>/dev/null && break
  sleep 0.02
done
if ! grep -q '^[0-9]' "$work/display"; then
  cat "$work/xvfb.log" >&2
  echo "run: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY

# A headless machine usually has no session bus either; the program's single-instance guard wants one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  eval "$(dbus-launch --sh-syntax)"
  bus_pid=${DBUS_SESSION_BUS_PID:-}
fi

echo "run: no display found; running $program on a virtual display $DISPLAY"
started=$SECONDS
"$program" "$@" &
program_pid=$!

deadline=$((SECONDS + window_timeout_s))
until xdotool search --onlyvisible --name '^Kestmor$' >/dev/null 2>&1; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid" && status=0 || status=$?
    program_pid=""
    echo "run: the program ended (status $status) before showing its window" >&2
    exit 1
  fi
  if ((SECONDS >= deadline)); then
    echo "run: no visible Kestmor window after ${window_timeout_s} s" >&2
    exit 1
  fi
  sleep 0.1
done

remaining=$((settle_s - (SECONDS - started)))
((remaining > 0)) && sleep "$remaining"
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
echo "run: screenshot saved to $screenshot"

if [ "${KESTMOR_RUN_ONCE:-}" = 1 ]; then
  exit 0
fi
echo "run: the program keeps running; press Ctrl-C to end it"
wait "$program_pid" && status=0 || status=$?
program_pid=""
exit "$status"
