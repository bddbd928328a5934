#!/usr/bin/env bash
# Runs the speed benchmarks (real-time factors) and, with --callgrind, counts
# instructions per sample under valgrind, which repeat exactly run to run.
#
#   scripts/bench.sh [--callgrind] [--no-build] [filter]
#
# Without --callgrind every bench/*_bench program runs under Google Benchmark;
# x_realtime is seconds of audio rendered per second of CPU at 44.1 kHz.
# With --callgrind each case of the table below renders a fixed length once
# under callgrind, collecting only inside its toggle function, and the count
# is divided by the samples it rendered. filter (a grep pattern) picks cases
# or benchmarks by name. BUILD_DIR (default build/release), FRAMES
# (default 44100) and REPETITIONS (runs of each benchmark, default 5) can be
# set in the environment.
#
# With --aarch64 the same cases are cross-built for AArch64 (into
# build/aarch64-bench) and counted under qemu-aarch64-static, which has no
# plugins here: its log of translated blocks and of every block executed
# gives the guest instructions run. Each case runs twice, with FRAMES and
# with 1, and the difference is divided by FRAMES - 1: the whole rendering
# loop is counted (the program's checksum of the output too), not only the
# toggle function. FRAMES defaults to 4410 (the log is slow: about 10 s of
# emulation per 1000 frames of a typical load); compare with callgrind at
# the same FRAMES.
set -euo pipefail
cd "$(dirname "$0")/.."

callgrind=0
aarch64=0
build=1
filter=""
for arg in "$@"; do
  case "$arg" in
    --callgrind) callgrind=1 ;;
    --aarch64) aarch64=1; callgrind=1 ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) filter="$arg" ;;
  esac
done
if [ "$aarch64" = 1 ]; then
  dir=${BUILD_DIR:-build/aarch64-bench}
  frames=${FRAMES:-4410}
else
  dir=${BUILD_DIR:-build/release}
  frames=${FRAMES:-44100}
fi

if [ "$build" = 1 ]; then
  scripts/install-deps.sh
  if [ "$aarch64" = 1 ]; then
    scripts/cross-aarch64.sh --sysroot
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
  fi
  targets=$(cd bench && ls ./*_bench.cpp | sed 's|^\./||; s|\.cpp$||')
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$(nproc)" --target $targets
fi

if [ "$callgrind" = 0 ]; then
  for exe in "$dir"/bench/*_bench; do
    [ -x "$exe" ] || continue
    # Repeated runs: the mean, median and spread follow the runs.
    args=(--benchmark_counters_tabular=true "--benchmark_repetitions=${REPETITIONS:-5}")
    [ -n "$filter" ] && args+=("--benchmark_filter=$filter")
    echo "== $(basename "$exe")"
    "$exe" "${args[@]}"
  done
  exit 0
fi

if [ "$aarch64" = 0 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for --callgrind" >&2; exit 1; }
fi

# Guest instructions one program run executes under qemu-aarch64-static:
# "in_asm" lists each translated block once, "exec" with "nochain" logs
# every execution of a block with its guest address.
qemu_count() {
  # shellcheck disable=SC2046
  $(scripts/cross-aarch64.sh --emulator) -d in_asm,exec,nochain -D /dev/fd/3 "$@" 3>&1 1>/dev/null | awk '
    /^IN:/ { block = ""; next }
    /^0x[0-9a-f]+:/ {
      if (block == "") { block = $1; sub(/^0x0*/, "", block); sub(/:$/, "", block); size[block] = 0 }
      size[block]++; next
    }
    /^Trace/ { split($4, f, "/"); pc = f[2]; sub(/^0*/, "", pc); total += size[pc] }
    END { printf "%.0f\n", total }'
}

