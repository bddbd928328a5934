# The display takeover (namespace zolt::native_view): its state machine, the
# following of the host's DRM calls, the worker and the self-check go into
# the library's core; the interposed ioctl, read, __read_chk and close and
# the zolt_view_selftest export into the shared library only.

# The kernel's DRM headers as <drm/drm.h>: the toolchain's own where it has
# them (the AArch64 cross toolchain), else Debian's copy of the same kernel
# headers from libdrm-dev, reached through a drm/ link in the build tree
# (the library never links libdrm).
include(CheckIncludeFileCXX)
check_include_file_cxx(drm/drm_mode.h ZOLT_HAVE_KERNEL_DRM_HEADERS)
add_library(kernel_drm_headers INTERFACE)
if(NOT ZOLT_HAVE_KERNEL_DRM_HEADERS)
  find_path(ZOLT_LIBDRM_HEADERS drm_mode.h PATH_SUFFIXES libdrm REQUIRED)
  set(drm_link_folder ${CMAKE_BINARY_DIR}/kernel-drm-headers)
  file(MAKE_DIRECTORY ${drm_link_folder})
  file(CREATE_LINK ${ZOLT_LIBDRM_HEADERS} ${drm_link_folder}/drm SYMBOLIC)
  target_include_directories(kernel_drm_headers SYSTEM INTERFACE ${drm_link_folder})
endif()

target_sources(zolt_observer_core PRIVATE
  native_view.cpp
  native_view_calls.cpp
  native_view_follow.cpp
  native_view_frame.cpp
  native_view_process.cpp
  native_view_selftest.cpp
  native_view_start.cpp
)
# No exception machinery in the library: without landing pads the C++
# unwinder (and its thread-local state) is never linked in.
set_source_files_properties(native_view.cpp native_view_calls.cpp native_view_follow.cpp native_view_frame.cpp
  native_view_process.cpp native_view_selftest.cpp native_view_start.cpp native_view_interposers.cpp
  PROPERTIES COMPILE_OPTIONS -fno-exceptions)
find_package(Threads REQUIRED)
target_link_libraries(zolt_observer_core PUBLIC zolt_screen kernel_drm_headers Threads::Threads ${CMAKE_DL_LIBS})
target_sources(zolt_performance_observer PRIVATE native_view_interposers.cpp)
