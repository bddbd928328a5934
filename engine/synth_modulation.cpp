// Preset ramps and crossfading weights, the three LFOs with tempo sync and
// transport reset, and the modulation matrix.
#include "zolt/synth.h"

#include "zolt/numeric.h"

#include <bit>

#include <cmath>
#include <cstring>

namespace zolt {

namespace {
// The scalar preset fields that glide linearly over a ramp.
constexpr float Preset::*rampedFields[rampedFieldCount] = {
    &Preset::detune,        &Preset::pulseWidth,    &Preset::pwm,           &Preset::resonance,
    &Preset::filterEnv,     &Preset::lfoRate,       &Preset::vibrato,       &Preset::chorus,
    &Preset::gain,          &Preset::glide,         &Preset::osc2Semitones, &Preset::subLevel,
    &Preset::bendRange,     &Preset::oscMix,        &Preset::fmRatio,       &Preset::fmDepth,
    &Preset::fmFeedback,    &Preset::wtPosition,    &Preset::wtLfo,         &Preset::drive,
    &Preset::delayTime,     &Preset::delayFeedback, &Preset::delayMix,      &Preset::reverbMix,
    &Preset::arpGate,       &Preset::brightness,    &Preset::movement,      &Preset::bite,
    &Preset::space,         &Preset::lfo2Rate,      &Preset::lfo3Rate,      &Preset::lfo3Morph,
    &Preset::noiseLevel,    &Preset::noiseTone,     &Preset::noiseSpeed,    &Preset::noisePosition,
    &Preset::filterDrive,   &Preset::noiseKeytrack, &Preset::noiseRandom,
};

constexpr ADSRSettings Preset::*rampedEnvelopes[] = {&Preset::amp, &Preset::filter, &Preset::noiseEnvelope};
constexpr float ADSRSettings::*envelopeFields[] = {&ADSRSettings::attack, &ADSRSettings::decay,
                                                   &ADSRSettings::sustain, &ADSRSettings::release};

constexpr unsigned oscillatorRampedCount = 29;
constexpr float HybridOscillator::*oscillatorFields[oscillatorRampedCount] = {
    &HybridOscillator::level,        &HybridOscillator::tune,        &HybridOscillator::phase,
    &HybridOscillator::random,       &HybridOscillator::width,       &HybridOscillator::pwm,
    &HybridOscillator::position,     &HybridOscillator::scan,        &HybridOscillator::ratio,
    &HybridOscillator::depth,        &HybridOscillator::feedback,    &HybridOscillator::fine,
    &HybridOscillator::grainSize,    &HybridOscillator::grainDensity, &HybridOscillator::grainSpray,
    &HybridOscillator::grainReverse, &HybridOscillator::fmMode,      &HybridOscillator::unison,
    &HybridOscillator::unisonDetune, &HybridOscillator::stereo,      &HybridOscillator::drift,
    &HybridOscillator::sync,         &HybridOscillator::ring,        &HybridOscillator::warpMode,
    &HybridOscillator::warp,         &HybridOscillator::grainShape,  &HybridOscillator::grainPitch,
    &HybridOscillator::trim,         &HybridOscillator::fmSix,
};

constexpr float FmOperator::*operatorFields[] = {
    &FmOperator::ratio,   &FmOperator::level,   &FmOperator::velocity, &FmOperator::attack,  &FmOperator::decay,
    &FmOperator::sustain, &FmOperator::release, &FmOperator::fixed,    &FmOperator::frequency,
};

// For each 32-bit word of a preset: the groups of settings its ramp moves
// (Synth::SettingGroup bits, given here as the arguments), or rampRead for
// a ramped float that nothing reads per frame from its smoothed value. A
// word with neither is a choice: the voices take it from the target preset,
// and a change of it needs everything worked out again.
constexpr std::uint32_t rampRead = 1u << 31;

struct WordGroups {
    std::array<std::uint32_t, sizeof(Preset) / 4> word{};
};

WordGroups makeWordGroups(std::uint32_t cutoff, std::uint32_t damping, std::uint32_t slave, std::uint32_t ampRates,
                          std::uint32_t filterRates, std::uint32_t noiseRates, std::uint32_t voice,
                          std::uint32_t output, std::uint32_t lfoDepths, std::uint32_t lfoRates,
                          std::uint32_t oscillator)
{
    WordGroups g;
    const Preset p{};
    const auto set = [&](const float& field, std::uint32_t groups) {
        const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&p);
        g.word[static_cast<std::size_t>(offset) / 4] |= groups;
    };
    set(p.cutoff, cutoff);
    set(p.brightness, cutoff);
    set(p.resonance, damping);
    set(p.bite, damping | output);
    set(p.detune, slave);
    set(p.osc2Semitones, slave);
    for (float ADSRSettings::*field : envelopeFields) {
        set(p.amp.*field, ampRates);
        set(p.filter.*field, filterRates);
        set(p.noiseEnvelope.*field, noiseRates);
    }
    for (const float* field : {&p.bendRange, &p.oscMix, &p.subLevel, &p.fmFeedback, &p.fmRatio, &p.filterEnv,
                               &p.filterDrive, &p.noiseLevel, &p.noiseTone, &p.noisePosition, &p.noiseRandom,
                               &p.noiseSpeed, &p.noiseKeytrack})
        set(*field, voice);
    for (const float* field : {&p.gain, &p.chorus, &p.space, &p.drive, &p.delayMix, &p.reverbMix, &p.delayTime,
                               &p.delayFeedback})
        set(*field, output);
    for (const float* field : {&p.wtPosition, &p.wtLfo, &p.vibrato, &p.pwm, &p.pulseWidth, &p.fmDepth})
        set(*field, lfoDepths);
    for (const float* field : {&p.lfoRate, &p.lfo2Rate, &p.lfo3Rate})
        set(*field, lfoRates);
    // Read frame by frame from the smoothed preset (LFO 3, arpeggiator), or
    // only when a ramp is set up.
    for (const float* field : {&p.arpGate, &p.lfo3Morph, &p.glide})
        set(*field, rampRead);
    std::uint32_t allOscillators = 0;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i)
        allOscillators |= oscillator << i;
    set(p.movement, lfoDepths | allOscillators);
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscillator& o = p.osc[i];
        for (float HybridOscillator::*field : oscillatorFields)
            set(o.*field, oscillator << i);
        for (const FmOperator& op : o.operators)
            for (float FmOperator::*field : operatorFields)
                set(op.*field, oscillator << i);
        set(o.position, lfoDepths);
        set(o.scan, lfoDepths);
        // The voices read these from the target (discrete choices and the
        // start phase): a change of them is a change of choice.
        for (const float* field : {&o.unison, &o.warpMode, &o.grainShape, &o.fmSix, &o.sync, &o.grainReverse,
                                   &o.phase, &o.random})
            g.word[static_cast<std::size_t>(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&p))
                   / 4] = 0;
    }
    return g;
}

