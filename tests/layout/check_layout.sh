#!/usr/bin/env bash
# The design rules of the tree, checked on the sources:
#  - the engine and the regions run on the audio thread or are mapped by both
#    processes: they include no container or stream header of the C++
#    library and no platform header (any <....h>);
#  - the preloaded library (preload/) and the watcher (watcher/) never
#    include each other's files, and the library never includes the file work
#    (files/).
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
status=0

offend() {
  echo "layout rule: $1"
  status=1
}

sources() { # sources() folder...: C++ sources and headers below the folders
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort
}

banned_std='string|string_view|vector|iostream|fstream|sstream|filesystem|map|unordered_map|memory|functional|mutex|thread|condition_variable|future'
while IFS= read -r file; do
  while IFS= read -r hit; do
    offend "$file: $hit (engine and region code use fixed arrays and no platform headers)"
  done < <(grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(($banned_std)>|[^>]*\.h>)" "$file" || true)
done < <(sources engine regions)

# Include names that belong to one side: the headers found in its folders,
# by the name code includes them with (zolt/x.h for public ones).
side_headers() {
  local folder
  for folder in "$@"; do
    [ -d "$folder" ] || continue
    find "$folder" -type f -name '*.h' | while IFS= read -r h; do
      case "$h" in
        */include/*) echo "${h#*/include/}" ;;
        *) basename "$h" ;;
      esac
    done
  done | sort -u
}

check_side() { # check_side <label> <folders of the side> -- <forbidden folders...>
  local label=$1 own=$2; shift 3
  local forbidden
  forbidden=$(side_headers "$@")
  local dirs_pattern
  dirs_pattern=$(printf '%s|' "$@"); dirs_pattern=${dirs_pattern%|}
  while IFS= read -r file; do
    while IFS= read -r line; do
      local name
      name=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<<"${line#*:}")
      if grep -q -E "(^|/)($dirs_pattern)/" <<<"$name" || grep -qxF "$name" <<<"$forbidden"; then
        offend "$file:$line ($label must not include $name)"
      fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(sources "$own")
}

check_side "the preloaded library" preload -- watcher files
check_side "the watcher" watcher -- preload

[ "$status" = 0 ] && echo "layout rules hold"
exit "$status"
