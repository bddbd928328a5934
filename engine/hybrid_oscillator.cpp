// The per-voice loop over the three hybrid oscillators: pitch, drift and
// start phases, then each source whose crossfade weight is above 1e-6
// (analog with unison and sync, FM, wavetable with warp, granular), stereo
// spread, ring modulation with oscillator 1, and the level sum.
#include "zolt/hybrid_oscillator.h"

#include "hybrid_math.h"
#include "hybrid_sources.h"
#include "zolt/wavetable_read.h"

#include <utility>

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

// A row of ones (a factor that changes nothing).
constexpr auto onesRow = [] {
    std::array<float, hybridBlockFrames> row{};
    for (float& v : row)
        v = 1.0f;
    return row;
}();
constexpr const float* ones = onesRow.data();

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
// oscillator's pitch, width[n] its pulse width. Adds the weighted mono part
// to y and the unison side to side. Oscillator 1 (i 0) records its wraps in
// sync; a syncable oscillator 2 or 3 restarts its copies on them.
void analogBlock(HybridOscState& s, const HybridOscSettings& r, const HybridOscPlan& plan, unsigned i,
                 const float* hz, const float* width, float rate, SyncBlock* sync, unsigned count, float* y,
                 float* side)
{
    const unsigned copies = plan.copies;
    const float* const up = r.up;
    const float* const down = r.down;
    const float* const weight = r.weight[SourceAnalog];
    SyncBlock* const record = i == 0 ? sync : nullptr;
    const SyncBlock* const follow = i != 0 && plan.syncable ? sync : nullptr;
    // A restart puts every copy at the wrap's place times the oscillator's
    // own increment.
    float restart[hybridBlockFrames];
    if (follow != nullptr)
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            restart[n] = follow->fraction[n] * Oscillator::increment(hz[n], rate);

    // One copy at hz x factor[n] (x 1 is exact).
    const auto copy = [&](Oscillator& osc, const float* factor, SyncBlock* wraps, float* out)
                          __attribute__((always_inline)) {
        float dt[hybridBlockFrames];
        float t[hybridBlockFrames];
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            dt[n] = Oscillator::increment(hz[n] * factor[n], rate);
        analogPhases(osc, dt, follow, restart, wraps, count, t);
        Oscillator::wavesByRow(r.wave[0], t, dt, width, count, out);
    };
    float main[hybridBlockFrames];
    copy(s.analog, copies == 2 ? up : ones, record, main);
    if (copies == 1) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            y[n] = weight[n] * main[n];
        return;
    }
    float u0[hybridBlockFrames];
    copy(s.unison[0], down, nullptr, u0);
    const float* const stereo = r.stereo;
    if (copies == 2) {
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            side[n] += (u0[n] - main[n]) * stereo[n] * 0.5f;
            y[n] = weight[n] * ((main[n] + u0[n]) * 0.5f);
        }
        return;
    }
    float u1[hybridBlockFrames];
    copy(s.unison[1], up, nullptr, u1);
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        side[n] += (u1[n] - u0[n]) * stereo[n] * (1.0f / 3.0f);
        y[n] = weight[n] * ((main[n] + u0[n] + u1[n]) * (1.0f / 3.0f));
    }
}