template <std::size_t N>
std::array<float, N> oneHot(std::uint32_t index)
{
    std::array<float, N> w{};
    w[index < N ? index : 0] = 1.0f;
    return w;
}

template <std::size_t N>
void aimWeights(const std::array<float, N>& current, std::uint32_t choice, std::array<float, N>& step, float length)
{
    const auto target = oneHot<N>(choice);
    for (std::size_t i = 0; i < N; ++i)
        step[i] = (target[i] - current[i]) / length;
}

template <std::size_t N>
void addSteps(std::array<float, N>& w, const std::array<float, N>& step)
{
    for (std::size_t i = 0; i < N; ++i)
        w[i] += step[i];
}

// Beats of one cycle of grid g, as a ratio of whole beats: cycles per beat =
// 2^level x (3/2 triplet | 2/3 dotted | 1). Kept as separate factors so phase
// locks land on exact whole cycles.
struct GridLength {
    double beats;
};

GridLength gridLength(std::uint32_t grid)
{
    return GridLength{gridQuarterNotes(grid)};
}

// Fractional part of beat / length, computed so that whole cycles give 0
// exactly for the triplet and dotted grids too.
float cyclePhase(double beat, std::uint32_t grid)
{
    if (grid >= gridCount)
        grid = gridCount - 1;
    const unsigned level = grid / 3 > 4 ? 4 : grid / 3;
    double cycles = beat * static_cast<double>(1u << level);
    if (grid % 3 == 1)
        cycles *= 1.5;
    else if (grid % 3 == 2)
        cycles /= 1.5;
    if (!std::isfinite(cycles))
        return 0.0f;
    const double f = cycles - std::floor(cycles);
    const auto phase = static_cast<float>(f);
    return phase >= 0.0f && phase < 1.0f ? phase : 0.0f;
}
} // namespace

