// Small numeric rules every part of the system shares: the one NaN-safe
// clamp and the one xorshift generator. Header only, real-time safe.
#pragma once

#include <cstdint>

namespace zolt {

// x limited to lo..hi, with NaN mapped to the lower bound so that a bad value
// can never reach an index, a phase or a gain. Written as one max and one min
// instruction on most targets.
inline float clampOrLow(float x, float lo, float hi)
{
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}

// x limited to 0..1 (NaN gives 0): the same rule as clampOrLow(x, 0, 1),
// written as the compiler turns it into the fewest instructions here.
inline float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// One step of Marsaglia's xorshift32 (13, 17, 5). A zero state stays zero, so
// every seed used with it is non-zero.
inline std::uint32_t xorshift32(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace zolt
