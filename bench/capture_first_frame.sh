#!/usr/bin/env bash
# The capture's first frame: the time from the capture's start (the tray's "Ask about screen") until the
# frozen screen is fully on the screen, drawn by the capture window itself, against a bare GTK program that
# shows the same grabbed screen in a window of its own (bench/bare_frozen_picture.cpp), in one run; and
# the time until the capture page covers the picture with its dimming layer. Beside them, the program's
# memory at rest before the captures (PSS and RSS over all its processes, and its web processes), so that a
# variant that keeps something ready for the capture shows what that costs.
#
# Usage: bench/capture_first_frame.sh [--rounds N] [--program PATH] BUILD_DIR
#   --rounds N      measured captures of each (default 9; also KESTMOR_BENCH_ROUNDS); one of each more is
#                   run first and thrown away
#   --program PATH  the program to measure instead of BUILD_DIR/kestmor (a variant of it)
#
# Both programs run side by side in one sandbox of tests/e2e/run-in-sandbox.sh, and their captures
# alternate, the order swapping every round. Before each capture a known picture covers the screen
# (bench/frozen_picture_probe.cpp), so the frozen screen is that picture; the probe reads the screen back
# from the X server until a new window covers it and has drawn the whole picture (see the probe for why
# the window's own drawing is waited for). Both wait the capture's 260 ms before they grab: the figures are
# given with it and without it. The program's capture starts when the tray host sends the menu click; the
# reference's when it is sent its signal. It prints medians and ratios and writes a JSON summary to
# BUILD_DIR/bench/capture_first_frame.json, and keeps the screen as the probe saw it at those moments in the
# last round (BUILD_DIR/bench/capture_first_frame-runs/shots-*). A benchmark reports: it exits 0 whatever the figures are, and
# fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

goal=1.3
hide_delay_ms=260
timeout_s=30
settle_s=5

fail() {
  echo "capture_first_frame: $*" >&2
  exit 2
}

source "$here/../tests/e2e/support/wait_until.sh"

# ---- inside the sandbox ----

