#include "zolt/dsp.h"

#include <bit>
#include <cstring>

namespace zolt {

float Filter::crossfade(float high, float low, float low2, float band, unsigned mode, float sr)
{
    if (mode != mode_) {
        mode_ = mode;
        const float n = 0.005f * sr; // 5 ms
        remaining_ = n >= 1.0f && n < 1e6f ? static_cast<std::uint32_t>(n) : 1;
    }
    // Each weight travels in a straight line to its target over the fade.
    const float responses[4] = {low, low2, high, band};
    const float r = static_cast<float>(remaining_);
    float out = 0.0f;
    for (unsigned i = 0; i < 4; ++i) {
        const float target = i == mode ? 1.0f : 0.0f;
        mix_[i] = remaining_ == 1 ? target : mix_[i] + (target - mix_[i]) / r;
        out += mix_[i] * responses[i];
    }
    --remaining_;
    return out;
}

void ExtraLfo::wrapPhase()
{
    phase_ = unitFraction(phase_);
}

float ExtraLfo::tick(unsigned shape, float hz, float morph, float rate)
{
    return tickStep(shape, hz / rate, morph, rate);
}

float ExtraLfo::tickStep(unsigned shape, float step, float morph, float rate)
{
    const float target = motionWave(shape, phase_, morph);
    advanceStep(step);
    const float k = 1000.0f / rate; // about 1 ms
    value_ += (k < 1.0f ? k : 1.0f) * (target - value_);
    return value_;
}

void ExtraLfo::setPhase(float p)
{
    phase_ = unitFraction(p);
}

void Chorus::tick(float x, float mix, float sr, float& l, float& r)
{
    buffer_[write_] = x;
    silentRun_ = std::bit_cast<std::uint32_t>(x) != 0 ? 0 : silentRun_ < length ? silentRun_ + 1 : length;
    if (mix == 0.0f) {
        // Dry: the taps would be weighted 0; the line and the sweep move on.
        l = r = x;
        write_ = (write_ + 1) & mask;
        phase_ += 0.32f / sr;
        if (phase_ >= 1.0f)
            phase_ -= 1.0f;
        return;
    }
    const float sweep = fastSin2Pi(phase_);
    const float sweepRight = fastSin2Pi(phase_ + 0.25f);
    const float taps[2] = {sr * (0.014f + 0.003f * sweep), sr * (0.014f + 0.003f * sweepRight)};
    // Indices go through 32-bit integers: the line is 8192 long, and the
    // conversions to and from size_t cost a branch each on some targets.
    const auto write = static_cast<float>(static_cast<std::int32_t>(write_));
    float wet[2];
    for (int side = 0; side < 2; ++side) {
        float pos = write - taps[side];
        if (pos < 0.0f)
            pos += static_cast<float>(length);
        // A tap a hair behind the write index wraps to a position that rounds
        // up to the line length itself: that is index 0, not a fraction of
        // 8192 past the last sample.
        if (pos >= static_cast<float>(length))
            pos -= static_cast<float>(length);
        float whole = fastFloor(pos);
        if (!(whole >= 0.0f && whole < static_cast<float>(length)))
            whole = 0.0f;
        const float f = pos - whole;
        const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
        wet[side] = buffer_[i & mask] * (1.0f - f) + buffer_[(i + 1) & mask] * f;
    }
    const float dry = x * (1.0f - 0.5f * mix);
    l = dry + 0.5f * mix * wet[0];
    r = dry + 0.5f * mix * wet[1];
    write_ = (write_ + 1) & mask;
    phase_ += 0.32f / sr; // 0.32 Hz sweep
    if (phase_ >= 1.0f)
        phase_ -= 1.0f;
}

void Chorus::tickBlock(const float* x, const float* mix, unsigned count, float sr, float* l, float* r)
{
    // The inputs, then the sweep's phase of each sample.
    std::uint32_t bits = 0;
#pragma omp simd reduction(| : bits)
    for (unsigned n = 0; n < count; ++n) {
        std::uint32_t w;
        std::memcpy(&w, &x[n], sizeof w);
        bits |= w;
    }
    const std::size_t before = silentRun_;
    silentRun_ = bits != 0 ? 0 : before + count < length ? before + count : length;
    const auto start = static_cast<std::uint32_t>(write_);
    writeRing(buffer_.data(), length, start, x, count);
    float phase[maxBlockFrames];
    float p = phase_;
    const float step = 0.32f / sr;
    for (unsigned n = 0; n < count; ++n) {
        phase[n] = p;
        p += step;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    phase_ = p;
    write_ = (write_ + count) & mask;
    // The taps read at most 17 ms and one sample behind the write: once
    // that much of the line and the whole block are +0, every tap reads +0.
    const float farthest = sr * 0.0171f + 2.0f;
    const std::size_t reach = farthest < static_cast<float>(length) ? static_cast<std::size_t>(farthest) : length;
    if (bits == 0 && before + 1 >= reach) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            const float dry = x[n] * (1.0f - 0.5f * mix[n]);
            l[n] = mix[n] == 0.0f ? x[n] : dry + 0.5f * mix[n] * 0.0f;
            r[n] = l[n];
        }
        return;
    }

    // The two taps of each sample, as tick reads them.
    float position[2][maxBlockFrames];
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const float write = static_cast<float>(static_cast<std::int32_t>((start + n) & mask));
        const float taps[2] = {sr * (0.014f + 0.003f * fastSin2Pi(phase[n])),
                               sr * (0.014f + 0.003f * fastSin2Pi(phase[n] + 0.25f))};
        for (int side = 0; side < 2; ++side) {
            float pos = write - taps[side];
            pos = pos < 0.0f ? pos + static_cast<float>(length) : pos;
            pos = pos >= static_cast<float>(length) ? pos - static_cast<float>(length) : pos;
            position[side][n] = pos;
        }
    }
    float wet[2][maxBlockFrames];
    for (int side = 0; side < 2; ++side)
        for (unsigned n = 0; n < count; ++n) {
            const float pos = position[side][n];
            float whole = fastFloor(pos);
            if (!(whole >= 0.0f && whole < static_cast<float>(length)))
                whole = 0.0f;
            const float f = pos - whole;
            const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
            wet[side][n] = buffer_[i & mask] * (1.0f - f) + buffer_[(i + 1) & mask] * f;
        }
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const float dry = x[n] * (1.0f - 0.5f * mix[n]);
        l[n] = mix[n] == 0.0f ? x[n] : dry + 0.5f * mix[n] * wet[0][n];
        r[n] = mix[n] == 0.0f ? x[n] : dry + 0.5f * mix[n] * wet[1][n];
    }
}

void Chorus::reset()
{
    buffer_.fill(0.0f);
    write_ = 0;
    phase_ = 0.0f;
    silentRun_ = length;
}

} // namespace zolt
