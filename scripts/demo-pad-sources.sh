#!/usr/bin/env bash
# Pad samples of a device project made here (a gzip file of the five container
# lines and a JSON document, its samples made with sox) on a simulated card:
#
# 1. The simulated device picks one and plays it. The host (the test host at
#    "/usr/bin/MPC Sample" with the synth's library, the fake ALSA library and
#    the simulated display, scripts/simulated-device.sh) starts on the
#    granular factory sound "Grain Mist" and plays its beat; the watcher runs
#    its session beside it. B2 turns from the oscillator's page to the source
#    picker and the watcher lists the card's project; pad 1 picks the
#    project's pad 1, a 220 Hz tone: the watcher appends it to the live banks,
#    the synth previews it and takes it as the oscillator's sample. Then the
#    keyboard plays it: a held C5 (the granular root is middle C, so the tone
#    an octave up, 440 Hz), a rising phrase and a chord.
#    OUT_DIR/pad-source.wav is the synth's part of what the device played
#    from the preview on (32-bit stereo), OUT_DIR/pad-source.png the picker
#    with the pad picked.
# 2. The card's cache names two pad layers; the watcher's bank preparation
#    replays it and the two layers take the slots after the card's own WAV
#    file (the second shares the first's audio).
#
#   scripts/demo-pad-sources.sh [WATCHER] [OUT_DIR]
#
# WATCHER defaults to build/release/watcher/zolt_performance_watch (its build
# tree also holds the library and the stand-ins), OUT_DIR to out. Needs root
# (private namespaces) and sox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/simulated-device.sh"

layer() { printf '{"sampleFile":"%s","sampleStart":%d,"sampleEnd":%d}' "$1" "$2" "$3"; }
# project FILE DOCUMENT: the container lines and the document, gzipped.
project() {
  mkdir -p "$(dirname "$1")"
  printf 'ACVS\n3.1.4\nSerialisableProjectData\njson\n1\n%s' "$2" | gzip -n >"$1"
}
# One track "Keys" with the given pads, one layer each.
keys_document() {
  local pads="" l
  for l in "$@"; do pads+="${pads:+,}{\"layersv\":[$l]}"; done
  printf '{"data":{"currentAssignablePadBank":0,"tracks":[{"name":"Keys","program":{"drum":{"instruments":[%s]}}}]},"version":"2"}' "$pads"
}

# ---- inside the staged namespace: the session on the simulated device --------
if [ "${1:-}" = "--device-session" ]; then
  watcher=$2 work=$3 cards=$4
  sim_device_parts "$(dirname "$watcher")/.."
  preload=$(sim_device_preload "$ZOLT_NATIVE_DIR")
  card=$(dirname "$(dirname "$(head -n 1 "$ZOLT_NATIVE_DIR/report-dir")")")
  data="$card/MPC-Sample/Tone_[ProjectData]"
  mkdir -p "$data"
  # A whole number of cycles: the grains' reads wrap around it without a step.
  sox -R -n -r 44100 -b 16 -c 1 "$data/tone.wav" synth 1 triangle 220 gain -3
  project "$card/MPC-Sample/Tone.xpj" "$(keys_document "$(layer tone.wav 0 0)")"
  timeout 60 "$watcher" --watch "$ZOLT_NATIVE_DIR" >"$work/watcher.txt" &
  session=$!
  env ZOLT_TEST_ASOUND_DIR="$cards" LD_PRELOAD="$preload" \
    "/usr/bin/MPC Sample" "$work/host-script.txt" >"$work/host-transcript.txt"
  wait "$session"
  exit
fi

watcher=$(realpath "${1:-$root/build/release/watcher/zolt_performance_watch}")
build=$(cd "$(dirname "$watcher")/.." && pwd)

