// The per-voice loop over the three hybrid oscillators: pitch, drift and
// start phases, then each source whose crossfade weight is above 1e-6
// (analog with unison and sync, FM, wavetable with warp, granular), stereo
// spread, ring modulation with oscillator 1, and the level sum.
#include "zolt/hybrid_oscillator.h"

#include "hybrid_math.h"
#include "hybrid_sources.h"
#include "zolt/wavetable_read.h"

namespace zolt {

namespace {

using hybrid_detail::advancePhase;
using hybrid_detail::frac;

constexpr float silentLevel = 1e-6f;
constexpr float silentWeight = 1e-6f;
constexpr float driftHz = 0.17f;
constexpr float builtinCycleRate = 512.0f * grainRootHz; // one built-in frame plays at the oscillator pitch

enum SourceIndex : unsigned { SourceOff = 0, SourceAnalog = 1, SourceFm = 2, SourceWavetable = 3, SourceGranular = 4 };

// The oscillator's own modulation targets, in ModTarget order.
enum OscTarget : unsigned { TPitch = 0, TWidth, TLevel, TFmDepth, TPosition, TGrainSize, TGrainDensity, TWarp };

// Modulation entries of a frame without a matrix.
constexpr float noModulation[modTargetCount] = {};

inline float modOf(const float* mod, ModTarget t)
{
    return mod[static_cast<unsigned>(t)];
}

inline unsigned roundedChoice(float v, unsigned lo, unsigned hi)
{
    const float c = clampOrLow(v, static_cast<float>(lo), static_cast<float>(hi));
    return static_cast<unsigned>(c + 0.5f);
}

// Start phases of a note, from the oscillator index, the voice's age and its
// note, so that every voice and oscillator starts somewhere else when the
// oscillator asks for randomness.
[[gnu::noinline, gnu::cold]] void startPhases(HybridOscState& s, const HybridOscillator& p, unsigned i, std::uint64_t age,
                                              int note)
{
    const std::uint32_t h = 277803737u * i + 747796405u * static_cast<std::uint32_t>(age)
                            - 1403630843u * static_cast<std::uint32_t>(note);
    const std::uint32_t mixed = h ^ (h >> 16);
    const float r = static_cast<float>(mixed & 0xFFFFFFu) * (1.0f / 16777216.0f);
    const float start = frac(p.phase / 360.0f + p.random * r);
    s.analog.resetPhase(start);
    s.unison[0].resetPhase(frac(start + 0.17f));
    s.unison[1].resetPhase(frac(start + 0.34f));
    s.wt = start;
    s.grain.scan = start;
    s.phase.fill(start);
    s.operatorPhase.fill(start);
    s.grain.seed = mixed != 0 ? mixed : 1u;
    s.initialized = true;
}

// Moves the wavetable read phase t by the warp mode; returns the factor by
// which the read's pitch is raised to choose a more band-limited level.
inline float warpPhase(unsigned mode, float a, float& t)
{
    switch (mode) {
    case 1: { // BEND
        if (a > 0.0f) {
            const float pivot = 0.5f + 0.45f * a;
            t = t < pivot ? 0.5f * t / pivot : 0.5f + 0.5f * (t - pivot) / (1.0f - pivot);
        }
        return 1.0f / (1.0f - 0.9f * a);
    }
    case 2: { // FOLD
        const float k = 1.0f + 3.0f * a;
        if (a > 0.0f) {
            const float stretched = t * k;
            const float v = stretched - 2.0f * fastFloor(0.5f * stretched);
            t = 1.0f - fastAbs(1.0f - v);
        }
        return k;
    }
    case 3: // ASYMMETRY
        if (a > 0.0f)
            t = t + 0.14f * a * fastSin2Pi(t);
        return 1.0f + 0.88f * a;
    default:
        return 1.0f;
    }
}

// Oscillator 1's analog wraps in each sample of a block, for the hard sync
// of oscillators 2 and 3.
struct SyncBlock {
    bool wrapped[hybridBlockFrames];
    float fraction[hybridBlockFrames]; // the wrap's place: phase after it / the increment
};

// count samples of one analog oscillator with increments dt[n]: its phases
// into t, restarting at restart[n] where sync marks a wrap of oscillator 1
// (sync null: never). record (oscillator 1): where this one wraps.
inline void analogPhases(Oscillator& osc, const float* dt, const SyncBlock* sync, const float* restart,
                         SyncBlock* record, unsigned count, float* t)
{
    if (sync == nullptr && record == nullptr) {
        osc.phases(dt, count, t);
        return;
    }
    float p = osc.phase();
    for (unsigned n = 0; n < count; ++n) {
        if (sync != nullptr && sync->wrapped[n])
            p = restart[n];
        t[n] = p;
        const float next = p + dt[n];
        const float after = next >= 1.0f ? next - 1.0f : next;
        if (record != nullptr && after < p) {
            record->wrapped[n] = true;
            record->fraction[n] = after / dt[n];
        }
        p = after;
    }
    osc.resetPhase(p);
}

// The analog source over a block, with up to three unison copies: hz[n] the
// oscillator's pitch, width[n] its pulse width. Adds weight x the mono part
// to y and the unison side to side. Oscillator 1 (i 0) records its wraps in
// sync; a syncable oscillator 2 or 3 restarts its copies on them.
void analogBlock(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                 const std::array<float, hybridWaveCount>& waves, unsigned i, const float* hz, const float* width,
                 float weight, float rate, SyncBlock* sync, unsigned count, float* y, float* side)
{
    const unsigned copies = plan.copies;
    const float up = plan.up;
    const float down = plan.down;
    SyncBlock* const record = i == 0 ? sync : nullptr;
    const SyncBlock* const follow = i != 0 && plan.syncable ? sync : nullptr;
    // A restart puts every copy at the wrap's place times the oscillator's
    // own increment.
    float restart[hybridBlockFrames];
    if (follow != nullptr)
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            restart[n] = follow->fraction[n] * Oscillator::increment(hz[n], rate);

    // One copy at hz x factor (x 1 is exact).
    const auto copy = [&](Oscillator& osc, float factor, SyncBlock* wraps, float* out) __attribute__((always_inline)) {
        float dt[hybridBlockFrames];
        float t[hybridBlockFrames];
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            dt[n] = Oscillator::increment(hz[n] * factor, rate);
        analogPhases(osc, dt, follow, restart, wraps, count, t);
        Oscillator::waves<true>(waves.data(), t, dt, width, count, out);
    };
    float main[hybridBlockFrames];
    copy(s.analog, copies == 2 ? up : 1.0f, record, main);
    if (copies == 1) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            y[n] = weight * main[n];
        return;
    }
    float u0[hybridBlockFrames];
    copy(s.unison[0], down, nullptr, u0);
    const float stereo = c.stereo;
    if (copies == 2) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            side[n] += (u0[n] - main[n]) * stereo * 0.5f;
            y[n] = weight * ((main[n] + u0[n]) * 0.5f);
        }
        return;
    }
    float u1[hybridBlockFrames];
    copy(s.unison[1], up, nullptr, u1);
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        side[n] += (u1[n] - u0[n]) * stereo * (1.0f / 3.0f);
        y[n] = weight * ((main[n] + u0[n] + u1[n]) * (1.0f / 3.0f));
    }
}

