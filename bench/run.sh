#!/usr/bin/env bash
# Runs every benchmark of this folder against one build: each benchmark is a script bench/<name>.sh that
# takes the build folder as its last argument. Figures never fail the run, whatever they are; a benchmark
# that cannot measure at all (a missing program, a broken sandbox) does, after the others have run.
#
# Usage: bench/run.sh BUILD_DIR
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($# == 1)) || {
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
}
build_dir=$1
[ -d "$build_dir" ] || {
  echo "run: no build folder at $build_dir" >&2
  exit 2
}

failed=()
for benchmark in "$here"/*.sh; do
  name=$(basename "$benchmark" .sh)
  [ "$name" = run ] && continue
  echo "== $name"
  bash "$benchmark" "$build_dir" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "run: could not measure: ${failed[*]}" >&2
  exit 1
fi
