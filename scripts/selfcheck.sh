#!/usr/bin/env bash
# The self-check: the preloaded library against the fixture ALSA library,
# without the device, then the watcher's verdict on what it left:
#
#   scripts/selfcheck.sh [--build DIR] [--preload-first LIB]
#   scripts/selfcheck.sh --aarch64
#
# A run directory is staged in private mount and PID namespaces
# (scripts/stage-run-dir.sh: tmpfs over /run and /media, waves.bin and
# grains.bin prepared from a card with one user wavetable, the library
# installed as libzolt_native_observer.so; root needed). zolt_preload_check
# and libzolt_seq_fixture are copied into it, the program runs from there
# with the library preloaded, then `zolt_performance_watch --self-check`
# judges the observer and capture regions it left. Both programs' lines are
# printed; the exit status is the program's when it failed, else the
# watcher's (0 only when both passed).
#
# Options:
#   --build DIR          build tree (default build/release)
#   --preload-first LIB  preloaded before the library (a sanitizer build's
#                        runtime)
#   --aarch64            the AArch64 build (AARCH64_BUILD_DIR, default
#                        build/aarch64), every program started through the
#                        emulator (ZOLT_AARCH64_EMULATOR, default the one of
#                        scripts/cross-aarch64.sh --emulator): an emulated
#                        process cannot start AArch64 programs itself here,
#                        so this script starts each one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inside the staged namespace: run both programs.
if [ "${1:-}" = "--staged" ]; then
  program=$2 fixture=$3 watcher=$4 first=$5 emulator=$6
  run=$ZOLT_NATIVE_DIR
  read -r -a run_with <<<"$emulator"
  # The library's self-check mode needs the program at exactly this path,
  # and the program finds the fixture in its own directory.
  install -m 0755 "$program" "$run/zolt_preload_check"
  install -m 0644 "$fixture" "$run/libzolt_seq_fixture.so"
  preload="$run/libzolt_native_observer.so"
  [ -z "$first" ] || preload="$first:$preload"
  check=0
  if [ -n "$emulator" ]; then
    # The preload is the emulated program's, not the emulator's.
    "${run_with[@]}" -E "LD_PRELOAD=$preload" "$run/zolt_preload_check" || check=$?
  else
    LD_PRELOAD="$preload" "$run/zolt_preload_check" || check=$?
  fi
  verdict=0
  "${run_with[@]}" "$watcher" --self-check "$run" || verdict=$?
  if [ "$check" -ne 0 ] || [ "$verdict" -ne 0 ]; then
    echo "selfcheck: zolt_preload_check exited $check, zolt_performance_watch --self-check exited $verdict" >&2
  fi
  [ "$check" -eq 0 ] || exit "$check"
  exit "$verdict"
fi

build="$root/build/release"
first=""
emulator=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --preload-first) first=$(realpath "$2"); shift 2 ;;
    --aarch64)
      build=${AARCH64_BUILD_DIR:-$root/build/aarch64}
      emulator=${ZOLT_AARCH64_EMULATOR:-$("$root/scripts/cross-aarch64.sh" --emulator)}
      shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "selfcheck: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -d "$build" ] || { echo "selfcheck: no build folder $build (build it first)" >&2; exit 2; }
build=$(cd "$build" && pwd)
program="$build/selfcheck/zolt_preload_check"
fixture="$build/selfcheck/libzolt_seq_fixture.so"
watcher="$build/watcher/zolt_performance_watch"
for f in "$program" "$fixture" "$watcher" "$build/preload/libzolt_performance_observer.so"; do
  [ -f "$f" ] || { echo "selfcheck: $f is missing (build it first)" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "selfcheck: needs root (the run directory is staged in private mount and PID namespaces)" >&2
  exit 2
fi

# One user wavetable on the card, as a device has: the banks then hold a
# user table and its sample source beside the built-in one.
card=$(mktemp -d)
trap 'rm -rf "$card"' EXIT
sox -R -n -r 44100 -b 16 -c 1 "$card/chord.wav" synth 0.5 sine 220 sine 277.2 sine 329.6 remix - gain -12

"$root/scripts/stage-run-dir.sh" --build "$build" --wave "$card/chord.wav" ${emulator:+--emulator "$emulator"} \
  -- bash "$0" --staged "$program" "$fixture" "$watcher" "$first" "$emulator"
