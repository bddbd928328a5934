// The shapes of the motion LFOs (LFO 2 and 3), shared by the engine, which
// plays them, and the screen, which draws them.
#pragma once

namespace zolt {

// Value of LFO shape `shape` (0..12, anything else is the sine) at `phase`,
// with `morph` moving the middle of the cycle; -1..1.
float motionWave(unsigned shape, float phase, float morph);

} // namespace zolt
