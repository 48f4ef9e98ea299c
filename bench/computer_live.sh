#!/usr/bin/env bash
# What one live event and one keystroke cost on the Computer page as its feed grows (bench/computer_bench.cpp,
# mode live): once a round, the window loads the program's own Computer page from logs that hold 10, 300,
# 1,200 and 3,000 feed items after "ready", and hands it, through its hook as the host does, one event at a
# time: a shell command's output chunk, a note and a delta of a streamed answer. Then, from the 10-item log,
# one typed character at a time in the empty text area, after a 100,000-character word without spaces and,
# for comparison, after 100,000 characters of ordinary words.
# Each figure is the script's own time plus the frame that draws its change, the median of 15.
#
# Usage: bench/computer_live.sh [--rounds N] BUILD_DIR
#   --rounds N  measured rounds (default 5), after one warm-up round
# Prints the medians per feed size and kind, and the goals (the 3,000-item cost at most 1.3 x the 10-item
# cost; a keystroke after the long word at most 1.3 x one in the empty text area). A benchmark reports: it
# exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_live
run_timeout_s=3600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=5
read_computer_bench_arguments "$0 [--rounds N] BUILD_DIR" rounds -- "$@"

echo "computer_live: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds"
run_computer_bench live --rounds "$rounds"
[ -n "$(round_values shell_ms_10)" ] || fail "nothing was measured; see $out/run.log"

sizes=(10 300 1200 3000)
printf 'computer_live: one event, ms, median, by feed items:%s\n' "$(printf ' %8s' "${sizes[@]}")"
for kind in shell note delta; do
  figures=()
  for size in "${sizes[@]}"; do figures+=("$(round_values "${kind}_ms_$size" | median)"); done
  printf 'computer_live:   %-5s %33s%s   3,000 / 10: %s\n' "$kind" "" "$(printf ' %8s' "${figures[@]}")" \
    "$(ratio "${figures[3]}" "${figures[0]}")"
  awk -v kind="$kind" -v large="${figures[3]}" -v small="${figures[0]}" 'BEGIN {
    printf "computer_live: goal %s at 3,000 items at most 1.3 x at 10: %s\n", kind, (large <= 1.3 * small ? "met" : "NOT met") }'
done
empty=$(round_values key_empty_ms | median)
long=$(round_values key_long_word_ms | median)
text=$(round_values key_long_text_ms | median)
echo "computer_live: one keystroke, ms, median: empty text area $empty, after a 100,000-character word $long," \
  "after 100,000 characters of words $text"
echo "computer_live: ratio long word / empty                $(ratio "$long" "$empty") (words / empty: $(ratio "$text" "$empty"))"
awk -v long="$long" -v empty="$empty" 'BEGIN {
  printf "computer_live: goal keystroke after the long word at most 1.3 x in the empty text area: %s\n", (long <= 1.3 * empty ? "met" : "NOT met") }'
