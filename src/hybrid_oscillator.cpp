// The per-voice loop over the three hybrid oscillators: pitch, drift and
// start phases, then each source whose crossfade weight is above 1e-6
// (analog with unison and sync, FM, wavetable with warp, granular), stereo
// spread, ring modulation with oscillator 1, and the level sum.
#include "zolt/hybrid_oscillator.h"

#include "hybrid_math.h"
#include "hybrid_sources.h"
#include "zolt/wavetable.h"

namespace zolt {

namespace {

using hybrid_detail::advancePhase;
using hybrid_detail::clampf;
using hybrid_detail::frac;
using hybrid_detail::phaseIncrement;

// Level below which makePlans marks an oscillator inactive; such an oscillator renders nothing,
// outputs 0 as its last value and adds nothing to the level divisor.
constexpr float silentLevel = 1e-6f;
// A source whose crossfade weight is at or below this is not rendered at all, though its weight
// still counts toward the level divisor through 1 - w[SourceOff].
constexpr float silentWeight = 1e-6f;
// Rate of the drift sine; makePlans turns it into a per-sample step of driftHz / rate, so at 48
// kHz one cycle takes about 5.9 seconds.
constexpr float driftHz = 0.17f;
constexpr float builtinCycleRate = 512.0f * grainRootHz; // one built-in frame plays at the oscillator pitch

// Indexes each oscillator's sourceWeights row; the SourceOff weight is the silent share of the
// crossfade, which is why makePlans counts only 1 - w[SourceOff] of the level.
enum SourceIndex : unsigned { SourceOff = 0, SourceAnalog = 1, SourceFm = 2, SourceWavetable = 3, SourceGranular = 4 };

// The oscillator's own modulation targets, in ModTarget order.
enum OscTarget : unsigned { TPitch = 0, TWidth, TLevel, TFmDepth, TPosition, TGrainSize, TGrainDensity, TWarp };

// Modulation entries of a frame without a matrix.
constexpr float noModulation[modTargetCount] = {};

// The array must hold modTargetCount entries; renderPlanned passes noModulation when the voice has
// no matrix, so this never reads through null.
inline float modOf(const float* mod, ModTarget t)
{
    return mod[static_cast<unsigned>(t)];
}

// Clamps and then rounds half up, so 1.5 gives 2, 2.49 gives 2 and 7 gives hi; NaN becomes lo
// through clampf, and because c is never below lo the cast cannot see a negative value.
inline unsigned roundedChoice(float v, unsigned lo, unsigned hi)
{
    const float c = clampf(v, static_cast<float>(lo), static_cast<float>(hi));
    return static_cast<unsigned>(c + 0.5f);
}

// Start phases of a note, from the oscillator index, the voice's age and its
// note, so that every voice and oscillator starts somewhere else when the
// oscillator asks for randomness.
[[gnu::noinline, gnu::cold]] void startPhases(HybridOscState& s, const HybridOscillator& p, unsigned i, std::uint64_t age,
                                              int note)
{
    // Wrapping unsigned products of the index, the low 32 bits of the age and the note, so two
    // voices differ unless all three inputs agree.
    const std::uint32_t h = 277803737u * i + 747796405u * static_cast<std::uint32_t>(age)
                            - 1403630843u * static_cast<std::uint32_t>(note);
    // Folds the high half into the low bits, because only the low 24 bits are used below.
    const std::uint32_t mixed = h ^ (h >> 16);
    // 24 bits scaled by 2^-24 give r in [0, 1), and every such value is exact in a float.
    const float r = static_cast<float>(mixed & 0xFFFFFFu) * (1.0f / 16777216.0f);
    // With random 0 every note starts at the preset phase, e.g. 90 degrees gives 0.25; with random
    // 1 the offset covers a whole cycle.
    const float start = frac(p.phase / 360.0f + p.random * r);
    s.analog.resetPhase(start);
    // The unison copies start 0.17 and 0.34 of a cycle later, so detuned copies do not begin in
    // phase with the main one.
    s.unison[0].resetPhase(frac(start + 0.17f));
    s.unison[1].resetPhase(frac(start + 0.34f));
    s.wt = start;
    s.grain.scan = start;
    s.phase.fill(start);
    s.operatorPhase.fill(start);
    // A zero xorshift state stays zero forever, so a zero hash is replaced by 1.
    s.grain.seed = mixed != 0 ? mixed : 1u;
    s.initialized = true;
}

// Moves the wavetable read phase t by the warp mode; returns the factor by
// which the read's pitch is raised to choose a more band-limited level.
inline float warpPhase(unsigned mode, float a, float& t)
{
    // Mode 0, and any mode above 3, leaves t unchanged and returns 1.
    switch (mode) {
    case 1: { // BEND
        if (a > 0.0f) {
            // The pivot moves from 0.5 to 0.95 as a rises; phases below it are squeezed into the
            // first half of the cycle and phases above it are stretched over the second half. For
            // a = 1, t = 0.95 maps to 0.5, and the remaining 0.05 of input covers half a cycle.
            const float pivot = 0.5f + 0.45f * a;
            t = t < pivot ? 0.5f * t / pivot : 0.5f + 0.5f * (t - pivot) / (1.0f - pivot);
        }
        // This equals the steepest slope of the bend, 0.5 / (1 - pivot): 1 at a = 0 and 10 at a =
        // 1.
        return 1.0f / (1.0f - 0.9f * a);
    }
    case 2: { // FOLD
        // k runs from 1 to 4, and the phase is folded as a triangle with slope k. For a = 1 and t
        // = 0.375, stretched is 1.5, v is 1.5 and t becomes 0.5.
        const float k = 1.0f + 3.0f * a;
        if (a > 0.0f) {
            const float stretched = t * k;
            const float v = stretched - 2.0f * fastFloor(0.5f * stretched);
            t = 1.0f - fastAbs(1.0f - v);
        }
        return k;
    }
    // The shift 0.14·a·sin(2πt) has a slope of at most 0.14·2π·a, about 0.88·a, which gives the
    // returned factor.
    case 3: // ASYMMETRY
        if (a > 0.0f)
            t = t + 0.14f * a * fastSin2Pi(t);
        return 1.0f + 0.88f * a;
    default:
        return 1.0f;
    }
}

// Carries oscillator 0's wrap to the later oscillators of the same sample; renderPlanned makes a
// fresh one per call, so a wrap never leaks into the next sample.
struct Sync {
    bool wrapped = false; // oscillator 1's analog phase wrapped in this sample
    // How far past the wrap the master's phase went, in samples: after 0.002 with an increment of
    // 0.01 gives 0.2.
    float fraction = 0.0f;
};

// Analog source with up to three unison copies; returns the mono part and
// adds the unison side to `side`.
inline float analogSource(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                          const std::array<float, hybridWaveCount>& waves, unsigned i, float hz, float width,
                          bool syncOn, Sync& sync, float rate, float& side)
{
    if (syncOn) {
        // A synced slave restarts at the phase it would have reached in that part of a sample; a
        // fraction of 0.2 with a slave increment of 0.02 gives 0.004. All three copies restart
        // together.
        const float restart = sync.fraction * Oscillator::increment(hz, rate);
        s.analog.resetPhase(restart);
        s.unison[0].resetPhase(restart);
        s.unison[1].resetPhase(restart);
    }
    const unsigned copies = plan.copies;
    const float up = plan.up;
    const float down = plan.down;
    // With two copies the main one goes up and unison[0] goes down, so the pair sits evenly around
    // hz; with three, the main copy stays at hz.
    const float mainHz = copies == 2 ? hz * up : hz;
    // The phase read before and after the tick lets oscillator 0 alone detect its wrap, which
    // makes it the sync master.
    const float before = s.analog.phase();
    const float main = s.analog.tickBlend(waves, mainHz, width, rate);
    if (i == 0) {
        const float after = s.analog.phase();
        if (after < before) {
            sync.wrapped = true;
            // Divided by the main copy's increment because that increment is the one that moved
            // the phase.
            sync.fraction = after / Oscillator::increment(mainHz, rate);
        }
    }
    if (copies == 1)
        return main;
    const float u0 = s.unison[0].tickBlend(waves, hz * down, width, rate);
    if (copies == 2) {
        // The mono part is the average so the level matches one copy, and the difference between
        // the copies, scaled by stereo, goes to the side.
        side += (u0 - main) * c.stereo * 0.5f;
        return (main + u0) * 0.5f;
    }
    const float u1 = s.unison[1].tickBlend(waves, hz * up, width, rate);
    // With three copies only the up and down copies feed the side; the main copy stays centred.
    side += (u1 - u0) * c.stereo * (1.0f / 3.0f);
    return (main + u0 + u1) * (1.0f / 3.0f);
}

// Wavetable source: the table read at the warped phase, crossfaded from the
// previous bank table while that fade runs.
[[gnu::noinline]] float wavetableSource(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                                       unsigned i, float hz, const HybridFrame& frame, const float* mod,
                                       const float* m, const HybridDisplay& display)
{
    const float rate = frame.rate;
    const float movement = frame.current->movement;
    const Wavetable* table = frame.tables[i] != nullptr ? frame.tables[i] : builtinWavetable();
    // Unlike the granular position, this one adds c.scan times the LFO; the sum is clamped to [0,
    // 1].
    const float position = clampf(c.position + (c.scan + 0.35f * movement) * frame.lfo
                                      + modOf(mod, ModTarget::WtPosition) + m[TPosition],
                                  0.0f, 1.0f);
    if (display.wtDisplay != nullptr)
        *display.wtDisplay = position;
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = position;
    const unsigned mode = plan.warpMode;
    const float amount = clampf(c.warp + m[TWarp], 0.0f, 1.0f);
    float t = s.wt;
    // The pitch passed to sampleWavetable is raised by the warp's steepest slope, so the read
    // picks a more band-limited level for the faster parts of the warped phase.
    const float guard = warpPhase(mode, amount, t);
    float v = sampleWavetable(*table, t, position, hz * guard, rate);
    const float fade = frame.bankFade[i];
    // Both tables are read at the same warped phase and position, so the blend stays in phase
    // while bankFade rises to 1.
    if (fade < 1.0f) {
        const Wavetable* previous = frame.previousTables[i] != nullptr ? frame.previousTables[i] : builtinWavetable();
        const float old = sampleWavetable(*previous, t, position, hz * guard, rate);
        v = v * fade + old * (1.0f - fade);
    }
    // Only the unwarped phase s.wt advances; the warp is applied anew on each read and never
    // accumulates.
    s.wt = advancePhase(s.wt, Oscillator::increment(hz, rate));
    return v;
}

// Granular source: grains of the bank's sample, or of the built-in table's
// first frame played as one pitched cycle when no bank is installed. Adds
// the grains' stereo side to `side`.
[[gnu::noinline]] float granularSource(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                                      unsigned i, float hz, const HybridFrame& frame, const float* mod,
                                      const float* m, const HybridDisplay& display, float& side)
{
    // The weight scales only the grain side here; the caller scales the mono return.
    const float weight = frame.sourceWeights[i][SourceGranular];
    // c.scan is left out here because it goes to the grain tick as its own argument.
    const float position = clampf(c.position + 0.35f * frame.current->movement * frame.lfo
                                      + modOf(mod, ModTarget::WtPosition) + m[TPosition],
                                  0.0f, 1.0f);
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = frac(s.grain.scan + position);
    // A modulation of ±1 scales the size by 16 or by 1/16 before the clamp to 0.01..0.25;
    // exp2Factor skips the approximation when there is no modulation.
    const float size = clampf(c.grainSize * hybrid_detail::exp2Factor(4.0f * m[TGrainSize]), 0.01f, 0.25f);
    // A modulation of ±1 scales the density by 8 or by 1/8, and the result is held to 1..40.
    const float density = clampf(c.grainDensity * hybrid_detail::exp2Factor(3.0f * m[TGrainDensity]), 1.0f, 40.0f);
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
        // The plan is reset first, so fixedMask starts at 0 before the bits are ORed in and no
        // field survives from an earlier frame or from an inactive oscillator.
        plan = HybridOscPlan{};
        plan.active = c.level >= silentLevel;
        if (!plan.active)
            continue; // a silent oscillator reads nothing else
        // Two fully sounding oscillators at levels 0.8 and 0.7 give 1.5, and renderPlanned divides
        // the output by 1.5; sums of 1 or less leave the output unscaled.
        levels += c.level * (1.0f - w[SourceOff]);
        plan.analog = w[SourceAnalog] > silentWeight;
        plan.fm = w[SourceFm] > silentWeight;
        plan.fmWeight = w[SourceFm];
        plan.wavetable = w[SourceWavetable] > silentWeight;
        plan.granular = w[SourceGranular] > silentWeight;
        plan.tableOrGrains = plan.wavetable || plan.granular;
        plan.invRate = invRate;
        plan.driftStep = clampf(driftHz * invRate, 0.0f, 0.45f);
        // Tested against 0 rather than silentWeight, so even a barely audible FM or wavetable
        // share turns on the pan.
        plan.spread = c.stereo > 0.0f && (w[SourceFm] > 0.0f || w[SourceWavetable] > 0.0f);
        plan.ring = i >= 1 && c.ring > 0.0f;
        // Oscillator 0 is never synced; oscillator 1 follows the preset's hardSync or its own sync
        // switch, and later oscillators follow only their own switch.
        plan.syncable = i >= 1 && ((i == 1 && target.hardSync) || p.sync >= 0.5f);
        plan.drift = c.drift > 0.0f;
        plan.grainReverse = p.grainReverse >= 0.5f;
        // Out-of-range algorithms fall back to the last one, so fmRoutineAt never indexes past the
        // table.
        const unsigned algorithm = p.algorithm < fmAlgorithmCount ? p.algorithm : fmAlgorithmCount - 1;
        // fmRoutineAt decodes this as six = index / fmAlgorithmCount and algorithm = index %
        // fmAlgorithmCount.
        plan.fmRoutine = static_cast<std::uint8_t>((p.fmSix >= 0.5f ? fmAlgorithmCount : 0) + algorithm);
        plan.copies = static_cast<std::uint8_t>(roundedChoice(p.unison, 1, 3));
        plan.warpMode = static_cast<std::uint8_t>(roundedChoice(p.warpMode, 0, 3));
        plan.grainShape = static_cast<std::uint8_t>(roundedChoice(p.grainShape, 0, 3));
        if (plan.copies > 1) {
            // The detune is in cents, so 12 cents gives an up factor of about 1.00696; down is its
            // reciprocal, so the copies sit evenly above and below in pitch.
            plan.up = fastExp2(c.unisonDetune * (1.0f / 1200.0f));
            plan.down = 1.0f / plan.up;
        }
        plan.grainSource = frame.granular != nullptr
                               ? grainSampleOf(frame.granular, p.bank)
                               : GrainSample{&builtinWavetable()->data[0], Wavetable::size, builtinCycleRate};
        plan.fmMix = clampf(c.fmMode, 0.0f, 1.0f);
        plan.tuneOctaves = c.tune * (1.0f / 12.0f);
        plan.fineOctaves = c.fine * (1.0f / 1200.0f);
        plan.levelTrim = c.level * c.trim;
        plan.twoMovement = 2.0f * current.movement;
        // All six operators count in six-operator mode and only the first four otherwise; ratio
        // and fixedMask are still filled for every operator.
        const unsigned count = p.fmSix >= 0.5f ? fmOperatorCount : 4;
        plan.plainRatios = true;
        plan.minRatio = plan.maxRatio = c.operators[0].ratio;
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            const FmOperator& op = c.operators[k];
            plan.ratio[k] = op.ratio;
            if (op.fixed >= 0.5f) {
                plan.fixedMask |= 1u << k;
                // A fixed-frequency operator advances by frequency / rate per sample, whatever the
                // note.
                plan.fixedIncrement[k] = op.frequency * invRate;
            }
            if (k < count) {
                // The upper bound rejects infinity, and NaN fails both comparisons, so either one
                // makes the ratios non-plain.
                const bool plain = op.fixed < 0.5f && op.ratio > 0.0f && op.ratio <= 1e30f;
                plan.plainRatios = plan.plainRatios && plain;
                plan.minRatio = op.ratio < plan.minRatio ? op.ratio : plan.minRatio;
                plan.maxRatio = op.ratio > plan.maxRatio ? op.ratio : plan.maxRatio;
            }
        }
    }
    return levels;
}

