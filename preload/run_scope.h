// Where the library runs: only inside the host program, or under the
// self-check program of the run directory; anywhere else it stays passive.
#pragma once

#include "observer_library.h"

#include <cstddef>

namespace zolt::host {

inline constexpr char hostExecutable[] = "/usr/bin/MPC Sample";
inline constexpr char selfCheckProgram[] = "zolt_preload_check";

// Host for exactly "/usr/bin/MPC Sample", SelfCheck for exactly
// "<runDirectory>/zolt_preload_check", Passive otherwise.
Scope executableScope(const char* runDirectory, const char* executable);

// The target of /proc/self/exe (at most outBytes - 1 bytes, terminated);
// false when nothing could be read.
bool readExecutable(char* out, std::size_t outBytes);

} // namespace zolt::host