// Wavetable source: the table read at the warped phase, crossfaded from the
// previous bank table while that fade runs.
[[gnu::noinline]] float wavetableSource(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                                       unsigned i, float hz, float lfo, const HybridFrame& frame, const float* mod,
                                       const float* m, const HybridDisplay& display)
{
    const float rate = frame.rate;
    const float movement = frame.current->movement;
    const Wavetable* table = frame.tables[i] != nullptr ? frame.tables[i] : builtinWavetable();
    const float position = clampOrLow(c.position + (c.scan + 0.35f * movement) * lfo
                                      + modOf(mod, ModTarget::WtPosition) + m[TPosition],
                                  0.0f, 1.0f);
    if (display.wtDisplay != nullptr)
        *display.wtDisplay = position;
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = position;
    const unsigned mode = plan.warpMode;
    const float amount = clampOrLow(c.warp + m[TWarp], 0.0f, 1.0f);
    float t = s.wt;
    const float guard = warpPhase(mode, amount, t);
    float v = sampleWavetable(*table, t, position, hz * guard, rate);
    const float fade = frame.bankFade[i];
    if (fade < 1.0f) {
        const Wavetable* previous = frame.previousTables[i] != nullptr ? frame.previousTables[i] : builtinWavetable();
        const float old = sampleWavetable(*previous, t, position, hz * guard, rate);
        v = v * fade + old * (1.0f - fade);
    }
    s.wt = advancePhase(s.wt, Oscillator::increment(hz, rate));
    return v;
}

