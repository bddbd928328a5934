// Per-sample building blocks of a voice and the output stage: a linear ADSR
// envelope, a band-limited blend oscillator, a two-stage state-variable
// filter with a click-free mode change, a stereo chorus and the LFO shapes.
// Every object keeps its whole state inside itself (no heap, no globals) and
// takes the sample rate on every call. The per-sample paths are defined
// inline below so the voice loop can fold them into its own code.
#pragma once

#include "zolt/dsp_math.h"
#include "zolt/motion_wave.h"
#include "zolt/preset.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt {

// The most samples one call of a block form (Envelope::tickBlock,
// Oscillator::waves, Filter::tickBlock, ...) takes.
inline constexpr unsigned maxBlockFrames = 128;

// Copies count values into a ring buffer of `length` entries from index
// start on (count at most length), and reads them out of one.
inline void writeRing(float* line, unsigned length, unsigned start, const float* values, unsigned count)
{
    const unsigned first = length - start < count ? length - start : count;
#pragma omp simd
    for (unsigned n = 0; n < first; ++n)
        line[start + n] = values[n];
#pragma omp simd
    for (unsigned n = first; n < count; ++n)
        line[n - first] = values[n];
}

inline void readRing(const float* line, unsigned length, unsigned start, unsigned count, float* values)
{
    const unsigned first = length - start < count ? length - start : count;
#pragma omp simd
    for (unsigned n = 0; n < first; ++n)
        values[n] = line[start + n];
#pragma omp simd
    for (unsigned n = first; n < count; ++n)
        values[n] = line[n - first];
}

// Writes v into entries from..to-1 of a row of per-sample values.
inline void fillRow(float* row, float v, unsigned from, unsigned to)
{
#pragma omp simd
    for (unsigned n = from; n < to; ++n)
        row[n] = v;
}

// An envelope's settings turned into per-sample amounts once, so that many
// envelopes sharing them (every voice of a frame) skip the divisions.
struct EnvelopeRates {
    float attackStep = 1.0f;     // 1 / n(attack)
    float decayStep = 0.0f;      // (1 - sustain) / n(decay)
    float sustain = 1.0f;
    float releaseSamples = 1.0f; // n(release)
};

class Envelope {
public:
    enum Stage : int { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

    static EnvelopeRates rates(const ADSRSettings& s, float sr);

    // On restarts the attack from the current value; off releases an
    // envelope in attack, decay or sustain.
    void gate(bool on);
    float tick(const ADSRSettings& s, float sr);
    float tick(const EnvelopeRates& r);
    // count ticks at once: out[n] = scale x the value of tick n (the same
    // values and end state as count calls of tick, with the state kept in
    // registers through the block).
    void tickBlock(const EnvelopeRates& r, float scale, unsigned count, float* out);
    void reset();
    bool active() const { return stage_ != Idle; }
    float value() const { return value_; }
    int stage() const { return stage_; }

private:
    // One tick of the given state.
    static void advance(float& value, int& stage, float& releaseStep, const EnvelopeRates& r);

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
    // The same with the phase increment given (see increment()); callers that
    // derive several increments from one pitch save the divisions.
    float tickStep(Wave wave, float dt, float width);
    float tickBlendStep(const std::array<float, 4>& weights, float dt, float width);
    // Block form, in two steps: phases() gives the phase of each of count
    // samples with increments dt[n] and moves the oscillator on (a chain of
    // additions); waves() then makes the weighted waveforms of all those
    // samples as vector loops. Together they give the samples and the end
    // phase of count calls of tickBlendStep (weights in Wave order; the sine
    // only WithSine).
    void phases(const float* dt, unsigned count, float* t);
    template <bool WithSine>
    static void waves(const float* weights, const float* t, const float* dt, const float* width, unsigned count,
                      float* out);
    // The same with a weight per sample: row k (weights + k x
    // maxBlockFrames) holds wave k's weight of each sample; the waves that
    // run are those whose first weight is above 0 (the same for all samples).
    static void wavesByRow(const float* weights, const float* t, const float* dt, const float* width, unsigned count,
                           float* out);
    void reset() { phase_ = 0.0f; }
    float phase() const { return phase_; }
    void resetPhase(float p) { phase_ = p; }