Synth::WordGroups Synth::wordGroups()
{
    return makeWordGroups(GroupCutoff, GroupDamping, GroupSlave, GroupAmpRates, GroupFilterRates, GroupNoiseRates,
                          GroupVoice, GroupOutput, GroupLfoDepths, GroupLfoRates, GroupOscillator)
        .word;
}

bool Synth::sameChoices(const Preset& a, const Preset& b) const
{
    const std::uint32_t* const groups = wordGroups_.data();
    std::uint32_t wa[sizeof(Preset) / 4];
    std::uint32_t wb[sizeof(Preset) / 4];
    std::memcpy(wa, &a, sizeof wa);
    std::memcpy(wb, &b, sizeof wb);
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < sizeof(Preset) / 4; ++i)
        differ |= groups[i] == 0 ? wa[i] ^ wb[i] : 0u;
    return differ == 0;
}

bool Synth::noiseRouted(const Preset& p) const
{
    for (const auto& route : p.matrix)
        if (route.source != ModSource::Off && route.target == ModTarget::NoiseLevel && route.depth != 0.0f)
            return true;
    return false;
}

void Synth::rebuildMatrixIndices(bool includeTarget)
{
    matrixIndexCount_ = 0;
    // Source by source: a vector loop tells whether any of its entries is
    // in use, and only such a source's entries are looked at one by one.
    for (unsigned row = 0; row < matrixSourceCount; ++row) {
        const unsigned first = row * modTargetCount;
        const float targetWeight = includeTarget ? 1.0f : 0.0f;
        float used = 0.0f;
#pragma omp simd reduction(+ : used)
        for (unsigned k = first; k < first + modTargetCount; ++k)
            used += (matrixCurrent_[k] != 0.0f ? 1.0f : 0.0f) + (matrixTarget_[k] != 0.0f ? targetWeight : 0.0f);
        if (used == 0.0f)
            continue;
        for (unsigned k = first; k < first + modTargetCount; ++k)
            if (matrixCurrent_[k] != 0.0f || (includeTarget && matrixTarget_[k] != 0.0f))
                matrixIndices_[matrixIndexCount_++] = static_cast<std::uint16_t>(k);
    }
    matrixActive_ = matrixIndexCount_ > 0;
    // The routed targets. One routed before and not now keeps its last
    // values in the modulation block: clear those for good (every block's
    // matrix fill starts the routed ones from zero itself).
    static_assert(modTargetCount <= 32, "one bit per target");
    std::uint32_t targets = 0;
    for (std::uint32_t n = 0; n < matrixIndexCount_; ++n)
        targets |= std::uint32_t{1} << (matrixIndices_[n] % modTargetCount);
    for (std::uint32_t gone = modulationTargets_ & ~targets; gone != 0; gone &= gone - 1)
        for (unsigned n = 0; n < blockFrames; ++n)
            modulation_[n * modTargetCount + static_cast<unsigned>(std::countr_zero(gone))] = 0.0f;
    modulationTargets_ = targets;
    // Sources 7 and 8 (LFO 2, LFO 3) sit at rows 6 and 7 of the table.
    lfo2Routed_ = lfo3Routed_ = false;
    for (std::uint32_t n = 0; n < matrixIndexCount_; ++n) {
        const unsigned row = matrixIndices_[n] / modTargetCount;
        lfo2Routed_ = lfo2Routed_ || row == 6;
        lfo3Routed_ = lfo3Routed_ || row == 7;
    }
}

