#!/usr/bin/env bash
# A start of a folder's agent (bench/computer_bench.cpp, mode start): computer_start with restart, from the
# call to its answer, which comes right after the "started" event has been handed on; it runs the login
# shell's probe of the search path, the lookup and version query of node and the start of the stand-in
# agent. Side by side, in alternating rounds: the probe alone, agent_search_path() timed by itself.
#
# Usage: bench/computer_start.sh [--rounds N] BUILD_DIR
#   --rounds N  rounds (default 9)
# Prints the medians, their ratio and difference. A benchmark reports: it exits 0 whatever the figures are,
# and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_start
run_timeout_s=600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=9
read_computer_bench_arguments "$0 [--rounds N] BUILD_DIR" rounds -- "$@"

echo "computer_start: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds"
run_computer_bench start --rounds "$rounds"
[ -n "$(round_values start_ms)" ] || fail "nothing was measured; see $out/run.log"

start=$(round_values start_ms | median)
probe=$(round_values probe_ms | median)
echo "computer_start: start to \"started\" ms, median   $start"
echo "computer_start: login-shell probe alone ms       $probe"
echo "computer_start: ratio start / probe               $(ratio "$start" "$probe")"
awk -v a="$start" -v b="$probe" 'BEGIN { printf "computer_start: the start beyond the probe          %.1f ms\n", a - b }'
