# Cross-building for the device (Linux on AArch64) with Debian's
# aarch64-linux-gnu toolchain; CTest runs the built programs under
# qemu-aarch64-static. scripts/cross-aarch64.sh fills the private sysroot and
# uses this file; see the README ("The AArch64 build").
#
# Two roots are searched for libraries, headers and CMake packages:
# - /usr/aarch64-linux-gnu: the cross toolchain's own C and C++ libraries
#   (and its loader, which qemu finds through -L);
# - ZOLT_AARCH64_SYSROOT: Debian's arm64 -dev packages the build needs
#   (GoogleTest, libdeflate, nlohmann-json, ALSA headers), unpacked, never
#   installed. An arm64 C library installed on the machine would be mixed
#   with the toolchain's loader under qemu -L, and thread creation then
#   never returns; the private sysroot holds no C library at all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ZOLT_AARCH64_TOOLCHAIN_ROOT /usr/aarch64-linux-gnu)
if(NOT ZOLT_AARCH64_SYSROOT)
  set(ZOLT_AARCH64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/aarch64-sysroot")
endif()
get_filename_component(ZOLT_AARCH64_SYSROOT "${ZOLT_AARCH64_SYSROOT}" ABSOLUTE)
# try_compile projects re-read this file: hand them the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOLT_AARCH64_SYSROOT)

set(CMAKE_FIND_ROOT_PATH "${ZOLT_AARCH64_SYSROOT}" "${ZOLT_AARCH64_TOOLCHAIN_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Headers the code includes as system headers (<alsa/asoundlib.h>,
# <libdeflate.h>, <nlohmann/json.hpp>) come from the sysroot, searched after
# the toolchain's own, as /usr/include is on the build machine.
# -Wno-psabi: GCC notes that passing a pair of doubles changed in GCC 10;
# everything here is built by one compiler.
set(CMAKE_C_FLAGS_INIT "-idirafter ${ZOLT_AARCH64_SYSROOT}/usr/include -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${ZOLT_AARCH64_SYSROOT}/usr/include -Wno-psabi")

# pkg-config answers from the sysroot's arm64 .pc files only.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
  "${ZOLT_AARCH64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ZOLT_AARCH64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZOLT_AARCH64_SYSROOT}")

# CTest (and anything else that runs a built program through CMake) runs it
# under user-mode emulation; -L gives the guest the toolchain's loader and
# C library.
find_program(ZOLT_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOLT_QEMU_AARCH64};-L;${ZOLT_AARCH64_TOOLCHAIN_ROOT}")