void Synth::setupRamp()
{
    const float length = static_cast<float>(rampLength_);
    rampRemaining_ = rampLength_;
    movingCount_ = 0;
    static_assert(sizeof(Preset) <= 0xFFFF, "offsets into the preset are 16-bit");
    // Lists a ramped float of current_ when its step moves it.
    // (A step too small to move the value keeps it the same through the
    // ramp: it does not move.)
    const auto noteMoving = [this](const float& value, float step) {
        if (step == 0.0f || value + step == value)
            return;
        const auto offset = reinterpret_cast<const char*>(&value) - reinterpret_cast<const char*>(&current_);
        movingOffsets_[movingCount_] = static_cast<std::uint16_t>(offset);
        movingSteps_[movingCount_] = step;
        ++movingCount_;
    };
    for (auto field : rampedFields) {
        step_.*field = (preset_.*field - current_.*field) / length;
        noteMoving(current_.*field, step_.*field);
    }
    for (auto envelope : rampedEnvelopes)
        for (auto field : envelopeFields) {
            (step_.*envelope).*field = ((preset_.*envelope).*field - (current_.*envelope).*field) / length;
            noteMoving((current_.*envelope).*field, (step_.*envelope).*field);
        }
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscillator& to = preset_.osc[i];
        const HybridOscillator& from = current_.osc[i];
        HybridOscillator& step = hybridStep_[i];
        for (auto field : oscillatorFields) {
            step.*field = (to.*field - from.*field) / length;
            noteMoving(from.*field, step.*field);
        }
        for (unsigned k = 0; k < fmOperatorCount; ++k)
            for (auto field : operatorFields) {
                step.operators[k].*field = (to.operators[k].*field - from.operators[k].*field) / length;
                noteMoving(from.operators[k].*field, step.operators[k].*field);
            }
    }
    // The cutoff moves geometrically: equal musical intervals per sample.
    const double ratio = static_cast<double>(preset_.cutoff) / static_cast<double>(current_.cutoff);
    cutoffMultiplier_ = ratio > 0.0 && std::isfinite(ratio) ? static_cast<float>(std::pow(ratio, 1.0 / rampLength_)) : 1.0f;

    aimWeights(engineWeights_, static_cast<std::uint32_t>(preset_.type), engineSteps_, length);
    aimWeights(lfoWeights_, static_cast<std::uint32_t>(preset_.lfoShape), lfoSteps_, length);
    aimWeights(wave1_, static_cast<std::uint32_t>(preset_.wave1), waveStep1_, length);
    aimWeights(wave2_, static_cast<std::uint32_t>(preset_.wave2), waveStep2_, length);
    syncStep_ = ((preset_.hardSync ? 1.0f : 0.0f) - syncMix_) / length;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        aimWeights(hybridSource_[i], static_cast<std::uint32_t>(preset_.osc[i].source), hybridSourceStep_[i], length);
        aimWeights(hybridWaves_[i], static_cast<std::uint32_t>(preset_.osc[i].wave), hybridWaveStep_[i], length);
    }

    const float glide = preset_.glide;
    glideCoefficient_ = glide <= 0.0f ? 1.0f : static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(glide) * rate_)));

    matrixTarget_.fill(0.0f);
    for (const auto& route : preset_.matrix) {
        if (route.source == ModSource::Off)
            continue;
        const auto index = (static_cast<std::uint32_t>(route.source) - 1) * modTargetCount
                           + static_cast<std::uint32_t>(route.target);
        if (index < matrixSize)
            matrixTarget_[index] += route.depth;
    }
    for (unsigned k = 0; k < matrixSize; ++k)
        matrixStep_[k] = (matrixTarget_[k] - matrixCurrent_[k]) / length;
    rebuildMatrixIndices(true);

    // The groups of settings this ramp moves.
    const std::uint32_t* const groups = wordGroups_.data();
    std::uint32_t moving = cutoffMultiplier_ != 1.0f ? GroupCutoff : 0u;
    for (std::uint32_t n = 0; n < movingCount_; ++n)
        moving |= groups[movingOffsets_[n] / 4];
    // The weight vectors that move (the others add nothing in smooth).
    const auto anyStep = [](const auto& steps) {
        bool any = false;
        for (float step : steps)
            any = any || step != 0.0f;
        return any;
    };
    weightsMoving_ = 0;
    const auto noteWeights = [&](bool stepping, std::uint32_t bit) { weightsMoving_ |= stepping ? bit : 0u; };
    noteWeights(anyStep(engineSteps_), WeightsEngine);
    noteWeights(anyStep(lfoSteps_), WeightsLfo);
    noteWeights(anyStep(waveStep1_), WeightsWave1);
    noteWeights(anyStep(waveStep2_), WeightsWave2);
    noteWeights(syncStep_ != 0.0f, WeightsSync);
    for (unsigned i = 0; i < hybridOscillatorCount; ++i)
        noteWeights(anyStep(hybridSourceStep_[i]) || anyStep(hybridWaveStep_[i]), WeightsOscillator << i);
    if (weightsMoving_ & (WeightsEngine | WeightsWave1 | WeightsWave2 | WeightsSync))
        moving |= GroupWeights;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i)
        if (weightsMoving_ & (WeightsOscillator << i))
            moving |= oscillatorGroup(i);
    for (std::uint32_t n = 0; n < matrixIndexCount_; ++n)
        if (matrixStep_[matrixIndices_[n]] != 0.0f)
            moving |= GroupMatrix;
    rampGroups_ = moving & GroupAll;

    noiseActive_ = (preset_.noiseLevel > current_.noiseLevel ? preset_.noiseLevel : current_.noiseLevel) > 0.0f
                   || noiseRouted(preset_);
}

