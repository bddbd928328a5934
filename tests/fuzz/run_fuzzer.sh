#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer> <seconds> <work corpus dir> [seed dir]
# Runs a libFuzzer target for a bounded time over a fresh copy of its seeds.
set -euo pipefail
fuzzer=$1 seconds=$2 corpus=$3 seeds=${4:-}
rm -rf "$corpus" && mkdir -p "$corpus"
if [ -n "$seeds" ] && [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
exec "$fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus"
