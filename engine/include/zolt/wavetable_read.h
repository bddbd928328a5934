// Reading a band-limited wavetable at any phase, table position and pitch.
#pragma once

#include "zolt/wavetable.h"

namespace zolt {

// One band-limited sample. `phase` is the position in the cycle (0..1),
// `position` the place along the eight frames (0..1), `hz` the played pitch
// and `rate` the output sample rate. The level whose harmonics stay below
// 0.45 x rate is read, blended into the next level over the top of its
// octave. Real-time safe.
float sampleWavetable(const Wavetable& w, float phase, float position, float hz, float rate);

} // namespace zolt
