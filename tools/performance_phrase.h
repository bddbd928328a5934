// A simple step player for the render tool: a saved performance's 64-step
// pattern turned into a timed phrase at the performance's tempo and grid.
#pragma once

#include "phrase.h"

#include "zolt/performance_io.h"

namespace zolt::tools {

// Length of one step in seconds: 60 / tempo beats, times the grid's length
// in quarter notes.
double performanceStepSeconds(const host::NativeSequenceConfig& sequence);

// Plays steps 0..length-1 `loops` times. Every lane (0 the main word, 1..7
// the extra notes) whose on bit is set sounds its note on channel 40 + lane
// with velocity / 127, for duration / 96 steps when a duration is recorded,
// else gate / 127 of a step. The phrase ends `tailSeconds` after the last
// release. Events are in time order, a release before a start at the same time.
Phrase performancePhrase(const host::NativeSequenceConfig& sequence, unsigned loops, double tailSeconds = 2.0);

} // namespace zolt::tools
