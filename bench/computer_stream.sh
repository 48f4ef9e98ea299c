#!/usr/bin/env bash
# A long streamed answer on the Computer page (bench/computer_bench.cpp, mode stream): once a round, the
# window loads the program's own Computer page and, side by side in alternating order, a plain page that
# sets one text node to each "delta" text; then the stand-in agent streams one answer of N "delta" events,
# each holding the whole text so far, growing to BYTES characters, through the program's relay as it
# delivers them.
# Measured per page: from the first delta at the page's hook to the end of the first frame after
# "turn.completed" whose feed holds the answer's last line, and the longest gap between two animation
# frames meanwhile, and how many gaps were longer than 50 ms.
#
# Usage: bench/computer_stream.sh [--rounds N] [--deltas N] [--bytes N] BUILD_DIR
#   --rounds N  measured rounds (default 5), after one warm-up round
#   --deltas N  delta events of the answer (default 20000)
#   --bytes N   the answer's final length in characters (default 200000)
# Prints the medians, the longest gap of all rounds, the ratio, what a first touch of memory given back to
# the system costs on this machine (bench/page_fault_cost.cpp) and the goals (frame gaps at most 50 ms,
# total at most 2 x the plain page). A benchmark reports: it exits 0 whatever the figures are, and fails
# only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_stream
run_timeout_s=3600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=5
deltas=20000
bytes=200000
read_computer_bench_arguments "$0 [--rounds N] [--deltas N] [--bytes N] BUILD_DIR" rounds deltas bytes -- "$@"

echo "computer_stream: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds of $deltas deltas growing to $bytes characters"
run_computer_bench stream --rounds "$rounds" --deltas "$deltas" --bytes "$bytes"
[ -n "$(round_values page_total_ms)" ] || fail "nothing was measured; see $out/run.log"

page=$(round_values page_total_ms | median)
plain=$(round_values plain_total_ms | median)
page_gap=$(round_values page_longest_gap_ms | sort -g | tail -n 1)
plain_gap=$(round_values plain_longest_gap_ms | sort -g | tail -n 1)
echo "computer_stream: first delta to answer drawn, ms, median: page $page, plain page $plain"
echo "computer_stream: ratio page / plain page                   $(ratio "$page" "$plain")"
echo "computer_stream: longest gap between frames, ms, of all rounds: page $page_gap, plain page $plain_gap"
echo "computer_stream: longest gap of each round, ms: page $(round_values page_longest_gap_ms | tr '\n' ' ')"
page_long=$(round_values page_long_gaps | total)
plain_long=$(round_values plain_long_gaps | total)
echo "computer_stream: gaps over 50 ms, all rounds: page $page_long of $(round_values page_frames | total) frames," \
  "plain page $plain_long of $(round_values plain_frames | total)"
echo "computer_stream: frames drawn, median: page $(round_values page_frames | median), plain page $(round_values plain_frames | median)"
echo "computer_stream: deltas that reached the hook, median: page $(round_values page_deltas | median), plain page $(round_values plain_deltas | median) of $deltas"
# The frame gaps follow what the machine charges for memory that the web engine gives back and takes again.
if [ -x "$build_dir/bench/page_fault_cost" ]; then
  echo "computer_stream: machine: $("$build_dir/bench/page_fault_cost" | sed 's/^page_fault_cost: //')"
fi
awk -v page="$page" -v plain="$plain" -v gap="$page_gap" 'BEGIN {
  printf "computer_stream: goal frame gaps at most 50 ms: %s; total at most 2 x the plain page: %s\n",
    (gap <= 50 ? "met" : "NOT met"), (page <= 2 * plain ? "met" : "NOT met") }'
