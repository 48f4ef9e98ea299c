#!/usr/bin/env bash
# A build's log on the Computer page (bench/computer_bench.cpp, mode burst): once a round, the window loads
# the program's own Computer page and, side by side in alternating order, a plain page that appends each
# event's texts as a line; then the stand-in agent runs one shell command whose output is N "shell.output"
# events of one line each, written as fast as the pipe takes them, through the program's relay.
# Measured per page: from the first chunk at the page's hook to the end of the first frame after
# "shell.end" whose feed holds the command's last line, and the longest gap between two animation frames
# meanwhile.
#
# Usage: bench/computer_burst.sh [--rounds N] [--chunks N] BUILD_DIR
#   --rounds N  measured rounds (default 5), after one warm-up round
#   --chunks N  output events of the command (default 10000)
# Prints the medians, their ratio and the goal (at most 1.5 x the plain page). A benchmark reports: it exits
# 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_burst
run_timeout_s=3600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=5
chunks=10000
read_computer_bench_arguments "$0 [--rounds N] [--chunks N] BUILD_DIR" rounds chunks -- "$@"

echo "computer_burst: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds of $chunks output chunks of one step"
run_computer_bench burst --rounds "$rounds" --chunks "$chunks"
[ -n "$(round_values page_total_ms)" ] || fail "nothing was measured; see $out/run.log"

page=$(round_values page_total_ms | median)
plain=$(round_values plain_total_ms | median)
echo "computer_burst: first chunk to last line drawn, ms, median: page $page, plain page $plain"
echo "computer_burst: ratio page / plain page                     $(ratio "$page" "$plain")"
echo "computer_burst: longest gap between frames, ms, of all rounds: page $(round_values page_longest_gap_ms | sort -g | tail -n 1)," \
  "plain page $(round_values plain_longest_gap_ms | sort -g | tail -n 1)"
echo "computer_burst: chunks that reached the hook, median: page $(round_values page_events | median), plain page $(round_values plain_events | median) of $chunks"
awk -v page="$page" -v plain="$plain" 'BEGIN {
  printf "computer_burst: goal at most 1.5 x the plain page: %s\n", (page <= 1.5 * plain ? "met" : "NOT met") }'
