#!/usr/bin/env bash
# Builds and runs every test: an optimised g++ build, then the AArch64 build
# for the device under emulation (scripts/cross-aarch64.sh), then a clang
# build with AddressSanitizer + UndefinedBehaviorSanitizer (which also runs
# the fuzz targets for a short while), then the ThreadSanitizer stress tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== optimised build (g++)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== the self-check (release build)"
scripts/selfcheck.sh --build build/release

echo "== AArch64 build for the device, run under emulation"
JOBS="$jobs" NATIVE_BUILD_DIR=build/release scripts/cross-aarch64.sh

echo "== address + undefined sanitizer build (clang), with fuzzing"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLT_SANITIZE=address -DZOLT_FUZZ=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== thread sanitizer build (clang), concurrency tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLT_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --no-tests=ignore

echo "all test builds passed"
