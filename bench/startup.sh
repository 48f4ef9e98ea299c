#!/usr/bin/env bash
# Whole-process start-up benchmark: the program against a bare web-view window (bench/bare_webview.cpp)
# that opens the chat page directly, side by side in one run. The two times that a user waits for are
# measured side by side: until the window first shows a page, and until the chat page is asked for.
#
# Usage: bench/startup.sh [--rounds N] [--warmup N] [--bare-unsandboxed] BUILD_DIR
#   --rounds N           measured rounds (default 15; also KESTMOR_BENCH_ROUNDS)
#   --warmup N           rounds run first and thrown away, to fill the page cache (default 1)
#   --bare-unsandboxed   run the reference with WebKit's default of no web-process sandbox, where the program
#                        keeps its sandbox; the difference is then the sandbox's cost as well
#
# Each round starts each program once, in a fresh sandbox of tests/e2e/run-in-sandbox.sh (real HTTPS to
# the stand-in service, own X server, own bus, empty home); the order of the two swaps every round, so
# neither always runs second. For every start it measures
#   - time: from the moment just before exec (taken inside the sandbox) until the stand-in service logs
#     "GET /chat";
#   - time to the first painted frame: from the same moment until the window shows its first page on the
#     screen (bench/first_frame.cpp watches for the page's colour): ours is the dark start page, or the
#     service's chat page when that replaced the start page before it was drawn; the bare program's is the
#     chat page;
#   - memory: five seconds after that request, the PSS (from /proc/<pid>/smaps_rollup) summed over the
#     program's process and all its descendants: WebKit's web and network processes and their helpers.
#   - CPU time: user + system time of the program's process and all its descendants, live and ended, up
#     to the moment the stand-in logs "GET /chat" (see process_tree below for how ended ones count); it
#     moves less with the machine's load than the time does, since waiting for a busy CPU costs none;
# It prints the medians and the ratios ours/bare against their goals, and writes a JSON summary to
# BUILD_DIR/bench/startup.json and every start's raw figures to BUILD_DIR/bench/startup-runs/.
# Two checks come with them: the anonymous and shared-memory part of the PSS, which other programs on the
# machine cannot shift, and the median of each round's own ratios, which a drifting machine load shifts
# less than the ratio of the medians. The goals are judged on the ratios of the medians.
# A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

chat_url=https://kestmor.test/chat
# How long a start may take to reach the chat before the round counts as failed.
chat_timeout_s=30
# Long enough for work that a program defers until its first page has loaded (a hidden window's page and
# its web process) to be done and counted, on a busy machine too.
settle_s=5
time_goal=1.15
memory_goal=1.2

fail() {
  echo "startup: $*" >&2
  exit 2
}

# ---- inside the sandbox: one start of one program ----

