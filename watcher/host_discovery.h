// Finding the host program through /proc: which processes run
// "/usr/bin/MPC Sample", and whether one has this run directory's library
// mapped (the copy installed as run-directory/libzolt_native_observer.so).
// Every walk and read is bounded; an incomplete one says so, so the run loop
// never takes a missing answer for a lost host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::linux_platform {

inline constexpr char hostProgram[] = "/usr/bin/MPC Sample";
inline constexpr char observedLibraryName[] = "libzolt_native_observer.so";
inline constexpr std::size_t procEntryLimit = 8191;
inline constexpr std::size_t mapsByteLimit = 8388608; // 8 MiB

// The process ids of running hosts. `complete` (may be null) is true only
// when the walk of /proc reached its end without an error and within 8191
// entries. `procRoot` is for tests.
std::vector<std::uint32_t> stocks(bool* complete, const char* procRoot = "/proc");

struct MappingProbe {
    bool mapped = false; // a line holds the marker
    bool complete = false; // the answer is certain (the whole stream was read, or the marker found)
};

// Reads `stream` line by line, at most `limit` bytes (each line counted with
// its newline), looking for a line that contains `marker`.
MappingProbe probeMapping(std::FILE* stream, std::string_view marker, std::size_t limit);

// Whether process `pid` maps runDirectory/libzolt_native_observer.so.
// `readable` (may be null) is false when its maps could not be read in full.
bool loaded(std::uint32_t pid, const std::string& runDirectory, bool* readable, const char* procRoot = "/proc");

// A new folder for a restarted host's takes and session: base/HOST-<pid>,
// or with -1 .. -99 appended when the name is taken. Empty for pid 0 or 1,
// on any other creation error, or when all 100 names are taken.
std::string newHostRecordingDirectory(const std::string& base, std::uint32_t pid);

} // namespace zolt::linux_platform
