// The granular engine of a hybrid oscillator: four fixed grains reading a
// sample at the oscillator's pitch, spawned at a limited density so that at
// most about four overlap.
#include "hybrid_math.h"
#include "zolt/granular_bank.h"
#include "zolt/hybrid_oscillator.h"

#include <cmath>

namespace zolt {

namespace {

using hybrid_detail::frac;

constexpr float minGrainSeconds = 0.01f;
constexpr float maxGrainSeconds = 0.25f;
constexpr float minDensity = 1.0f;
constexpr float maxDensity = 40.0f;
constexpr float maxOverlap = 4.0f;     // grains that may sound at once
constexpr float overlapLoudness = 0.67f;
constexpr float minStep = 0.001f;
constexpr float maxStep = 64.0f;

// Uniform draw in [0, 1) from the low 24 bits of the next xorshift state.
inline float draw(std::uint32_t& seed)
{
    seed = xorshift32(seed);
    return static_cast<float>(seed & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

inline float window(unsigned shape, float f)
{
    switch (shape) {
    case 1: // HANN
        return 0.5f - 0.5f * fastCos2Pi(f);
    case 2: // TRIANGLE
        return 1.0f - fastAbs(2.0f * f - 1.0f);
    case 3: { // SOFT BOX
        const float edge = 12.0f * (f < 1.0f - f ? f : 1.0f - f);
        return edge < 1.0f ? edge : 1.0f;
    }
    default: // PARABOLA
        return 4.0f * f * (1.0f - f);
    }
}

// Keeps a cursor inside 0..frames; anything that cannot be brought there (a
// non-finite value, or a wrap that rounds onto `frames`) restarts at 0.
inline float wrapCursor(float cursor, float frames)
{
    if (cursor >= frames || cursor < 0.0f) {
        cursor = std::fmod(cursor, frames);
        if (cursor < 0.0f)
            cursor += frames;
    }
    return cursor >= 0.0f && cursor < frames ? cursor : 0.0f;
}

} // namespace

float GranularState::tick(GrainSample source, float hz, float position, float size, float density, float spray,
                          float speed, bool reverse, float rate, unsigned shape, float pitchSpread, float stereo)
{
    side = 0.0f;
    if (source.data == nullptr || source.frames < 2)
        return 0.0f;

    const float grainLength = clampOrLow(size, minGrainSeconds, maxGrainSeconds) * rate;
    float interval = rate / clampOrLow(density, minDensity, maxDensity);
    if (interval < grainLength / maxOverlap)
        interval = grainLength / maxOverlap;

    if (until <= 0.0f) {
        for (Grain& g : grains) {
            if (g.active)
                continue;
            const float r1 = draw(seed);
            const float start = frac(clampOrLow(position, 0.0f, 0.99999f) + scan + (r1 - 0.5f) * spray);
            g.cursor = start * static_cast<float>(source.frames - 1);
            float step = clampOrLow(hz / grainRootHz * (source.rate / rate), minStep, maxStep);
            if (reverse)
                step = -step;
            if (pitchSpread > 0.0f) {
                const float r2 = draw(seed);
                step *= fastExp2(pitchSpread * (2.0f * r2 - 1.0f) / 12.0f);
            }
            g.pan = stereo > 0.0f ? stereo * (2.0f * draw(seed) - 1.0f) : 0.0f;
            g.sample = source;
            g.shape = shape;
            g.phase = 0.0f;
            g.phaseStep = 1.0f / grainLength;
            g.step = step;
            g.active = true;
            break;
        }
        until += interval;
    }
    until -= 1.0f;
    scan = frac(scan + speed / rate);

    float sum = 0.0f;
    for (Grain& g : grains) {
        if (!g.active)
            continue;
        const float frames = static_cast<float>(g.sample.frames);
        const float v = g.sample.readLooped(g.cursor) * window(g.shape, g.phase);
        sum += v;
        side += v * g.pan;
        g.phase += g.phaseStep;
        if (g.phase >= 1.0f)
            g.active = false;
        g.cursor = wrapCursor(g.cursor + g.step, frames);
    }

    const float overlap = grainLength / interval * overlapLoudness;
    const float norm = overlap > 1.0f ? overlap : 1.0f;
    side /= norm;
    return sum / norm;
}

GrainSample grainSampleOf(const GrainSlotTable* table, unsigned slot)
{
    if (table == nullptr || table->count == 0)
        return GrainSample{nullptr, 0, 44100.0f};
    return table->sample(slot);
}

} // namespace zolt
