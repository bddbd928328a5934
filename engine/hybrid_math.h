// Small helpers shared by the hybrid oscillator sources and the noise
// generator (private to the engine).
#pragma once

#include "zolt/dsp_math.h"
#include "zolt/numeric.h"

namespace zolt::hybrid_detail {

// Fractional part, 0 <= result < 1 for finite x with |x| < 2^22.
inline float frac(float x)
{
    const float f = x - fastFloor(x);
    return f < 1.0f ? f : 0.0f;
}

// Advances a phase in [0, 1) by an increment of at most 0.45.
inline float advancePhase(float phase, float increment)
{
    phase += increment;
    return phase >= 1.0f ? phase - 1.0f : phase;
}

// 2^x, skipping the approximation for the common unmodulated x = 0.
inline float exp2Factor(float x)
{
    return x == 0.0f ? 1.0f : fastExp2(x);
}


} // namespace zolt::hybrid_detail
