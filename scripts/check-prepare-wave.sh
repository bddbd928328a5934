#!/usr/bin/env bash
# The watcher's --prepare-wave mode on a small staged run directory, run
# through an emulator, against a reference watcher of the build machine:
#
#   scripts/check-prepare-wave.sh "EMULATOR WORDS" WATCHER [REFERENCE_WATCHER]
#
# EMULATOR WORDS (may be "") prefix every run of WATCHER. The card holds a
# single-cycle table, a multi-cycle recording at another rate, a noise file
# and a broken file. Both watchers prepare their own run directory from the
# same card; their status lines and both bank files must be identical byte
# for byte (the banks are the device's input: the same WAV files must give
# the same tables on AArch64 as on x86-64). Without a reference the lines
# and the files' sizes are checked only. Malformed command lines must exit
# with status 2 and write nothing.
#
# Everything happens in a private mount namespace with tmpfs over /run and
# /media, so nothing of the machine's own is touched.
set -euo pipefail
emulator=$1
watcher=$(realpath "$2")
reference=${3:+$(realpath "$3")}

if [ -z "${ZOLT_CHECK_OUTER_MNT_NS:-}" ]; then
  ZOLT_CHECK_OUTER_MNT_NS=$(readlink /proc/self/ns/mnt) \
    exec unshare --mount --propagation private -- "$0" "$emulator" "$watcher" "$reference"
fi
# Never mount over the machine's own /run: the namespace must be new.
if [ "$(readlink /proc/self/ns/mnt)" = "$ZOLT_CHECK_OUTER_MNT_NS" ]; then
  echo "not inside a private mount namespace" >&2
  exit 1
fi
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /media

fail() { echo "FAIL: $*"; exit 1; }
read -r -a run_prefix <<<"$emulator"

card=/media/CARD_1
out=$card/MPC-ZOLT-SESSIONS/RUN-1
mkdir -p "$out" "$card/autorun/wavetables"
sox -R -n -r 48000 -b 16 -c 1 "$card/autorun/wavetable.wav" synth 600s sawtooth 80
sox -R -n -r 44100 -b 16 -c 1 "$card/autorun/wavetables/chord.wav" synth 0.5 sine 220 sine 277.2 sine 329.6 remix - gain -12
sox -R -n -r 22050 -b 16 -c 2 "$card/autorun/wavetables/pluck.wav" synth 0.3 pluck 110 fade 0 0.3 0.2 gain -6
sox -R -n -r 44100 -b 16 -c 1 "$card/autorun/wavetables/noise.wav" synth 0.2 whitenoise gain -6
head -c 100 /dev/zero | tr '\0' x >"$card/autorun/wavetables/broken.wav"

# prepare WATCHER PREFIX... RUN_DIR: status lines into RUN_DIR.out.
prepare() {
  local dir=${*: -1}
  mkdir -p "$dir"
  printf '%s\n' "$out" >"$dir/report-dir"
  local status=0
  "${@:1:$#-1}" --prepare-wave "$dir" >"$dir.out" || status=$?
  [ "$status" -eq 0 ] || fail "--prepare-wave exited with $status: $(cat "$dir.out")"
}

prepare "${run_prefix[@]}" "$watcher" /run/mpc-zolt-v04-1
echo "status lines:"
sed 's/^/  /' /run/mpc-zolt-v04-1.out
grep -q '^wavetable_import=READY total_banks=[0-9]*$' /run/mpc-zolt-v04-1.out || fail "no READY line"
grep -q '^sample_import=SKIPPED name=broken.wav ' /run/mpc-zolt-v04-1.out || fail "the broken file was not reported"
for f in waves.bin grains.bin; do
  [ -s "/run/mpc-zolt-v04-1/$f" ] || fail "no $f"
done

if [ -n "$reference" ]; then
  prepare "$reference" /run/mpc-zolt-v04-2
  cmp /run/mpc-zolt-v04-1.out /run/mpc-zolt-v04-2.out || fail "status lines differ from the reference watcher's"
  for f in waves.bin grains.bin; do
    cmp "/run/mpc-zolt-v04-1/$f" "/run/mpc-zolt-v04-2/$f" || fail "$f differs from the reference watcher's"
  done
  echo "status lines, waves.bin and grains.bin are those of the reference watcher, byte for byte"
fi

for args in "" "--prepare-wave" "--prepare-wave /run/mpc-zolt-v04-x" "--bogus /run/mpc-zolt-v04-1"; do
  status=0
  # shellcheck disable=SC2086
  output=$("${run_prefix[@]}" "$watcher" $args) || status=$?
  [ "$status" -eq 2 ] || fail "'$args' exited with $status, not 2"
  [ -z "$output" ] || fail "'$args' printed: $output"
done
echo "malformed command lines exit with status 2"
echo "prepare-wave check passed"
