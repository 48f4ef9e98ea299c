# Sourced by the benchmarks that drive bench/computer_bench: the program, its options, one run in a sandbox
# of its own (tests/e2e/run-in-sandbox.sh: own X server, own bus, empty home; no service) and medians. The
# sourcing script sets `bench_name`, `here` and `repo` first.

fail() {
  echo "$bench_name: $*" >&2
  exit 2
}

# Reads "--NAME N" options (positive whole numbers, each NAME one of the variables named before "--") and
# the one build folder, then sets `build_dir` (absolute), `program` and `out` (an emptied folder for the
# raw lines). The variables keep their defaults unless given.
read_computer_bench_arguments() {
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
  program=$build_dir/bench/computer_bench
  [ -x "$program" ] || fail "no program at $program: build the target computer_bench first"
  grep -q '^KESTMOR_AGENT_SCRIPT:.*stand-in-agent/agent.mjs$' "$build_dir/CMakeCache.txt" ||
    fail "the build does not run the stand-in agent: configure it with -DKESTMOR_AGENT_SCRIPT=<the repository>/tests/fixtures/stand-in-agent/agent.mjs (make bench does)"
  out=$build_dir/bench/$bench_name-runs
  rm -rf "$out"
  mkdir -p "$out"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
