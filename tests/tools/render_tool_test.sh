#!/usr/bin/env bash
# The render tool end to end: its WAV files open in sox with the expected
# format and carry sound; bad arguments are refused.
set -euo pipefail
render=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$render" --out "$dir/demo.wav" > "$dir/demo.txt"
grep -q 'demo.wav (default sound): 10.00 s, peak 0\.[0-9]* (-[0-9.]* dBFS), rms 0\.[0-9]* (-[0-9.]* dBFS)$' "$dir/demo.txt" || fail "summary line: $(cat "$dir/demo.txt")"
info=$(soxi "$dir/demo.wav")
grep -q 'Channels       : 2' <<<"$info" || fail "channels: $info"
grep -q 'Sample Rate    : 44100' <<<"$info" || fail "rate: $info"
grep -q 'Precision      : 16-bit' <<<"$info" || fail "precision: $info"
grep -q '441000 samples' <<<"$info" || fail "length: $info"
peak=$(sox "$dir/demo.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="$peak" 'BEGIN { exit !(p > 0.02 && p < 1.0) }' || fail "peak $peak"

"$render" --showcase "$dir/showcase" > "$dir/showcase.txt"
[ "$(ls "$dir/showcase" | wc -l)" -eq 6 ] || fail "showcase files: $(ls "$dir/showcase")"
for f in "$dir"/showcase/*.wav; do
  rms=$(sox "$f" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || fail "silent: $f ($rms)"
done

"$render" --factory 48 --out "$dir/f48.wav" > /dev/null
soxi "$dir/f48.wav" > /dev/null || fail "factory file"

example=$(dirname "$0")/../../tools/examples/demo-performance.cfg
"$render" --performance "$example" --loops 2 --out "$dir/perf.wav" > "$dir/perf.txt"
grep -q '(Pulse Bass, 112 BPM, 16 steps x 2)' "$dir/perf.txt" || fail "performance summary: $(cat "$dir/perf.txt")"
rms=$(sox "$dir/perf.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || fail "performance silent ($rms)"
printf 'MPC-ZOLT-PERFORMANCE +11\n' > "$dir/broken.cfg"
if "$render" --performance "$dir/broken.cfg" --out "$dir/bad.wav" 2> /dev/null; then fail "accepted a broken performance"; fi

# A saved library sound (factory sound 48 stored as "My Sub Bass") renders
# under its own name as the factory sound does, up to the file's 14-bit
# parameter steps.
preset=$(dirname "$0")/../../tools/examples/my-sub-bass.talvo
"$render" --preset "$preset" --out "$dir/preset.wav" > "$dir/preset.txt"
grep -q 'preset.wav (My Sub Bass): 10.00 s, peak' "$dir/preset.txt" || fail "preset summary: $(cat "$dir/preset.txt")"
difference=$(sox -m -v 1 "$dir/preset.wav" -v -1 "$dir/f48.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v d="$difference" 'BEGIN { exit !(d < 0.003) }' || fail "the preset renders another sound (difference $difference)"
printf 'TALVO-8 LIBRARY 9\nNAME\tBroken\n' > "$dir/broken.talvo"
if "$render" --preset "$dir/broken.talvo" --out "$dir/bad.wav" 2> /dev/null; then fail "accepted a broken preset"; fi
if "$render" --preset "$dir/missing.talvo" --out "$dir/bad.wav" 2> /dev/null; then fail "accepted a missing preset"; fi
if "$render" --factory 1 --preset "$preset" --out "$dir/bad.wav" 2> /dev/null; then fail "accepted two sounds"; fi

for bad in "--factory 88" "--factory -1" "--factory 3x" "--bogus" "--loops 0"; do
  if "$render" $bad --out "$dir/bad.wav" 2> /dev/null; then fail "accepted: $bad"; fi
done
[ ! -e "$dir/bad.wav" ] || fail "bad arguments wrote a file"
echo "render tool: all checks passed"
