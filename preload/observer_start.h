// The library's start inside a process that passed the activation checks
// (real write function found, no secure execution, a valid run directory,
// the host or the self-check program): the regions, the banks and the
// engine objects, in the order the watcher and the interposers rely on.
#pragma once

#include "observer_library.h"

#include "zolt/performance_io.h"

namespace zolt::host {

// Creates clock-N.bin with the clock probe (optional), observer-N.bin
// (required: false without it, the library then stays passive), in host
// mode the BassTrial, the statistics blocks, the performance state, the
// banks, capture-N.bin (optional), the MIDI intake over `config` and the
// clock gate, publishes the observer, and in host mode then builds the
// panel. `lib.real`, `lib.scope` and `lib.constructorFactory` are set by
// the caller.
bool startObserver(ObserverLibrary& lib, const char* runDirectory, unsigned pid, const PerformanceConfig& config);

} // namespace zolt::host
