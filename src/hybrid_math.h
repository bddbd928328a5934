// Small helpers shared by the hybrid oscillator sources and the noise
// generator (private to src/).
#pragma once

#include "zolt/dsp_math.h"

namespace zolt::hybrid_detail {

// Clamp that maps NaN to the lower bound, so a bad value can never reach an
// index or a phase.
inline float clampf(float x, float lo, float hi)
{
    x = x > lo ? x : lo; // one max and one min instruction on most targets
    return x < hi ? x : hi;
}

// Fractional part, 0 <= result < 1 for finite x with |x| < 2^22.
inline float frac(float x)
{
    const float f = x - fastFloor(x);
    return f < 1.0f ? f : 0.0f;
}

// Phase increment of one sample, limited as every oscillator here limits it.
inline float phaseIncrement(float hz, float invRate)
{
    return clampf(hz * invRate, 1e-7f, 0.45f);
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

// xorshift32 step shared by the grains and the noise generator.
inline std::uint32_t xorshift(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace zolt::hybrid_detail
