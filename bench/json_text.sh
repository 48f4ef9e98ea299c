#!/usr/bin/env bash
# The host's JSON reading and writing (bench/json_text_bench.cpp): a 40 MB Computer message with pictures
# and 10,000 small agent events, our reader and writer against nlohmann's reader and dump() and against
# simdjson plus a sorted-key writer (bench/json_reference.h), medians and ratios; then the peak memory of
# reading and writing the message once, each way in a fresh process. Speed is measured twice: with
# malloc as the program has it, every large buffer fresh from the kernel (on a virtual machine its page
# faults can cost more than the work), and with freed memory kept and reused, which leaves the processor's
# share alone. Prints the machine's load first, since the figures move with it.
#
# Usage: bench/json_text.sh BUILD_DIR
# A benchmark reports: it exits 0 whatever the figures are, and fails only when it cannot measure at all.
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR}
program=$build_dir/bench/json_text_bench
[ -x "$program" ] || {
  echo "json_text: no $program (build the benchmarks first)" >&2
  exit 1
}

echo "json_text: load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo "json_text: speed, large buffers fresh from the kernel"
"$program" speed
echo "json_text: speed, freed memory kept by malloc and reused"
GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=68719476736 \
  "$program" speed
for way in ours ours_in_place reference nlohmann; do
  "$program" memory "$way"
done
