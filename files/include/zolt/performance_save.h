// Saving the live performance as a performance file (session.cfg,
// performance.cfg for the next start).
#pragma once

#include "zolt/performance_io.h"

namespace zolt::host {

// Writes livePerformanceText to path through the atomic save (replacing the
// old file). On any failure the target is untouched and false is returned.
bool savePerformance(const char* path, const PerformanceState& state, const PerformanceConfig& cfg,
                     const NativeSequenceState* sequence);

} // namespace zolt::host
