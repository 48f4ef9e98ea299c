# Sourced by the benchmarks that drive bench/bridge_bench: their common options, the program, and the runs,
# each a fresh program in a sandbox of its own (tests/e2e/run-in-sandbox.sh: own X server, own bus, empty
# home, no service). The sourcing script sets `bench_name` first.

fail() {
  echo "$bench_name: $*" >&2
  exit 2
}

# Reads "--NAME N" options (positive whole numbers, each NAME one of the variables named in `options`) and
# the one build folder, then sets `build_dir` (absolute), `program` and `out` (an emptied folder for the raw
# lines). The variables of the options keep their defaults unless given.
read_bench_arguments() {
  local usage=$1
  shift
  local -a names=()
  while (($#)) && [ "$1" != -- ]; do
    names+=("$1")
    shift
  done
  shift
  build_dir=
  while (($#)); do
    case $1 in
      --*)
        local name=${1#--}
        [[ " ${names[*]} " == *" $name "* ]] || fail "unknown option '$1' (usage: $usage)"
        (($# >= 2)) || fail "$1 needs a value"
        [[ $2 =~ ^[1-9][0-9]*$ ]] || fail "$1 must be a positive whole number, got '$2'"
        declare -g "$name=$2"
        shift 2
        ;;
      -*) fail "unknown option '$1' (usage: $usage)" ;;
      *)
        [ -z "$build_dir" ] || fail "more than one build folder given"
        build_dir=$1
        shift
        ;;
    esac
  done
  [ -n "$build_dir" ] || fail "usage: $usage"
  [ -d "$build_dir" ] || fail "no build folder at $build_dir"
  build_dir=$(cd "$build_dir" && pwd)
  program=$build_dir/bench/bridge_bench
  [ -x "$program" ] || fail "no program at $program: build the target bridge_bench first"
  out=$build_dir/bench/$bench_name-runs
  rm -rf "$out"
  mkdir -p "$out"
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