// One sample of the three oscillators with the shared plans. Epoch 0: the
// plans were made for this sample only, so the voice keeps no amounts.
template <bool Planned>
[[gnu::always_inline]] inline HybridOutput renderPlanned(HybridVoiceState& state, const HybridFrame& frame,
                                                         const std::array<HybridOscPlan, hybridOscillatorCount>& plans,
                                                         float levels, std::uint32_t epoch,
                                                         const HybridVoiceInput& voice, const HybridDisplay& display)
{
    const Preset& current = *frame.current;
    const float* mod = voice.mod != nullptr ? voice.mod : noModulation;
    const float rate = frame.rate;
    const float lfo = frame.lfo;

    HybridOutput out;
    Sync sync;

    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscState& s = state[i];
        const HybridOscPlan& plan = plans[i];
        if (!plan.active) {
            s.last = 0.0f;
            continue;
        }
        const HybridOscillator& c = current.osc[i];
        // Points at this oscillator's block of its own targets, which are indexed by OscTarget.
        const float* m = mod + firstOscillatorTarget + modTargetsPerOscillator * i;

        const float invRate = plan.invRate;
        // The drift phase advances even with drift off, so turning drift on continues a running
        // sine.
        s.driftPhase = advancePhase(s.driftPhase, plan.driftStep);
        float octaves;
        if (plan.drift) [[unlikely]] {
            const float drift = c.drift
                                * fastSin2Pi(s.driftPhase + 0.29f * static_cast<float>(i)
                                             + 0.053f * static_cast<float>(voice.age % 17));
            // The drift is in cents, like fine; the offsets by oscillator index and by age % 17
            // keep oscillators and voices from drifting together.
            octaves = m[TPitch] + plan.tuneOctaves + (drift + c.fine) * (1.0f / 1200.0f);
        } else {
            octaves = m[TPitch] + plan.tuneOctaves + plan.fineOctaves;
        }
        // fastExp2 runs only when the pitch in octaves changes, so a steady note reuses its cached
        // ratio.
        if (octaves != s.pitchOctaves) {
            s.pitchOctaves = octaves;
            s.pitchRatio = fastExp2(octaves);
        }
        const float hz = voice.hz * s.pitchRatio;
        const float lm = clampf(1.0f + m[TLevel], 0.0f, 2.0f);

        // On a note's first sample the start phases come from the target preset; startPhases sets
        // initialized, so this runs once.
        if (!s.initialized) [[unlikely]]
            startPhases(s, frame.target->osc[i], i, voice.age, voice.note);

        float y = 0.0f;
        float side = 0.0f;

        if (plan.analog) {
            const std::array<float, hybridSourceCount>& w = frame.sourceWeights[i];
            // sync.wrapped was set by oscillator 0 earlier in this loop, so the order of the loop
            // is what lets later oscillators sync to it.
            const bool syncOn = plan.syncable && sync.wrapped;
            const float width = clampf(c.width + (c.pwm + 0.15f * current.movement) * lfo
                                           + 0.45f * (modOf(mod, ModTarget::PulseWidth) + m[TWidth]),
                                       0.05f, 0.95f);
            y = w[SourceAnalog]
                * analogSource(s, c, plan, frame.waveWeights[i], i, hz, width, syncOn, sync, rate, side);
        }

        if (plan.fm) {
            const float weight = plan.fmWeight;
            const float depth = c.depth + 12.0f * (modOf(mod, ModTarget::FmDepth) + m[TFmDepth]) + plan.twoMovement * lfo;
            const hybrid_detail::FmRoutines& fm = hybrid_detail::fmRoutineAt(plan.fmRoutine);
            const float mix = plan.fmMix;
            float v = 0.0f;
            if (mix < 1.0f)
                v = fm.linked(s, c, hz, (0.15f + 0.85f * voice.filterEnvelope) * depth, invRate);
            if (mix > 0.0f) {
                float ops;
                // Prepared frames pass their plan and epoch; unprepared frames use precomputed
                // envelope rates when prepareHybridFrame made them, and otherwise compute
                // everything from the rate.
                if constexpr (Planned)
                    ops = fm.operatorsWithPlan(s, c, plan, frame.operatorRates[i].data(), hz, depth, voice.velocity,
                                               invRate, epoch);
                else if (frame.operatorRatesReady)
                    ops = fm.operatorsWithRates(s, c, frame.operatorRates[i].data(), hz, depth, voice.velocity,
                                                invRate);
                else
                    ops = fm.operators(s, c, hz, depth, voice.velocity, rate, invRate);
                // At a mix of 1 the linked result is not computed, so it is not blended in.
                v = mix >= 1.0f ? ops : v * (1.0f - mix) + mix * ops;
            }
            y += weight * v;
        }

        if (plan.tableOrGrains) {
            if (plan.wavetable)
                y += frame.sourceWeights[i][SourceWavetable]
                     * wavetableSource(s, c, plan, i, hz, frame, mod, m, display);
            if (plan.granular)
                y += frame.sourceWeights[i][SourceGranular]
                     * granularSource(s, c, plan, i, hz, frame, mod, m, display, side);
        }

        // FM and wavetable sources get a fixed pseudo-random pan per voice
        // and oscillator.
        if (plan.spread) {
            // The pan is recomputed only when the voice's age changes, so it stays fixed for the
            // whole note.
            if (s.panAge != voice.age) {
                s.panAge = voice.age;
                s.pan = fastSin(2.399963f * static_cast<float>(voice.age % 101) + 1.7f * static_cast<float>(i));
            }
            // y already holds every source, so the analog and granular parts are panned here too.
            side += y * c.stereo * 0.7f * s.pan;
        }

        if (plan.ring) {
            // A ring of 1 multiplies by oscillator 0's output from this same sample, and 0 leaves
            // y unchanged; that output is 0 when oscillator 0 is inactive.
            const float factor = state[0].last * c.ring + (1.0f - c.ring);
            y *= factor;
            side *= factor;
        }

        s.last = y;
        const float gain = plan.levelTrim * lm;
        out.x += y * gain;
        out.side += side * gain;
    }

    // Dividing only above 1 keeps quiet patches from being boosted.
    if (levels > 1.0f) {
        out.x /= levels;
        out.side /= levels;
    }
    return out;
}

} // namespace

