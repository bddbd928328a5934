#include "zolt/effects.h"

#include "zolt/dsp_math.h"
#include "zolt/numeric.h"

#include <cmath>

namespace zolt {

namespace {

constexpr float maxDriveGain = 6.0f;   // drive 1 multiplies the input by 7
constexpr double delayGlide = 0.0005;  // share of the remaining distance per frame
constexpr float maxFeedback = 0.85f;
constexpr float maxWet = 0.7f;
constexpr float maxReverb = 0.65f;
constexpr float combInput = 0.2f;
constexpr float combFeedback = 0.76f;
constexpr float dampKeep = 0.65f;
constexpr float dampTake = 0.35f;
// Keeps recirculating values out of the denormal range.
constexpr float denormalGuard = 1e-20f;

// Written so that a NaN falls to the low bound.

} // namespace

void Effects::reset()
{
    for (auto& line : delay_)
        line.fill(0.0f);
    for (auto& side : comb_)
        for (auto& line : side)
            line.fill(0.0f);
    write_ = 0;
    for (auto& side : pos_)
        side.fill(0);
    for (auto& side : damp_)
        side.fill(0.0f);
    delaySamples_ = 0.0;
    driveSeen_ = 0.0f;
    driveGain_ = driveNorm_ = 1.0f;
}

[[gnu::always_inline]] inline float Effects::combs(unsigned side, float in)
{
    // Positions and damping states in locals: the line writes cannot alias them.
    auto& lines = comb_[side];
    auto pos = pos_[side];
    auto damp = damp_[side];
    float sum = 0.0f;
#pragma GCC unroll 4
    for (unsigned k = 0; k < reverbCombCount; ++k) {
        const std::uint32_t p = pos[k];
        const float y = lines[k][p];
        damp[k] = dampKeep * damp[k] + dampTake * y;
        lines[k][p] = combInput * in + combFeedback * damp[k] + denormalGuard;
        pos[k] = p + 1 == reverbCombLengths[side][k] ? 0 : p + 1;
        sum += y;
    }
    pos_[side] = pos;
    damp_[side] = damp;
    return sum;
}

void Effects::tick(float& l, float& r, float drive, float time, float feedback, float wet, float reverb, float rate)
{
    if (!(drive > 0.0f) && !(wet > 0.0f) && !(reverb > 0.0f))
        return;

    const float target = clampOrLow(time * rate, 1.0f, effectMaxDelay);
    delaySamples_ += (target - delaySamples_) * delayGlide;

    // The gain and its square-root correction change only with the setting.
    if (!(drive == driveSeen_)) {
        driveSeen_ = drive;
        driveGain_ = drive > 0.0f ? 1.0f + maxDriveGain * (drive < 1.0f ? drive : 1.0f) : 1.0f;
        driveNorm_ = 1.0f / std::sqrt(driveGain_);
    }
    const float g = driveGain_;
    const float norm = driveNorm_;
    float driven[2] = {g * l, g * r};
    fastTanh2(driven);
    const float dl = driven[0] * norm;
    const float dr = driven[1] * norm;

    // Read delaySamples_ behind the write index, before this frame's write.
    // position lies in 2..88200 (delaySamples_ is 0..44098), so truncation
    // is floor and one subtraction wraps it.
    const double position = write_ + static_cast<double>(effectDelayFrames) - delaySamples_;
    const auto whole = static_cast<std::uint32_t>(position);
    const std::uint32_t i = whole >= effectDelayFrames ? whole - effectDelayFrames : whole;
    const std::uint32_t i1 = i + 1 == effectDelayFrames ? 0 : i + 1;
    const auto f = static_cast<float>(position - whole);
    const float eL = delay_[0][i] + (delay_[0][i1] - delay_[0][i]) * f;
    const float eR = delay_[1][i] + (delay_[1][i1] - delay_[1][i]) * f;

    const float fb = clampOrLow(feedback, 0.0f, maxFeedback);
    delay_[0][write_] = dl + eR * fb;
    delay_[1][write_] = dr + eL * fb;

    const float w = clampOrLow(wet, 0.0f, maxWet);
    const float sumL = combs(0, dl + eL * w);
    const float sumR = combs(1, dr + eR * w);

    const float rv = clampOrLow(reverb, 0.0f, maxReverb);
    float out[2] = {dl + eL * w + sumL * rv, dr + eR * w + sumR * rv};
    fastTanh2(out);
    l = out[0];
    r = out[1];

    if (++write_ == effectDelayFrames)
        write_ = 0;
}

} // namespace zolt
