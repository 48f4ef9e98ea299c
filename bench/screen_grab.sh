#!/usr/bin/env bash
# The grab of a 2560x1440 screen through the X11 screen capture: shared memory against plain GetImage, side
# by side on one Xvfb of its own with noise on its root window (bench/screen_grab.cpp). Each figure
# is the median of many grabs; a grab is the whole call: a connection to the server, the monitor lookup,
# the copy and the conversion to RGBA.
#
# Usage: bench/screen_grab.sh [--grabs N] BUILD_DIR
#   --grabs N   grabs of each way (default 60)
#
# Writes a JSON summary to BUILD_DIR/bench/screen_grab.json. A benchmark reports: it exits 0 whatever the
# figures are, and fails only when it cannot measure at all.
set -euo pipefail

grabs=60
while (($# > 1)); do
  case $1 in
    --grabs)
      grabs=$2
      shift 2
      ;;
    *)
      echo "usage: $0 [--grabs N] BUILD_DIR" >&2
      exit 2
      ;;
  esac
done
(($# == 1)) || {
  echo "usage: $0 [--grabs N] BUILD_DIR" >&2
  exit 2
}
build_dir=$(cd "$1" && pwd)
program=$build_dir/bench/screen_grab
fail() {
  echo "screen_grab: $*" >&2
  exit 1
}
[ -x "$program" ] || fail "no program at $program (build the project first)"
command -v Xvfb >/dev/null || fail "no Xvfb (run scripts/install-deps.sh)"

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 200); do
  grep -q '^[0-9]' "$work/display" 2>/dev/null && break
  sleep 0.05
done
grep -q '^[0-9]' "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -n1 "$work/display")

echo "screen_grab: 2560x1440, $grabs grabs each way"
"$program" "$display" "$grabs" | tee "$work/figures.txt"
shm=$(awk '$1 == "shm" { print $3 }' "$work/figures.txt")
getimage=$(awk '$1 == "getimage" { print $3 }' "$work/figures.txt")
ratio=$(awk '$1 == "ratio" { print $2 }' "$work/figures.txt")
[ -n "$shm" ] && [ -n "$getimage" ] || fail "no figures"
mkdir -p "$build_dir/bench"
printf '{"width": 2560, "height": 1440, "grabs": %s, "shm_median_ms": %s, "getimage_median_ms": %s, "getimage_over_shm": %s}\n' \
  "$grabs" "$shm" "$getimage" "$ratio" >"$build_dir/bench/screen_grab.json"
echo "screen_grab: median shm ${shm} ms, GetImage ${getimage} ms, GetImage/shm ${ratio}"
