#!/usr/bin/env bash
# The device-free demonstration: builds the tools, renders sounds into WAV
# files and draws a screen frame and the gallery of every screen into PNG
# files (out/screens/index.html); as root also the simulated device (what it
# plays, out/device-mix.wav, and shows, out/device/*.png), all in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$(nproc)"
mkdir -p out
render=build/release/tools/zolt_render

echo "== the self-check: the preloaded library against the fixture ALSA library, then the watcher's verdict"
if [ "$(id -u)" -eq 0 ]; then
  # A verdict other than PASS is shown above and the demonstration goes on.
  scripts/selfcheck.sh | grep -E '^[a-z_]+=(PASS|FAIL|MISSING)( |$)' ||
    echo "(the self-check did not pass everything: see the verdicts above)"
else
  echo "(skipped: the self-check stages its run directory in private namespaces, which need root)"
fi
echo "== the default sound: chord, held note, pitch bend, sustain pedal"
"$render" --out out/default.wav
echo "== a few factory sounds"
for n in 0 12 48 60 68 76 84; do
  "$render" --factory "$n" --out "out/factory-$n.wav"
done
echo "== hybrid oscillator sources, noise and the arpeggiator"
"$render" --showcase out/showcase
echo "== a saved performance: its sound playing its 16-step pattern at 112 BPM"
"$render" --performance tools/examples/demo-performance.cfg --out out/performance.wav
echo "== a MIDI file of the project's own (nine bars, three channels) with two factory sounds"
build/release/tools/zolt_make_demo_midi out/demo-song.mid
for n in 58 36; do
  "$render" --factory "$n" --midi out/demo-song.mid --out "out/midi-song-$n.wav"
done
echo "== the screen's drawing primitives"
build/release/tools/zolt_screen_demo out/screen-primitives.png
echo "== the screen gallery: every screen, open out/screens/index.html in a browser"
rm -rf out/screens
mkdir -p out/screens
build/release/tools/zolt_screen_gallery out/screens
echo "== the synth's screen on a simulated device display: PNG frames in out/display"
if [ "$(id -u)" -eq 0 ]; then
  scripts/demo-display.sh out/display
else
  echo "(skipped: the simulated device runs in private namespaces, which need root)"
fi
echo "== the simulated device: the host's own beat, a keyboard phrase, the main volume knob, the pads and the screen switch"
if [ "$(id -u)" -eq 0 ]; then
  scripts/demo-device.sh out
else
  echo "(skipped: the simulated device runs in private namespaces, which need root)"
fi
echo "== pad samples of a generated device project on a simulated card: one picked on the simulated device and played (out/pad-source.wav, out/pad-source.png), then the card's cache replayed into the banks"
if [ "$(id -u)" -eq 0 ]; then
  scripts/demo-pad-sources.sh build/release/watcher/zolt_performance_watch out
else
  echo "(skipped: the simulated card is mounted in a private namespace, which needs root)"
fi
echo "demonstration files are in out/ (the whole factory bank: $render --factory-bank out/factory)"