# Reads every process once and sets `tree` to the process $1 and all its descendants, and `tree_cpu_ticks`
# to the CPU time (user + system, in clock ticks) that the tree has spent. A live process's own times cover
# all its threads; its children's times (cutime, cstime) cover every child that ended and was waited for,
# with that child's own ended children. So the sum over the live tree counts the ended processes too, as
# long as a process of the tree waited for them (WebKit and bubblewrap wait for theirs; a process whose
# parent ended first would be missed, which none of these programs does). The sandbox's PID namespace
# holds only the sandbox's own processes, so reading all of them stays cheap.
process_tree() {
  local -A children=() ticks=()
  local stat_file line rest fields child
  for stat_file in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat_file" || continue
    child=${stat_file#/proc/}
    child=${child%/stat}
    # The command name may hold spaces and parentheses; the fields after the last ") " do not.
    rest=${line##*) }
    read -ra fields <<<"$rest"
    # From the state on: ppid is the 2nd field, utime, stime, cutime and cstime the 12th to the 15th.
    children[${fields[1]}]+=" $child"
    ticks[$child]=$((fields[11] + fields[12] + fields[13] + fields[14]))
  done
  tree=("$1")
  tree_cpu_ticks=0
  local index=0
  while ((index < ${#tree[@]})); do
    tree_cpu_ticks=$((tree_cpu_ticks + ${ticks[${tree[index]}]:-0}))
    for child in ${children[${tree[index]}]:-}; do
      tree+=("$child")
    done
    index=$((index + 1))
  done
}

# startup.sh --probe OUT_DIR PROGRAM [ARG...]
# KESTMOR_BENCH_FRAME holds the first_frame program and its colour and point for this program's first page.
probe() {
  local out=$1
  shift
  mkdir -p "$out"
  # Watching before the program starts, so that it sees the window from the moment it is mapped.
  # shellcheck disable=SC2086
  $KESTMOR_BENCH_FRAME "$chat_timeout_s" >"$out/first_frame" 2>"$out/first_frame.err" &
  local frame_pid=$!
  # The subshell takes the time itself and then becomes the program, so the time is the exec's and the
  # subshell's pid is the program's.
  (
    printf '%s\n' "${EPOCHREALTIME/[^0-9]/.}" >"$out/exec_time"
    exec "$@"
  ) >"$out/program.log" 2>&1 </dev/null &
  local pid=$!

  local deadline=$((SECONDS + chat_timeout_s)) chat_ms=
  until chat_ms=$(awk '$2 == "GET" && $3 == "/chat" { print $1; exit }' "$KESTMOR_STANDIN_LOG") &&
    [ -n "$chat_ms" ]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null; then
      cp "$KESTMOR_STANDIN_LOG" "$out/service.log"
      echo "no GET /chat within ${chat_timeout_s} s (or the program ended)" >"$out/error"
      return 1
    fi
    sleep 0.01
  done
  local -a tree
  local tree_cpu_ticks
  process_tree "$pid"
  local cpu_ms=$((tree_cpu_ticks * 1000 / $(getconf CLK_TCK)))
  # The bare program paints the chat page only after asking for it: its first frame may come later.
  if ! wait "$frame_pid" || ! [ -s "$out/first_frame" ]; then
    echo "the window showed no page within ${chat_timeout_s} s: $(cat "$out/first_frame.err")" >"$out/error"
    return 1
  fi
  sleep "$settle_s"
  kill -0 "$pid" 2>/dev/null || {
    echo "the program ended before its memory was measured" >"$out/error"
    return 1
  }

  # The program's process tree as it is now.
  process_tree "$pid"

  # One line per process: pid, PSS and its anonymous and shared-memory part in KiB, command name. PSS
  # shares each page among all its mappers on the whole machine, so the libraries' part shrinks whenever
  # other programs that map them (another web view, a test run) are running; the anonymous and
  # shared-memory part is the processes' own (heap, JIT, rendering buffers) and does not move with them.
  local process memory name
  : >"$out/processes"
  for process in "${tree[@]}"; do
    memory=$(awk '$1 == "Pss:" { pss = $2 } $1 == "Pss_Anon:" || $1 == "Pss_Shmem:" { own += $2 }
      END { if (pss != "") print pss, own + 0 }' "/proc/$process/smaps_rollup" 2>/dev/null) || continue
    [ -n "$memory" ] || continue
    name=$(cat "/proc/$process/comm" 2>/dev/null) || continue
    printf '%s %s %s\n' "$process" "$memory" "$name" >>"$out/processes"
  done
  cp "$KESTMOR_STANDIN_LOG" "$out/service.log"
  # The first request of any kind tells how much of the time comes before the program reaches the network.
  local first_ms
  first_ms=$(awk 'NR == 1 { print $1 }' "$out/service.log")
  awk -v exec_time="$(cat "$out/exec_time")" -v chat_ms="$chat_ms" -v first_ms="$first_ms" -v cpu_ms="$cpu_ms" \
    -v frame_ms="$(cut -d ' ' -f 1 "$out/first_frame")" '
    { pss += $2; own += $3; count += 1 }
    END {
      printf "%.1f %d %d %.1f %d %d %.1f\n", chat_ms - exec_time * 1000, pss, count, first_ms - exec_time * 1000, own,
        cpu_ms, frame_ms - exec_time * 1000
    }' "$out/processes" >"$out/result"
}

if [ "${1:-}" = --probe ]; then
  shift
  probe "$@"
  exit
fi

# ---- outside: the rounds and the summary ----

rounds=${KESTMOR_BENCH_ROUNDS:-15}
warmup=1
# The reference runs its web content in the same sandbox as the program unless told otherwise.
bare_sandbox=(--sandbox)
build_dir=
while (($#)); do
  case $1 in
    --rounds)
      (($# >= 2)) || fail "--rounds needs a value"
      rounds=$2
      shift 2
      ;;
    --warmup)
      (($# >= 2)) || fail "--warmup needs a value"
      warmup=$2
      shift 2
      ;;
    --bare-unsandboxed)
      bare_sandbox=()
      shift
      ;;
    -*) fail "unknown option '$1' (usage: $0 [--rounds N] [--warmup N] [--bare-unsandboxed] BUILD_DIR)" ;;
    *)
      [ -z "$build_dir" ] || fail "more than one build folder given"
      build_dir=$1
      shift
      ;;
  esac
done
[ -n "$build_dir" ] || fail "usage: $0 [--rounds N] [--warmup N] [--bare-unsandboxed] BUILD_DIR"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "--rounds must be a positive whole number, got '$rounds'"
[[ $warmup =~ ^[0-9]+$ ]] || fail "--warmup must be a whole number, got '$warmup'"

[ -d "$build_dir" ] || fail "no build folder at $build_dir"
build_dir=$(cd "$build_dir" && pwd)
ours=$build_dir/kestmor
bare=$build_dir/bench/bare_webview
first_frame=$build_dir/bench/first_frame
[ -x "$ours" ] || fail "no program at $ours: build the target kestmor first"
[ -x "$bare" ] || fail "no reference program at $bare: build the target bare_webview first"
[ -x "$first_frame" ] || fail "no frame watcher at $first_frame: build the target first_frame first"
# What each program's first page shows where: ours the start page's gradient centre (38% down the page,
# below the menu bar) or, had the chat page replaced it before it was drawn, the stand-in chat page's flat
# colour; the bare program that chat page.
start_page_colour=161817
chat_page_colour=1d6f42
ours_frame="$first_frame $start_page_colour,$chat_page_colour 0.5 0.4"
bare_frame="$first_frame $chat_page_colour 0.5 0.5"

# The raw figures stay beside the summary, in the build folder.
runs=$build_dir/bench/startup-runs
rm -rf "$runs"
mkdir -p "$runs"

# One start of one program in a sandbox of its own; its figures land in $runs/<name>/.
start_once() {
  local name=$1
  shift
  if bash "$repo/tests/e2e/run-in-sandbox.sh" --service up -- \
    bash "$here/startup.sh" --probe "$runs/$name" "$@" >"$runs/$name.sandbox.log" 2>&1; then
    return 0
  fi
  echo "startup: $name failed: $(cat "$runs/$name/error" 2>/dev/null || tail -n 3 "$runs/$name.sandbox.log")" >&2
  return 1
}

start_pair() {
  local round=$1 first=ours second=bare
  if ((round % 2 == 0)); then
    first=bare second=ours
  fi
  local which
  for which in "$first" "$second"; do
    if [ "$which" = ours ]; then
      KESTMOR_BENCH_FRAME=$ours_frame start_once "$2-ours" "$ours" || true
    else
      KESTMOR_BENCH_FRAME=$bare_frame start_once "$2-bare" "$bare" "${bare_sandbox[@]}" "$chat_url" || true
    fi
  done
}

load_at_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "startup: $warmup warm-up and $rounds measured rounds, ours and bare alternating, each start in its own sandbox"
echo "startup: the reference runs its web content $([ ${#bare_sandbox[@]} -gt 0 ] && echo "in the same bubblewrap sandbox as the program" || echo "without a sandbox (WebKit's default)")"
for ((round = 1; round <= warmup; round++)); do
  start_pair "$round" "warmup-$round"
done
for ((round = 1; round <= rounds; round++)); do
  start_pair "$round" "round-$(printf '%03d' "$round")"
done

# Gathers one program's figures as lines
# "time_ms pss_kib processes first_request_ms own_pss_kib cpu_ms first_frame_ms".
figures() {
  local file
  for file in "$runs"/round-*-"$1"/result; do
    [ -f "$file" ] && cat "$file"
  done
  return 0
}
figures ours >"$runs/ours.txt"
figures bare >"$runs/bare.txt"
if ! [ -s "$runs/ours.txt" ] || ! [ -s "$runs/bare.txt" ]; then
  fail "a program was not measured in any round; see the logs in $runs"
fi

# The ratios of the two starts of each round, as lines "time_ratio pss_ratio cpu_ratio frame_ratio": a check of the ratios of the
# medians that holds up when the machine's load (or other programs' share of the libraries) drifts.
pair_ratios() {
  local ours_file bare_file
  for ours_file in "$runs"/round-*-ours/result; do
    bare_file=${ours_file/-ours\//-bare/}
    if ! [ -f "$ours_file" ] || ! [ -f "$bare_file" ]; then
      continue
    fi
    paste -d ' ' "$ours_file" "$bare_file" | awk '{ printf "%.4f %.4f %.4f %.4f\n", $1 / $8, $2 / $9, $6 / $13, $7 / $14 }'
  done
  return 0
}
pair_ratios >"$runs/pairs.txt"

# shellcheck source=support/figures.sh
source "$here/support/figures.sh"

declare -A median_of
for program in ours bare; do
  median_of[$program.ms]=$(median "$runs/$program.txt" 1)
  median_of[$program.kib]=$(median "$runs/$program.txt" 2)
  median_of[$program.procs]=$(median "$runs/$program.txt" 3)
  median_of[$program.first_ms]=$(median "$runs/$program.txt" 4)
  median_of[$program.own_kib]=$(median "$runs/$program.txt" 5)
  median_of[$program.cpu_ms]=$(median "$runs/$program.txt" 6)
  median_of[$program.frame_ms]=$(median "$runs/$program.txt" 7)
  median_of[$program.count]=$(wc -l <"$runs/$program.txt")
done
paired_time_ratio=$(ratio "$(median "$runs/pairs.txt" 1)" 1)
paired_memory_ratio=$(ratio "$(median "$runs/pairs.txt" 2)" 1)
paired_cpu_ratio=$(ratio "$(median "$runs/pairs.txt" 3)" 1)
paired_frame_ratio=$(ratio "$(median "$runs/pairs.txt" 4)" 1)

at_most() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit) ? "true" : "false" }'; }
verdict() { if [ "$1" = true ]; then echo met; else echo MISSED; fi; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }

time_ratio=$(ratio "${median_of[ours.ms]}" "${median_of[bare.ms]}")
memory_ratio=$(ratio "${median_of[ours.kib]}" "${median_of[bare.kib]}")
own_ratio=$(ratio "${median_of[ours.own_kib]}" "${median_of[bare.own_kib]}")
cpu_ratio=$(ratio "${median_of[ours.cpu_ms]}" "${median_of[bare.cpu_ms]}")
frame_ratio=$(ratio "${median_of[ours.frame_ms]}" "${median_of[bare.frame_ms]}")
time_met=$(at_most "$time_ratio" "$time_goal")
memory_met=$(at_most "$memory_ratio" "$memory_goal")

row() { printf '%-34s %10s %10s %9s %8s  %s\n' "$@"; }
echo
row "medians" ours bare ours/bare goal ""
row "time to the first painted frame (ms)" "${median_of[ours.frame_ms]}" "${median_of[bare.frame_ms]}" \
  "$frame_ratio" "" ""
row "time to GET /chat (ms)" "${median_of[ours.ms]}" "${median_of[bare.ms]}" "$time_ratio" "<= $time_goal" \
  "$(verdict "$time_met")"
row "PSS of all processes (MiB)" "$(mib "${median_of[ours.kib]}")" "$(mib "${median_of[bare.kib]}")" \
  "$memory_ratio" "<= $memory_goal" "$(verdict "$memory_met")"
row "  of it anonymous + shmem (MiB)" "$(mib "${median_of[ours.own_kib]}")" "$(mib "${median_of[bare.own_kib]}")" \
  "$own_ratio" "" ""
row "CPU time to GET /chat (ms)" "${median_of[ours.cpu_ms]}" "${median_of[bare.cpu_ms]}" "$cpu_ratio" "" ""
row "time to the first request (ms)" "${median_of[ours.first_ms]}" "${median_of[bare.first_ms]}" "" "" ""
row "processes" "${median_of[ours.procs]}" "${median_of[bare.procs]}" "" "" ""
row "measured starts" "${median_of[ours.count]}/$rounds" "${median_of[bare.count]}/$rounds" "" "" ""
start_page_first=$(cat "$runs"/round-*-ours/first_frame 2>/dev/null | grep -c " $start_page_colour\$" || true)
echo "ours' first frame showed the start page in $start_page_first of ${median_of[ours.count]} starts," \
  "the chat page in the others"
echo "per-round ratios, median: first frame $paired_frame_ratio, time $paired_time_ratio," \
  "PSS $paired_memory_ratio, CPU time $paired_cpu_ratio" \
  "($(wc -l <"$runs/pairs.txt") rounds)"
echo "min-max: first frame ours $(range "$runs/ours.txt" 7), bare $(range "$runs/bare.txt" 7) ms;" \
  "time ours $(range "$runs/ours.txt" 1), bare $(range "$runs/bare.txt" 1) ms;" \
  "CPU time ours $(range "$runs/ours.txt" 6), bare $(range "$runs/bare.txt" 6) ms;" \
  "PSS ours $(range "$runs/ours.txt" 2 mib), bare $(range "$runs/bare.txt" 2 mib) MiB"

program_json() {
  cat <<EOF
{
    "measured": ${median_of[$1.count]},
    "median_time_ms": ${median_of[$1.ms]},
    "median_pss_kib": ${median_of[$1.kib]},
    "median_processes": ${median_of[$1.procs]},
    "median_first_request_ms": ${median_of[$1.first_ms]},
    "median_anon_shmem_pss_kib": ${median_of[$1.own_kib]},
    "median_cpu_ms": ${median_of[$1.cpu_ms]},
    "median_first_frame_ms": ${median_of[$1.frame_ms]},
    "time_ms": [$(column_list "$runs/$1.txt" 1)],
    "pss_kib": [$(column_list "$runs/$1.txt" 2)],
    "processes": [$(column_list "$runs/$1.txt" 3)],
    "first_request_ms": [$(column_list "$runs/$1.txt" 4)],
    "anon_shmem_pss_kib": [$(column_list "$runs/$1.txt" 5)],
    "cpu_ms": [$(column_list "$runs/$1.txt" 6)],
    "first_frame_ms": [$(column_list "$runs/$1.txt" 7)]
  }
EOF
}

load_at_end=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "machine load (1, 5, 15 min): $load_at_start at the start, $load_at_end at the end"

json=$build_dir/bench/startup.json
cat >"$json" <<EOF
{
  "benchmark": "startup",
  "rounds": $rounds,
  "warmup_rounds": $warmup,
  "url": "$chat_url",
  "settle_s": $settle_s,
  "ours": $(program_json ours),
  "bare": $(program_json bare),
  "time_ratio": $time_ratio,
  "time_goal": $time_goal,
  "time_goal_met": $time_met,
  "memory_ratio": $memory_ratio,
  "memory_goal": $memory_goal,
  "memory_goal_met": $memory_met,
  "anon_shmem_ratio": $own_ratio,
  "cpu_ratio": $cpu_ratio,
  "first_frame_ratio": $frame_ratio,
  "median_paired_first_frame_ratio": $paired_frame_ratio,
  "median_paired_time_ratio": $paired_time_ratio,
  "median_paired_memory_ratio": $paired_memory_ratio,
  "median_paired_cpu_ratio": $paired_cpu_ratio,
  "load_average_at_start": "$load_at_start",
  "load_average_at_end": "$load_at_end"
}
EOF
echo
echo "startup: summary in $json; each start's figures and process list in $runs"
