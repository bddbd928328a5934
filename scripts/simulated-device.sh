# The pieces the demonstrations share when they run the simulated device
# (the test host at "/usr/bin/MPC Sample" with the fake ALSA library, the
# /proc/asound shim and the simulated display): sourced, not run.
#
#   sim_device_parts BUILD_DIR      sets sim_host, sim_panel, sim_shim (or exits)
#   sim_device_cards DIR            the card identities the shim answers
#   sim_device_preload RUN_DIR      LD_PRELOAD for the host: the shim, the
#                                   synth's library, the simulated display
#   sim_device_check TRANSCRIPT     fails on a wait that timed out, something
#                                   not saved or a write the device cut short
#   sim_device_wav RAW WAV          raw 32-bit stereo samples as a WAV file
#   sim_device_levels WHAT WAV      one line: level, peak, DC, largest step

sim_device_parts() {
  local build=$1 f
  sim_host="$build/tests/support/test_host"
  sim_panel="$build/tests/support/libzolt_sim_display.so"
  sim_shim="$build/tests/support/libzolt_asound_shim.so"
  for f in "$sim_host" "$sim_panel" "$sim_shim"; do
    [ -f "$f" ] || { echo "$f is missing (build test_host, test_sim_display_preload and test_asound_shim)" >&2; exit 2; }
  done
  command -v sox >/dev/null || { echo "sox is needed" >&2; exit 2; }
}

sim_device_cards() {
  local c
  for c in 0:I2S 1:UAC2Gadget 2:HDMI 3:MIDI 4:Surface; do
    mkdir -p "$1/card${c%%:*}"
    echo "${c#*:}" > "$1/card${c%%:*}/id"
  done
}

sim_device_preload() {
  echo "$sim_shim:$1/libzolt_native_observer.so:$sim_panel"
}

sim_device_check() {
  if grep -E ' timeout|failed$|^groove.* (short=[1-9]|modified=[1-9])' "$1"; then
    echo "the simulated device did not run as planned (see $1)" >&2
    exit 1
  fi
}

sim_device_wav() {
  sox -t raw -r 44100 -e signed-integer -b 32 -c 2 -L "$1" "$2"
}

# The largest step between two neighbouring samples of one channel (a click
# would show here).
sim_device_levels() {
  local delta
  delta=$(for c in 1 2; do sox "$2" -n remix "$c" stat 2>&1 | awk '/^Maximum delta/ { print $3 }'; done | sort -g | tail -1)
  sox "$2" -n stat 2>&1 | awk -v what="$1" -v delta="$delta" '
    /^RMS +amplitude/ { rms = $3 } /^Maximum amplitude/ { peak = $3 } /^Mean +amplitude/ { mean = $3 }
    END { printf "%-34s rms %s  peak %s  mean %s  max step %s\n", what, rms, peak, mean, delta }'
}
