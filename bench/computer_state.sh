#!/usr/bin/env bash
# computer_state with a full folder log (bench/computer_state_bench.cpp): 3,000 events of 1, 10 and 50 KB,
# the command's answer and its text for the page against copying the same bytes into one string; medians
# and their ratios (goal at most 1.5 x). Prints the machine's load first, since the figures move with it.
#
# Usage: bench/computer_state.sh BUILD_DIR
# A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR}
program=$build_dir/bench/computer_state_bench
[ -x "$program" ] || {
  echo "computer_state: no $program (build the benchmarks first)" >&2
  exit 1
}

echo "computer_state: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$program"
