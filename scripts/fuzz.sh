#!/usr/bin/env bash
# Runs the fuzz targets for real, one after another, each for the given number of seconds, starting from its
# committed corpus. New inputs go to <build>/corpus/<target>/ and findings to <build>/findings/; the committed
# corpus is only read (minimise new inputs into it with -merge=1 by hand).
# Usage: fuzz.sh <build folder> <seconds per target> [target]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: fuzz.sh <build folder> <seconds> [target]}
seconds=${2:?usage: fuzz.sh <build folder> <seconds> [target]}
only=${3:-}

targets=()
for corpus in "$here"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  if [ -z "$only" ] || [ "$only" = "$name" ]; then
    targets+=("$name")
  fi
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no target named '$only'; the targets are: $(ls "$here/fuzz/corpus" | tr '\n' ' ')" >&2
  exit 2
fi

mkdir -p "$build/findings"
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  "$build/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "$here/fuzz/corpus/$name"
done