// Wavetable source of sample n: the table read at the warped phase,
// crossfaded from the previous bank table while that fade runs.
[[gnu::noinline]] float wavetableSource(HybridOscState& s, const HybridOscSettings& r, const HybridOscPlan& plan,
                                       unsigned i, unsigned n, float hz, float lfo, const HybridFrame& frame,
                                       const float* mod, const float* m, const HybridDisplay& display)
{
    const float rate = frame.rate;
    const Wavetable* table = frame.tables[i] != nullptr ? frame.tables[i] : builtinWavetable();
    const float position = clampOrLow(r.position[n] + r.scanLfo[n] * lfo + modOf(mod, ModTarget::WtPosition)
                                          + m[TPosition],
                                      0.0f, 1.0f);
    if (display.wtDisplay != nullptr)
        *display.wtDisplay = position;
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = position;
    const unsigned mode = plan.warpMode;
    const float amount = clampOrLow(r.warp[n] + m[TWarp], 0.0f, 1.0f);
    float t = s.wt;
    const float guard = warpPhase(mode, amount, t);
    float v = sampleWavetable(*table, t, position, hz * guard, rate);
    const float fade = r.bankFade[n];
    if (fade < 1.0f) {
        const Wavetable* previous = frame.previousTables[i] != nullptr ? frame.previousTables[i] : builtinWavetable();
        const float old = sampleWavetable(*previous, t, position, hz * guard, rate);
        v = v * fade + old * (1.0f - fade);
    }
    s.wt = advancePhase(s.wt, Oscillator::increment(hz, rate));
    return v;
}

// Granular source of sample n: grains of the bank's sample, or of the
// built-in table's first frame played as one pitched cycle when no bank is
// installed. Adds the grains' stereo side to `side`.
[[gnu::noinline]] float granularSource(HybridOscState& s, const HybridOscSettings& r, const HybridOscPlan& plan,
                                      unsigned i, unsigned n, float hz, float lfo, const HybridFrame& frame,
                                      const float* mod, const float* m, const HybridDisplay& display, float& side)
{
    const float position = clampOrLow(r.position[n] + r.grainLfo[n] * lfo + modOf(mod, ModTarget::WtPosition)
                                          + m[TPosition],
                                      0.0f, 1.0f);
    if (display.oscPositions != nullptr)
        display.oscPositions[i] = frac(s.grain.scan + position);
    const float size = clampOrLow(r.grainSize[n] * hybrid_detail::exp2Factor(4.0f * m[TGrainSize]), 0.01f, 0.25f);
    const float density =
        clampOrLow(r.grainDensity[n] * hybrid_detail::exp2Factor(3.0f * m[TGrainDensity]), 1.0f, 40.0f);
    const float g = s.grain.tick(plan.grainSource, hz, position, size, density, r.grainSpray[n], r.scan[n],
                                 plan.grainReverse, frame.rate, plan.grainShape, r.grainPitch[n], r.stereo[n]);
    side += s.grain.side * r.weight[SourceGranular][n];
    return g;
}

// Choice bits of hybridChoices.
enum ChoiceBit : std::uint32_t {
    ChoiceActive = 1u << 0,
    ChoiceAnalog = 1u << 1,
    ChoiceFm = 1u << 2,
    ChoiceWavetable = 1u << 3,
    ChoiceGranular = 1u << 4,
    ChoiceSpread = 1u << 5,
    ChoiceRing = 1u << 6,
    ChoiceDrift = 1u << 7,
    ChoiceLinked = 1u << 8,
    ChoiceOperators = 1u << 9,
    ChoicePlainRatios = 1u << 10,
    ChoiceWaves = 11,  // 4 bits: analog waves with a weight above 0
    ChoiceFixed = 15,  // 6 bits: fixed operators
};