// Granular source: grains of the bank's sample, or of the built-in table's
// first frame played as one pitched cycle when no bank is installed. Adds
// the grains' stereo side to `side`.
[[gnu::noinline]] float granularSource(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                                      unsigned i, float hz, float lfo, const HybridFrame& frame, const float* mod,
                                      const float* m, const HybridDisplay& display, float& side)
{
    const float weight = frame.sourceWeights[i][SourceGranular];
    const float position = clampOrLow(c.position + 0.35f * frame.current->movement * lfo
                                      + modOf(mod, ModTarget::WtPosition) + m[TPosition],
                                  0.0f, 1.0f);
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = frac(s.grain.scan + position);
    const float size = clampOrLow(c.grainSize * hybrid_detail::exp2Factor(4.0f * m[TGrainSize]), 0.01f, 0.25f);
    const float density = clampOrLow(c.grainDensity * hybrid_detail::exp2Factor(3.0f * m[TGrainDensity]), 1.0f, 40.0f);
    const float g = s.grain.tick(plan.grainSource, hz, position, size, density, c.grainSpray, c.scan,
                                 plan.grainReverse, frame.rate, plan.grainShape, c.grainPitch, c.stereo);
    side += s.grain.side * weight;
    return g;
}

// Fills the plans of every oscillator from the frame's presets and weights;
// returns the sum of the sounding oscillators' levels (the output divisor).
float makePlans(std::array<HybridOscPlan, hybridOscillatorCount>& plans, const HybridFrame& frame)
{
    float levels = 0.0f;
    const Preset& target = *frame.target;
    const Preset& current = *frame.current;
    const float invRate = 1.0f / frame.rate;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscillator& c = current.osc[i];
        const HybridOscillator& p = target.osc[i];
        const std::array<float, hybridSourceCount>& w = frame.sourceWeights[i];
        HybridOscPlan& plan = plans[i];
        plan = HybridOscPlan{};
        plan.active = c.level >= silentLevel;
        if (!plan.active)
            continue; // a silent oscillator reads nothing else
        levels += c.level * (1.0f - w[SourceOff]);
        plan.analog = w[SourceAnalog] > silentWeight;
        plan.fm = w[SourceFm] > silentWeight;
        plan.fmWeight = w[SourceFm];
        plan.wavetable = w[SourceWavetable] > silentWeight;
        plan.granular = w[SourceGranular] > silentWeight;
        plan.tableOrGrains = plan.wavetable || plan.granular;
        plan.invRate = invRate;
        plan.driftStep = clampOrLow(driftHz * invRate, 0.0f, 0.45f);
        plan.spread = c.stereo > 0.0f && (w[SourceFm] > 0.0f || w[SourceWavetable] > 0.0f);
        plan.ring = i >= 1 && c.ring > 0.0f;
        plan.syncable = i >= 1 && ((i == 1 && target.hardSync) || p.sync >= 0.5f);
        plan.drift = c.drift > 0.0f;
        plan.grainReverse = p.grainReverse >= 0.5f;
        const unsigned algorithm = p.algorithm < fmAlgorithmCount ? p.algorithm : fmAlgorithmCount - 1;
        plan.fmRoutine = static_cast<std::uint8_t>((p.fmSix >= 0.5f ? fmAlgorithmCount : 0) + algorithm);
        plan.copies = static_cast<std::uint8_t>(roundedChoice(p.unison, 1, 3));
        plan.warpMode = static_cast<std::uint8_t>(roundedChoice(p.warpMode, 0, 3));
        plan.grainShape = static_cast<std::uint8_t>(roundedChoice(p.grainShape, 0, 3));
        if (plan.copies > 1) {
            plan.up = fastExp2(c.unisonDetune * (1.0f / 1200.0f));
            plan.down = 1.0f / plan.up;
        }
        plan.grainSource = frame.granular != nullptr
                               ? grainSampleOf(frame.granular, p.bank)
                               : GrainSample{&builtinWavetable()->data[0], Wavetable::size, builtinCycleRate};
        plan.fmMix = clampOrLow(c.fmMode, 0.0f, 1.0f);
        plan.tuneOctaves = c.tune * (1.0f / 12.0f);
        plan.fineOctaves = c.fine * (1.0f / 1200.0f);
        plan.levelTrim = c.level * c.trim;
        plan.twoMovement = 2.0f * current.movement;
        const unsigned count = p.fmSix >= 0.5f ? fmOperatorCount : 4;
        plan.plainRatios = true;
        plan.minRatio = plan.maxRatio = c.operators[0].ratio;
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            const FmOperator& op = c.operators[k];
            plan.ratio[k] = op.ratio;
            if (op.fixed >= 0.5f) {
                plan.fixedMask |= 1u << k;
                plan.fixedIncrement[k] = op.frequency * invRate;
            }
            if (k < count) {
                const bool plain = op.fixed < 0.5f && op.ratio > 0.0f && op.ratio <= 1e30f;
                plan.plainRatios = plan.plainRatios && plain;
                plan.minRatio = op.ratio < plan.minRatio ? op.ratio : plan.minRatio;
                plan.maxRatio = op.ratio > plan.maxRatio ? op.ratio : plan.maxRatio;
            }
        }
    }
    return levels;
}