    // Phase increment as every oscillator of the engine limits it: no partial
    // above 0.45 x sr is asked for; a NaN gives the smallest increment.
    static float increment(float hz, float sr) { return limitIncrement(hz / sr); }
    static float limitIncrement(float dt)
    {
        if (!(dt >= 1e-7f))
            dt = 1e-7f;
        return dt > 0.45f ? 0.45f : dt;
    }

private:
    template <bool WithSine>
    float blend(const float* weights, float dt, float width);
    float phase_ = 0.0f;
};

// The per-sample coefficients of both filter stages; a stereo voice computes
// them once for its two filters.
struct FilterCoefficients {
    float g = 0.0f;  // tan(pi fc / sr)
    float k = 2.0f;  // damping
    float a = 1.0f;  // 1 / (1 + g (g + k))
    float sr = 44100.0f;
};

class Filter {
public:
    // Cutoff held to 20 Hz .. 0.4 sr; resonance 0..1 maps damping 2 .. 0.1.
    static FilterCoefficients coefficients(float cutoff, float resonance, float sr);
    static float damping(float resonance);
    static FilterCoefficients coefficientsForDamping(float cutoff, float k, float sr);
    // The coefficients of count samples with cutoffs base x 2^octaves[n], as
    // coefficientsForDamping gives them, into g[n] and a[n].
    static void coefficientsBlock(float base, const float* octaves, float k, float sr, unsigned count, float* g,
                                  float* a);
    // The same with the cutoff base and the damping of each sample.
    static void coefficientsBlock(const float* base, const float* octaves, const float* k, float sr, unsigned count,
                                  float* g, float* a);
    // mode: 0 LP12, 1 LP24, 2 high pass, 3 band pass; above 3 counts as 3.
    float tick(float x, float cutoff, float resonance, float sr, unsigned mode, float drive);
    float tick(float x, const FilterCoefficients& c, unsigned mode, float drive);
    // count samples of x into y (which may be x): the coefficients of sample
    // n are g[n x stride] and a[n x stride] (stride 0: one pair for all),
    // its damping k[n x settingStride] and drive drive[n x settingStride]
    // (settingStride 0: one of each for all), at rate sr. The same samples
    // and state as count calls of tick.
    void tickBlock(const float* x, const float* g, const float* a, unsigned stride, const float* k,
                   const float* drive, unsigned settingStride, float sr, unsigned mode, unsigned count, float* y);
    void reset();
    unsigned mode() const { return mode_; }
    const std::array<float, 4>& weights() const { return mix_; }
    std::uint32_t crossfadeRemaining() const { return remaining_; }

private:
    // Starts or continues a mode crossfade and returns the weighted responses.
    float crossfade(float high, float low, float low2, float band, unsigned mode, float sr);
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
    // count samples (at most maxBlockFrames) with mix[n] each: the outputs
    // and state of count calls of tick. The taps lie at least 11 ms behind
    // the write, so every input of the block is written first.
    void tickBlock(const float* x, const float* mix, unsigned count, float sr, float* l, float* r);
    void reset();

private:
    std::array<float, length> buffer_{};
    std::size_t write_ = 0;
    float phase_ = 0.0f;
    // How many of the latest inputs were +0 (at most length).
    std::size_t silentRun_ = length;
};

class ExtraLfo {
public:
    float tick(unsigned shape, float hz, float morph, float rate);
    // The same with the phase step hz / rate worked out by the caller.
    float tickStep(unsigned shape, float step, float morph, float rate);
    // Moves the phase only (an LFO whose value nobody reads this sample).
    void advance(float hz, float rate) { advanceStep(hz / rate); }
    void advanceStep(float step)
    {
        phase_ += step;
        if (phase_ >= 1.0f)
            phase_ -= 1.0f;
        if (!(phase_ >= 0.0f && phase_ < 1.0f))
            wrapPhase();
    }
    void reset() { phase_ = 0.0f; value_ = 0.0f; }
    float phase() const { return phase_; }
    float value() const { return value_; }
    void setPhase(float p);

private:
    void wrapPhase(); // a phase that left 0..1 by more than one step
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

inline EnvelopeRates Envelope::rates(const ADSRSettings& s, float sr)
{
    return EnvelopeRates{1.0f / detail::segmentSamples(s.attack, sr),
                         (1.0f - s.sustain) / detail::segmentSamples(s.decay, sr), s.sustain,
                         detail::segmentSamples(s.release, sr)};
}

[[gnu::always_inline]] inline void Envelope::advance(float& value, int& stage, float& releaseStep,
                                                    const EnvelopeRates& r)
{
    if (stage == Sustain) { // the common case first
        value = r.sustain;
        return;
    }
    switch (stage) {
    case Attack:
        value += r.attackStep;
        if (value >= 1.0f) {
            value = 1.0f;
            stage = Decay;
        }
        break;
    case Decay:
        value -= r.decayStep;
        if (value <= r.sustain) {
            value = r.sustain;
            stage = Sustain;
        }
        break;
    case Release:
        // The slope is taken from the level at the start of the release, so
        // every release lasts the release time.
        if (releaseStep < 0.0f)
            releaseStep = value / r.releaseSamples;
        value -= releaseStep;
        if (value <= 1e-7f) {
            value = 0.0f;
            stage = Idle;
        }
        break;
    default:
        break;
    }
}

[[gnu::always_inline]] inline float Envelope::tick(const EnvelopeRates& r)
{
    advance(value_, stage_, releaseStep_, r);
    return value_;
}

[[gnu::always_inline]] inline void Envelope::tickBlock(const EnvelopeRates& r, float scale, unsigned count, float* out)
{
    float value = value_;
    int stage = stage_;
    float releaseStep = releaseStep_;
    unsigned n = 0;
    while (n < count) {
        if (stage == Decay) { // the long stages run in loops of their own
            const float step = r.decayStep;
            const float sustain = r.sustain;
            // A rounded subtraction takes off at most twice the step, so from
            // this far above the sustain level the block cannot reach it and
            // the loop needs no test.
            if (step >= 0.0f && value - 3.0f * step * static_cast<float>(count - n) > sustain) {
                // The chain of subtractions first, then the scaling as one
                // vector loop.
                const unsigned first = n;
#pragma GCC unroll 4
                for (; n < count; ++n) {
                    value -= step;
                    out[n] = value;
                }
#pragma omp simd
                for (unsigned k = first; k < count; ++k)
                    out[k] = scale * out[k];
                break;
            }
            while (n < count) {
                value -= step;
                if (value <= sustain) {
                    value = sustain;
                    stage = Sustain;
                    out[n++] = scale * value;
                    break;
                }
                out[n++] = scale * value;
            }
        } else if (stage == Sustain) {
            value = r.sustain;
            const float level = scale * value;
            for (; n < count; ++n)
                out[n] = level;
        } else if (stage == Attack && r.attackStep >= 0.0f
                   && value + 3.0f * r.attackStep * static_cast<float>(count - n) < 1.0f) {
            // As in the decay: this far below 1 the block cannot reach it.
            const float step = r.attackStep;
            const unsigned first = n;
#pragma GCC unroll 4
            for (; n < count; ++n) {
                value += step;
                out[n] = value;
            }
#pragma omp simd
            for (unsigned k = first; k < count; ++k)
                out[k] = scale * out[k];
        } else {
            advance(value, stage, releaseStep, r);
            out[n++] = scale * value;
        }
    }
    value_ = value;
    stage_ = stage;
    releaseStep_ = releaseStep;
}

inline float Envelope::tick(const ADSRSettings& s, float sr)
{
    return tick(rates(s, sr));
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
[[gnu::always_inline]] inline float Oscillator::blend(const float* w, float dt, float width)
{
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

[[gnu::always_inline]] inline float Oscillator::tickBlendStep(const std::array<float, 4>& weights, float dt, float width)
{
    return blend<true>(weights.data(), dt, width);
}

[[gnu::always_inline]] inline float Oscillator::tickBlend(const std::array<float, 4>& weights, float hz, float width, float sr)
{
    return blend<true>(weights.data(), increment(hz, sr), width);
}

[[gnu::always_inline]] inline float Oscillator::tickBlend(const std::array<float, 3>& weights, float hz, float width, float sr)
{
    return blend<false>(weights.data(), increment(hz, sr), width);
}

// One waveform: the switch lets each case fold its constant weights.
[[gnu::always_inline]] inline float Oscillator::tickStep(Wave wave, float dt, float width)
{
    static constexpr float saw[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    static constexpr float pulse[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    static constexpr float triangle[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    static constexpr float sine[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    switch (wave) {
    case Wave::Pulse: return blend<true>(pulse, dt, width);
    case Wave::Triangle: return blend<true>(triangle, dt, width);
    case Wave::Sine: return blend<true>(sine, dt, width);
    default: return blend<true>(saw, dt, width);
    }
}

[[gnu::always_inline]] inline float Oscillator::tick(Wave wave, float hz, float width, float sr)
{
    return tickStep(wave, increment(hz, sr), width);
}

[[gnu::always_inline]] inline void Oscillator::phases(const float* dt, unsigned count, float* t)
{
    float p = phase_;
#pragma GCC unroll 4
    for (unsigned n = 0; n < count; ++n) {
        t[n] = p;
        const float next = p + dt[n];
        p = next >= 1.0f ? next - 1.0f : next;
    }
    phase_ = p;
}

namespace detail {
// blep() with both corrections worked out and one chosen, for vector loops.
inline float blepSelect(float t, float dt)
{
    const float x = t / dt;
    const float early = 2.0f * x - x * x - 1.0f;
    const float y = (t - 1.0f) / dt;
    const float late = y * y + 2.0f * y + 1.0f;
    return t < dt ? early : (t > 1.0f - dt ? late : 0.0f);
}

// The waveforms of blend() over a block, adding on in its order sample by
// sample; weight(k, n) is wave k's weight of sample n.
template <bool WithSine, class Weight>
[[gnu::always_inline]] inline void blendWaves(Weight weight, const float* t, const float* dt, const float* width,
                                              unsigned count, float* out)
{
#pragma omp simd
    for (unsigned n = 0; n < count; ++n)
        out[n] = 0.0f;
    if (weight(0, 0) > 0.0f) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] += weight(0, n) * ((2.0f * t[n] - 1.0f) - blepSelect(t[n], dt[n]));
    }
    if (weight(1, 0) > 0.0f) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            float pw = width[n];
            pw = pw >= 0.05f ? pw : 0.05f;
            pw = pw > 0.95f ? 0.95f : pw;
            const float shifted = t[n] - pw;
            const float t2 = shifted < 0.0f ? shifted + 1.0f : shifted;
            const float pulse = (t[n] < pw ? 1.0f : -1.0f) + blepSelect(t[n], dt[n]) - blepSelect(t2, dt[n])
                                - (2.0f * pw - 1.0f);
            out[n] += weight(1, n) * pulse;
        }
    }
    if (weight(2, 0) > 0.0f) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] += weight(2, n) * (1.0f - 4.0f * fastAbs(t[n] - 0.5f));
    }
    if constexpr (WithSine) {
        if (weight(3, 0) > 0.0f) {
#pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                out[n] += weight(3, n) * fastSin2Pi(t[n]);
        }
    }
}
} // namespace detail

template <bool WithSine>
[[gnu::always_inline]] inline void Oscillator::waves(const float* w, const float* t, const float* dt, const float* width,
                                                     unsigned count, float* out)
{
    detail::blendWaves<WithSine>([w](unsigned k, unsigned) { return w[k]; }, t, dt, width, count, out);
}

[[gnu::always_inline]] inline void Oscillator::wavesByRow(const float* w, const float* t, const float* dt,
                                                          const float* width, unsigned count, float* out)
{
    detail::blendWaves<true>([w](unsigned k, unsigned n) { return w[k * maxBlockFrames + n]; }, t, dt, width, count,
                             out);
}

inline void Filter::reset()
{
    s1_ = s2_ = s3_ = s4_ = 0.0f;
}

namespace detail {
// States this small are dropped (denormal guard).
inline float flushTiny(float s)
{
    return fastAbs(s) < 1e-20f ? 0.0f : s;
}
} // namespace detail

inline float Filter::damping(float resonance)
{
    const float res = resonance < 1.0f ? resonance : 1.0f;
    return resonance > 0.0f ? 2.0f - 1.9f * res : 2.0f;
}

[[gnu::always_inline]] inline FilterCoefficients Filter::coefficientsForDamping(float cutoff, float k, float sr)
{
    float fc = cutoff >= 20.0f ? cutoff : 20.0f; // a NaN takes 20 Hz too
    const float top = 0.4f * sr;
    fc = fc > top ? top : fc;
    FilterCoefficients c;
    c.g = fastTan(pi * fc / sr);
    c.k = k;
    c.a = 1.0f / (1.0f + c.g * (c.g + k));
    c.sr = sr;
    return c;
}

// A function of its own: in a caller's context g++ may leave the loop scalar.
[[gnu::noinline]] inline void Filter::coefficientsBlock(float base, const float* octaves, float k, float sr,
                                                        unsigned count, float* g, float* a)
{
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const FilterCoefficients c = coefficientsForDamping(base * fastExp2(octaves[n]), k, sr);
        g[n] = c.g;
        a[n] = c.a;
    }
}

[[gnu::noinline]] inline void Filter::coefficientsBlock(const float* base, const float* octaves, const float* k,
                                                        float sr, unsigned count, float* g, float* a)
{
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const FilterCoefficients c = coefficientsForDamping(base[n] * fastExp2(octaves[n]), k[n], sr);
        g[n] = c.g;
        a[n] = c.a;
    }
}

