// Entry points shared between the files of the hybrid oscillator section
// (private to src/).
#pragma once

#include "zolt/hybrid_oscillator.h"

namespace zolt::hybrid_detail {

// One FM sample with the algorithm and operator count given explicitly (the
// voice takes them from the target preset while the other fields of `c` are
// the smoothed ones). fmMode of `c` glides between the linked result at
// linkedDepth and the operator result at operatorDepth.
float fmSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
               float linkedDepth, float operatorDepth, float velocity, float rate);

// The linked mode alone.
float fmLinkedSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
                     float depth, float rate);

} // namespace zolt::hybrid_detail