# Prints "<pss_kib> <rss_kib> <private_kib> <web_processes>" summed over the process $1 and all its
# descendants (WebKit's web and network processes and their sandbox's helpers), and writes each process's
# "<pid> <name> <pss_kib> <rss_kib> <private_kib>" to the file $2. The private part (pages that no other
# process maps) is what a process alone costs; PSS moves with whatever else on the machine maps the same
# libraries.
tree_memory() {
  local -A children=()
  local stat_file line rest fields child
  for stat_file in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat_file" || continue
    child=${stat_file#/proc/}
    child=${child%/stat}
    rest=${line##*) }
    read -ra fields <<<"$rest"
    children[${fields[1]}]+=" $child"
  done
  local -a tree=("$1")
  local index=0
  while ((index < ${#tree[@]})); do
    for child in ${children[${tree[index]}]:-}; do
      tree+=("$child")
    done
    index=$((index + 1))
  done
  local pss=0 rss=0 private=0 web=0 process figures
  : >"$2"
  for process in "${tree[@]}"; do
    figures=$(awk '$1 == "Pss:" { pss = $2 } $1 == "Rss:" { rss = $2 } $1 ~ /^Private_/ { own += $2 }
      END { print pss + 0, rss + 0, own + 0 }' "/proc/$process/smaps_rollup" 2>/dev/null) || continue
    local -a values
    read -ra values <<<"$figures"
    pss=$((pss + values[0]))
    rss=$((rss + values[1]))
    private=$((private + values[2]))
    echo "$process $(cat "/proc/$process/comm" 2>/dev/null) $figures" >>"$2"
    [ "$(cat "/proc/$process/comm" 2>/dev/null)" != WebKitWebProces ] || web=$((web + 1))
  done
  echo "$pss $rss $private $web"
}

# capture_first_frame.sh --inside OUT_DIR ROUNDS PROGRAM BUILD_DIR
inside() {
  local out=$1 rounds=$2 program=$3 build=$4
  local probe=$build/bench/frozen_picture_probe tray_host=$build/tests/e2e/tray_host
  mkdir -p "$out"
  "$tray_host" serve >"$out/tray-host.log" 2>&1 &
  wait_until 10 grep -q '^ready' "$out/tray-host.log" || fail "the tray host did not start"
  LANG=en_US.UTF-8 LANGUAGE='' LC_ALL='' "$program" >"$out/program.log" 2>&1 &
  local program_pid=$!
  wait_until "$timeout_s" grep -q '^registered' "$out/tray-host.log" || fail "the program's tray item did not register"
  wait_until "$timeout_s" grep -q ' GET /chat' "$KESTMOR_STANDIN_LOG" || fail "the program did not open the chat"
  # The program at rest, once what it does after its start (the hidden windows' pages) is done.
  sleep "$settle_s"
  tree_memory "$program_pid" "$out/at_rest_processes.txt" >"$out/at_rest.txt"
  "$build/bench/bare_frozen_picture" >"$out/bare.log" 2>&1 &
  local bare_pid=$!
  wait_until 10 grep -q '^ready' "$out/bare.log" || fail "the reference did not start"
  "$probe" paint >"$out/paint.log" 2>&1 &

  : >"$out/ours.txt"
  : >"$out/bare.txt"
  local round which
  for ((round = 0; round <= rounds; round++)); do
    local order=(ours bare)
    ((round % 2 == 0)) || order=(bare ours)
    for which in "${order[@]}"; do
      local result shots=()
      # The last round keeps what the screen showed at each moment.
      if ((round == rounds)); then
        mkdir -p "$out/shots-$which"
        shots=("$out/shots-$which")
      fi
      if [ "$which" = ours ]; then
        result=$("$probe" watch "$timeout_s" page "${shots[@]}" -- "$tray_host" click 'Ask about screen') ||
          fail "round $round: no frozen picture from the program"
        xdotool key Escape
      else
        result=$("$probe" watch "$timeout_s" no-page "${shots[@]}" -- kill -USR1 "$bare_pid") ||
          fail "round $round: no frozen picture from the reference"
        kill -USR2 "$bare_pid"
      fi
      "$probe" gone 10 || fail "round $round: the $which window did not close"
      # The first round warms the caches and is not counted.
      ((round == 0)) || echo "$result" >>"$out/$which.txt"
    done
  done
  kill "$program_pid" "$bare_pid" 2>/dev/null || true
  local shot
  for shot in "$out"/shots-*/*.ppm; do
    convert "$shot" "${shot%.ppm}.png" && rm "$shot"
  done
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

# ---- outside ----

rounds=${KESTMOR_BENCH_ROUNDS:-9}
program=
build_dir=
while (($#)); do
  case $1 in
    --rounds)
      (($# >= 2)) || fail "--rounds needs a value"
      rounds=$2
      shift 2
      ;;
    --program)
      (($# >= 2)) || fail "--program needs a value"
      program=$2
      shift 2
      ;;
    -*) fail "unknown option '$1' (usage: $0 [--rounds N] [--program PATH] BUILD_DIR)" ;;
    *)
      [ -z "$build_dir" ] || fail "more than one build folder given"
      build_dir=$1
      shift
      ;;
  esac
done
[ -n "$build_dir" ] || fail "usage: $0 [--rounds N] [--program PATH] BUILD_DIR"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "--rounds must be a positive whole number, got '$rounds'"
build_dir=$(cd "$build_dir" && pwd)
program=${program:-$build_dir/kestmor}
for needed in "$program" "$build_dir/bench/frozen_picture_probe" "$build_dir/bench/bare_frozen_picture" \
  "$build_dir/tests/e2e/tray_host"; do
  [ -x "$needed" ] || fail "no program at $needed: build it first"
done

out=$build_dir/bench/capture_first_frame-runs
rm -rf "$out"
mkdir -p "$out"
load_at_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "capture_first_frame: 1 warm-up and $rounds measured captures of each, alternating, in one sandbox"
if ! bash "$repo/tests/e2e/run-in-sandbox.sh" --service up -- \
  bash "$here/capture_first_frame.sh" --inside "$out" "$rounds" "$program" "$build_dir" >"$out/sandbox.log" 2>&1; then
  tail -n 5 "$out/sandbox.log" >&2
  fail "could not measure; see $out"
fi

# shellcheck source=support/figures.sh
source "$here/support/figures.sh"
calc() { awk "BEGIN { printf \"%.${2:-1}f\", $1 }"; }

ours_map=$(median "$out/ours.txt" 1)
ours_picture=$(median "$out/ours.txt" 2)
ours_page=$(median "$out/ours.txt" 3)
bare_map=$(median "$out/bare.txt" 1)
bare_picture=$(median "$out/bare.txt" 2)
picture_ratio=$(ratio "$ours_picture" "$bare_picture")
ratio_after_wait=$(calc "($ours_picture - $hide_delay_ms) / ($bare_picture - $hide_delay_ms)" 3)
met=$(awk -v r="$picture_ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "true" : "false" }')

row() { printf '%-48s %9s %9s %9s %8s  %s\n' "$@"; }
echo
row "medians (ms from the start)" ours bare ours/bare goal ""
row "frozen picture fully on screen" "$ours_picture" "$bare_picture" "$picture_ratio" "<= $goal" \
  "$([ "$met" = true ] && echo met || echo MISSED)"
row "  the same after the ${hide_delay_ms} ms wait" "$(calc "$ours_picture - $hide_delay_ms")" \
  "$(calc "$bare_picture - $hide_delay_ms")" "$ratio_after_wait" "" ""
row "window covers the screen" "$ours_map" "$bare_map" "" "" ""
row "page covers the picture (dimmed)" "$ours_page" "-" "" "" ""
read -r rest_pss rest_rss rest_private rest_web <"$out/at_rest.txt"
echo "the program at rest, over all its processes: PSS $(calc "$rest_pss / 1024") MiB, RSS" \
  "$(calc "$rest_rss / 1024") MiB, private $(calc "$rest_private / 1024") MiB; $rest_web web processes"
echo "min-max: picture ours $(range "$out/ours.txt" 2), bare $(range "$out/bare.txt" 2) ms;" \
  "page ours $(range "$out/ours.txt" 3) ms; $(wc -l <"$out/ours.txt")/$(wc -l <"$out/bare.txt") captures"
echo "machine load (1, 5, 15 min): $load_at_start at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"
echo "the screen at the first frame and once the page covered it, in the last round: $out/shots-ours, $out/shots-bare"

cat >"$build_dir/bench/capture_first_frame.json" <<EOF
{
  "benchmark": "capture_first_frame",
  "program": "$program",
  "rounds": $rounds,
  "hide_delay_ms": $hide_delay_ms,
  "ours": {"median_picture_ms": $ours_picture, "median_map_ms": $ours_map, "median_page_ms": $ours_page,
           "picture_ms": [$(column_list "$out/ours.txt" 2)], "page_ms": [$(column_list "$out/ours.txt" 3)]},
  "bare": {"median_picture_ms": $bare_picture, "median_map_ms": $bare_map,
           "picture_ms": [$(column_list "$out/bare.txt" 2)]},
  "at_rest": {"pss_kib": $rest_pss, "rss_kib": $rest_rss, "private_kib": $rest_private,
              "web_processes": $rest_web},
  "ratio": $picture_ratio,
  "ratio_after_wait": $ratio_after_wait,
  "goal": $goal,
  "goal_met": $met
}
EOF
