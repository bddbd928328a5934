// The voice's noise generator: white, pink and brown noise from one xorshift
// generator, or a bank sample played as a seamless loop, followed by a tone
// low-pass and a 20 Hz DC blocker.
#include "hybrid_math.h"
#include "zolt/granular_bank.h"
#include "zolt/hybrid_oscillator.h"

#include <cmath>

namespace zolt {

namespace {

using hybrid_detail::frac;

// The corner of the DC blocker that follows the tone filter.
constexpr float dcCorner = 20.0f;
constexpr float pinkCorners[3] = {20.0f, 200.0f, 2000.0f};
constexpr float minTone = 20.0f;
constexpr float maxTone = 20000.0f;
constexpr float loopFadeSeconds = 0.004f;
constexpr std::uint32_t noBank = 0xFFFFFFFFu;

enum NoiseColor : unsigned { White = 0, Pink = 1, Brown = 2, Wav = 3 };

// One-pole coefficient for a corner frequency f.
inline float onePole(float f, float rate)
{
    return f / (f + rate * 0.15915494309189535f);
}

} // namespace

// Resets the filters and the loop playback. Setting position to -1 and bank to noBank makes the
// first WAV tick restart the cursor.
void NoiseState::begin(std::uint64_t age, int note)
{
    cursor = 0.0f;
    position = -1.0f;
    bank = noBank;
    low = 0.0f;
    dc = 0.0f;
    brown = 0.0f;
    pink = {0.0f, 0.0f, 0.0f};
    const std::uint32_t h = 747796405u * static_cast<std::uint32_t>(age)
                            - 1403630843u * static_cast<std::uint32_t>(note) + 1u;
    // An all-zero xorshift state would stay zero forever, so a zero hash is replaced.
    seed = h != 0 ? h : 1u;
    initialized = true;
}

float NoiseState::tick(unsigned color, float tone, GrainSample pcm, unsigned source, float start, float speed,
                       float rate)
{
    seed = xorshift32(seed);
    // The low 24 bits are scaled to -1..1: 0 gives -1 and 16777215 gives 1.
    const float white = static_cast<float>(seed & 0xFFFFFFu) / 8388607.5f - 1.0f;

    // The filters' coefficients change only with the rate and the tone.
    if (!(rate == filterRate)) {
        filterRate = rate;
        for (unsigned k = 0; k < 3; ++k)
            pinkCoefficient[k] = onePole(pinkCorners[k], rate);
        dcCoefficient = onePole(dcCorner, rate);
        // Setting toneCorner to -1 forces the tone coefficient to be worked out again for the new
        // rate.
        toneCorner = -1.0f;
    }

    float x = white;
    switch (color) {
    case Pink:
        for (unsigned k = 0; k < 3; ++k)
            pink[k] += pinkCoefficient[k] * (white - pink[k]);
        x = 1.8f * (0.18f * white + 1.3f * pink[0] + 0.8f * pink[1] + 0.5f * pink[2]);
        break;
    case Brown: {
        // The leak is 6/rate, capped at 0.1, and pulls the brown walk back toward zero. The step
        // is scaled by sqrt(100/rate) so the walk's spread depends less on the rate.
        const float leak = 6.0f / rate < 0.1f ? 6.0f / rate : 0.1f;
        brown = clampOrLow(brown * (1.0f - leak) + white * std::sqrt(100.0f / rate), -1.0f, 1.0f);
        x = brown;
        break;
    }
    case Wav: {
        if (pcm.data == nullptr || pcm.frames < 2)
            return 0.0f;
        const float frames = static_cast<float>(pcm.frames);
        // The cursor restarts only when the slot changes or the start moves by more than 1e-4, so
        // a steady start keeps the loop running.
        if (source != bank || !(std::fabs(start - position) <= 1e-4f)) {
            cursor = clampOrLow(start, 0.0f, 0.99999f) * (frames - 1.0f);
            bank = source;
            position = start;
        }
        // The fade is 4 ms of sample frames, at most a quarter of the sample and at least one
        // frame. At 48 kHz that is 192 frames.
        float fade = loopFadeSeconds * pcm.rate;
        if (fade > frames / 4.0f)
            fade = frames / 4.0f;
        if (!(fade >= 1.0f))
            fade = 1.0f;
        if (!(cursor >= 0.0f && cursor < frames))
            cursor = 0.0f;
        x = pcm.readLooped(cursor);
        const float fadeStart = frames - fade;
        // Over the last fade frames, the sound blends toward the sample's first frames. At the
        // wrap, the cursor resumes at fade, where the blend has already arrived, so the loop has
        // no click.
        if (cursor >= fadeStart) {
            const float u = cursor - fadeStart;
            const float w = u / fade;
            x += (pcm.readLooped(u) - x) * w;
        }
        // Speed is limited to 0.25..4 and scaled by the sample's rate over the output rate.
        cursor += clampOrLow(speed, 0.25f, 4.0f) * pcm.rate / rate;
        if (cursor >= frames) {
            const float span = frames - fade > 1.0f ? frames - fade : 1.0f;
            // The overshoot wraps into fade..frames. For example, frames 1000, fade 100 and cursor
            // 1003 give 103.
            cursor = fade + std::fmod(cursor - frames, span);
        }
        break;
    }
    default:
        break;
    }

    // The tone corner stays between 20 Hz and the lower of 0.45 times the rate and 20 kHz.
    const float top = 0.45f * rate < maxTone ? 0.45f * rate : maxTone;
    const float corner = clampOrLow(tone, minTone, top);
    if (!(corner == toneCorner)) {
        toneCorner = corner;
        toneCoefficient = onePole(corner, rate);
    }
    low += toneCoefficient * (x - low);
    // Subtracting this slow follower of the tone output removes its DC.
    dc += dcCoefficient * (low - dc);
    return clampOrLow(low - dc, -1.0f, 1.0f);
}

namespace {
[[gnu::always_inline]] inline float noiseSample(NoiseState& s, const Preset& target, const NoiseSettings& current,
                                                const float* mod, std::uint64_t age, int note,
                                                const GrainSlotTable* bank, float rate)
{
    // The state is seeded on the voice's first noise sample, from its age and note.
    if (!s.initialized)
        s.begin(age, note);
    const float toneMod = mod != nullptr ? mod[static_cast<unsigned>(ModTarget::NoiseTone)] : 0.0f;
    // The tone moves by the exp2Factor of four times the NoiseTone modulation.
    const float tone = current.tone * hybrid_detail::exp2Factor(4.0f * toneMod);
    const unsigned color = target.noiseColor;
    if (color != Wav)
        return s.tick(color, tone, GrainSample{nullptr, 0, 44100.0f}, target.noiseBank, 0.0f, 1.0f, rate);

    // A value in 0..1 made from the note age, so each note's start is scattered differently, by up
    // to `random` of the cycle.
    const float scatter = static_cast<float>((age * 26125u - 3233u) & 0xFFFFu) / 65536.0f;
    const float start = frac(current.position + current.random * scatter);
    // The keytrack exponent is keytrack × (note − 60) / 12. For note 72 with keytrack 1 it is 1.
    const float speed =
        current.speed * hybrid_detail::exp2Factor(current.keytrack * static_cast<float>(note - 60) / 12.0f);
    return s.tick(color, tone, grainSampleOf(bank, target.noiseBank), target.noiseBank, start, speed, rate);
}
} // namespace

// Builds the noise settings from a preset's current noise fields.
float renderNoise(NoiseState& s, const Preset& target, const Preset& current, const float* mod, std::uint64_t age,
                  int note, const GrainSlotTable* bank, float rate)
{
    return noiseSample(s, target,
                       NoiseSettings{current.noiseTone, current.noisePosition, current.noiseRandom, current.noiseSpeed,
                                     current.noiseKeytrack},
                       mod, age, note, bank, rate);
}

float renderNoise(NoiseState& s, const Preset& target, const NoiseSettings& current, const float* mod,
                  std::uint64_t age, int note, const GrainSlotTable* bank, float rate)
{
    return noiseSample(s, target, current, mod, age, note, bank, rate);
}

} // namespace zolt
