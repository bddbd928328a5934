// Per-sample building blocks of a voice and the output stage: a linear ADSR
// envelope, a band-limited blend oscillator, a two-stage state-variable
// filter with a click-free mode change, a stereo chorus and the LFO shapes.
// Every object keeps its whole state inside itself (no heap, no globals) and
// takes the sample rate on every call. The per-sample paths are defined
// inline below so the voice loop can fold them into its own code.
#pragma once

#include "zolt/dsp_math.h"
#include "zolt/preset.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zolt {

class Envelope {
public:
    enum Stage : int { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

    // On restarts the attack from the current value; off releases an
    // envelope in attack, decay or sustain.
    void gate(bool on);
    float tick(const ADSRSettings& s, float sr);
    void reset();
    bool active() const { return stage_ != Idle; }
    float value() const { return value_; }
    int stage() const { return stage_; }

private:
    float value_ = 0.0f;
    float releaseStep_ = 0.0f; // negative while not yet computed for this release
    int stage_ = Idle;
};

class Oscillator {
public:
    // One waveform; a wave outside 0..3 plays Saw.
    float tick(Wave wave, float hz, float width, float sr);
    // Weighted Saw, Pulse, Triangle, Sine from one shared phase.
    float tickBlend(const std::array<float, 4>& weights, float hz, float width, float sr);
    // Saw, Pulse, Triangle only.
    float tickBlend(const std::array<float, 3>& weights, float hz, float width, float sr);
    void reset() { phase_ = 0.0f; }
    float phase() const { return phase_; }
    void resetPhase(float p) { phase_ = p; }

    // Phase increment as every oscillator of the engine limits it: no partial
    // above 0.45 x sr is asked for; a NaN gives the smallest increment.
    static float increment(float hz, float sr)
    {
        float dt = hz / sr;
        if (!(dt >= 1e-7f))
            dt = 1e-7f;
        return dt > 0.45f ? 0.45f : dt;
    }

private:
    template <bool WithSine>
    float blend(const float* weights, float hz, float width, float sr);
    float phase_ = 0.0f;
};

class Filter {
public:
    // mode: 0 LP12, 1 LP24, 2 high pass, 3 band pass; above 3 counts as 3.
    float tick(float x, float cutoff, float resonance, float sr, unsigned mode, float drive);
    void reset();
    unsigned mode() const { return mode_; }
    const std::array<float, 4>& weights() const { return mix_; }
    std::uint32_t crossfadeRemaining() const { return remaining_; }

private:
    float s1_ = 0.0f, s2_ = 0.0f, s3_ = 0.0f, s4_ = 0.0f;
    std::array<float, 4> mix_{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t mode_ = 0;
    std::uint32_t remaining_ = 0;
};

class Chorus {
public:
    static constexpr std::size_t length = 8192;
    static constexpr std::size_t mask = length - 1;