void prepareHybridFrame(HybridFrame& frame)
{
    // The envelope rates need the current preset; without it the frame stays unplanned, and
    // renderPlanned takes the slow operator path.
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
    // Plans read the target preset, so without one every voice plans for itself each sample.
    if (frame.target == nullptr)
        return;
    frame.levels = makePlans(frame.plans, frame);
    // A new epoch tells every voice that the amounts it keeps are stale; 0
    // stands for "nothing kept".
    frame.epoch = frame.epoch + 1 != 0 ? frame.epoch + 1 : 1;
    frame.planned = true;
}

namespace {
// A frame nobody prepared: plans for this sample only, and the voice keeps
// no amounts (epoch 0).
[[gnu::noinline]] HybridOutput renderUnplanned(HybridVoiceState& state, const HybridFrame& frame,
                                               const HybridVoiceInput& voice, const HybridDisplay& display)
{
    // The plans are built on the stack for every sample and voice, which costs more than a
    // prepared frame.
    std::array<HybridOscPlan, hybridOscillatorCount> plans;
    const float levels = makePlans(plans, frame);
    return renderPlanned<false>(state, frame, plans, levels, 0, voice, display);
}
} // namespace

HybridOutput renderHybrid(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceInput& voice,
                          const HybridDisplay& display)
{
    // A frame is planned only after prepareHybridFrame had both presets.
    if (!frame.planned) [[unlikely]]
        return renderUnplanned(state, frame, voice, display);
    return renderPlanned<true>(state, frame, frame.plans, frame.levels, frame.epoch, voice, display);
}

} // namespace zolt