# label | program | case ("-": none) | toggle functions [| units]. Add a line per case.
# The whole-engine cases count per stereo frame (all eight voices, chorus
# and effects); the others per sample of one voice or one effect stage.
# Several toggle functions are separated by ";": entering the second inside
# the first switches counting off again, so "write;render" counts the write
# without the engine's render; two that never call each other both count
# (the knob cases: the blocks before the knob turns and those with it). The
# PCM write cases count per call (passive, tracked), per frame (mixed) or
# per 128-frame block (the host's whole write: event queue, sequencer,
# render, mix, recorder tap). The factory bank case renders every factory
# sound in turn (BANK_FRAMES each, default FRAMES / 4) and prints the median
# and the worst sound's count per frame, from one count per sound.
# units: how many the case runs (default FRAMES); the screen cases draw 20
# whole screen frames (snapshot and drawing) and count per frame.
cases="
engine legacy analog voice (voice render)|engine_bench|legacy_voice|*zolt::Synth::renderVoice*
engine legacy analog voice (whole render)|engine_bench|legacy_voice|zoltBenchRender
engine typical load (factory Warm Pad), frame|engine_bench|typical|zoltBenchRender
engine typical legacy sound, per frame|engine_bench|typical_legacy|zoltBenchRender
engine worst case, per frame|engine_bench|worst|zoltBenchRender
engine typical load, knob turned, per frame|engine_bench|typical_knob|zoltBenchRender;zoltBenchKnob
engine worst case, knob turned, per frame|engine_bench|worst_knob|zoltBenchRender;zoltBenchKnob
engine factory bank, 8 voices each, per frame|engine_bench|bank|zoltBenchSound
filter with moving cutoff|engine_bench|filter|zoltBenchFilter
hybrid analog unison 1|hybrid_oscillator_bench|analog1|zoltBenchHybrid
hybrid analog unison 3|hybrid_oscillator_bench|analog3|zoltBenchHybrid
hybrid FM linked 4 operators|hybrid_oscillator_bench|fm-linked4|zoltBenchHybrid
hybrid FM operators 6|hybrid_oscillator_bench|fm-ops6|zoltBenchHybrid
hybrid FM operators 6 decaying|hybrid_oscillator_bench|fm-ops6-decay|zoltBenchHybrid
hybrid FM operators 6, per-sample call|hybrid_oscillator_bench|fm-ops6-alone|zoltBenchHybrid
hybrid FM operators 6, unprepared frame|hybrid_oscillator_bench|fm-ops6-unprepared|zoltBenchHybrid
hybrid wavetable with warp|hybrid_oscillator_bench|wavetable-warp|zoltBenchHybrid
hybrid granular|hybrid_oscillator_bench|granular|zoltBenchHybrid
noise white|hybrid_oscillator_bench|noise-white|zoltBenchHybrid
noise pink|hybrid_oscillator_bench|noise-pink|zoltBenchHybrid
noise wav|hybrid_oscillator_bench|noise-wav|zoltBenchHybrid
effects, all on|effects_bench|-|zoltBenchEffects
pcm write passive, own per call|pcm_write_bench|passive|zoltBenchWrite
pcm write tracked pass-through, own per call|pcm_write_bench|tracked|zoltBenchWrite
pcm mixed write silent, own per frame|pcm_write_bench|silent|zoltBenchWrite;zolt::Synth::render(*
pcm mixed write typical, own per frame|pcm_write_bench|typical|zoltBenchWrite;zolt::Synth::render(*
pcm mixed write typical, whole per frame|pcm_write_bench|typical|zoltBenchWrite
pcm host write idle synth, own per block|pcm_write_bench|silent-block|zoltBenchWrite;zolt::Synth::render(*
pcm host write idle synth, whole per block|pcm_write_bench|silent-block|zoltBenchWrite
pcm host write typical, own per block|pcm_write_bench|typical-block|zoltBenchWrite;zolt::Synth::render(*
pcm host write typical, whole per block|pcm_write_bench|typical-block|zoltBenchWrite
screen frame: sound page, wavetable 3D|screen_bench|sound-wavetable|zoltBenchScreen|20
screen frame: sound page, FM operators|screen_bench|sound-fm|zoltBenchScreen|20
screen frame: sound page, grain cloud|screen_bench|sound-grains|zoltBenchScreen|20
screen frame: sound page, noise envelope|screen_bench|sound-noise|zoltBenchScreen|20
screen frame: sound page, LFO 3|screen_bench|sound-lfo|zoltBenchScreen|20
screen frame: sound page, home mixer|screen_bench|sound-mixer|zoltBenchScreen|20
screen frame: sound page, classic wavetable|screen_bench|sound-classic-wavetable|zoltBenchScreen|20
screen frame: source picker|screen_bench|sources|zoltBenchScreen|20
screen frame: preset library|screen_bench|library|zoltBenchScreen|20
screen frame: sequencer|screen_bench|sequence|zoltBenchScreen|20
screen frame: session page|screen_bench|session|zoltBenchScreen|20
screen frame: info page|screen_bench|info|zoltBenchScreen|20
screen frame: workflow editor overlay|screen_bench|workflow-editor|zoltBenchScreen|20
screen frame: workflow assign overlay|screen_bench|workflow-assign|zoltBenchScreen|20
"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-48s %14s\n' "case ($frames frames or calls; screens: 20)" "instr/unit"
n=0
while IFS='|' read -r label program name toggle units; do
  [ -n "$label" ] || continue
  if [ -n "$filter" ] && ! printf '%s %s\n' "$label" "$name" | grep -q -- "$filter"; then
    continue
  fi
  exe="$dir/bench/$program"
  if [ ! -x "$exe" ]; then
    printf '%-48s %14s\n' "$label" "(no $program)"
    continue
  fi
  n=$((n + 1))
  file="$out/$n.out"
  count=${units:-$frames}
  if [ "$name" = "-" ]; then
    run=("$exe" --callgrind "$count")
  else
    run=("$exe" --callgrind "$name" "$count")
  fi
  if [ "$name" = bank ]; then
    if [ "$aarch64" = 1 ]; then
      printf '%-48s %14s\n' "$label" "(callgrind only)"
      continue
    fi
    each=${BANK_FRAMES:-$((frames / 4))}
    # One dump per sound: the counts inside zoltBenchSound of that call.
    if ! valgrind --tool=callgrind "--toggle-collect=$toggle" "--dump-after=$toggle" \
        --callgrind-out-file="$file" "$exe" --callgrind bank "$each" >"$out/$n.log" 2>&1; then
      printf '%-48s %14s\n' "$label" "(failed)"
      continue
    fi
    for dump in "$file".*; do
      awk '/^totals:/ { print $2; exit }' "$dump"
    done | sort -n | awk -v l="$label" -v n="$each" '
      { v[NR] = $1 / n }
      END {
        if (NR == 0) { printf "%-48s %14s\n", l, "(no counts)"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%-48s %14.1f  median of %d sounds, %d frames each\n", l, m, NR, n
        printf "%-48s %14.1f  worst sound\n", "", v[NR]
      }'
    continue
  fi
  if [ "$aarch64" = 1 ]; then
    # The program's last argument is the length: once as asked, once 1.
    # shellcheck disable=SC2046
    if ! $(scripts/cross-aarch64.sh --emulator) "${run[@]}" >"$out/$n.log" 2>&1; then
      printf '%-48s %14s\n' "$label" "(failed)"
      continue
    fi
    long=$(qemu_count "${run[@]}")
    short=$(qemu_count "${run[@]:0:${#run[@]}-1}" 1)
    awk -v l="$label" -v ir="$((long - short))" -v n="$((count - 1))" 'BEGIN { printf "%-48s %14.1f\n", l, ir / n }'
    continue
  fi
  toggles=()
  IFS=';' read -r -a names <<< "$toggle"
  for t in "${names[@]}"; do toggles+=("--toggle-collect=$t"); done
  if ! valgrind --tool=callgrind "${toggles[@]}" --callgrind-out-file="$file" \
      "${run[@]}" >"$out/$n.log" 2>&1; then
    printf '%-48s %14s\n' "$label" "(failed)"
    continue
  fi
  ir=$(awk '/^totals:/ { print $2; exit }' "$file")
  [ -n "$ir" ] || ir=$(awk '/^summary:/ { print $2; exit }' "$file")
  units=$count
  # Block cases write the frames in whole 128-frame blocks.
  case "$name" in *-block) units=$(((count + 127) / 128)) ;; esac
  awk -v l="$label" -v ir="${ir:-0}" -v n="$units" 'BEGIN { printf "%-48s %14.1f\n", l, ir / n }'
done <<< "$cases"
