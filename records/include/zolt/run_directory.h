// The run directory both processes meet in: "/run/mpc-zolt-v04-" followed by
// 1 to 10 decimal digits. The library takes it from ZOLT_NATIVE_DIR, the
// watcher from its command line; both apply this one rule.
#pragma once

namespace zolt::host {

inline constexpr char runDirectoryPrefix[] = "/run/mpc-zolt-v04-";
inline constexpr unsigned runDirectoryMaxDigits = 10;

// The prefix followed by 1 to 10 decimal digits and nothing else.
bool validRunDirectory(const char* path);

} // namespace zolt::host
