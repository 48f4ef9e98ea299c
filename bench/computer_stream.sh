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
# Also the web process's resident memory before the stream, after it and 10 s later.
# Prints the medians, the longest gap of all rounds, the ratios, what a first touch of memory given back to
# the system costs on this machine (bench/page_fault_cost.cpp) and the goals (the longest frame gap at most
# 0.6 x the plain page's, total at most 2 x the plain page, the web process growing by less than 100 MiB
# during the stream). A benchmark reports: it exits 0 whatever the figures are, and fails only when it
# cannot measure at all.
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
echo "computer_stream: deltas that reached the hook, median: page $(round_values page_events | median), plain page $(round_values plain_events | median) of $deltas"
# The web process's resident memory: before the stream, after it and, for the Computer page, after 10 s
# without work, in which the engine may give back what it took.
mib() { awk '{ printf "%.0f", $1 / 1024 }'; }
echo "computer_stream: web process, MiB, median: before the stream $(round_values page_web_before_kib | median | mib)," \
  "after it $(round_values page_web_after_kib | median | mib), 10 s later $(round_values page_web_settled_kib | median | mib)" \
  "(plain page: $(round_values plain_web_before_kib | median | mib), $(round_values plain_web_after_kib | median | mib))"
growth=$(paste <(round_values page_web_before_kib) <(round_values page_web_after_kib) | awk '{ print $2 - $1 }' | median | mib)
echo "computer_stream: growth of the web process during the stream, MiB, median: page $growth"
# The frame gaps follow what the machine charges for memory that the web engine gives back and takes again.
if [ -x "$build_dir/bench/page_fault_cost" ]; then
  echo "computer_stream: machine: $("$build_dir/bench/page_fault_cost" | sed 's/^page_fault_cost: //')"
fi
echo "computer_stream: longest gap, ratio page / plain page    $(ratio "$page_gap" "$plain_gap")"
awk -v page="$page" -v plain="$plain" -v gap="$page_gap" -v plain_gap="$plain_gap" -v growth="$growth" 'BEGIN {
  printf "computer_stream: goal longest gap at most 0.6 x the plain page'"'"'s: %s; total at most 2 x the plain page: %s;" \
    " growth under 100 MiB: %s\n", (gap <= 0.6 * plain_gap ? "met" : "NOT met"), (page <= 2 * plain ? "met" : "NOT met"),
    (growth < 100 ? "met" : "NOT met") }'
