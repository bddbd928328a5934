#!/usr/bin/env bash
# Checks the device's deliverables in an AArch64 build folder:
#
#   scripts/check-aarch64-artefacts.sh BUILD_DIR
#
# - every deliverable is a 64-bit AArch64 ELF file;
# - zolt_performance_watch is statically linked: no program interpreter, no
#   dynamic section, nothing needed at start;
# - libzolt_performance_observer.so needs only the C, maths, threads and
#   dynamic-linking libraries and the loader (it reaches ALSA through
#   dlsym(RTLD_NEXT, ...), never by linking);
# - the glibc versions that each dynamic deliverable's symbols need are
#   printed (the newest one is what the device's C library must have).
# Deliverables are found by file name anywhere in BUILD_DIR. One that the
# source tree does not build yet (no CMakeLists.txt names it) is reported
# and passed over; one that the tree builds must be there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tree builds a deliverable when some CMakeLists.txt names its target.
in_tree() { grep -rqsE --include=CMakeLists.txt --include="*.cmake" -- "add_(executable|library)\($1[ )]" . --exclude-dir=build; }

find_artefact() { find "$build" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1; }

# Fails (returns 1) unless FILE is a 64-bit AArch64 ELF file.
check_aarch64_elf() {
  local file=$1 header machine
  header=$(readelf -h "$file" 2>&1) || { fail "$file: not an ELF file"; return 1; }
  grep -q 'Class:[[:space:]]*ELF64' <<<"$header" || { fail "$file: not a 64-bit ELF file"; return 1; }
  machine=$(sed -n 's/^ *Machine:[[:space:]]*//p' <<<"$header")
  [ "$machine" = AArch64 ] || { fail "$file: built for $machine, not AArch64"; return 1; }
}

# The glibc versions a dynamic ELF file needs, one a line, oldest first.
glibc_versions() {
  readelf -V -W "$1" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -u -V
}

print_glibc_needs() {
  local file=$1 versions
  versions=$(glibc_versions "$file")
  if [ -z "$versions" ]; then
    echo "$(basename "$file"): needs no versioned glibc symbol"
  else
    echo "$(basename "$file"): needs glibc $(tail -n 1 <<<"$versions") (versions used: $(tr '\n' ' ' <<<"$versions"))"
  fi
}

# check FILE TARGET KIND: KIND is static (the watcher), observer (the
# preloaded library) or plain (any other deliverable).
check() {
  local name=$1 target=$2 kind=$3 file
  if ! in_tree "$target"; then
    echo "$name: not in this tree yet"
    return
  fi
  file=$(find_artefact "$name")
  if [ -z "$file" ]; then
    fail "$name: the tree builds it but $build has no such file"
    return
  fi
  check_aarch64_elf "$file" || return 0
  local before=$failures needed
  needed=$(readelf -d -W "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  case "$kind" in
    static)
      readelf -l -W "$file" | grep -q 'INTERP' && fail "$name: has a program interpreter (not static)"
      [ -z "$needed" ] || fail "$name: needs shared libraries: $needed"
      [ "$failures" -eq "$before" ] && echo "$name: AArch64, statically linked"
      ;;
    observer)
      local allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux-aarch64\.so\.1)$'
      [ -n "$needed" ] || fail "$name: needs no library at all (not linked against the C library?)"
      for lib in $needed; do
        grep -Eq "$allowed" <<<"$lib" || fail "$name: needs $lib"
      done
      [ "$failures" -eq "$before" ] && echo "$name: AArch64, needs only $needed"
      print_glibc_needs "$file"
      ;;
    plain)
      echo "$name: AArch64"
      ;;
  esac
  return 0
}

check zolt_performance_watch zolt_performance_watch static
check libzolt_performance_observer.so zolt_performance_observer observer
check zolt_preload_check zolt_preload_check plain
check libzolt_seq_fixture.so zolt_seq_fixture plain

[ "$failures" -eq 0 ] || { echo "$failures artefact check(s) failed"; exit 1; }
