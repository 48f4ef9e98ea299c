#!/usr/bin/env bash
# Runs the benchmarks of this folder against one build: each benchmark is a script bench/<name>.sh that
# takes the build folder as its last argument. Start-up comes first, then the command bridge's round trip,
# the quick question's memory and the capture's picture encoding, then any other. Figures never fail the
# run, whatever they are; a benchmark that cannot measure at all (a missing program, a broken sandbox)
# does, after the others have run.
#
# Usage: bench/run.sh [NAME...] BUILD_DIR
#   NAME  run only the benchmarks named (startup, bridge_roundtrip, quick_submit_memory, capture_encoding,
#         ...), in the order given; without one, all of them
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($# >= 1)) || {
  echo "usage: $0 [NAME...] BUILD_DIR" >&2
  exit 2
}
build_dir=${*: -1}
[ -d "$build_dir" ] || {
  echo "run: no build folder at $build_dir" >&2
  exit 2
}

names=("${@:1:$#-1}")
if ((${#names[@]} == 0)); then
  names=(startup bridge_roundtrip quick_submit_memory capture_encoding)
  for benchmark in "$here"/*.sh; do
    name=$(basename "$benchmark" .sh)
    case " run ${names[*]} " in
      *" $name "*) ;;
      *) names+=("$name") ;;
    esac
  done
fi
for name in "${names[@]}"; do
  if [ "$name" = run ] || ! [ -f "$here/$name.sh" ]; then
    echo "run: no benchmark named '$name' (bench/$name.sh)" >&2
    exit 2
  fi
done

failed=()
for name in "${names[@]}"; do
  echo "== $name"
  bash "$here/$name.sh" "$build_dir" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "run: could not measure: ${failed[*]}" >&2
  exit 1
fi
