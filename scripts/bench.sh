#!/usr/bin/env bash
# Runs the speed benchmarks (real-time factors) and, with --callgrind, counts
# instructions per sample under valgrind, which repeat exactly run to run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$(nproc)"
