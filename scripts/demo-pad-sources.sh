#!/usr/bin/env bash
# Pad sources on a simulated card: a device project made here (a gzip file of
# the five container lines and a JSON document, its samples made with sox)
# and the card's cache naming two of its pad layers; the watcher's bank
# preparation replays the cache and the two layers take the slots after the
# card's own WAV file (the second shares the first's audio).
#
#   scripts/demo-pad-sources.sh [WATCHER]
#
# Runs in a private mount namespace with tmpfs over /run and /media (root).
set -euo pipefail
watcher=$(realpath "${1:-build/release/watcher/zolt_performance_watch}")

if [ -z "${ZOLT_DEMO_OUTER_MNT_NS:-}" ]; then
  ZOLT_DEMO_OUTER_MNT_NS=$(readlink /proc/self/ns/mnt) \
    exec unshare --mount --propagation private -- "$0" "$watcher"
fi
# Never mount over the machine's own /run: the namespace must be new.
if [ "$(readlink /proc/self/ns/mnt)" = "$ZOLT_DEMO_OUTER_MNT_NS" ]; then
  echo "not inside a private mount namespace" >&2
  exit 1
fi
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /media

card=/media/DEMO_CARD
run=/run/mpc-zolt-v04-1
data="$card/MPC-Sample/Beats/Groove_[ProjectData]"
mkdir -p "$card/MPC-ZOLT-SESSIONS/RUN-1" "$card/autorun" "$card/TALVO-8/presets" "$data" "$run"
sox -R -n -r 44100 -b 16 -c 1 "$card/autorun/wavetable.wav" synth 0.2 sawtooth 110
sox -R -n -r 44100 -b 16 -c 1 "$data/pluck.wav" synth 0.5 pluck 220 gain -3
cp "$data/pluck.wav" "$data/pluck copy.wav"
layer() { printf '{"sampleFile":"%s","sampleStart":%d,"sampleEnd":%d}' "$1" "$2" "$3"; }
document='{"data":{"currentAssignablePadBank":0,"tracks":[{"name":"Drums","program":{"drum":{"instruments":['
document+="{\"layersv\":[$(layer pluck.wav 0 0)]},"
document+="{\"layersv\":[$(layer 'pluck copy.wav' 0 0)]},"
document+="{\"layersv\":[$(layer pluck.wav 2205 13230)]}"
document+=']}}}]},"version":"2"}'
printf 'ACVS\n3.1.4\nSerialisableProjectData\njson\n1\n%s' "$document" | gzip -n >"$card/MPC-Sample/Beats/Groove.xpj"
printf '[%s,%s,%s,%s]' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":0,"layer":0}' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":1,"layer":0}' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":2,"layer":0}' \
  '{"project":"MPC-Sample/../../etc/Groove.xpj","track":0,"pad":0,"layer":0}' \
  >"$card/TALVO-8/presets/pad-sources.json"
printf '%s\n' "$card/MPC-ZOLT-SESSIONS/RUN-1" >"$run/report-dir"

echo "card: $(cd "$card" && find MPC-Sample autorun TALVO-8 -type f | sort | tr '\n' ' ')"
echo "cache: $(cat "$card/TALVO-8/presets/pad-sources.json")"
echo "zolt_performance_watch --prepare-wave $run:"
"$watcher" --prepare-wave "$run" | sed 's/^/  /'
# The bank names as the library will find them (24 bytes each from offset 12).
echo "waves.bin names:"
for slot in 0 1 2 3 4; do
  printf '  %u %s\n' "$slot" "$(dd if="$run/waves.bin" bs=1 skip=$((12 + 24 * slot)) count=24 status=none | tr -d '\0')"
done
