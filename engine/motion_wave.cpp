/*
 * Computes one value of a motion LFO shape. The phase is wrapped to 0..1 and then warped by morph,
 * which moves where the middle of the cycle falls. Each case maps the warped phase to its shape,
 * and the stepped shapes read which eighth of the cycle the phase is in.
 */
#include "zolt/motion_wave.h"

#include "zolt/dsp_math.h"

namespace zolt {

namespace {
// The RANDOM 8 and SMOOTH RANDOM steps.
constexpr float randomSteps[8] = {-0.75f, 0.4f, -0.2f, 0.9f, 0.05f, -0.95f, 0.65f, -0.4f};
} // namespace

float motionWave(unsigned shape, float phase, float morph)
{
    float p = unitFraction(phase);
    // Morph warps time around the middle of the cycle; 0.5 leaves it alone.
    const float m = 0.1f + 0.8f * (morph > 0.0f ? (morph < 1.0f ? morph : 1.0f) : 0.0f);
    // With morph 0, m is 0.1, so phase 0.1 maps to 0.5 and the first half of the shape plays in
    // the first tenth of the cycle.
    p = p < m ? 0.5f * p / m : 0.5f + 0.5f * (p - m) / (1.0f - m);
    const float eighths = fastFloor(8.0f * p);
    // The clamp keeps the index inside the eight entries of randomSteps if the warped phase
    // reaches 1.
    const unsigned step = eighths >= 7.0f ? 7u : static_cast<unsigned>(eighths);
    switch (shape) {
    case 1: return 1.0f - 4.0f * fastAbs(p - 0.5f);
    case 2: return 2.0f * p - 1.0f;
    case 3: return p < 0.5f ? 1.0f : -1.0f;
    case 4: return randomSteps[step];
    case 5: return 2.0f * static_cast<float>(step) / 7.0f - 1.0f;
    case 6: return 1.0f - 2.0f * static_cast<float>(step) / 7.0f;
    case 7: return (2.0f * eighths / 7.0f - 1.0f) * (0.35f + 0.65f * fastAbs(fastSin2Pi(4.0f * p)));
    case 8: return 2.0f * fastAbs(fastSin2Pi(2.0f * p)) * (1.0f - 0.75f * p) - 1.0f;
    case 9: {
        const float q = 4.0f * p;
        // Four pulses per cycle, whose high part widens from 0.15 to 0.45 of each pulse as p moves
        // across the cycle.
        return q - fastFloor(q) < 0.15f + 0.3f * p ? 1.0f : -1.0f;
    }
    case 10: return fastSin(twoPi * p + 0.8f * fastSin2Pi(3.0f * p));
    case 11: {
        if (p < 0.75f) {
            const float u = p / 0.75f;
            return 2.0f * u * u - 1.0f;
        }
        return 1.0f - 8.0f * (p - 0.75f);
    }
    case 12: {
        // The step values are smoothstepped, wrapping step 7 back to step 0. For p = 0.3: step 2,
        // f = 0.4 and weight 0.352.
        const float f = 8.0f * p - static_cast<float>(step);
        const float a = randomSteps[step];
        const float b = randomSteps[(step + 1) & 7u];
        return a + (b - a) * f * f * (3.0f - 2.0f * f);
    }
    default: return fastSin2Pi(p);
    }
}

} // namespace zolt