// The choices of oscillator i's plan from the frame's inputs as they are now.
std::uint32_t choicesOf(const HybridFrame& frame, unsigned i)
{
    const HybridOscillator& c = frame.current->osc[i];
    const HybridOscillator& p = frame.target->osc[i];
    const std::array<float, hybridSourceCount>& w = frame.sourceWeights[i];
    if (!(c.level >= silentLevel))
        return 0; // a silent oscillator reads nothing else
    std::uint32_t bits = ChoiceActive;
    const auto set = [&](bool on, std::uint32_t bit) { bits |= on ? bit : 0u; };
    set(w[SourceAnalog] > silentWeight, ChoiceAnalog);
    set(w[SourceFm] > silentWeight, ChoiceFm);
    set(w[SourceWavetable] > silentWeight, ChoiceWavetable);
    set(w[SourceGranular] > silentWeight, ChoiceGranular);
    set(c.stereo > 0.0f && (w[SourceFm] > 0.0f || w[SourceWavetable] > 0.0f), ChoiceSpread);
    set(i >= 1 && c.ring > 0.0f, ChoiceRing);
    set(c.drift > 0.0f, ChoiceDrift);
    const float mix = clampOrLow(c.fmMode, 0.0f, 1.0f);
    set(mix < 1.0f, ChoiceLinked);
    set(mix > 0.0f, ChoiceOperators);
    for (unsigned k = 0; k < hybridWaveCount; ++k)
        set(frame.waveWeights[i][k] > 0.0f, 1u << (ChoiceWaves + k));
    const unsigned used = p.fmSix >= 0.5f ? fmOperatorCount : 4;
    bool plain = true;
    for (unsigned k = 0; k < fmOperatorCount; ++k) {
        const FmOperator& op = c.operators[k];
        set(op.fixed >= 0.5f, 1u << (ChoiceFixed + k));
        if (k < used)
            plain = plain && op.fixed < 0.5f && op.ratio > 0.0f && op.ratio <= 1e30f;
    }
    set(plain, ChoicePlainRatios);
    return bits;
}

// Oscillator i's plan: its choices and what follows only from the target
// preset (the discrete settings), the banks and the rate.
HybridOscPlan planOf(const HybridFrame& frame, unsigned i)
{
    const HybridOscillator& c = frame.current->osc[i];
    const HybridOscillator& p = frame.target->osc[i];
    const std::uint32_t bits = choicesOf(frame, i);
    HybridOscPlan plan{};
    plan.active = (bits & ChoiceActive) != 0;
    if (!plan.active)
        return plan;
    plan.analog = (bits & ChoiceAnalog) != 0;
    plan.fm = (bits & ChoiceFm) != 0;
    plan.wavetable = (bits & ChoiceWavetable) != 0;
    plan.granular = (bits & ChoiceGranular) != 0;
    plan.tableOrGrains = plan.wavetable || plan.granular;
    plan.spread = (bits & ChoiceSpread) != 0;
    plan.ring = (bits & ChoiceRing) != 0;
    plan.drift = (bits & ChoiceDrift) != 0;
    plan.linked = (bits & ChoiceLinked) != 0;
    plan.operators = (bits & ChoiceOperators) != 0;
    plan.plainRatios = (bits & ChoicePlainRatios) != 0;
    plan.waves = static_cast<std::uint8_t>(bits >> ChoiceWaves & 0xFu);
    plan.fixedMask = bits >> ChoiceFixed & 0x3Fu;
    plan.invRate = 1.0f / frame.rate;
    plan.driftStep = clampOrLow(driftHz * plan.invRate, 0.0f, 0.45f);
    plan.syncable = i >= 1 && ((i == 1 && frame.target->hardSync) || p.sync >= 0.5f);
    plan.grainReverse = p.grainReverse >= 0.5f;
    const unsigned algorithm = p.algorithm < fmAlgorithmCount ? p.algorithm : fmAlgorithmCount - 1;
    plan.fmRoutine = static_cast<std::uint8_t>((p.fmSix >= 0.5f ? fmAlgorithmCount : 0) + algorithm);
    plan.copies = static_cast<std::uint8_t>(roundedChoice(p.unison, 1, 3));
    plan.warpMode = static_cast<std::uint8_t>(roundedChoice(p.warpMode, 0, 3));
    plan.grainShape = static_cast<std::uint8_t>(roundedChoice(p.grainShape, 0, 3));
    plan.grainSource = frame.granular != nullptr
                           ? grainSampleOf(frame.granular, p.bank)
                           : GrainSample{&builtinWavetable()->data[0], Wavetable::size, builtinCycleRate};
    const unsigned used = p.fmSix >= 0.5f ? fmOperatorCount : 4;
    plan.minRatio = plan.maxRatio = c.operators[0].ratio;
    for (unsigned k = 0; k < used; ++k) {
        const float ratio = c.operators[k].ratio;
        plan.minRatio = ratio < plan.minRatio ? ratio : plan.minRatio;
        plan.maxRatio = ratio > plan.maxRatio ? ratio : plan.maxRatio;
    }
    return plan;
}

