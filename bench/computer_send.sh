#!/usr/bin/env bash
# A 40 MB computer_send (bench/computer_bench.cpp, mode send): a prompt with eight pictures of 5 MB as
# base64 data URLs, from its arguments' JSON text as the command bridge receives it to the line handed to
# the agent's input, in the program's dispatcher with the stand-in agent reading the other end. Side by
# side: simdjson's parser plus a sorted-key writer on the same text (bench/json_reference.h), with a parser
# made per message and with one kept. Memory: the peak resident size that a send adds until the agent has
# read the line, against the message's size, and the reference's.
#
# Usage: bench/computer_send.sh [--rounds N] BUILD_DIR
#   --rounds N  rounds (default 7)
# Prints the medians, their ratios and the goals (time at most 2 x the reference, peak extra memory at most
# 3 x the message). A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot
# measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_send
run_timeout_s=600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=7
read_computer_bench_arguments "$0 [--rounds N] BUILD_DIR" rounds -- "$@"

echo "computer_send: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds"
run_computer_bench send --rounds "$rounds"
bytes=$(awk '$1 == "send" { print $3 }' "$out/run.out")
[ -n "$bytes" ] && [ -n "$(round_values host_ms)" ] || fail "nothing was measured; see $out/run.log"

host=$(round_values host_ms | median)
reference=$(round_values reference_ms | median)
kept=$(round_values reference_kept_parser_ms | median)
host_kib=$(round_values host_peak_kib | median)
reference_kib=$(round_values reference_peak_kib | median)
message_kib=$(awk -v bytes="$bytes" 'BEGIN { printf "%.0f", bytes / 1024 }')

echo "computer_send: message $bytes bytes"
echo "computer_send: host ms, median                         $host"
echo "computer_send: reference ms (parser per message)       $reference"
echo "computer_send: reference ms (kept parser)              $kept"
echo "computer_send: ratio host / reference                  $(ratio "$host" "$reference") (kept parser: $(ratio "$host" "$kept"))"
echo "computer_send: peak extra memory, host                 $host_kib KiB = $(ratio "$host_kib" "$message_kib") x the message"
echo "computer_send: peak extra memory, reference            $reference_kib KiB = $(ratio "$reference_kib" "$message_kib") x the message"
awk -v time="$(ratio "$host" "$reference")" -v memory="$(ratio "$host_kib" "$message_kib")" 'BEGIN {
  printf "computer_send: goal time at most 2 x the reference: %s; peak extra memory at most 3 x the message: %s\n",
    (time <= 2 ? "met" : "NOT met"), (memory <= 3 ? "met" : "NOT met") }'
