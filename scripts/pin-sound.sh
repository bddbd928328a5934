#!/usr/bin/env bash
# Re-pins the sound: renders every factory and showcase sound with the
# optimised g++ build and writes their digests to tests/tools/pinned_sound.txt.
# Run it only after a change that is meant to alter the samples, and say in
# the commit what changed and by how much.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$(nproc)" --target zolt_sound_digest
build/release/tools/zolt_sound_digest > tests/tools/pinned_sound.txt
echo "pinned $(wc -l < tests/tools/pinned_sound.txt) sounds in tests/tools/pinned_sound.txt"
