// The counters every snd_pcm_writei adds to, process-wide and per handle.
#pragma once

#include "zolt/native_observer.h"

namespace zolt::host {

// calls, requested, the largest request, and by result: errors (with
// underruns, would-block and interrupts), invalid returns, or accepted
// frames with zero and short writes.
void countWrite(PcmMetrics& metrics, unsigned long frames, long result);

// Writes of exactly 128 frames, of exactly 24, and of any other size.
void countBlock(u64a& blocks128, u64a& blocks24, u64a& otherBlocks, unsigned long frames);

} // namespace zolt::host