// The settings of oscillator i from the frame's inputs as they are now, into
// entries from..to-1 of its rows.
void putSettings(HybridOscSettings& r, const HybridFrame& frame, unsigned i, unsigned from, unsigned to)
{
    const HybridOscillator& c = frame.current->osc[i];
    const HybridOscillator& p = frame.target->osc[i];
    const float movement = frame.current->movement;
    const float invRate = 1.0f / frame.rate;
    const auto put = [from, to](HybridRow& row, float v) { fillRow(row, v, from, to); };
    // The smoothed values the voices read as they are.
    static constexpr std::pair<HybridRow HybridOscSettings::*, float HybridOscillator::*> direct[] = {
        {&HybridOscSettings::fine, &HybridOscillator::fine},
        {&HybridOscSettings::drift, &HybridOscillator::drift},
        {&HybridOscSettings::width, &HybridOscillator::width},
        {&HybridOscSettings::stereo, &HybridOscillator::stereo},
        {&HybridOscSettings::ring, &HybridOscillator::ring},
        {&HybridOscSettings::depth, &HybridOscillator::depth},
        {&HybridOscSettings::feedback, &HybridOscillator::feedback},
        {&HybridOscSettings::linkedRatio, &HybridOscillator::ratio},
        {&HybridOscSettings::position, &HybridOscillator::position},
        {&HybridOscSettings::warp, &HybridOscillator::warp},
        {&HybridOscSettings::grainSize, &HybridOscillator::grainSize},
        {&HybridOscSettings::grainDensity, &HybridOscillator::grainDensity},
        {&HybridOscSettings::grainSpray, &HybridOscillator::grainSpray},
        {&HybridOscSettings::scan, &HybridOscillator::scan},
        {&HybridOscSettings::grainPitch, &HybridOscillator::grainPitch},
    };
    for (const auto& [row, field] : direct)
        put(r.*row, c.*field);
    // What the plan works out from them.
    put(r.levelTrim, c.level * c.trim);
    put(r.tuneOctaves, c.tune * (1.0f / 12.0f));
    put(r.fineOctaves, c.fine * (1.0f / 1200.0f));
    float up = 1.0f;
    float down = 1.0f;
    if (roundedChoice(p.unison, 1, 3) > 1) {
        up = fastExp2(c.unisonDetune * (1.0f / 1200.0f));
        down = 1.0f / up;
    }
    put(r.up, up);
    put(r.down, down);
    for (unsigned k = 0; k < hybridSourceCount; ++k)
        put(r.weight[k], frame.sourceWeights[i][k]);
    for (unsigned k = 0; k < hybridWaveCount; ++k)
        put(r.wave[k], frame.waveWeights[i][k]);
    put(r.widthLfo, c.pwm + 0.15f * movement);
    put(r.depthLfo, 2.0f * movement);
    put(r.fmMix, clampOrLow(c.fmMode, 0.0f, 1.0f));
    put(r.scanLfo, c.scan + 0.35f * movement);
    put(r.grainLfo, 0.35f * movement);
    put(r.bankFade, frame.bankFade[i]);
    for (unsigned k = 0; k < fmOperatorCount; ++k) {
        const FmOperator& op = c.operators[k];
        put(r.ratio[k], op.ratio);
        put(r.fixedIncrement[k], op.frequency * invRate);
        put(r.scaleLevel[k], op.level);
        put(r.scaleVelocity[k], op.velocity);
        const EnvelopeRates rates = Envelope::rates(ADSRSettings{op.attack, op.decay, op.sustain, op.release}, frame.rate);
        put(r.attackStep[k], rates.attackStep);
        put(r.decayStep[k], rates.decayStep);
        put(r.sustain[k], rates.sustain);
        put(r.releaseSamples[k], rates.releaseSamples);
    }
}