void Synth::smooth()
{
    if (rampRemaining_ == 0)
        return;
    if (--rampRemaining_ == 0) {
        // Last step: everything lands exactly on the target.
        std::memcpy(static_cast<void*>(&current_), &preset_, sizeof(Preset));
        engineWeights_ = oneHot<3>(static_cast<std::uint32_t>(preset_.type));
        lfoWeights_ = oneHot<5>(static_cast<std::uint32_t>(preset_.lfoShape));
        wave1_ = oneHot<4>(static_cast<std::uint32_t>(preset_.wave1));
        wave2_ = oneHot<4>(static_cast<std::uint32_t>(preset_.wave2));
        syncMix_ = preset_.hardSync ? 1.0f : 0.0f;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
            hybridSource_[i] = oneHot<hybridSourceCount>(static_cast<std::uint32_t>(preset_.osc[i].source));
            hybridWaves_[i] = oneHot<hybridWaveCount>(static_cast<std::uint32_t>(preset_.osc[i].wave));
        }
        matrixCurrent_ = matrixTarget_;
        rebuildMatrixIndices(false);
        settingsDirty_ = true;
        noiseActive_ = preset_.noiseLevel > 0.0f || noiseRouted(preset_);
        return;
    }
    // Only the fields that move (a field whose step is 0 keeps its value).
    char* const base = reinterpret_cast<char*>(&current_);
    for (std::uint32_t n = 0; n < movingCount_; ++n)
        *reinterpret_cast<float*>(base + movingOffsets_[n]) += movingSteps_[n];
    current_.cutoff *= cutoffMultiplier_;
    // The weight vectors whose steps are all 0 keep their values.
    if (weightsMoving_ != 0) {
        if (weightsMoving_ & WeightsEngine)
            addSteps(engineWeights_, engineSteps_);
        if (weightsMoving_ & WeightsLfo)
            addSteps(lfoWeights_, lfoSteps_);
        if (weightsMoving_ & WeightsWave1)
            addSteps(wave1_, waveStep1_);
        if (weightsMoving_ & WeightsWave2)
            addSteps(wave2_, waveStep2_);
        if (weightsMoving_ & WeightsSync)
            syncMix_ += syncStep_;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i)
            if (weightsMoving_ & (WeightsOscillator << i)) {
                addSteps(hybridSource_[i], hybridSourceStep_[i]);
                addSteps(hybridWaves_[i], hybridWaveStep_[i]);
            }
    }
    for (std::uint32_t n = 0; n < matrixIndexCount_; ++n) {
        const auto k = matrixIndices_[n];
        matrixCurrent_[k] += matrixStep_[k];
    }
}

