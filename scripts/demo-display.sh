#!/usr/bin/env bash
# The synth's screen on a simulated device display: the test host plays the
# device's host program ("/usr/bin/MPC Sample", in a private namespace staged
# by scripts/stage-run-dir.sh) with the library preloaded and the simulated
# DRM panel behind it. The host sets its mode and shows its own frames; the
# synth takes the display, redraws while the host keeps flipping pages, gives
# it back when the user asks (only after the host's pending flip completed)
# and takes it again. What the panel showed is saved as PNG frames:
#
#   scripts/demo-display.sh [OUT_DIR] [BUILD_DIR]   (default out/display, build/release)
#
# Needs root (private namespaces) and a build with the library, the watcher,
# the test host and the simulated display (tests/support).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/out/display}" && cd "${1:-$root/out/display}" && pwd)
build=$(cd "${2:-$root/build/release}" && pwd)
host="$build/tests/support/test_host"
panel="$build/tests/support/libzolt_sim_display.so"
for f in "$host" "$panel"; do
  [ -f "$f" ] || { echo "demo-display: $f is missing (build test_host and test_sim_display_preload)" >&2; exit 2; }
done
rm -f "$out"/*.png
script="$out/host-script.txt"
cat > "$script" <<SCRIPT
drm-open
drm-buffers 2
drm-mode
snapshot $out/1-host-own-frame.png
drm-flip
drm-events
drm-flip
drm-events
wait applied 1 5000
snapshot $out/2-synth-takes-the-display.png
drm-flipper 30
observer
snapshot $out/3-synth-while-the-host-flips.png
drm-flip
view 0
sleep 300
snapshot $out/4-given-back-only-after-the-flip-event.png
drm-events
wait applied 0 3000
snapshot $out/5-host-frame-again.png
view 1
wait applied 1 3000
snapshot $out/6-synth-again.png
observer
panel
SCRIPT
bash "$root/scripts/stage-run-dir.sh" --build "$build" --host "$host" -- \
  bash -c 'LD_PRELOAD="$ZOLT_NATIVE_DIR/libzolt_native_observer.so:'"$panel"'" "/usr/bin/MPC Sample" "'"$script"'"' \
  | tee "$out/host-transcript.txt" | grep -E '^(snapshot|observer|panel|wait|drm-flipper)'
rm -f "$script"
