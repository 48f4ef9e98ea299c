#!/usr/bin/env bash
# Every test's name must be the same from build to build, so that a failure can be looked up, rerun with
# `ctest -R` and compared between runs. Names that carry the bytes of a test's parameter (heap addresses
# among them) change with every build.
set -euo pipefail

build_dir=$1
unstable=$(ctest --test-dir "$build_dir" -N | grep -E '^ *Test +#' | grep -E 'GetParam|TypeParam|object <' || true)
if [ -n "$unstable" ]; then
  echo "FAIL: test names that change with the build:" >&2
  echo "$unstable" | head -5 >&2
  exit 1
fi
echo "test names: none carries its parameter's bytes"
