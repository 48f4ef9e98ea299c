# Sourced by the benchmarks that drive bench/bridge_bench: their common options, the program, and the runs,
# each a fresh program in a sandbox of its own (tests/e2e/run-in-sandbox.sh: own X server, own bus, empty
# home, no service). The sourcing script sets `bench_name` first.

# shellcheck source=bench_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_options.sh"

# Reads the options and the build folder (see read_bench_options), then sets `program`.
read_bench_arguments() {
  read_bench_options "$@"
  program=$build_dir/bench/bridge_bench
  [ -x "$program" ] || fail "no program at $program: build the target bridge_bench first"
}

# Runs the program `runs` times with the given arguments, each under `run_timeout_s`; run-NN.out holds what
# the host printed and run-NN.log its diagnostics. A run that fails is reported and the others go on.
run_bridge_bench() {
  local run name
  for ((run = 1; run <= runs; run++)); do
    name=run-$(printf '%02d' "$run")
    if ! timeout "$run_timeout_s" bash "$repo/tests/e2e/run-in-sandbox.sh" --service down -- \
      "$program" "$@" >"$out/$name.out" 2>"$out/$name.log"; then
      echo "$bench_name: $name failed: $(grep -m1 'bridge_bench' "$out/$name.log" || tail -n 3 "$out/$name.log")" >&2
    fi
  done
}
