/*
 * Renders state, cfg and sequence with livePerformanceText and saves the text to path, replacing
 * any file there. A null or empty path, or a failed step, gives false.
 */
#include "zolt/performance_save.h"

#include "zolt/atomic_save.h"

#include <string>

namespace zolt::host {

bool savePerformance(const char* path, const PerformanceState& state, const PerformanceConfig& cfg,
                     const NativeSequenceState* sequence)
{
    std::string text;
    return path && *path && livePerformanceText(state, cfg, sequence, text) &&
           saveFile(path, text.data(), text.size(), Publish::Replace);
}

} // namespace zolt::host
