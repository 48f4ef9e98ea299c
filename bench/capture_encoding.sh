#!/usr/bin/env bash
# The capture's picture encoding (bench/capture_encoding_bench.cpp): speed against the standard libraries
# used plainly on the same 5120 × 2880 pictures, then the peak memory of a whole capture, each figure in a
# fresh process. Prints the machine's load first, since the other figures move with it.
#
# Usage: bench/capture_encoding.sh [--runs N] BUILD_DIR   (N: measured runs per figure, default 7)
# A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

runs=7
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
build_dir=${1:?usage: $0 [--runs N] BUILD_DIR}
program=$build_dir/bench/capture_encoding_bench
[ -x "$program" ] || {
  echo "capture_encoding: no $program (build the benchmarks first)" >&2
  exit 1
}

echo "capture_encoding: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$program" speed "$runs"
for kind in ui photo; do
  "$program" memory "$kind"
done
