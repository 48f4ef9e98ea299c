# Sourced by the benchmark scripts' run helpers: the failure exit and the reading of "--NAME N" options and
# the build folder. The sourcing script sets `bench_name` first.

fail() {
  echo "$bench_name: $*" >&2
  exit 2
}

# Reads "--NAME N" options (positive whole numbers, each NAME one of the variables named in `options`) and
# the one build folder, then sets `build_dir` (absolute) and `out` (an emptied folder for the raw lines).
# The variables of the options keep their defaults unless given.
read_bench_options() {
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
  out=$build_dir/bench/$bench_name-runs
  rm -rf "$out"
  mkdir -p "$out"
}
