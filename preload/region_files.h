// The three region files the library shares with the watcher
// (observer-N.bin, capture-N.bin, clock-N.bin; N the host's process id).
// Each is created once, exclusively, sized exactly and mapped shared; the
// library never removes them (the watcher owns the run directory), so a
// stale file of the same process id makes its creation fail.
#pragma once

#include <cstddef>

namespace zolt::host {

// Creates runDirectory/<stem>-<pid>.bin (O_EXCL, no link followed, mode
// 0600), sizes it to `bytes`, maps it shared read-write and closes the
// descriptor. Null on any failure. The mapping is zero-filled.
void* createRegionFile(const char* runDirectory, const char* stem, unsigned pid, std::size_t bytes);

} // namespace zolt::host