// The sum of the sounding oscillators' levels (the output divisor) from the
// frame's inputs as they are now.
float levelsOf(const HybridFrame& frame)
{
    float levels = 0.0f;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const float level = frame.current->osc[i].level;
        if (level >= silentLevel)
            levels += level * (1.0f - frame.sourceWeights[i][SourceOff]);
    }
    return levels;
}

// A block of the three oscillators with the shared plans and settings, in
// three steps, each over the whole block: pitch, levels and the analog
// source oscillator by oscillator; the FM sources of all oscillators; then
// tables, grains, stereo, ring and the sum oscillator by oscillator. The
// oscillators touch only their own state, and what a later one takes from
// oscillator 1 (its sync wraps and, for the ring modulation, its output) is
// kept per sample, so the samples are those of rendering sample after
// sample. moving bit i: oscillator i's settings differ between samples.
// Epoch 0: the plans were made for this block only, so the voice keeps no
// amounts.
template <bool Planned>
[[gnu::always_inline]] inline void renderPlanned(HybridVoiceState& state, const HybridFrame& frame,
                                                 const std::array<HybridOscPlan, hybridOscillatorCount>& plans,
                                                 const std::array<HybridOscSettings, hybridOscillatorCount>& settings,
                                                 const float* levels, std::uint32_t moving, std::uint32_t epoch,
                                                 const HybridVoiceBlock& voice, const HybridDisplay& display,
                                                 HybridScratch& scratch, float* outX, float* outSide)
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
    HybridOscWork* const osc = scratch.oscillators;
    bool pitchHeld[hybridOscillatorCount] = {}; // the oscillator's pitch holds through the block
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscState& s = state[i];
        const HybridOscPlan& plan = plans[i];
        if (!plan.active) {
            s.last = 0.0f;
            continue;
        }
        const HybridOscSettings& r = settings[i];
        const bool oscMoving = (moving >> i & 1u) != 0;
        const unsigned oscTargets = firstOscillatorTarget + modTargetsPerOscillator * i;

        HybridOscWork& o = osc[i];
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
        const auto levelFor = [&](const float* m, unsigned n) {
            return r.levelTrim[n] * clampOrLow(1.0f + m[TLevel], 0.0f, 2.0f);
        };
        const auto routed = [&](unsigned target) { return modStride != 0 && (voice.routed >> target & 1u) != 0; };
        if (!routed(oscTargets + TPitch) && !routed(oscTargets + TLevel) && !plan.drift && !oscMoving) {
            // Pitch and level unmodulated and held, no drift: one pitch and
            // one gain for the block.
            const float* m = modBase + oscTargets;
            const float ratio = ratioFor(m[TPitch] + r.tuneOctaves[0] + r.fineOctaves[0]);
            const float level = levelFor(m, 0);
            pitchHeld[i] = voice.pitchHeld;
            const float driftStep = plan.driftStep;
#pragma GCC unroll 4
            for (unsigned n = 0; n < count; ++n)
                driftPhase = advancePhase(driftPhase, driftStep);
#pragma omp simd
            for (unsigned n = 0; n < count; ++n) {
                hz[n] = voice.hz[n] * ratio;
                gain[n] = level;
                y[n] = 0.0f;
                side[n] = 0.0f;
            }
        } else if (!plan.drift) {
            // Pitch or level moving without drift: the drift LFO steps on,
            // then each sample's ratio (2^octaves is a function of the
            // exponent alone, so working it out for every sample gives
            // what the kept ratio would) in one vector loop.
            const float driftStep = plan.driftStep;
#pragma GCC unroll 4
            for (unsigned n = 0; n < count; ++n)
                driftPhase = advancePhase(driftPhase, driftStep);
            // The two matrix entries of each sample into rows of their own.
            float pitchMod[hybridBlockFrames];
            float levelMod[hybridBlockFrames];
            for (unsigned n = 0; n < count; ++n) {
                const float* m = modBase + modStride * n + oscTargets;
                pitchMod[n] = m[TPitch];
                levelMod[n] = m[TLevel];
            }
            float octaves[hybridBlockFrames];
#pragma omp simd
            for (unsigned n = 0; n < count; ++n) {
                octaves[n] = pitchMod[n] + r.tuneOctaves[n] + r.fineOctaves[n];
                hz[n] = voice.hz[n] * fastExp2(octaves[n]);
                gain[n] = r.levelTrim[n] * clampOrLow(1.0f + levelMod[n], 0.0f, 2.0f);
                y[n] = 0.0f;
                side[n] = 0.0f;
            }
            if (count > 0)
                ratioFor(octaves[count - 1]);
        } else {
            for (unsigned n = 0; n < count; ++n) {
                const float* m = modBase + modStride * n + oscTargets;
                driftPhase = advancePhase(driftPhase, plan.driftStep);
                float octaves;
                if (plan.drift) [[unlikely]] {
                    const float drift = r.drift[n]
                                        * fastSin2Pi(driftPhase + 0.29f * static_cast<float>(i)
                                                     + 0.053f * static_cast<float>(voice.age % 17));
                    octaves = m[TPitch] + r.tuneOctaves[n] + (drift + r.fine[n]) * (1.0f / 1200.0f);
                } else {
                    octaves = m[TPitch] + r.tuneOctaves[n] + r.fineOctaves[n];
                }
                hz[n] = voice.hz[n] * ratioFor(octaves);
                gain[n] = levelFor(m, n);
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
            float width[hybridBlockFrames];
            if (modStride == 0) {
                const float offset = 0.45f * (modOf(modBase, ModTarget::PulseWidth) + modBase[oscTargets + TWidth]);
                if (lfo != nullptr) {
#pragma omp simd
                    for (unsigned n = 0; n < count; ++n)
                        width[n] = clampOrLow(r.width[n] + r.widthLfo[n] * lfo[n] + offset, 0.05f, 0.95f);
                } else {
#pragma omp simd
                    for (unsigned n = 0; n < count; ++n)
                        width[n] = clampOrLow(r.width[n] + r.widthLfo[n] * frame.lfo + offset, 0.05f, 0.95f);
                }
            } else {
                for (unsigned n = 0; n < count; ++n) {
                    const float* mod = modBase + modStride * n;
                    width[n] = clampOrLow(r.width[n] + r.widthLfo[n] * lfoAt(n)
                                              + 0.45f * (modOf(mod, ModTarget::PulseWidth) + mod[oscTargets + TWidth]),
                                          0.05f, 0.95f);
                }
            }
            analogBlock(s, r, plan, i, hz, width, rate, keepSync ? &sync : nullptr, count, y, side);
        }

        if (plan.fm && !routed(static_cast<unsigned>(ModTarget::FmDepth)) && !routed(oscTargets + TFmDepth)) {
            const float offset = 12.0f * (modOf(modBase, ModTarget::FmDepth) + modBase[oscTargets + TFmDepth]);
            if (lfo != nullptr) {
#pragma omp simd
                for (unsigned n = 0; n < count; ++n)
                    o.depth[n] = r.depth[n] + offset + r.depthLfo[n] * lfo[n];
            } else {
#pragma omp simd
                for (unsigned n = 0; n < count; ++n)
                    o.depth[n] = r.depth[n] + offset + r.depthLfo[n] * frame.lfo;
            }
        } else if (plan.fm) {
            // The matrix's depth of each sample into a row, then one vector loop.
            float routedDepth[hybridBlockFrames];
            float lfoRow[hybridBlockFrames];
            for (unsigned n = 0; n < count; ++n) {
                const float* mod = modBase + modStride * n;
                routedDepth[n] = modOf(mod, ModTarget::FmDepth) + mod[oscTargets + TFmDepth];
                lfoRow[n] = lfoAt(n);
            }
#pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                o.depth[n] = r.depth[n] + 12.0f * routedDepth[n] + r.depthLfo[n] * lfoRow[n];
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
        const HybridOscSettings& r = settings[i];
        HybridOscWork& o = osc[i];
        const hybrid_detail::FmRoutines& routines = hybrid_detail::fmRoutineAt(plan.fmRoutine);
        if (plan.linked) {
            float linkedDepth[hybridBlockFrames];
            for (unsigned n = 0; n < count; ++n)
                linkedDepth[n] = (0.15f + 0.85f * voice.filterEnvelope[n]) * o.depth[n];
            routines.linkedBlock(s, r.feedback, r.linkedRatio, o.hz, linkedDepth, plan.invRate, count, o.fm);
        }
        if (plan.operators) {
            if constexpr (Planned) {
                routines.operatorsBegin(s, r, plan, o.hz, pitchHeld[i], (moving >> i & 1u) != 0, o.depth,
                                        voice.velocity, plan.invRate, epoch, count, o.feedbackTurns, operators[i]);
                chains[chainCount] = &operators[i];
                chainStates[chainCount++] = &s;
            } else {
                float* const ops = r.fmMix[0] >= 1.0f ? o.fm : o.ops;
                for (unsigned n = 0; n < count; ++n)
                    ops[n] = frame.operatorRatesReady
                                 ? routines.operatorsWithRates(s, c, frame.operatorRates[i].data(), o.hz[n],
                                                               o.depth[n], voice.velocity, plan.invRate)
                                 : routines.operators(s, c, o.hz[n], o.depth[n], voice.velocity, rate, plan.invRate);
            }
        }
    }
    if (chainCount > 0)
        hybrid_detail::fmFeedbackChains(chains, chainStates, chainCount);
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        const HybridOscPlan& plan = plans[i];
        if (!plan.active || !plan.fm)
            continue;
        const HybridOscSettings& r = settings[i];
        HybridOscWork& o = osc[i];
        const float* const mix = r.fmMix;
        if (plan.operators) {
            // The operator mode alone goes straight into fm.
            float* const ops = plan.linked ? o.ops : o.fm;
            if constexpr (Planned)
                hybrid_detail::fmRoutineAt(plan.fmRoutine).operatorsEnd(operators[i], ops);
            if (plan.linked)
#pragma omp simd
                for (unsigned n = 0; n < count; ++n)
                    o.fm[n] = o.fm[n] * (1.0f - mix[n]) + mix[n] * o.ops[n];
        }
        const float* const weight = r.weight[SourceFm];
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            o.y[n] += weight[n] * o.fm[n];
    }

    // 3. Tables and grains, stereo, ring modulation and the sum, oscillator
    // by oscillator (2 and 3 ring with the output of 1).
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscState& s = state[i];
        const HybridOscPlan& plan = plans[i];
        if (!plan.active)
            continue;
        const HybridOscSettings& r = settings[i];
        const unsigned oscTargets = firstOscillatorTarget + modTargetsPerOscillator * i;
        HybridOscWork& o = osc[i];
        const float* const hz = o.hz;
        const float* const gain = o.gain;
        float* const y = o.y;
        float* const side = o.side;

        if (plan.tableOrGrains) {
            for (unsigned n = 0; n < count; ++n) {
                const float* mod = modBase + modStride * n;
                const float* m = mod + oscTargets;
                if (plan.wavetable)
                    y[n] += r.weight[SourceWavetable][n]
                            * wavetableSource(s, r, plan, i, n, hz[n], lfoAt(n), frame, mod, m, display);
                if (plan.granular)
                    y[n] += r.weight[SourceGranular][n]
                            * granularSource(s, r, plan, i, n, hz[n], lfoAt(n), frame, mod, m, display, side[n]);
            }
        }

        // FM and wavetable sources get a fixed pseudo-random pan per voice
        // and oscillator.
        if (plan.spread) {
            if (s.panAge != voice.age) {
                s.panAge = voice.age;
                s.pan = fastSin(2.399963f * static_cast<float>(voice.age % 101) + 1.7f * static_cast<float>(i));
            }
            const float pan = s.pan;
            const float* const stereo = r.stereo;
#pragma omp simd
            for (unsigned n = 0; n < count; ++n)
                side[n] += y[n] * stereo[n] * 0.7f * pan;
        }

        if (plan.ring) {
            const float* const ring = r.ring;
            for (unsigned n = 0; n < count; ++n) {
                const float factor = first[n] * ring[n] + (1.0f - ring[n]);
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

    // Several oscillators at full level do not overload the filter.
    if (levels[0] > 1.0f || moving != 0)
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            // Dividing by 1 leaves a sample as it is.
            const float divisor = levels[n] > 1.0f ? levels[n] : 1.0f;
            outX[n] /= divisor;
            outSide[n] /= divisor;
        }
}

} // namespace

