#!/usr/bin/env bash
# The AArch64 build for the device, run here under user-mode emulation:
#
#   scripts/cross-aarch64.sh            sysroot, build, checks, tests
#   scripts/cross-aarch64.sh --sysroot  only fill the private sysroot
#   scripts/cross-aarch64.sh --emulator print the command that runs an
#                                       AArch64 program here (for scripts)
#
# Steps: (1) Debian's arm64 -dev packages are downloaded and unpacked into
# build/aarch64-sysroot (never installed); (2) the whole tree is built with
# cmake/toolchain-aarch64.cmake into build/aarch64; (3) the deliverables are
# checked (scripts/check-aarch64-artefacts.sh); (4) CTest runs the unit tests
# under qemu-aarch64-static, each with a time limit; (5) the watcher's
# --prepare-wave runs on a staged run directory and must write what the
# native watcher writes, byte for byte (scripts/check-prepare-wave.sh);
# (6) the render tool's default phrase and demonstration performance must
# be the native tool's WAV files byte for byte (the engine's samples are the
# same on both: no fused multiply-adds, no other difference of the
# processor's); (7) the self-check (run_selfcheck).
#
# Environment: AARCH64_BUILD_DIR (default build/aarch64), NATIVE_BUILD_DIR
# (default build/release: its watcher and render tool are the references of
# steps 5 and 6, which check without them, or are skipped, with a note when
# that build has none), JOBS (default 2), TEST_TIMEOUT (seconds per test,
# default 300; the slowest test takes about 70 s).
set -euo pipefail
cd "$(dirname "$0")/.."

toolchain_root=/usr/aarch64-linux-gnu
emulator=(qemu-aarch64-static -L "$toolchain_root")
build=${AARCH64_BUILD_DIR:-build/aarch64}
sysroot=build/aarch64-sysroot
native=${NATIVE_BUILD_DIR:-build/release}
jobs=${JOBS:-2}

# Debian's arm64 packages the build needs, unpacked into the sysroot: static
# GoogleTest, libdeflate (static for the watcher, shared for the tests),
# ALSA's headers, nlohmann-json (headers only, architecture "all"), and
# Google Benchmark for counting the engine's instructions under emulation
# (scripts/bench.sh --aarch64).
sysroot_packages=(
  libgtest-dev:arm64 libgmock-dev:arm64
  libdeflate-dev:arm64 libdeflate0:arm64
  libasound2-dev:arm64
  nlohmann-json3-dev
  libbenchmark-dev:arm64 libbenchmark1debian:arm64
)

# Unit tests that cannot run under user-mode emulation here, and why:
# - prepare_wavetable_test re-executes itself through unshare and then
#   executes the watcher; an emulated process can only execute programs of
#   the build machine (there is no binfmt_misc handler for AArch64 in this
#   container), so both executions fail. Step 5 runs the same watcher mode
#   from the outside instead.
# - render_tool_test and midi_render_tool_test are shell scripts that run
#   zolt_render directly (a development tool); step 6 runs the tool through
#   the emulator instead.
# - the process tests (label "process") start host programs in private
#   namespaces, which again means executing AArch64 programs from inside;
#   the self-check runs the library under the emulator instead.
# - project_reader_test, pad_wave_test, pad_source_test and
#   pad_source_worker_test read projects by walking absolute paths from "/"
#   without following links; with -L the emulator answers "/" with its
#   library prefix (/usr/aarch64-linux-gnu), so the walk cannot reach /tmp.
excluded_tests='^(prepare_wavetable_test|render_tool_test|midi_render_tool_test|project_reader_test|pad_wave_test|pad_source_test|pad_source_worker_test)$'

fill_sysroot() {
  local stamp="$sysroot/.packages"
  local want
  want=$(printf '%s\n' "${sysroot_packages[@]}")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return
  fi
  echo "== AArch64 sysroot: ${sysroot_packages[*]}"
  rm -rf "$sysroot"
  mkdir -p "$sysroot/debs"
  # apt-get download fetches the .deb files only: nothing is installed.
  # As root apt warns that its sandbox user cannot write here; that is fine.
  if ! (cd "$sysroot/debs" && apt-get download "${sysroot_packages[@]}") >"$sysroot/download.log" 2>&1; then
    cat "$sysroot/download.log" >&2
    echo "cannot download the arm64 packages; scripts/install-deps.sh adds the arm64 architecture to apt" >&2
    exit 1
  fi
  for deb in "$sysroot"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  rm -rf "$sysroot/debs"
  printf '%s\n' "$want" >"$stamp"
}

# The self-check of the device's deliverables, staged and run with the
# AArch64 build under emulation: scripts/selfcheck.sh --aarch64 finds the
# deliverables in AARCH64_BUILD_DIR and runs each AArch64 program through the command in
# ZOLT_AARCH64_EMULATOR (words separated by spaces). An emulated program
# cannot execute another AArch64 program here, so the script, not the
# programs, starts each one.
run_selfcheck() {
  echo "== self-check (AArch64 under emulation)"
  AARCH64_BUILD_DIR="$build" ZOLT_AARCH64_EMULATOR="${emulator[*]}" scripts/selfcheck.sh --aarch64
}

case "${1:-}" in
  --emulator) echo "${emulator[*]}"; exit 0 ;;
  --sysroot) fill_sysroot; exit 0 ;;
  "") ;;
  *) sed -n '2,25p' "$0"; exit 2 ;;
esac

start=$(date +%s)
fill_sysroot

echo "== AArch64 build (g++ cross, -j$jobs)"
# No benchmarks: they are measured on the build machine (scripts/bench.sh).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" \
  -DZOLT_AARCH64_SYSROOT="$PWD/$sysroot" -DZOLT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

echo "== AArch64 deliverables"
scripts/check-aarch64-artefacts.sh "$build"

echo "== AArch64 unit tests under emulation"
ctest --test-dir "$build" --output-on-failure -j "$jobs" \
  --timeout "${TEST_TIMEOUT:-300}" -E "$excluded_tests" -LE process

# A deliverable or tool of a build folder, found by its file name.
program_in() { find "$1" -type f -name "$2" -perm -u+x -not -path '*/CMakeFiles/*' 2>/dev/null | head -n 1; }

echo "== AArch64 watcher --prepare-wave under emulation"
watcher=$(program_in "$build" zolt_performance_watch)
reference=$(program_in "$native" zolt_performance_watch)
if [ -z "$reference" ]; then
  echo "no native watcher in $native: the AArch64 watcher's banks are checked without a reference"
fi
scripts/check-prepare-wave.sh "${emulator[*]}" "$watcher" "$reference"

echo "== AArch64 render tool against the native one"
render=$(program_in "$build" zolt_render)
native_render=$(program_in "$native" zolt_render)
if [ -z "$native_render" ]; then
  echo "no native zolt_render in $native: not compared"
else
  renders=$(mktemp -d)
  trap 'rm -rf "$renders"' EXIT
  for take in "default|" "performance|--performance tools/examples/demo-performance.cfg"; do
    name=${take%%|*}
    read -r -a args <<<"${take#*|}"
    "${emulator[@]}" "$render" "${args[@]}" --out "$renders/$name-aarch64.wav" >/dev/null
    "$native_render" "${args[@]}" --out "$renders/$name-native.wav" >/dev/null
    cmp "$renders/$name-aarch64.wav" "$renders/$name-native.wav"
    echo "$name.wav: the same bytes on AArch64 as on $(uname -m)"
  done
fi

run_selfcheck

echo "AArch64 part passed in $(($(date +%s) - start)) s"
