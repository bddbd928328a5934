#!/usr/bin/env bash
# The whole system as it would run on the device, simulated: the test host
# plays the device's host program ("/usr/bin/MPC Sample", in a private
# namespace staged by scripts/stage-run-dir.sh) with the synth's library
# preloaded, the fake ALSA library as its sound card, MIDI ports and control
# surface, and the simulated DRM panel as its display. The host plays a drum
# beat of its own; an external MIDI keyboard plays a phrase on the synth's
# channel; the device's main volume knob turns the synth up; the pads play
# chords while K1 sweeps the filter; the PAD FX button walks the workflow's
# areas and a program change from the keyboard brings an FM sound. B3 gives
# the display back to the host and PAD FX + KNOB FX take it again.
#
#   scripts/demo-device.sh [OUT_DIR] [BUILD_DIR]   (default out, build/release)
#
# Writes OUT_DIR/device-mix.wav (what the device's main output received: the
# host's own audio with the synth mixed in, 32-bit stereo at 44.1 kHz) and
# OUT_DIR/device/*.png (the display at chosen moments), with the host's own
# audio alone in OUT_DIR/device/host-alone.wav and the host's transcript in
# OUT_DIR/device/host-transcript.txt. Needs root (private namespaces), sox,
# and a build with the library, the watcher and the stand-ins of
# tests/support (test_host, test_sim_display_preload, test_asound_shim).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/out}" && cd "${1:-$root/out}" && pwd)
build=$(cd "${2:-$root/build/release}" && pwd)
. "$root/scripts/simulated-device.sh"
sim_device_parts "$build"
frames="$out/device"
mkdir -p "$frames"
rm -f "$frames"/*.png "$out/device-mix.wav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the performance, on a timeline of sixteenth notes at 120 BPM -----------
# Each line is "TIME host-command"; the lines are put in time order and the
# host's beat plays the sixteenths between them (bars of 16).
main=hw:0,0       # the device's main output (card 0, "I2S")
surface=hw:4,0,0  # the control surface (card 4, "Surface")
at() { local t=$1; shift; echo "$t $*"; }
# The keyboard: note TIME LENGTH NOTE [VELOCITY] on the synth's channel 1.
key() { at "$1" "seq-in S on 0 $3 ${4:-100}"; at "$(($1 + $2))" "seq-in S off 0 $3 0"; }
# A chord of pads held together: pads TIME LENGTH PAD... (pads 1 to 16 send
# channel-10 notes; the synth plays them from note 48 up).
pad_notes=(37 36 42 82 40 38 46 44 48 47 45 43 49 55 51 53)
pads() {
  local t=$1 len=$2 on="" off=""; shift 2
  for p in "$@"; do
    on+=" $(printf '%02x' "${pad_notes[$((p - 1))]}") 64"
    off+=" $(printf '%02x' "${pad_notes[$((p - 1))]}") 00"
  done
  at "$t" "raw-in $surface 99$on"
  at "$((t + len))" "raw-in $surface 89$off"
}
# A button of the surface (channel-1 note), pressed and released.
button() { at "$1" "raw-in $surface 90 $(printf '%02x' "$2") 7f"; at "$1" "raw-in $surface 80 $(printf '%02x' "$2") 00"; }
padfx() { button "$1" 1; }
# A frame of the display: once the library has drawn this moment.
frame() { at "$1" "settle"; at "$1" "snapshot $frames/$2.png"; }
# The host keeps presenting its own frames (a flip and its event).
present() { at "$1" "drm-flip"; at "$1" "drm-events"; }

timeline() {
  # The host starts: its sound card, the MIDI ports, the control surface and
  # its display (mode set and two presentations: the synth takes the display).
  at 0 "open $main playback"
  at 0 "params $main"
  at 0 "seq-open S duplex"
  at 0 "raw-open $surface in"
  at 0 "drm-open"
  at 0 "drm-buffers 2"
  at 0 "drm-mode"
  at 0 "snapshot $frames/01-host-screen.png"
  present 0
  present 0
  at 0 "wait applied 1 5000"
  # Bar 1: the host's beat alone; the synth is muted until the device reports
  # its main volume. The knob turns up on the last beat.
  frame 4 02-synth-screen-main-volume-down
  # (to 80 of 127: the synth sits beside the host's beat, not over it)
  at 12 "raw-in $surface b0 13 20"
  at 13 "raw-in $surface b0 13 38"
  at 14 "raw-in $surface b0 13 48"
  at 15 "raw-in $surface b0 13 50"
  # Bars 2-3: the keyboard's bass line (factory sound 1, Pulse Bass), on
  # the oscillator editor's first page.
  local b
  for b in 16 32; do
    key $((b + 0)) 2 45 110; key $((b + 3)) 1 45 80; key $((b + 6)) 2 48 100
    key $((b + 8)) 2 45 110; key $((b + 11)) 1 43 90; key $((b + 12)) 3 40 100
  done
  key 44 1 52 90; key 46 2 55 100
  frame 42 03-keyboard-bass-line
  present 47
  # Bar 4 on: PAD FX to the oscillator assignment, the keyboard changes the
  # sound (program 7, Warm Pad), PAD FX to the global pages (Filter).
  padfx 48
  frame 48 04-assign-area
  at 48 "seq-in S pc 0 6"
  padfx 48
  # Bars 4-5: chords on the pads (Am F C G) while K1 opens the filter.
  pads 48 8 10 13 5
  pads 56 8 6 10 13
  pads 64 8 5 8 13
  pads 72 8 8 12 15
  local i
  for i in $(seq 0 31); do
    at $((48 + i)) "raw-in $surface b0 10 $(printf '%02x' $((24 + i * 3)))"
  done
  frame 58 05-global-filter-pads
  present 79
  # Bars 6-7: a melody on the keyboard while PAD FX walks the other areas.
  key 80 3 69; key 83 1 67; key 84 4 64; key 88 2 67; key 90 2 69
  key 92 4 72; key 96 3 71; key 99 1 69; key 100 4 67; key 104 6 64
  padfx 81
  frame 81 06-mixer-area
  padfx 86
  frame 86 07-effects-area
  padfx 89
  padfx 92
  frame 92 08-sequencer-area
  padfx 100
  frame 100 09-library-area
  padfx 108
  # Bar 8: back in the editor, program 59 (Tine Keys, FM); once the sound
  # has changed (the next block), B2 turns the editor to the pages of the
  # sound's source; an arpeggio from the keyboard.
  at 110 "seq-in S pc 0 58"
  button 111 13
  for i in 0 1 2 3 4 5 6 7; do
    key $((112 + i * 2)) 2 "$(echo 57 60 64 67 69 67 64 60 | cut -d' ' -f$((i + 1)))" 95
  done
  frame 116 10-editor-fm-operators
  present 118
  # Bar 9: B3 gives the display back to the host (after its pending flip);
  # PAD FX + KNOB FX pressed together take it again.
  key 128 8 57 90; key 128 8 64 80; key 128 8 69 80
  at 128 "drm-flip"
  button 128 14
  at 128 "sleep 300"
  at 128 "drm-events"
  at 128 "wait applied 0 3000"
  at 128 "snapshot $frames/11-host-screen-after-b3.png"
  at 132 "raw-in $surface 90 00 7f"
  at 132 "raw-in $surface 90 01 7f"
  at 132 "raw-in $surface 80 01 00"
  at 132 "raw-in $surface 80 00 00"
  at 132 "wait applied 1 3000"
  frame 132 12-synth-again-after-pad-and-knob-fx
  # Bar 10: the host's beat while the last chord rings out.
  at 160 "observer"
  at 160 "panel"
  at 160 "verify $main"
  at 160 "device-samples $main $work/device.raw"
  at 160 "host-samples $main $work/host.raw"
}

# In time order; the beat fills the time between commands.
timeline | sort -s -n -k1,1 | awk -v main="$main" '
  { t = $1; sub(/^[0-9]+ /, ""); if (t > now) { print "groove " main " " (t - now); now = t } print }
' > "$work/host-script.txt"

# The staged device: the synth's library, then the card identities
# (/proc/asound answers), then the simulated panel after the library.
cards="$work/asound"
sim_device_cards "$cards"
preload=$(sim_device_preload '$ZOLT_NATIVE_DIR')
bash "$root/scripts/stage-run-dir.sh" --build "$build" --host "$sim_host" -- \
  env ZOLT_TEST_ASOUND_DIR="$cards" \
  bash -c 'LD_PRELOAD="'"$preload"'" "/usr/bin/MPC Sample" "'"$work/host-script.txt"'"' \
  > "$frames/host-transcript.txt"
# Anything that did not go as planned (a wait that timed out, a frame or
# samples not saved, a write the device cut short) is shown and fails the run.
sim_device_check "$frames/host-transcript.txt"

sim_device_wav "$work/device.raw" "$out/device-mix.wav"
sim_device_wav "$work/host.raw" "$frames/host-alone.wav"
# The synth's part: what the device played minus what the host wrote.
sox -m -v 1 "$out/device-mix.wav" -v -1 "$frames/host-alone.wav" "$work/synth-part.wav"
echo "device-mix: $out/device-mix.wav (the host's own audio: $frames/host-alone.wav)"
sim_device_levels "what the device played" "$out/device-mix.wav"
sim_device_levels "the host's own audio" "$frames/host-alone.wav"
sim_device_levels "the synth's part (the difference)" "$work/synth-part.wav"
ls "$frames"/*.png