    void tick(float x, float mix, float sr, float& l, float& r);
    void reset();

private:
    std::array<float, length> buffer_{};
    std::size_t write_ = 0;
    float phase_ = 0.0f;
};

// Value of LFO shape `shape` (0..12, anything else is the sine) at `phase`,
// with `morph` moving the middle of the cycle; -1..1.
float motionWave(unsigned shape, float phase, float morph);

class ExtraLfo {
public:
    float tick(unsigned shape, float hz, float morph, float rate);
    void reset() { phase_ = 0.0f; value_ = 0.0f; }
    float phase() const { return phase_; }
    float value() const { return value_; }
    void setPhase(float p);

private:
    float phase_ = 0.0f;
    float value_ = 0.0f;
};

// ---- per-sample paths -------------------------------------------------------

inline void Envelope::gate(bool on)
{
    if (on) {
        stage_ = Attack;
    } else if (stage_ == Attack || stage_ == Decay || stage_ == Sustain) {
        stage_ = Release;
        releaseStep_ = -1.0f;
    }
}

inline void Envelope::reset()
{
    value_ = 0.0f;
    releaseStep_ = 0.0f;
    stage_ = Idle;
}

namespace detail {
// Segment length in samples, at least one.
inline float segmentSamples(float seconds, float sr)
{
    const float n = sr * seconds;
    return n > 1.0f ? n : 1.0f;
}
} // namespace detail

inline float Envelope::tick(const ADSRSettings& s, float sr)
{
    switch (stage_) {
    case Attack:
        value_ += 1.0f / detail::segmentSamples(s.attack, sr);
        if (value_ >= 1.0f) {
            value_ = 1.0f;
            stage_ = Decay;
        }
        break;
    case Decay:
        value_ -= (1.0f - s.sustain) / detail::segmentSamples(s.decay, sr);
        if (value_ <= s.sustain) {
            value_ = s.sustain;
            stage_ = Sustain;
        }
        break;
    case Sustain:
        value_ = s.sustain;
        break;
    case Release:
        if (releaseStep_ < 0.0f)
            releaseStep_ = value_ / detail::segmentSamples(s.release, sr);
        value_ -= releaseStep_;
        if (value_ <= 1e-7f) {
            value_ = 0.0f;
            stage_ = Idle;
        }
        break;
    default:
        break;
    }
    return value_;
}

namespace detail {
// Polynomial band-limited step correction around the wrap of phase t.
inline float blep(float t, float dt)
{
    if (t < dt) {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}
} // namespace detail

template <bool WithSine>
inline float Oscillator::blend(const float* w, float hz, float width, float sr)
{
    const float dt = increment(hz, sr);
    const float t = phase_;
    float out = 0.0f;
    if (w[0] > 0.0f)
        out += w[0] * ((2.0f * t - 1.0f) - detail::blep(t, dt));
    if (w[1] > 0.0f) {
        float pw = width;
        if (!(pw >= 0.05f))
            pw = 0.05f;
        if (pw > 0.95f)
            pw = 0.95f;
        float t2 = t - pw;
        if (t2 < 0.0f)
            t2 += 1.0f;
        const float pulse = (t < pw ? 1.0f : -1.0f) + detail::blep(t, dt) - detail::blep(t2, dt) - (2.0f * pw - 1.0f);
        out += w[1] * pulse;
    }
    if (w[2] > 0.0f)
        out += w[2] * (1.0f - 4.0f * fastAbs(t - 0.5f));
    if constexpr (WithSine) {
        if (w[3] > 0.0f)
            out += w[3] * fastSin2Pi(t);
    }
    float next = t + dt;
    if (next >= 1.0f)
        next -= 1.0f;
    phase_ = next;
    return out;
}

inline float Oscillator::tickBlend(const std::array<float, 4>& weights, float hz, float width, float sr)
{
    return blend<true>(weights.data(), hz, width, sr);
}

inline float Oscillator::tickBlend(const std::array<float, 3>& weights, float hz, float width, float sr)
{
    return blend<false>(weights.data(), hz, width, sr);
}

inline float Oscillator::tick(Wave wave, float hz, float width, float sr)
{
    std::array<float, 4> w{0.0f, 0.0f, 0.0f, 0.0f};
    const auto index = static_cast<std::uint32_t>(wave);
    w[index <= 3 ? index : 0] = 1.0f;
    return tickBlend(w, hz, width, sr);
}

inline void Filter::reset()
{
    s1_ = s2_ = s3_ = s4_ = 0.0f;
}

namespace detail {
inline void flushTiny(float& s)
{
    if (fastAbs(s) < 1e-20f)
        s = 0.0f;
}
} // namespace detail

inline float Filter::tick(float x, float cutoff, float resonance, float sr, unsigned mode, float drive)
{
    if (drive > 0.0f)
        x = fastTanh(x * (1.0f + 6.0f * drive)) / (1.0f + 2.0f * drive);
    float fc = cutoff;
    const float top = 0.4f * sr;
    if (!(fc >= 20.0f))
        fc = 20.0f;
    if (fc > top)
        fc = top;
    const float g = fastTan(pi * fc / sr);
    const float k = resonance > 0.0f ? 2.0f - 1.9f * (resonance < 1.0f ? resonance : 1.0f) : 2.0f;
    const float a = 1.0f / (1.0f + g * (g + k));

    const float band = a * (g * (x - s2_) + s1_);
    const float low = s2_ + g * band;
    s1_ = 2.0f * band - s1_;
    detail::flushTiny(s1_);
    s2_ = 2.0f * low - s2_;
    detail::flushTiny(s2_);

    const float band2 = a * (g * (low - s4_) + s3_);
    const float low2 = s4_ + g * band2;
    s3_ = 2.0f * band2 - s3_;
    detail::flushTiny(s3_);
    s4_ = 2.0f * low2 - s4_;
    detail::flushTiny(s4_);

    if (mode > 3)
        mode = 3;
    const float responses[4] = {low, low2, x - k * band - low, band};
    if (mode == mode_ && remaining_ == 0)
        return responses[mode];
    if (mode != mode_) {
        mode_ = mode;
        const float n = 0.005f * sr; // 5 ms
        remaining_ = n >= 1.0f && n < 1e6f ? static_cast<std::uint32_t>(n) : 1;
    }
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

} // namespace zolt