void prepareHybridFrame(HybridFrame& frame)
{
    frame.operatorRatesReady = frame.current != nullptr;
    frame.planned = false;
    frame.moving = 0;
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
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        frame.plans[i] = planOf(frame, i);
        if (frame.plans[i].active) // a silent oscillator reads nothing else
            putSettings(frame.settings[i], frame, i, 0, hybridBlockFrames);
    }
    fillRow(frame.levels, levelsOf(frame), 0, hybridBlockFrames);
    // A new epoch tells every voice that the amounts it keeps are stale; 0
    // stands for "nothing kept".
    frame.epoch = frame.epoch + 1 != 0 ? frame.epoch + 1 : 1;
    frame.planned = true;
}

void prepareHybridSamples(HybridFrame& frame, unsigned i, unsigned from, unsigned to)
{
    putSettings(frame.settings[i], frame, i, from, to);
    fillRow(frame.levels, levelsOf(frame), from, to);
}

std::uint32_t hybridChoices(const HybridFrame& frame, unsigned i)
{
    return choicesOf(frame, i);
}

namespace {
// A frame nobody prepared: plans and settings for this block only, and the
// voice keeps no amounts (epoch 0).
[[gnu::noinline]] void renderUnplanned(HybridVoiceState& state, const HybridFrame& frame,
                                       const HybridVoiceBlock& voice, const HybridDisplay& display,
                                       HybridScratch& scratch, float* x, float* side)
{
    std::array<HybridOscPlan, hybridOscillatorCount> plans;
    std::array<HybridOscSettings, hybridOscillatorCount> settings;
    HybridRow levels;
    const unsigned count = voice.count < hybridBlockFrames ? voice.count : hybridBlockFrames;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        plans[i] = planOf(frame, i);
        if (plans[i].active)
            putSettings(settings[i], frame, i, 0, count);
    }
    fillRow(levels, levelsOf(frame), 0, count);
    renderPlanned<false>(state, frame, plans, settings, levels, 0, 0, voice, display, scratch, x, side);
}

void renderWith(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceBlock& voice,
                const HybridDisplay& display, HybridScratch& scratch, float* x, float* side)
{
    if (!frame.planned) [[unlikely]]
        return renderUnplanned(state, frame, voice, display, scratch, x, side);
    renderPlanned<true>(state, frame, frame.plans, frame.settings, frame.levels, frame.moving, frame.epoch, voice,
                        display, scratch, x, side);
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