if [ -z "${ZOLT_DEMO_OUTER_MNT_NS:-}" ]; then
  sim_device_parts "$build"
  out=$(mkdir -p "${2:-$root/out}" && cd "${2:-$root/out}" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  surface="raw-in hw:4,0,0"
  {
    # The host starts: sound card, keyboard port, control surface, display
    # (the synth's screen takes it); the main volume knob up to 100.
    printf '%s\n' "open hw:0,0 playback" "params hw:0,0" "seq-open S duplex" "raw-open hw:4,0,0 in" \
      drm-open "drm-buffers 2" drm-mode drm-flip drm-events drm-flip drm-events "wait applied 1 5000" \
      "$surface b0 13 64" "groove hw:0,0 4"
    # B2: the source picker; the watcher lists the card's projects.
    printf '%s\n' "$surface 90 0d 7f 80 0d 00" "groove-until hw:0,0 project-count 1 30000"
    # Pad 1: the watcher loads the project's pad 1, the synth previews it.
    printf '%s\n' "$surface 99 25 64 89 25 00" "groove-until hw:0,0 preview-active 1 30000" settle \
      "snapshot $out/pad-source.png" "groove-until hw:0,0 preview-active 0 10000"
    # The keyboard: C5 held, a rising phrase, a chord; the tail rings out.
    printf '%s\n' "seq-in S on 0 72 100" "groove hw:0,0 8" "seq-in S off 0 72 0"
    for n in 60 64 67 69 72 76; do
      printf '%s\n' "seq-in S on 0 $n 96" "groove hw:0,0 2" "seq-in S off 0 $n 0"
    done
    printf '%s\n' "seq-in S on 0 60 90" "seq-in S on 0 67 90" "seq-in S on 0 72 90" "groove hw:0,0 12" \
      "seq-in S off 0 60 0" "seq-in S off 0 67 0" "seq-in S off 0 72 0" "groove hw:0,0 16" \
      "device-samples hw:0,0 $work/device.raw" "host-samples hw:0,0 $work/host.raw" leave "sleep 300"
  } >"$work/host-script.txt"
  sim_device_cards "$work/asound"
  printf 'MPC-ZOLT-PERFORMANCE 11\npreset 86\n' >"$work/performance.cfg"
  rm -f "$out/pad-source.png" "$out/pad-source.wav"
  bash "$root/scripts/stage-run-dir.sh" --build "$build" --host "$sim_host" --config "$work/performance.cfg" -- \
    bash "$0" --device-session "$watcher" "$work" "$work/asound"
  echo "the simulated device (\"Grain Mist\"; B2 to the source picker, pad 1, then the keyboard):"
  grep -E '^pad_source_|^performance_session=' "$work/watcher.txt" | sed 's/^/  watcher: /'
  grep -E '^groove-until|^snapshot' "$work/host-transcript.txt" | sed 's/^/  host: /'
  sim_device_check "$work/host-transcript.txt"
  grep -q '^pad_source_load=READY' "$work/watcher.txt" || { echo "demo-pad-sources: no pad source was loaded" >&2; exit 1; }

  # The synth's part from the preview on (a tenth of a second before it).
  frame_at() { sed -n "s/^groove-until hw:0,0 $1 ok frames=\([0-9]*\) .*/\1/p" "$work/host-transcript.txt"; }
  preview=$(frame_at 'preview-active=1') note=$(frame_at 'preview-active=0')
  sim_device_wav "$work/device.raw" "$work/device.wav"
  sim_device_wav "$work/host.raw" "$work/host.wav"
  sox -m -v 1 "$work/device.wav" -v -1 "$work/host.wav" "$work/synth-part.wav"
  sox "$work/synth-part.wav" "$out/pad-source.wav" trim "$((preview > 4410 ? preview - 4410 : 0))s"
  sim_device_levels "pad-source.wav (the synth's part)" "$out/pad-source.wav"
  # The held C5 after its attack: the tone an octave up. Its pitch from the
  # autocorrelation of 4096 frames (the first peak within 90 % of the
  # largest, between 110 and 1100 Hz, placed by a parabola through it).
  sox "$work/synth-part.wav" -t dat - trim "$((note + 8820))s" 4096s remix 1 | awk '
    !/^;/ { x[n++] = $2 }
    END {
      for (lag = 40; lag <= 401; lag++) {
        s = 0
        for (i = 0; i + lag < n; i++) s += x[i] * x[i + lag]
        c[lag] = s / (n - lag)
        if (c[lag] > best) best = c[lag]
      }
      for (lag = 41; lag < 401; lag++) if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) break
      d = c[lag - 1] - 2 * c[lag] + c[lag + 1]
      p = lag + (d != 0 ? 0.5 * (c[lag - 1] - c[lag + 1]) / d : 0)
      printf "the held C5 plays at %.1f Hz (the 220 Hz pad an octave up: 440 Hz)\n", 44100 / p
    }'
  echo "$out/pad-source.wav $out/pad-source.png"
  echo
  export ZOLT_DEMO_OUTER_MNT_NS
  ZOLT_DEMO_OUTER_MNT_NS=$(readlink /proc/self/ns/mnt)
  exec unshare --mount --propagation private -- "$0" "$watcher"
fi

# ---- in a private mount namespace: the cache at the next bank preparation ----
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
document='{"data":{"currentAssignablePadBank":0,"tracks":[{"name":"Drums","program":{"drum":{"instruments":['
document+="{\"layersv\":[$(layer pluck.wav 0 0)]},"
document+="{\"layersv\":[$(layer 'pluck copy.wav' 0 0)]},"
document+="{\"layersv\":[$(layer pluck.wav 2205 13230)]}"
document+=']}}}]},"version":"2"}'
project "$card/MPC-Sample/Beats/Groove.xpj" "$document"
printf '[%s,%s,%s,%s]' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":0,"layer":0}' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":1,"layer":0}' \
  '{"project":"MPC-Sample/Beats/Groove.xpj","track":0,"pad":2,"layer":0}' \
  '{"project":"MPC-Sample/../../etc/Groove.xpj","track":0,"pad":0,"layer":0}' \
  >"$card/TALVO-8/presets/pad-sources.json"
printf '%s\n' "$card/MPC-ZOLT-SESSIONS/RUN-1" >"$run/report-dir"

echo "the cache at the next bank preparation:"
echo "card: $(cd "$card" && find MPC-Sample autorun TALVO-8 -type f | sort | tr '\n' ' ')"
echo "cache: $(cat "$card/TALVO-8/presets/pad-sources.json")"
echo "zolt_performance_watch --prepare-wave $run:"
"$watcher" --prepare-wave "$run" | sed 's/^/  /'
# The bank names as the library will find them (24 bytes each from offset 12).
echo "waves.bin names:"
for slot in 0 1 2 3 4; do
  printf '  %u %s\n' "$slot" "$(dd if="$run/waves.bin" bs=1 skip=$((12 + 24 * slot)) count=24 status=none | tr -d '\0')"
done
