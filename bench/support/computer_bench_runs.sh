# Sourced by the benchmarks that drive bench/computer_bench: the program, its options, one run in a sandbox
# of its own (tests/e2e/run-in-sandbox.sh: own X server, own bus, empty home; no service) and medians. The
# sourcing script sets `bench_name`, `here` and `repo` first.

# shellcheck source=bench_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_options.sh"

# Reads the options and the build folder (see read_bench_options), then sets `program`.
read_computer_bench_arguments() {
  read_bench_options "$@"
  program=$build_dir/bench/computer_bench
  [ -x "$program" ] || fail "no program at $program: build the target computer_bench first"
  grep -q '^KESTMOR_AGENT_SCRIPT:.*stand-in-agent/agent.mjs$' "$build_dir/CMakeCache.txt" ||
    fail "the build does not run the stand-in agent: configure it with -DKESTMOR_AGENT_SCRIPT=<the repository>/tests/fixtures/stand-in-agent/agent.mjs (make bench does)"
}

# One run of the program with the given arguments in a fresh sandbox, under `run_timeout_s`: run.out holds
# what it printed, run.log its diagnostics.
run_computer_bench() {
  timeout "$run_timeout_s" bash "$repo/tests/e2e/run-in-sandbox.sh" --service down -- \
    "$program" "$@" >"$out/run.out" 2>"$out/run.log" ||
    fail "the run failed: $(grep -m1 '^computer_bench' "$out/run.log" || tail -n 3 "$out/run.log")"
}

# The values of NAME on the "round" lines of run.out, one a line.
round_values() {
  awk -v name="$1" '$1 == "round" { for (i = 3; i < NF; i += 2) if ($i == name) print $(i + 1) }' "$out/run.out"
}

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ values[NR] = $1 } END { print (NR % 2) ? values[(NR + 1) / 2] : (values[NR / 2] + values[NR / 2 + 1]) / 2 }'
}

# The sum of the numbers on standard input.
total() { awk '{ sum += $1 } END { print sum + 0 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