float Synth::gridRate(std::uint32_t grid) const
{
    return static_cast<float>((tempo_ / 60.0) / gridLength(grid).beats);
}

// LFO 1 at phase p (random: the sample-and-hold value): while a ramp runs
// the blend of its shapes by their weights, else its shape.
namespace {
// The five shapes weighted while a ramp blends them (sine, triangle, saw,
// square, sample and hold).
[[gnu::always_inline]] inline float blendedLfo(float p, float random, const std::array<float, 5>& w)
{
    return w[0] * fastSin2Pi(p) + w[1] * (1.0f - 4.0f * fastAbs(p - 0.5f)) + w[2] * (2.0f * p - 1.0f)
           + w[3] * (p < 0.5f ? 1.0f : -1.0f) + w[4] * random;
}
} // namespace

float Synth::lfoValue(float p, float random, bool blend, LfoShape shape,
                                                    const std::array<float, 5>& w)
{
    if (blend)
        return blendedLfo(p, random, w);
    switch (shape) {
    case LfoShape::Triangle: return 1.0f - 4.0f * fastAbs(p - 0.5f);
    case LfoShape::Saw: return 2.0f * p - 1.0f;
    case LfoShape::Square: return p < 0.5f ? 1.0f : -1.0f;
    case LfoShape::SampleHold: return random;
    default: return fastSin2Pi(p);
    }
}

void Synth::lfoValues(unsigned count)
{
    FrameBlock& b = block_;
    const float* const p = b.lfoPhase;
    float* const out = b.lfo;
    if (rampRemaining_ > 0) {
        const std::array<float, 5> w = lfoWeights_;
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] = blendedLfo(p[n], b.lfoRandom[n], w);
        return;
    }
    // One vector loop for the shape (the same arithmetic as lfoValue).
    switch (preset_.lfoShape) {
    case LfoShape::Triangle:
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] = 1.0f - 4.0f * fastAbs(p[n] - 0.5f);
        break;
    case LfoShape::Saw:
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] = 2.0f * p[n] - 1.0f;
        break;
    case LfoShape::Square:
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] = p[n] < 0.5f ? 1.0f : -1.0f;
        break;
    case LfoShape::SampleHold:
        for (unsigned n = 0; n < count; ++n)
            out[n] = b.lfoRandom[n];
        break;
    default:
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            out[n] = fastSin2Pi(p[n]);
        break;
    }
}

void Synth::stepLfos(unsigned n)
{
    // LFO 1's phase and hold value of this frame; its value follows (in
    // lfoValues, or now when the frame is worked out on its own).
    block_.lfoPhase[n] = lfo_;
    block_.lfoRandom[n] = randomValue_;

    // The phase steps follow the smoothed preset and the tempo: worked out
    // again only while they may have moved (see prepareFrame).
    float* const step = frame_.lfoStep;
    if (settingsDirty_ || (blockMoving_ & GroupLfoRates) != 0) {
        const float rate1 = preset_.lfoSync[0] ? gridRate(preset_.lfoGrid[0]) : current_.lfoRate;
        const float rate2 = preset_.lfoSync[1] ? gridRate(preset_.lfoGrid[1]) : current_.lfo2Rate;
        const float rate3 = preset_.lfoSync[2] ? gridRate(preset_.lfoGrid[2]) : current_.lfo3Rate;
        step[0] = rate1 / rate_;
        step[1] = rate2 / rate_;
        step[2] = rate3 / rate_;
    }
    // An LFO that no route reads only keeps its phase running; its smoothed
    // value catches up within a millisecond once a route ramps in.
    if (lfo2Routed_)
        extra2_ = lfo2_.tickStep(preset_.lfo2Shape, step[1], 0.5f, rate_);
    else
        lfo2_.advanceStep(step[1]);
    if (lfo3Routed_)
        extra3_ = lfo3_.tickStep(preset_.lfo3Shape, step[2], current_.lfo3Morph, rate_);
    else
        lfo3_.advanceStep(step[2]);
    block_.extra2[n] = extra2_;
    block_.extra3[n] = extra3_;

    lfo_ += step[0];
    if (lfo_ >= 1.0f) {
        lfo_ -= 1.0f;
        // Sample and hold: a new random value once per cycle.
        const std::uint32_t x = random_ = xorshift32(random_);
        randomValue_ = static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f;
    }
    if (!(lfo_ >= 0.0f && lfo_ < 1.0f))
        lfo_ = 0.0f;
}

