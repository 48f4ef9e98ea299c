#!/usr/bin/env bash
# The command bridge's round trip against a bare script message handler of WebKit, in one web view
# (bench/bridge_bench.cpp with the page bench/pages/roundtrip.js): awaited quick_info calls through
# window.__kestmorIpc.invoke (the bridge script, the view's secret, the grant check with the page's URL and
# the program's dispatcher) against awaited calls of an echo handler that answers the same kind of value
# without any of that. The page is one of the app's own origin, in a window labelled "quick", under the
# program's content security policy.
#
# Usage: bench/bridge_roundtrip.sh [--rounds N] [--calls N] [--runs N] BUILD_DIR
#   --rounds N  rounds per run (default 50); a round times a run of calls of each kind, in an order that
#               swaps every round, so that both see the same machine load
#   --calls N   calls of each kind per round (default 200): 50 x 200 = 10,000 calls each way per run
#   --runs N    runs, each a fresh program in a sandbox of its own (default 1)
#
# A run starts the program in tests/e2e/run-in-sandbox.sh (own X server, own bus, empty home; no service).
# The page times each run of calls as a whole, since WebKit's performance.now() steps in whole
# milliseconds, and the host counts its own CPU time (all threads) over the same run. It prints the medians
# of the time per call over all rounds, their ratio against the goal, the median of the rounds' own ratios
# (which drifting load shifts less), and the host's CPU time per call; it writes a JSON summary to
# BUILD_DIR/bench/bridge_roundtrip.json and the raw lines to BUILD_DIR/bench/bridge_roundtrip-runs/.
# A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

ratio_goal=1.20
# Far more than a run takes (10,000 calls each way take 10 to 15 s here).
run_timeout_s=600

bench_name=bridge_roundtrip
# shellcheck source=support/bridge_bench_runs.sh
source "$here/support/bridge_bench_runs.sh"

rounds=50
calls=200
runs=1
read_bench_arguments "$0 [--rounds N] [--calls N] [--runs N] BUILD_DIR" rounds calls runs -- "$@"

echo "bridge_roundtrip: $runs run(s) of $rounds rounds, $calls calls of each kind per round, alternating"
run_bridge_bench roundtrip --rounds "$rounds" --calls "$calls"

# One line a round: bridge_us echo_us bridge_host_cpu_us echo_host_cpu_us.
cat "$out"/run-*.out | awk '$1 == "round" {
    for (i = 4; i < NF; i += 2) value[$i] = $(i + 1)
    print value["bridge_us"], value["echo_us"], value["bridge_host_cpu_us"], value["echo_host_cpu_us"]
  }' >"$out/rounds.txt"
measured=$(wc -l <"$out/rounds.txt")
((measured > 0)) || fail "no round was measured; see the logs in $out"
awk '{ printf "%.4f\n", $1 / $2 }' "$out/rounds.txt" >"$out/ratios.txt"

# shellcheck source=support/figures.sh
source "$here/support/figures.sh"
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }

bridge_us=$(median "$out/rounds.txt" 1)
echo_us=$(median "$out/rounds.txt" 2)
bridge_cpu_us=$(median "$out/rounds.txt" 3)
echo_cpu_us=$(median "$out/rounds.txt" 4)
time_ratio=$(ratio "$bridge_us" "$echo_us")
round_ratio=$(ratio "$(median "$out/ratios.txt" 1)" 1)
cpu_ratio=$(ratio "$bridge_cpu_us" "$echo_cpu_us")
met=$(awk -v value="$time_ratio" -v limit="$ratio_goal" 'BEGIN { print (value <= limit) ? "true" : "false" }')

row() { printf '%-34s %10s %10s %9s %8s  %s\n' "$@"; }
echo
row "medians per call" bridge "bare echo" ratio goal ""
row "time (us)" "$bridge_us" "$echo_us" "$time_ratio" "<= $ratio_goal" "$([ "$met" = true ] && echo met || echo MISSED)"
row "host process CPU (us)" "$bridge_cpu_us" "$echo_cpu_us" "$cpu_ratio" "" \
  "bridge adds $(difference "$bridge_cpu_us" "$echo_cpu_us") us"
echo "per-round ratios, median: $round_ratio ($measured rounds of $calls calls each way)"

cat >"$build_dir/bench/bridge_roundtrip.json" <<JSON
{
  "benchmark": "bridge_roundtrip",
  "runs": $runs,
  "rounds_measured": $measured,
  "calls_per_round": $calls,
  "median_bridge_us": $bridge_us,
  "median_echo_us": $echo_us,
  "time_ratio": $time_ratio,
  "time_goal": $ratio_goal,
  "time_goal_met": $met,
  "median_round_ratio": $round_ratio,
  "median_bridge_host_cpu_us": $bridge_cpu_us,
  "median_echo_host_cpu_us": $echo_cpu_us,
  "bridge_us": [$(awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $1 }' "$out/rounds.txt")],
  "echo_us": [$(awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$out/rounds.txt")]
}
JSON
echo
echo "bridge_roundtrip: summary in $build_dir/bench/bridge_roundtrip.json; raw lines in $out"
