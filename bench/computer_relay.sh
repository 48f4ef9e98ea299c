#!/usr/bin/env bash
# The relay of an agent's events to the Computer page (bench/computer_bench.cpp, mode relay): the stand-in
# agent floods small events as fast as its pipe takes them, the host reads, logs and batches them into the
# page's hook, and the page counts them until the flood's end. Side by side: the same agent flooding into a
# plain Node.js reader of its pipe, the most that the agent itself can write. The main loop's stalls are
# measured inside the program: a GLib timeout every 5 ms on the main loop is the heartbeat, and the largest
# gap between two of its runs over a round is the round's longest stall.
#
# Usage: bench/computer_relay.sh [--rounds N] [--events N] BUILD_DIR
#   --rounds N  measured rounds (default 10), after one warm-up round
#   --events N  events per round (default 100000)
# Prints the medians over the rounds, their ratio, whether every event arrived in order, the largest stall
# and the goals (at least 50,000 events/s, no stall over 50 ms). A benchmark reports: it exits 0 whatever
# the figures are, and fails only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_name=computer_relay
run_timeout_s=600
# shellcheck source=support/computer_bench_runs.sh
source "$here/support/computer_bench_runs.sh"

rounds=10
events=100000
read_computer_bench_arguments "$0 [--rounds N] [--events N] BUILD_DIR" rounds events -- "$@"
node=$(command -v node) || fail "no node on PATH"

echo "computer_relay: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds of $events events"
run_computer_bench relay --rounds "$rounds" --events "$events"
[ -n "$(round_values events_per_s)" ] || fail "no round was measured; see $out/run.log"

# The agent alone: a reader that only splits its output into lines and counts the ticks.
for ((round = 0; round <= rounds; round++)); do
  "$node" -e '
    const { spawn } = require("node:child_process");
    const events = Number(process.argv[2]);
    const agent = spawn(process.execPath, [process.argv[1], "serve"], { stdio: ["pipe", "pipe", "inherit"] });
    let buffered = "", ticks = 0, start = 0;
    agent.stdout.setEncoding("utf8");
    agent.stdout.on("data", (chunk) => {
      const lines = (buffered + chunk).split("\n");
      buffered = lines.pop();
      for (const line of lines) {
        const event = JSON.parse(line);
        if (event.type === "ready") {
          start = performance.now();
          agent.stdin.write(JSON.stringify({ type: "prompt", text: `/flood ${events}` }) + "\n");
        } else if (event.type === "tick") {
          ticks += 1;
        } else if (event.type === "flood.done") {
          const ms = performance.now() - start;
          console.log(`alone received ${ticks} events_per_s ${Math.round((ticks * 1000) / ms)}`);
          agent.kill();
        }
      }
    });' "$repo/tests/fixtures/stand-in-agent/agent.mjs" "$events" >>"$out/alone.out" ||
    fail "the agent alone could not be measured"
done
# The first run warms up, as the program's first round does.
alone=$(tail -n +2 "$out/alone.out" | awk '{ print $5 }' | median)
relayed=$(round_values events_per_s | median)
stall_median=$(round_values largest_gap_ms | median)
stall_most=$(round_values largest_gap_ms | sort -g | tail -n 1)
lost=$(awk -v events="$events" '$1 == "round" && ($6 != events || $8 != 0)' "$out/run.out" | wc -l)

echo "computer_relay: events/s reaching the page, median   $relayed"
echo "computer_relay: events/s of the agent alone, median   $alone"
echo "computer_relay: ratio page / agent alone              $(ratio "$relayed" "$alone")"
echo "computer_relay: rounds with events lost or out of order: $lost of $rounds"
echo "computer_relay: main loop's largest gap: median ${stall_median} ms, largest ${stall_most} ms (heartbeat every 5 ms)"
awk -v rate="$relayed" -v stall="$stall_most" -v lost="$lost" 'BEGIN {
  printf "computer_relay: goal at least 50,000 events/s: %s; none lost: %s; no stall over 50 ms: %s\n",
    (rate >= 50000 ? "met" : "NOT met"), (lost == 0 ? "met" : "NOT met"), (stall <= 50 ? "met" : "NOT met") }'
