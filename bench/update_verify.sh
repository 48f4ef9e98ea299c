#!/usr/bin/env bash
# The updater's signature check of a 100 MB package (prehashed: BLAKE2b-512 of the file, streamed from
# disk), bench/update_verify_bench.cpp, against `minisign -V` on the same file with the same signature. A
# key pair is made for the run and the file is random. Both are timed the same way, as whole processes,
# in alternating rounds after one warm-up of each (the file then sits in the page cache for both), with
# their peak memory.
#
# Usage: bench/update_verify.sh [--rounds N] [--megabytes N] BUILD_DIR
#   --rounds N     rounds (default 9)
#   --megabytes N  the package's size in MB of 10^6 bytes (default 100)
# Prints the medians and their ratio. A benchmark reports: it exits 0 whatever the figures are, and fails
# only when it cannot measure at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_name=update_verify
# shellcheck source=support/bench_options.sh
source "$here/support/bench_options.sh"

rounds=9
megabytes=100
read_bench_options "$0 [--rounds N] [--megabytes N] BUILD_DIR" rounds megabytes -- "$@"
program=$build_dir/bench/update_verify_bench
[ -x "$program" ] || fail "no program at $program: build the target update_verify_bench first"
command -v minisign >/dev/null || fail "no minisign (run scripts/install-deps.sh)"
[ -x /usr/bin/time ] || fail "no /usr/bin/time (Debian package time)"

package=$out/package.tar.gz
head -c "$((megabytes * 1000000))" /dev/urandom >"$package"
minisign -G -W -p "$out/test.pub" -s "$out/test.key" >/dev/null
minisign -S -s "$out/test.key" -m "$package" -x "$package.minisig" >/dev/null

# One timed run: prints "<wall ms> <peak KiB>"; a run that does not verify fails the benchmark.
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$out/peak" "$@" >/dev/null 2>"$out/run.log" ||
    fail "$1 did not verify the package: $(cat "$out/run.log")"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$out/peak")"
}

ours=(timed "$program" "$out/test.pub" "$package.minisig" "$package")
reference=(timed minisign -V -q -p "$out/test.pub" -x "$package.minisig" -m "$package")
"${ours[@]}" >/dev/null
"${reference[@]}" >/dev/null
: >"$out/ours"
: >"$out/reference"
for ((round = 0; round < rounds; ++round)); do
  "${ours[@]}" >>"$out/ours"
  "${reference[@]}" >>"$out/reference"
done

median() {
  sort -g | awk '{ values[NR] = $1 } END { print (NR % 2) ? values[(NR + 1) / 2] : (values[NR / 2] + values[NR / 2 + 1]) / 2 }'
}
ours_ms=$(awk '{ printf "%.1f\n", $1 / 1000 }' "$out/ours" | median)
reference_ms=$(awk '{ printf "%.1f\n", $1 / 1000 }' "$out/reference" | median)
ours_kib=$(cut -d' ' -f2 "$out/ours" | median)
reference_kib=$(cut -d' ' -f2 "$out/reference" | median)

echo "update_verify: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $rounds rounds, ${megabytes} MB"
echo "update_verify: ours, median ms          $ours_ms   (peak $ours_kib KiB)"
echo "update_verify: minisign -V, median ms   $reference_ms   (peak $reference_kib KiB)"
awk -v a="$ours_ms" -v b="$reference_ms" 'BEGIN { printf "update_verify: ratio ours / minisign    %.2f\n", a / b }'
rm -f "$package" "$package.minisig" "$out/test.key"
