/*
 * Fills builtinGrainFrames samples at builtinGrainRate with a sine at middle C, a chirp whose
 * frequency starts at sweepStart and rises by 2 × sweepRise Hz per second, and xorshift noise in
 * [-1, 1) from a fixed seed. Every call therefore gives the same samples, with a peak below 0.55 +
 * 0.2 + 0.12 = 0.87.
 */
#include "zolt/granular_bank.h"
#include "zolt/numeric.h"

#include <cmath>
#include <numbers>

namespace zolt {

void fillBuiltinGrainSample(float* out) {
    constexpr double rootAngular = 1643.842;  // 2 pi x 261.6256 Hz, middle C
    constexpr double sweepStart = 523.25116;
    constexpr double sweepRise = 80.0;
    std::uint32_t x = 0x12345678u;
    for (std::uint32_t t = 0; t < builtinGrainFrames; ++t) {
        const double s = static_cast<double>(t) / builtinGrainRate;
        x = xorshift32(x);
        const double noise = static_cast<double>(x & 0xFFFFu) / 32768.0 - 1.0;
        const double v = 0.55 * std::sin(rootAngular * s) +
                         0.2 * std::sin(2.0 * std::numbers::pi * (sweepStart * s + sweepRise * s * s)) + 0.12 * noise;
        out[t] = static_cast<float>(v);
    }
}

} // namespace zolt
