#!/usr/bin/env bash
# Regenerates the golden images of the screens (tests/screen/golden/*.png)
# from their scenes. Run it after a deliberate change to a screen, then look
# at every changed picture before committing it.
#   scripts/update-screen-golden.sh [build directory]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
fi
cmake --build "$dir" -j2 --target zolt_screen_gallery
mkdir -p tests/screen/golden
rm -f tests/screen/golden/*.png
"$dir/tools/zolt_screen_gallery" --golden tests/screen/golden
git status --short tests/screen/golden
