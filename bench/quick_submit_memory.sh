#!/usr/bin/env bash
# The host's memory for one quick_submit call with eight pictures of about 2.4 MB each (PNG data URLs),
# sent from a page of the app's own origin through the command bridge in the window labelled "quick", as
# the quick page sends a question (bench/bridge_bench.cpp with the page bench/pages/submit.js).
#
# Usage: bench/quick_submit_memory.sh [--runs N] [--calls N] BUILD_DIR
#   --runs N   programs, each fresh in a sandbox of its own (default 5)
#   --calls N  calls per program (default 3)
#
# The host (WebKit's UI process, where the bridge and the program run) measures from the kernel's count of
# its resident pages: just before each call it empties the question store, hands the allocator's free
# memory back to the system and resets its peak resident size (VmHWM, by writing "5" to
# /proc/self/clear_refs); once the call has answered, the peak minus the size at the reset is the call's
# peak increase. The kernel keeps the peak at every page fault, so nothing between two samples is missed.
# The increase is split where the message reaches the bridge's handler: what WebKit took to receive it, and
# what the bridge and the command added from there.
# A program's first call ("first") is its first large message: every page it needs is new. Later calls
# find pages that the earlier ones freed but the script engine's allocator kept, and so show less; they are
# reported apart. The goal is judged on the first calls.
# Writes a JSON summary to BUILD_DIR/bench/quick_submit_memory.json and the raw lines to
# BUILD_DIR/bench/quick_submit_memory-runs/. A benchmark reports: it exits 0 whatever the figures are, and
# fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

# The peak increase may be at most this many times the pictures' bytes.
payload_goal=3
run_timeout_s=300

bench_name=quick_submit_memory
# shellcheck source=support/bridge_bench_runs.sh
source "$here/support/bridge_bench_runs.sh"

runs=5
calls=3
read_bench_arguments "$0 [--runs N] [--calls N] BUILD_DIR" runs calls -- "$@"

echo "quick_submit_memory: $runs program(s), $calls call(s) each"
run_bridge_bench submit --repeats "$calls" --warmup 0

# One line a call: call_number peak_kib before_bridge_kib in_bridge_kib retained_kib.
cat "$out"/run-*.out | awk '$1 == "call" {
    for (i = 3; i < NF; i += 2) value[$i] = $(i + 1)
    print $2, value["peak_increase_kib"], value["before_bridge_kib"], value["in_bridge_kib"], value["retained_kib"]
  }' >"$out/calls.txt"
awk '$1 == 1' "$out/calls.txt" >"$out/first.txt"
awk '$1 > 1' "$out/calls.txt" >"$out/later.txt"
[ -s "$out/first.txt" ] || fail "no call was measured; see the logs in $out"
payload_bytes=$(awk '$1 == "payload_bytes" { print $2; exit }' "$out"/run-*.out)
picture_bytes=$(awk '$1 == "picture_bytes" { print $2; exit }' "$out"/run-*.out)
pictures=$(awk '$1 == "pictures" { print $2; exit }' "$out"/run-*.out)

median() {
  [ -s "$1" ] || {
    echo 0
    return
  }
  sort -g -k"$2","$2" "$1" | awk -v column="$2" '
    { values[NR] = $column }
    END { print (NR % 2) ? values[(NR + 1) / 2] : (values[NR / 2] + values[NR / 2 + 1]) / 2 }'
}
mb() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib * 1024 / 1e6 }'; }
times_payload() { awk -v kib="$1" -v bytes="$payload_bytes" 'BEGIN { printf "%.2f", kib * 1024 / bytes }'; }

declare -A first later
for column in 2 3 4 5; do
  first[$column]=$(median "$out/first.txt" "$column")
  later[$column]=$(median "$out/later.txt" "$column")
done
first_count=$(wc -l <"$out/first.txt")
later_count=$(wc -l <"$out/later.txt")
ratio=$(times_payload "${first[2]}")
met=$(awk -v value="$ratio" -v limit="$payload_goal" 'BEGIN { print (value < limit) ? "true" : "false" }')
later_ratio=$(times_payload "${later[2]}")

echo "payload: $pictures pictures of $picture_bytes bytes, $payload_bytes bytes ($(mb "$((payload_bytes / 1024))") MB)"
echo
row() { printf '%-40s %10s %10s %10s  %s\n' "$@"; }
row "medians (MB)" "first" "x payload" "later" ""
row "peak increase of the host" "$(mb "${first[2]}")" "$ratio" "$(mb "${later[2]}")" \
  "goal < $payload_goal x: $([ "$met" = true ] && echo met || echo MISSED)"
row "  until the message reaches the bridge" "$(mb "${first[3]}")" "$(times_payload "${first[3]}")" \
  "$(mb "${later[3]}")" ""
row "  from there: bridge and command" "$(mb "${first[4]}")" "$(times_payload "${first[4]}")" \
  "$(mb "${later[4]}")" ""
row "still in use after the call" "$(mb "${first[5]}")" "$(times_payload "${first[5]}")" "$(mb "${later[5]}")" ""
echo "measured calls: $first_count first, $later_count later"

cat >"$build_dir/bench/quick_submit_memory.json" <<JSON
{
  "benchmark": "quick_submit_memory",
  "runs": $runs,
  "calls_per_run": $calls,
  "pictures": $pictures,
  "picture_bytes": $picture_bytes,
  "payload_bytes": $payload_bytes,
  "goal_times_payload": $payload_goal,
  "first_calls": $first_count,
  "median_first_peak_increase_kib": ${first[2]},
  "median_first_before_bridge_kib": ${first[3]},
  "median_first_in_bridge_kib": ${first[4]},
  "median_first_retained_kib": ${first[5]},
  "first_peak_times_payload": $ratio,
  "goal_met": $met,
  "later_calls": $later_count,
  "median_later_peak_increase_kib": ${later[2]},
  "later_peak_times_payload": $later_ratio,
  "first_peak_increase_kib": [$(awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$out/first.txt")],
  "later_peak_increase_kib": [$(awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$out/later.txt")]
}
JSON
echo
echo "quick_submit_memory: summary in $build_dir/bench/quick_submit_memory.json; raw lines in $out"
