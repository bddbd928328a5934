#!/usr/bin/env bash
# Instructions per sample of each hybrid oscillator source, counted by
# callgrind over a fixed render (the counts repeat exactly run to run).
#   bench/hybrid_callgrind.sh [build directory] [samples]
set -euo pipefail
build=${1:-build/release}
samples=${2:-44100}
exe="$build/bench/hybrid_oscillator_bench"
[ -x "$exe" ] || { echo "no $exe: build the target hybrid_oscillator_bench first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for source in analog1 analog3 fm-linked4 fm-ops6 fm-ops6-alone fm-ops6-unprepared fm-ops6-decay wavetable-warp granular noise-white noise-pink noise-wav; do
  valgrind --tool=callgrind --toggle-collect=zoltBenchHybrid --callgrind-out-file="$out/$source.out" \
    "$exe" --callgrind "$source" "$samples" >/dev/null 2>&1
  ir=$(callgrind_annotate "$out/$source.out" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
  awk -v s="$source" -v ir="$ir" -v n="$samples" 'BEGIN { printf "%-16s %8.1f instructions/sample\n", s, ir / n }'
done
