// A saved performance's pattern rendered for the render tool by the
// synthesizer's own sequencer, exactly as it plays on the device: the same
// step timing, held slots and note lengths.
#pragma once

#include "phrase.h"

#include "zolt/performance_io.h"
#include "zolt/synth.h"

#include <vector>

namespace zolt::tools {

// The pattern's frames at 44100 Hz for `loops` loops on its own tempo (a
// pattern saved to follow the host's clock plays on its tempo here).
std::uint64_t performanceLoopFrames(const host::NativeSequenceConfig& sequence, unsigned loops);

// Plays the pattern `loops` times through `synth` (44100 Hz), stops the
// sequencer where the next loop would begin, then renders `tailSeconds` of
// release. Interleaved stereo frames.
std::vector<float> renderPerformance(Synth& synth, const host::NativeSequenceConfig& sequence, unsigned loops,
                                     double tailSeconds = 2.0, const RenderProgress& progress = {});

} // namespace zolt::tools