void Synth::transportStart()
{
    // Only the LFOs in TRANSPORT reset mode follow the host's start.
    if (preset_.lfoReset[0] == 2)
        lfo_ = 0.0f;
    if (preset_.lfoReset[1] == 2)
        lfo2_.reset();
    if (preset_.lfoReset[2] == 2)
        lfo3_.reset();
}

void Synth::transportPosition(double beat)
{
    if (!std::isfinite(beat))
        return;
    for (unsigned i = 0; i < extraLfoCount; ++i) {
        if (!preset_.lfoSync[i] || preset_.lfoReset[i] != 2)
            continue;
        const float phase = cyclePhase(beat, preset_.lfoGrid[i]);
        if (i == 0)
            lfo_ = phase;
        else if (i == 1)
            lfo2_.setPhase(phase);
        else
            lfo3_.setPhase(phase);
    }
}

namespace {
// One route over a block: target[n x modTargetCount] (+)= value of frame n x
// amount of frame n (Moving: amount[n], else amount[0] throughout). The
// first route of a target starts from zero (0 + product, as the cleared
// vector would), the others add on.
template <bool First, bool Constant, bool Moving>
[[gnu::always_inline]] inline void applyRoute(float* target, const float* values, const float* amount,
                                              unsigned count)
{
    const float held = amount[0];
    for (unsigned n = 0; n < count; ++n, target += modTargetCount) {
        const float product = values[Constant ? 0 : n] * (Moving ? amount[n] : held);
        *target = First ? 0.0f + product : *target + product;
    }
}

// The route's form picked once for the whole block.
template <bool Moving>
void applyRouteAs(bool first, bool constant, float* target, const float* values, const float* amount,
                  unsigned count)
{
    if (constant)
        first ? applyRoute<true, true, Moving>(target, values, amount, count)
              : applyRoute<false, true, Moving>(target, values, amount, count);
    else
        first ? applyRoute<true, false, Moving>(target, values, amount, count)
              : applyRoute<false, false, Moving>(target, values, amount, count);
}
} // namespace

void Synth::fillModulation(const Voice& v, const FrameBlock& f, const MatrixSources& sources, unsigned count)
{
    float* const mod = modulation_.data();
    // Source arrays in ModSource order from LFO 1; the velocity holds for the
    // whole block.
    const float* const source[matrixSourceCount] = {f.lfo, sources.amp, sources.filterEnvelope, &v.velocity,
                                                    sources.wheel, sources.pressure, f.extra2, f.extra3,
                                                    sources.noiseEnvelope};
    constexpr unsigned velocitySource = static_cast<unsigned>(ModSource::Velocity) - 1;
    // Route by route, each over the block: every entry sums its routes in
    // the same order as frame by frame.
    // The gains move with a ramp: each frame's own (rows), else one.
    const bool moving = (blockMoving_ & GroupMatrix) != 0 && matrixIndexCount_ <= rampMatrixEntries;
    std::uint32_t started = 0;
    for (std::uint32_t r = 0; r < matrixIndexCount_; ++r) {
        const unsigned k = matrixIndices_[r];
        const unsigned s = k / modTargetCount;
        const std::uint32_t bit = std::uint32_t{1} << (k % modTargetCount);
        float* const target = mod + k % modTargetCount;
        const bool first = (started & bit) == 0;
        started |= bit;
        const float* const amount = moving ? rows_.matrix[r] : &matrixCurrent_[k];
        const bool constant = s == velocitySource;
        if (moving)
            applyRouteAs<true>(first, constant, target, source[s], amount, count);
        else
            applyRouteAs<false>(first, constant, target, source[s], amount, count);
    }
}

} // namespace zolt