[[gnu::always_inline]] inline FilterCoefficients Filter::coefficients(float cutoff, float resonance, float sr)
{
    return coefficientsForDamping(cutoff, damping(resonance), sr);
}

namespace detail {
// What one sample through both stages gives; s holds the states s1..s4 and
// moves on.
struct FilterStages {
    float band, low, band2, low2;
};
[[gnu::always_inline]] inline FilterStages filterStages(float x, float g, float a, float (&s)[4])
{
    const float band = a * (g * (x - s[1]) + s[0]);
    const float low = s[1] + g * band;
    const float band2 = a * (g * (low - s[3]) + s[2]);
    const float low2 = s[3] + g * band2;
    // Denormal guard: every state below 1e-20 in magnitude becomes 0 (written
    // as one four-lane operation the compiler can vectorise).
    float next[4] = {2.0f * band - s[0], 2.0f * low - s[1], 2.0f * band2 - s[2], 2.0f * low2 - s[3]};
    for (unsigned i = 0; i < 4; ++i)
        s[i] = flushTiny(next[i]);
    return FilterStages{band, low, band2, low2};
}
} // namespace detail

[[gnu::always_inline]] inline float Filter::tick(float x, const FilterCoefficients& c, unsigned mode, float drive)
{
    if (drive > 0.0f)
        x = fastTanh(x * (1.0f + 6.0f * drive)) / (1.0f + 2.0f * drive);
    float s[4] = {s1_, s2_, s3_, s4_};
    const auto [band, low, band2, low2] = detail::filterStages(x, c.g, c.a, s);
    s1_ = s[0];
    s2_ = s[1];
    s3_ = s[2];
    s4_ = s[3];

    if (mode > 3)
        mode = 3;
    if (mode == mode_ && remaining_ == 0) {
        switch (mode) {
        case 0: return low;
        case 1: return low2;
        case 2: return x - c.k * band - low;
        default: return band;
        }
    }
    return crossfade(x - c.k * band - low, low, low2, band, mode, c.sr);
}

