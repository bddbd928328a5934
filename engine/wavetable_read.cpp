// Band-limited reads of a wavetable for the wavetable oscillators.
#include "zolt/wavetable_read.h"

#include "zolt/numeric.h"

#include <cmath>

namespace zolt {

namespace {

// Highest harmonic of level 0 kept below this fraction of the output rate.
constexpr float bandEdge = 0.45f;

} // namespace

float sampleWavetable(const Wavetable& w, float phase, float position, float hz, float rate) {
    // Level: the first whose top pitch (0.45 x rate x 2^L / 32) reaches hz.
    float edge = bandEdge * rate / static_cast<float>(Wavetable::maxHarmonic);
    std::uint32_t level = 0;
    while (hz > edge && level < Wavetable::levels - 1) {
        edge *= 2.0f;
        ++level;
    }
    const std::uint32_t next = level < Wavetable::levels - 1 ? level + 1 : level;

    const float p = clampUnit(position) * static_cast<float>(Wavetable::frames - 1);
    const std::uint32_t f0 = static_cast<std::uint32_t>(p);
    const std::uint32_t f1 = f0 < Wavetable::frames - 1 ? f0 + 1 : f0;
    const float fp = p - static_cast<float>(f0);

    // The cycle repeats, so only the fractional part of the phase matters.
    float wrapped = phase - std::floor(phase);
    if (!(wrapped >= 0.0f && wrapped < 1.0f))
        wrapped = 0.0f;
    const float x = wrapped * static_cast<float>(Wavetable::size);
    std::uint32_t s0 = static_cast<std::uint32_t>(x);
    if (s0 > Wavetable::size - 1)
        s0 = Wavetable::size - 1;
    const std::uint32_t s1 = (s0 + 1) & (Wavetable::size - 1);
    const float sp = x - static_cast<float>(s0);

    auto bilinear = [&](std::uint32_t l) {
        const float* base = w.data + l * Wavetable::levelStride;
        const float* r0 = base + f0 * Wavetable::size;
        const float* r1 = base + f1 * Wavetable::size;
        const float a = r0[s0] + (r0[s1] - r0[s0]) * sp;
        const float b = r1[s0] + (r1[s1] - r1[s0]) * sp;
        return a + (b - a) * fp;
    };
    const float a = bilinear(level);
    const float t = clampUnit(2.0f * hz / edge - 1.0f);
    if (t == 0.0f)
        return a;
    const float b = bilinear(next);
    return a + (b - a) * t;
}

} // namespace zolt