// A block of the three oscillators with the shared plans, in three steps,
// each over the whole block: pitch, levels and the analog source oscillator
// by oscillator; the FM sources of all oscillators; then tables, grains,
// stereo, ring and the sum oscillator by oscillator. The oscillators touch
// only their own state, and what a later one takes from oscillator 1 (its
// sync wraps and, for the ring modulation, its output) is kept per sample,
// so the samples are those of rendering sample after sample. Epoch 0: the
// plans were made for this block only, so the voice keeps no amounts.
template <bool Planned>
[[gnu::always_inline]] inline void renderPlanned(HybridVoiceState& state, const HybridFrame& frame,
                                                 const std::array<HybridOscPlan, hybridOscillatorCount>& plans,
                                                 float levels, std::uint32_t epoch, const HybridVoiceBlock& voice,
                                                 const HybridDisplay& display, HybridScratch& scratch, float* outX,
                                                 float* outSide)
{
    const Preset& current = *frame.current;
    const unsigned count = voice.count < hybridBlockFrames ? voice.count : hybridBlockFrames;
    const float* const modBase = voice.mod != nullptr ? voice.mod : noModulation;
    const unsigned modStride = voice.mod != nullptr ? modTargetCount : 0;
    const float rate = frame.rate;
    // LFO 1 of each sample (lfo null: frame.lfo throughout).
    const float* const lfo = voice.lfo;
    const auto lfoAt = [&](unsigned n) { return lfo != nullptr ? lfo[n] : frame.lfo; };

    for (unsigned n = 0; n < count; ++n) {
        outX[n] = 0.0f;
        outSide[n] = 0.0f;
    }
    // Only filled when a later oscillator syncs to or rings with oscillator 1.
    const bool keepFirst = plans[1].ring || plans[2].ring;
    const bool keepSync = plans[1].syncable || plans[2].syncable;
    SyncBlock sync;
    float first[hybridBlockFrames]; // oscillator 1's output of each sample (ring modulation)
    if (keepSync)
        for (unsigned n = 0; n < count; ++n) {
            sync.wrapped[n] = false;
            sync.fraction[n] = 0.0f;
        }
    if (keepFirst)
        for (unsigned n = 0; n < count; ++n)
            first[n] = 0.0f;

    // 1. Pitch, levels and the analog source, oscillator by oscillator
    // (oscillators 2 and 3 follow the wraps of 1).
    using OscBlock = HybridOscRows;
    OscBlock* const osc = scratch.oscillators;
    bool pitchHeld[hybridOscillatorCount] = {}; // the oscillator's pitch holds through the block
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscState& s = state[i];
        const HybridOscPlan& plan = plans[i];
        if (!plan.active) {
            s.last = 0.0f;
            continue;
        }
        const HybridOscillator& c = current.osc[i];
        const unsigned oscTargets = firstOscillatorTarget + modTargetsPerOscillator * i;

        OscBlock& o = osc[i];
        float* const hz = o.hz;
        float* const gain = o.gain;
        float* const y = o.y;
        float* const side = o.side;
        // The drift LFO and the kept pitch ratio in locals: the compiler
        // cannot keep them in registers through the stores to the arrays.
        float driftPhase = s.driftPhase;
        float pitchOctaves = s.pitchOctaves;
        float pitchRatio = s.pitchRatio;
        // 2^octaves, worked out again only when the exponent moves.
        const auto ratioFor = [&](float octaves) {
            if (octaves != pitchOctaves) {
                pitchOctaves = octaves;
                pitchRatio = fastExp2(octaves);
            }
            return pitchRatio;
        };
        const auto levelFor = [&](const float* m) { return plan.levelTrim * clampOrLow(1.0f + m[TLevel], 0.0f, 2.0f); };
        const auto routed = [&](unsigned target) { return modStride != 0 && (voice.routed >> target & 1u) != 0; };
        if (!routed(oscTargets + TPitch) && !routed(oscTargets + TLevel) && !plan.drift) {
            // Pitch and level unmodulated and no drift: one pitch and one
            // gain for the block.
            const float* m = modBase + oscTargets;
            const float ratio = ratioFor(m[TPitch] + plan.tuneOctaves + plan.fineOctaves);
            const float level = levelFor(m);
            pitchHeld[i] = voice.pitchHeld;
            for (unsigned n = 0; n < count; ++n)
                driftPhase = advancePhase(driftPhase, plan.driftStep);
#pragma omp simd
            for (unsigned n = 0; n < count; ++n) {
                hz[n] = voice.hz[n] * ratio;
                gain[n] = level;
                y[n] = 0.0f;
                side[n] = 0.0f;
            }
        } else {
            for (unsigned n = 0; n < count; ++n) {
                const float* m = modBase + modStride * n + oscTargets;
                driftPhase = advancePhase(driftPhase, plan.driftStep);
                float octaves;
                if (plan.drift) [[unlikely]] {
                    const float drift = c.drift
                                        * fastSin2Pi(driftPhase + 0.29f * static_cast<float>(i)
                                                     + 0.053f * static_cast<float>(voice.age % 17));
                    octaves = m[TPitch] + plan.tuneOctaves + (drift + c.fine) * (1.0f / 1200.0f);
                } else {
                    octaves = m[TPitch] + plan.tuneOctaves + plan.fineOctaves;
                }
                hz[n] = voice.hz[n] * ratioFor(octaves);
                gain[n] = levelFor(m);
                y[n] = 0.0f;
                side[n] = 0.0f;
            }
        }
        s.driftPhase = driftPhase;
        s.pitchOctaves = pitchOctaves;
        s.pitchRatio = pitchRatio;

        if (!s.initialized) [[unlikely]]
            startPhases(s, frame.target->osc[i], i, voice.age, voice.note);

        if (plan.analog) {
            // The pulse width of each sample, then the source over the block.
            const float widthBase = c.pwm + 0.15f * current.movement;
            float width[hybridBlockFrames];
            if (modStride == 0) {
                const float offset = 0.45f * (modOf(modBase, ModTarget::PulseWidth) + modBase[oscTargets + TWidth]);
                if (lfo != nullptr) {
#pragma omp simd
                    for (unsigned n = 0; n < count; ++n)
                        width[n] = clampOrLow(c.width + widthBase * lfo[n] + offset, 0.05f, 0.95f);
                } else {
                    const float held = clampOrLow(c.width + widthBase * frame.lfo + offset, 0.05f, 0.95f);
                    for (unsigned n = 0; n < count; ++n)
                        width[n] = held;
                }
            } else {
                for (unsigned n = 0; n < count; ++n) {
                    const float* mod = modBase + modStride * n;
                    width[n] = clampOrLow(c.width + widthBase * lfoAt(n)
                                              + 0.45f * (modOf(mod, ModTarget::PulseWidth) + mod[oscTargets + TWidth]),
                                          0.05f, 0.95f);
                }
            }
            analogBlock(s, c, plan, frame.waveWeights[i], i, hz, width, frame.sourceWeights[i][SourceAnalog], rate,
                        keepSync ? &sync : nullptr, count, y, side);
        }

        if (plan.fm && !routed(static_cast<unsigned>(ModTarget::FmDepth)) && !routed(oscTargets + TFmDepth)) {
            const float base = c.depth + 12.0f * (modOf(modBase, ModTarget::FmDepth) + modBase[oscTargets + TFmDepth]);
            if (lfo != nullptr) {
#pragma omp simd
                for (unsigned n = 0; n < count; ++n)
                    o.depth[n] = base + plan.twoMovement * lfo[n];
            } else {
                const float d = base + plan.twoMovement * frame.lfo;
                for (unsigned n = 0; n < count; ++n)
                    o.depth[n] = d;
            }
        } else if (plan.fm)
            for (unsigned n = 0; n < count; ++n) {
                const float* mod = modBase + modStride * n;
                o.depth[n] = c.depth + 12.0f * (modOf(mod, ModTarget::FmDepth) + mod[oscTargets + TFmDepth])
                             + plan.twoMovement * lfoAt(n);
            }
    }

    // 2. The FM sources. The feedback operators of all oscillators in the
    // operator mode run side by side (each is a chain through the block);
    // the rest of each FM source runs over the block at once.
    hybrid_detail::OperatorBlock* const operators = scratch.operators;
    hybrid_detail::OperatorBlock* chains[hybridOscillatorCount];
    HybridOscState* chainStates[hybridOscillatorCount];
    unsigned chainCount = 0;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscPlan& plan = plans[i];
        if (!plan.active || !plan.fm)
            continue;
        HybridOscState& s = state[i];
        const HybridOscillator& c = current.osc[i];
        OscBlock& o = osc[i];
        const hybrid_detail::FmRoutines& routines = hybrid_detail::fmRoutineAt(plan.fmRoutine);
        const float mix = plan.fmMix;
        if (mix < 1.0f) {
            float linkedDepth[hybridBlockFrames];
            for (unsigned n = 0; n < count; ++n)
                linkedDepth[n] = (0.15f + 0.85f * voice.filterEnvelope[n]) * o.depth[n];
            routines.linkedBlock(s, c, o.hz, linkedDepth, plan.invRate, count, o.fm);
        }
        if (mix > 0.0f) {
            if constexpr (Planned) {
                routines.operatorsBegin(s, c, plan, frame.operatorRates[i].data(), o.hz, pitchHeld[i], o.depth,
                                        voice.velocity, plan.invRate, epoch, count, operators[i]);
                chains[chainCount] = &operators[i];
                chainStates[chainCount++] = &s;
            } else {
                float* const ops = mix >= 1.0f ? o.fm : o.ops;
                for (unsigned n = 0; n < count; ++n)
                    ops[n] = frame.operatorRatesReady
                                   ? routines.operatorsWithRates(s, c, frame.operatorRates[i].data(), o.hz[n],
                                                                 o.depth[n], voice.velocity, plan.invRate)
                                   : routines.operators(s, c, o.hz[n], o.depth[n], voice.velocity, rate,
                                                        plan.invRate);
            }
        }
    }
    if (chainCount > 0)
        hybrid_detail::fmFeedbackChains(chains, chainStates, chainCount);
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscPlan& plan = plans[i];
        if (!plan.active || !plan.fm)
            continue;
        OscBlock& o = osc[i];
        const float mix = plan.fmMix;
        if (mix > 0.0f) {
            // The operator mode alone goes straight into fm.
            if constexpr (Planned)
                hybrid_detail::fmRoutineAt(plan.fmRoutine).operatorsEnd(operators[i], mix >= 1.0f ? o.fm : o.ops);
            if (mix < 1.0f)
                for (unsigned n = 0; n < count; ++n)
                    o.fm[n] = o.fm[n] * (1.0f - mix) + mix * o.ops[n];
        }
        const float weight = plan.fmWeight;
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            o.y[n] += weight * o.fm[n];
    }

    // 3. Tables and grains, stereo, ring modulation and the sum, oscillator
    // by oscillator (2 and 3 ring with the output of 1).
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscState& s = state[i];
        const HybridOscPlan& plan = plans[i];
        if (!plan.active)
            continue;
        const HybridOscillator& c = current.osc[i];
        const unsigned oscTargets = firstOscillatorTarget + modTargetsPerOscillator * i;
        OscBlock& o = osc[i];
        const float* const hz = o.hz;
        const float* const gain = o.gain;
        float* const y = o.y;
        float* const side = o.side;

        if (plan.tableOrGrains) {
            for (unsigned n = 0; n < count; ++n) {
                const float* mod = modBase + modStride * n;
                const float* m = mod + oscTargets;
                if (plan.wavetable)
                    y[n] += frame.sourceWeights[i][SourceWavetable]
                            * wavetableSource(s, c, plan, i, hz[n], lfoAt(n), frame, mod, m, display);
                if (plan.granular)
                    y[n] += frame.sourceWeights[i][SourceGranular]
                            * granularSource(s, c, plan, i, hz[n], lfoAt(n), frame, mod, m, display, side[n]);
            }
        }

        // FM and wavetable sources get a fixed pseudo-random pan per voice
        // and oscillator.
        if (plan.spread) {
            if (s.panAge != voice.age) {
                s.panAge = voice.age;
                s.pan = fastSin(2.399963f * static_cast<float>(voice.age % 101) + 1.7f * static_cast<float>(i));
            }
            #pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                side[n] += y[n] * c.stereo * 0.7f * s.pan;
        }

        if (plan.ring) {
            for (unsigned n = 0; n < count; ++n) {
                const float factor = first[n] * c.ring + (1.0f - c.ring);
                y[n] *= factor;
                side[n] *= factor;
            }
        }

        if (count > 0)
            s.last = y[count - 1];
        // Only unison copies, grains and the FM/wavetable spread make a side
        // component; otherwise side is all zeros and adds nothing.
        const bool makesSide = (plan.analog && plan.copies > 1) || plan.granular || plan.spread;
        if (i == 0 && keepFirst)
            for (unsigned n = 0; n < count; ++n)
                first[n] = y[n];
        #pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            outX[n] += y[n] * gain[n];
        if (makesSide)
            #pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                outSide[n] += side[n] * gain[n];
    }

    if (levels > 1.0f) {
        for (unsigned n = 0; n < count; ++n) {
            outX[n] /= levels;
            outSide[n] /= levels;
        }
    }
}

} // namespace

