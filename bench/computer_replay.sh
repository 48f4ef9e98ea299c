#!/usr/bin/env bash
# The replay of a full folder log by the Computer page (bench/computer_bench.cpp, mode replay): the stand-in
# agent writes a transcript that fills the log to its 3000 events (prompts, reasoning, steps with long
# output, shell commands, approvals, diffs, answers with code blocks); then, once a round, the window loads
# the program's own Computer page and, side by side in alternating order, a plain page that appends the
# same events' texts as text nodes, each starting from that log.
# Measured per page: from the host handing the log over (its answer to computer_state for the folder) to
# the end of the first frame whose feed holds the transcript's last message, that frame's style, layout and
# paint included; and the same end from the start of the page's load.
#
# Usage: bench/computer_replay.sh [--rounds N] BUILD_DIR
#   --rounds N  measured rounds (default 7), after one warm-up round
# Prints the medians, their ratio and the goals (at most 2 x the plain page, under 1 s). A benchmark
# reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_replay
run_timeout_s=900
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=7
read_computer_bench_arguments "$0 [--rounds N] BUILD_DIR" rounds -- "$@"

echo "computer_replay: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds"
run_computer_bench replay --rounds "$rounds"
[ -n "$(round_values page_replay_ms)" ] || fail "nothing was measured; see $out/run.log"

page=$(round_values page_replay_ms | median)
plain=$(round_values plain_replay_ms | median)
echo "computer_replay: $(grep -m1 '^replay log_events' "$out/run.out" | cut -d' ' -f2-)"
echo "computer_replay: log handed over to feed drawn, ms, median: page $page, plain page $plain"
echo "computer_replay: of which the last frame's drawing, ms:     page $(round_values page_drawing_ms | median), plain page $(round_values plain_drawing_ms | median)"
echo "computer_replay: page load to feed drawn, ms, median:       page $(round_values page_load_ms | median), plain page $(round_values plain_load_ms | median)"
echo "computer_replay: ratio page / plain page                     $(ratio "$page" "$plain")"
echo "computer_replay: web process after the replay, MiB, median: page $(round_values page_web_kib | median | awk '{ printf "%.0f", $1 / 1024 }')"
awk -v page="$page" -v plain="$plain" 'BEGIN {
  printf "computer_replay: goal at most 2 x the plain page: %s; under 1 s: %s\n",
    (page <= 2 * plain ? "met" : "NOT met"), (page < 1000 ? "met" : "NOT met") }'
