// The handle-lifetime script: the fixture's three PCM devices opened,
// configured, written, closed and reopened in a fixed order, every result
// and errno checked against what the fixture produced, and the library's
// record of each handle read back through its snapshot exports.
#pragma once

#include "zolt/native_observer.h"

#include <cstddef>

namespace zolt::selfcheck {

// The library's snapshot exports, found at run time.
using ObserverSnapshotCall = bool (*)(host::ObserverSnapshot* out, std::size_t bytes);
using HandleSnapshotCall = bool (*)(unsigned index, host::HandleRecord* out, unsigned bytes);

struct ScriptOutcome {
    bool passed = true;
    host::ObserverSnapshot totals{}; // the process-wide counters after the script (zero if unreadable)
};

// Runs every step even after one failed; each failed expectation is told on
// standard error.
ScriptOutcome runHandleLifetimeScript(ObserverSnapshotCall observerSnapshot, HandleSnapshotCall handleSnapshot);

} // namespace zolt::selfcheck
