#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# The AArch64 build's arm64 libraries are not installed: scripts/cross-aarch64.sh
# downloads and unpacks them into a private sysroot, which needs apt to know
# the arm64 architecture (an apt source setting; nothing arm64 is installed).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libdeflate-dev libasound2-dev linux-libc-dev libdrm-dev libpng-dev
  pkg-config sox valgrind file util-linux
  g++-aarch64-linux-gnu qemu-user-static
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
need_arm64_lists=0
if ! dpkg --print-foreign-architectures | grep -qx arm64 || ! apt-cache show libgtest-dev:arm64 >/dev/null 2>&1; then
  need_arm64_lists=1
fi
[ ${#missing[@]} -eq 0 ] && [ "$need_arm64_lists" -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ "$need_arm64_lists" -eq 1 ]; then
  echo "adding the arm64 architecture to apt (package lists only)"
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
