#!/usr/bin/env bash
# The device-free demonstration: builds the tools and renders sounds into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$(nproc)"
mkdir -p out
build/release/tools/zolt_screen_demo out/screen-primitives.png
echo "demonstration files are written to out/"