inline float Filter::tick(float x, float cutoff, float resonance, float sr, unsigned mode, float drive)
{
    return tick(x, coefficients(cutoff, resonance, sr), mode, drive);
}

inline void Filter::tickBlock(const float* x, const float* g, const float* a, unsigned stride, const float* k,
                              const float* drive, unsigned settingStride, float sr, unsigned mode, unsigned count,
                              float* y)
{
    if (mode > 3)
        mode = 3;
    if (mode != mode_ || remaining_ != 0) {
        // A mode crossfade: sample by sample.
        for (unsigned n = 0; n < count; ++n)
            y[n] = tick(x[n], FilterCoefficients{g[n * stride], k[n * settingStride], a[n * stride], sr}, mode,
                        drive[n * settingStride]);
        return;
    }
    // The drive of every sample first (a vector loop), then the two stages
    // sample after sample with the states in registers.
    float driven[maxBlockFrames];
    const float* in = x;
    if (settingStride == 0) {
        const float amount = drive[0];
        if (amount > 0.0f) {
            const float gain = 1.0f + 6.0f * amount;
            const float norm = 1.0f + 2.0f * amount;
#pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                driven[n] = fastTanh(x[n] * gain) / norm;
            in = driven;
        }
    } else {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            driven[n] = drive[n] > 0.0f ? fastTanh(x[n] * (1.0f + 6.0f * drive[n])) / (1.0f + 2.0f * drive[n]) : x[n];
        in = driven;
    }
    // One loop per response, so the choice is made once.
    const auto run = [&]<unsigned Mode>(std::integral_constant<unsigned, Mode>) {
        float s[4] = {s1_, s2_, s3_, s4_};
        for (unsigned n = 0; n < count; ++n) {
            const float v = in[n];
            const auto [band, low, band2, low2] = detail::filterStages(v, g[n * stride], a[n * stride], s);
            if constexpr (Mode == 0)
                y[n] = low;
            else if constexpr (Mode == 1)
                y[n] = low2;
            else if constexpr (Mode == 2)
                y[n] = v - k[n * settingStride] * band - low;
            else
                y[n] = band;
        }
        s1_ = s[0];
        s2_ = s[1];
        s3_ = s[2];
        s4_ = s[3];
    };
    switch (mode) {
    case 0: run(std::integral_constant<unsigned, 0>{}); break;
    case 1: run(std::integral_constant<unsigned, 1>{}); break;
    case 2: run(std::integral_constant<unsigned, 2>{}); break;
    default: run(std::integral_constant<unsigned, 3>{}); break;
    }
}

} // namespace zolt
