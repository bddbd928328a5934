#!/usr/bin/env bash
# Stages a run directory the way the device's start-up does, inside a
# private mount and PID namespace that vanishes with the command:
#
#   scripts/stage-run-dir.sh [options] -- COMMAND [ARGS...]
#
# In the namespace: tmpfs over /run and /media; a card /media/CARD with the
# session's output folder MPC-ZOLT-SESSIONS/RUN-1; the run directory
# /run/mpc-zolt-v04-<digits> with report-dir, performance.cfg, and waves.bin
# and grains.bin made by `zolt_performance_watch --prepare-wave`; the
# library installed there as libzolt_native_observer.so. Then COMMAND runs
# with ZOLT_NATIVE_DIR naming the run directory (the library is not
# preloaded: COMMAND decides what runs with it) and its exit status is the
# script's.
#
# Options:
#   --build DIR     build tree with the watcher and the library (default build/release)
#   --digits N      the run directory's number (default 1)
#   --config FILE   performance.cfg to install (default: a minimal valid one)
#   --wave FILE     a WAV file for the card's autorun/wavetables (repeatable)
#   --host PROGRAM  placed at "/usr/bin/MPC Sample" (an overlay on /usr/bin)
#   --emulator WORDS  runs the build's watcher through this command (an
#                   AArch64 build under qemu: "qemu-aarch64-static -L ...")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build/release"
digits=1
config=""
host=""
emulator=""
waves=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --digits) digits=$2; shift 2 ;;
    --config) config=$(realpath "$2"); shift 2 ;;
    --wave) waves+=("$(realpath "$2")"); shift 2 ;;
    --host) host=$(realpath "$2"); shift 2 ;;
    --emulator) emulator=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "stage-run-dir: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "stage-run-dir: no command" >&2; exit 2; }
case "$digits" in
  ''|*[!0-9]*) echo "stage-run-dir: --digits takes 1 to 10 digits" >&2; exit 2 ;;
esac
[ ${#digits} -le 10 ] || { echo "stage-run-dir: --digits takes 1 to 10 digits" >&2; exit 2; }

watcher="$build/watcher/zolt_performance_watch"
library="$build/preload/libzolt_performance_observer.so"
for f in "$watcher" "$library"; do
  [ -f "$f" ] || { echo "stage-run-dir: $f is missing (build it first)" >&2; exit 2; }
done

if [ "${ZOLT_STAGE_NAMESPACE:-}" != "$$" ]; then
  # Start again as the first process of new mount and PID namespaces.
  outer=$(readlink /proc/self/ns/mnt)
  exec env ZOLT_STAGE_OUTER_NS="$outer" unshare --mount --pid --fork --mount-proc --propagation private \
    bash -c 'export ZOLT_STAGE_NAMESPACE=$$; exec bash "$0" "$@"' "$0" \
    --build "$build" --digits "$digits" ${config:+--config "$config"} ${host:+--host "$host"} \
    ${emulator:+--emulator "$emulator"} \
    $(for w in "${waves[@]}"; do printf -- '--wave %q ' "$w"; done) -- "$@"
fi
# Never mount over the machine's own /run: the namespace must be new.
if [ "$(readlink /proc/self/ns/mnt)" = "${ZOLT_STAGE_OUTER_NS:-}" ]; then
  echo "stage-run-dir: not inside a private mount namespace" >&2
  exit 1
fi

mount -t tmpfs -o mode=0755,nosuid tmpfs /run
mount -t tmpfs -o mode=0755,nosuid tmpfs /media
card=/media/CARD
output="$card/MPC-ZOLT-SESSIONS/RUN-1"
mkdir -p "$output" "$card/autorun/wavetables"
for w in "${waves[@]}"; do
  cp "$w" "$card/autorun/wavetables/"
done

run="/run/mpc-zolt-v04-$digits"
mkdir -m 0700 "$run"
printf '%s\n' "$output" > "$run/report-dir"
if [ -n "$config" ]; then
  cp "$config" "$run/performance.cfg"
else
  printf 'MPC-ZOLT-PERFORMANCE 11\n' > "$run/performance.cfg"
fi
read -r -a run_with <<<"$emulator"
"${run_with[@]}" "$watcher" --prepare-wave "$run" > "$run/prepare-wave.log"
install -m 0755 "$library" "$run/libzolt_native_observer.so"

if [ -n "$host" ]; then
  mkdir -p /run/.usr-bin/upper /run/.usr-bin/work
  mount -t overlay overlay -o lowerdir=/usr/bin,upperdir=/run/.usr-bin/upper,workdir=/run/.usr-bin/work /usr/bin
  install -m 0755 "$host" "/usr/bin/MPC Sample"
fi

export ZOLT_NATIVE_DIR="$run"
exec "$@"