void prepareHybridFrame(HybridFrame& frame)
{
    frame.operatorRatesReady = frame.current != nullptr;
    frame.planned = false;
    if (!frame.operatorRatesReady)
        return;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            const FmOperator& op = frame.current->osc[i].operators[k];
            frame.operatorRates[i][k] =
                Envelope::rates(ADSRSettings{op.attack, op.decay, op.sustain, op.release}, frame.rate);
        }
    }
    if (frame.target == nullptr)
        return;
    frame.levels = makePlans(frame.plans, frame);
    // A new epoch tells every voice that the amounts it keeps are stale; 0
    // stands for "nothing kept".
    frame.epoch = frame.epoch + 1 != 0 ? frame.epoch + 1 : 1;
    frame.planned = true;
}

namespace {
// A frame nobody prepared: plans for this block only, and the voice keeps
// no amounts (epoch 0).
[[gnu::noinline]] void renderUnplanned(HybridVoiceState& state, const HybridFrame& frame,
                                       const HybridVoiceBlock& voice, const HybridDisplay& display,
                                       HybridScratch& scratch, float* x, float* side)
{
    std::array<HybridOscPlan, hybridOscillatorCount> plans;
    const float levels = makePlans(plans, frame);
    renderPlanned<false>(state, frame, plans, levels, 0, voice, display, scratch, x, side);
}

void renderWith(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceBlock& voice,
                const HybridDisplay& display, HybridScratch& scratch, float* x, float* side)
{
    if (!frame.planned) [[unlikely]]
        return renderUnplanned(state, frame, voice, display, scratch, x, side);
    renderPlanned<true>(state, frame, frame.plans, frame.levels, frame.epoch, voice, display, scratch, x, side);
}

// A caller without working space: this call's own.
[[gnu::noinline]] void renderOnStack(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceBlock& voice,
                                     const HybridDisplay& display, float* x, float* side)
{
    HybridScratch scratch;
    renderWith(state, frame, voice, display, scratch, x, side);
}
} // namespace

void renderHybridBlock(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceBlock& voice,
                       const HybridDisplay& display, float* x, float* side)
{
    if (frame.scratch == nullptr)
        return renderOnStack(state, frame, voice, display, x, side);
    renderWith(state, frame, voice, display, *frame.scratch, x, side);
}

HybridOutput renderHybrid(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceInput& voice,
                          const HybridDisplay& display)
{
    HybridVoiceBlock block;
    block.mod = voice.mod;
    block.hz = &voice.hz;
    block.filterEnvelope = &voice.filterEnvelope;
    block.velocity = voice.velocity;
    block.age = voice.age;
    block.note = voice.note;
    block.count = 1;
    HybridOutput out;
    renderHybridBlock(state, frame, block, display, &out.x, &out.side);
    return out;
}

} // namespace zolt
