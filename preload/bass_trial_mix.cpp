// The mix of a block's piece into the host's samples: the gain glide, the
// synth, preview and click scaled and limited, and the 32-bit add with
// saturation. Compiled without floating-point traps so the loop runs as
// vectors (the compares of the limit and of the rounding are then plain
// selects); nothing here reads the floating-point status.
#include "bass_trial.h"

#include "zolt/numeric.h"

#include <climits>

namespace zolt::host {

namespace {

constexpr float glideStep = 0.0045f;       // gain glide per frame
constexpr float glideFloor = 0.000001f;    // below this a glide to 0 ends at 0
constexpr float synthScale = 16.0f;        // synth level in the mix (1 in automatic mode)
constexpr float mixLimit = 0.4f;           // largest contribution, full scale 1
constexpr float fullScale = 2147483648.0f; // 2^31

} // namespace

bool BassTrial::rampGains(std::uint32_t frames)
{
    float g = master_;
    const float target = masterTarget_;
    if (g == target)
        return false;
    for (std::uint32_t k = 0; k < frames; ++k) {
        g += (target - g) * glideStep;
        if (g < glideFloor && target == 0.0f)
            g = 0.0f;
        gains_[2 * k] = g;
        gains_[2 * k + 1] = g;
    }
    return true;
}

bool BassTrial::mix(const std::int32_t* host, std::uint32_t frames)
{
    gliding_ = rampGains(frames);
    const std::uint32_t first = 2 * offset_;
    const std::uint32_t count = 2 * frames;
    // Nothing to add: a silent block without preview or click, or no gain
    // throughout.
    if ((!blockSounding_ && !previewAudible_ && !clickAudible_) || (!gliding_ && master_ == 0.0f))
        return false;
    if (!gliding_) {
        const float g = master_;
#pragma omp simd
        for (std::uint32_t i = 0; i < count; ++i)
            gains_[i] = g;
    }
    const float scale = automatic_ ? 1.0f : synthScale;
    const float* synth = samples_ + first;
    const float* click = monitor_ + first;
    const float* preview = previewAudio_ + first;
    std::uint32_t clipped = 0;
    // All in 32 bits so the loop runs as vectors: |x| <= 0.4 keeps x * 2^31
    // inside int32, and a sum that wraps is exactly one that the 64-bit sum
    // would have taken outside the 32-bit range.
#pragma omp simd reduction(+ : clipped)
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = clampOrLow(gains_[i] * (preview[i] + click[i] + scale * synth[i]), -mixLimit, mixLimit);
        const float v = x * fullScale;
        // round(v), halves away from zero: truncate, then step by the fraction.
        const auto truncated = static_cast<std::int32_t>(v);
        const float fraction = v - static_cast<float>(truncated);
        const std::int32_t add = truncated + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
        const std::int32_t h = host[i];
        const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) + static_cast<std::uint32_t>(add));
        const std::int32_t wrapped = ((h ^ sum) & (add ^ sum)) >> 31; // all ones when the sum wrapped
        const std::int32_t limit = (h >> 31) ^ INT32_MAX;             // INT32_MAX or INT32_MIN, the side of h
        mixed_[i] = (limit & wrapped) | (sum & ~wrapped);
        clipped += static_cast<std::uint32_t>(wrapped) & 1u;
    }
    counters_.clipped += clipped;
    return true;
}

} // namespace zolt::host
