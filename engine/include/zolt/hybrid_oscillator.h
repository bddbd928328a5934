// The hybrid oscillator section of a voice (three oscillators, each off,
// analog with unison, FM with four or six operators, wavetable with phase
// warp, or granular) and the voice's noise generator. Plain state structs
// with fixed arrays; nothing here allocates, locks or does I/O, so all of it
// may run on the audio thread.
#pragma once

#include "zolt/dsp.h"
#include "zolt/fm_graph.h"
#include "zolt/granular_bank.h"
#include "zolt/preset.h"

#include <array>
#include <cstdint>

namespace zolt {

struct Wavetable;

inline constexpr unsigned grainCount = 4;          // grains per granular oscillator
inline constexpr unsigned hybridSourceCount = 5;   // OscSource weights: off, analog, FM, wavetable, granular
inline constexpr unsigned hybridWaveCount = 4;     // analog wave weights in Wave order
inline constexpr float grainRootHz = 261.62558f;   // a sample's root pitch (middle C)
inline constexpr std::uint32_t grainSeed = 0x6D2B79F5u;

// ---- granular engine --------------------------------------------------------

struct Grain {
    float cursor = 0.0f;     // read position in frames
    float step = 1.0f;       // frames per output sample, negative in reverse
    float phase = 0.0f;      // 0..1 through the window
    float phaseStep = 1.0f;
    GrainSample sample{nullptr, 0, 44100.0f};
    float pan = 0.0f;        // -1..1
    std::uint32_t shape = 0; // window 0..3
    bool active = false;
};

struct GranularState {
    std::array<Grain, grainCount> grains{};
    float until = 0.0f; // samples until the next grain
    float scan = 0.0f;  // 0..1, position offset moving with the scan speed
    float side = 0.0f;  // stereo side output of the current sample
    std::uint32_t seed = grainSeed;

    // One mono sample; the side sample is left in `side`. size in seconds,
    // density in grains per second, speed in cycles per second through the
    // sample, shape 0..3, pitchSpread in semitones, stereo 0..1.
    float tick(GrainSample source, float hz, float position, float size, float density, float spray,
               float speed, bool reverse, float rate, unsigned shape, float pitchSpread, float stereo);
};

// ---- per voice and oscillator state -----------------------------------------

struct HybridOscState {
    GranularState grain{};
    Oscillator analog{};
    std::array<Oscillator, 2> unison{};
    std::array<float, fmOperatorCount> phase{};         // linked FM mode
    std::array<float, fmOperatorCount> operatorPhase{}; // operator FM mode
    std::array<Envelope, fmOperatorCount> operatorEnvelope{};
    float driftPhase = 0.0f;
    float last = 0.0f;             // output of the current sample before the level
    float previous = 0.0f;         // feedback operator's last output, linked mode
    float operatorPrevious = 0.0f; // feedback operator's last output, operator mode
    float wt = 0.0f;               // wavetable read phase
    bool initialized = false;      // start phases set for this note
    // Caches of values that change only with the note or the pitch offset.
    std::uint64_t panAge = ~std::uint64_t{0}; // voice age the pan below was made for
    float pan = 0.0f;                         // fixed stereo place of the FM and wavetable sources
    float pitchOctaves = 0.0f;                // pitch offset the ratio below was made for
    float pitchRatio = 1.0f;                  // 2^pitchOctaves
    // Operator mode: each operator's level x velocity response, made for the
    // frame epoch and voice velocity below (epoch 0: nothing made yet);
    // while every operator envelope holds its sustain level, the resulting
    // amplitudes (operatorsHeld), so a held note skips the envelope ticks.
    std::uint32_t operatorEpoch = 0;
    float operatorVelocity = 0.0f;
    bool operatorsHeld = false;
    std::array<float, fmOperatorCount> operatorScale{};
    std::array<float, fmOperatorCount> operatorAmp{};
    float operatorHz = -1.0f; // pitch the phase steps below were made for (-1: none)
    std::array<float, fmOperatorCount> operatorIncrement{};
};

using HybridVoiceState = std::array<HybridOscState, hybridOscillatorCount>;

// Gates the six operator envelopes of all three oscillators with the voice.
void gateHybridOperators(HybridVoiceState& state, bool on);

// FM, linked mode: one ratio drives four (or six with fmSix) sine operators
// in p.algorithm; depth is clamped to 0..16.
float fmFourOperator(HybridOscState& s, const HybridOscillator& p, float hz, float depth, float rate);

// FM with the operator mode: glides between the linked result (at
// legacyDepth) and the six independently enveloped operators by p.fmMode.
float fmHybridOperator(HybridOscState& s, const HybridOscillator& p, float hz, float legacyDepth, float depth,
                       float velocity, float rate);

// ---- the section as the voice render calls it ------------------------------

// The most samples one block call renders.
inline constexpr unsigned hybridBlockFrames = maxBlockFrames;

// One value per sample of a block.
using HybridRow = float[hybridBlockFrames];

// One oscillator's FM operators between the steps of a block (operator mode).
struct FmOperatorBlock {
    HybridRow phase[fmOperatorCount]; // each operator's phase in each sample
    HybridRow amp[fmOperatorCount];   // its amplitude (only column 0 while held)
    HybridRow out[fmOperatorCount];   // its output
    HybridRow depth;                  // depth clamped to 0..16
    HybridRow depthTurns;
    const float* feedback = nullptr;  // feedback turns per unit of the last output, each sample
    unsigned count = 0;
    unsigned top = 3;       // the feedback operator: the highest in use
    unsigned ampStride = 1; // 0 while the amplitudes are held
};

// One oscillator's working values of each sample of a block.
struct HybridOscWork {
    HybridRow hz;
    HybridRow gain;
    HybridRow y;     // the sum of the sources
    HybridRow side;
    HybridRow depth; // FM depth before the linked mode's envelope shaping
    HybridRow fm;    // the FM source
    HybridRow ops;   // its operator mode while it glides from the linked one
    HybridRow feedbackTurns; // the operator mode's feedback turns
};

// The working space of one block call (renderHybridBlock). An owner that
// renders many blocks keeps one (HybridFrame::scratch) so the audio
// thread's stack stays small; without one a call makes its own.
struct HybridScratch {
    HybridOscWork oscillators[hybridOscillatorCount];
    FmOperatorBlock operators[hybridOscillatorCount];
};

// What every voice shares about one hybrid oscillator while the settings
// keep their discrete choices: what runs and how, worked out by
// prepareHybridFrame. The values the voices read are the oscillator's
// HybridOscSettings.
struct HybridOscPlan {
    bool active = false;                    // level at least 1e-6
    bool analog = false, fm = false, wavetable = false, granular = false; // source weights above 1e-6
    bool spread = false;                    // fixed stereo place of FM and wavetable (stereo > 0)
    bool ring = false;                      // ring modulation with oscillator 1 (oscillators 2 and 3)
    bool syncable = false;                  // restarts when oscillator 1 wraps (oscillators 2 and 3)
    bool drift = false;                     // drift > 0
    bool tableOrGrains = false;             // wavetable or granular
    bool grainReverse = false;
    bool linked = false, operators = false; // the FM source's linked mode (fmMode < 1), operator mode (> 0)
    std::uint8_t fmRoutine = 0;             // 8 x six + algorithm
    std::uint8_t copies = 1;                // analog unison copies 1..3
    std::uint8_t warpMode = 0;              // 0..3
    std::uint8_t grainShape = 0;            // 0..3
    std::uint8_t waves = 0;                 // bit w: analog wave w has a weight above 0
    GrainSample grainSource{nullptr, 0, 44100.0f}; // the sample the grains read
    float invRate = 1.0f / 44100.0f;        // 1 / rate
    float driftStep = 0.0f;                 // the drift LFO's phase step
    // Operator mode: per-sample phase step of each operator is
    // clamp(hz / rate x ratio) or, for the operators in fixedMask, the fixed one.
    std::uint32_t fixedMask = 0;
    // No operator in use is fixed and every ratio is finite and positive;
    // then the smallest and largest ratio bound every operator's step.
    bool plainRatios = false;
    float minRatio = 1.0f, maxRatio = 1.0f;
};

// The values of one oscillator that the voices read, one row per value with
// one entry per sample of a block: what the plan works out and the smoothed
// settings themselves. Outside a preset ramp every entry of a row holds the
// same value; while one runs, the rows of the settings that move hold each
// sample's own value.
struct HybridOscSettings {
    HybridRow levelTrim;                   // level x trim
    HybridRow tuneOctaves, fineOctaves;    // tune / 12, fine / 1200
    HybridRow fine, drift;                 // cents
    HybridRow up, down;                    // 2^(+-unisonDetune / 1200) with two or three copies, else 1
    HybridRow weight[hybridSourceCount];   // the sources' crossfade weights
    HybridRow wave[hybridWaveCount];       // the analog waves' weights
    HybridRow width, widthLfo;             // pulse width and its LFO depth (pwm + 0.15 movement)
    HybridRow stereo, ring;
    HybridRow depth, depthLfo;             // FM depth and its LFO depth (2 x movement)
    HybridRow fmMix;                       // fmMode clamped to 0..1
    HybridRow feedback, linkedRatio;       // FM feedback; the linked mode's ratio
    HybridRow ratio[fmOperatorCount];      // operator mode: each operator's ratio,
    HybridRow fixedIncrement[fmOperatorCount]; // its fixed phase step (frequency / rate),
    HybridRow scaleLevel[fmOperatorCount], scaleVelocity[fmOperatorCount]; // level and velocity sensitivity
    HybridRow attackStep[fmOperatorCount], decayStep[fmOperatorCount], sustain[fmOperatorCount],
        releaseSamples[fmOperatorCount]; // its envelope's amounts
    HybridRow position, scanLfo, grainLfo; // table or grain position; LFO depths (scan + 0.35 movement, 0.35 movement)
    HybridRow warp, grainSize, grainDensity, grainSpray, scan, grainPitch;
    HybridRow bankFade;
};

// What the engine holds for all voices during one frame. The engine fills it
// once per frame (or keeps it and updates the fields that change).
struct HybridFrame {
    const Preset* target = nullptr;  // preset_: discrete choices (algorithm, fmSix, unison, warpMode, ...)
    const Preset* current = nullptr; // current_: smoothed values
    std::array<std::array<float, hybridSourceCount>, hybridOscillatorCount> sourceWeights{}; // hybridSource_
    std::array<std::array<float, hybridWaveCount>, hybridOscillatorCount> waveWeights{};     // hybridWaves_
    // Resolved tables per oscillator: the bank table when banks are installed,
    // else the legacy table; the table each one crossfades from, and the fade
    // (1 = done). A null table reads the built-in one.
    std::array<const Wavetable*, hybridOscillatorCount> tables{};
    std::array<const Wavetable*, hybridOscillatorCount> previousTables{};
    std::array<float, hybridOscillatorCount> bankFade{1.0f, 1.0f, 1.0f};
    const GrainSlotTable* granular = nullptr; // null: granular plays the built-in cycle
    float lfo = 0.0f;                       // LFO 1 value for voices that give none per sample
    float rate = 44100.0f;
    // Optional: the FM operator envelopes' per-sample amounts, worked out once
    // for all voices by prepareOperatorRates. While operatorRatesReady is
    // false every voice works them out itself (same result, more divisions).
    std::array<std::array<EnvelopeRates, fmOperatorCount>, hybridOscillatorCount> operatorRates{};
    bool operatorRatesReady = false;
    // Filled by prepareHybridFrame: what the voices share per oscillator
    // (while planned is false every voice works it out per sample), the
    // values of each sample, and a counter that changes with every
    // preparation.
    std::array<HybridOscPlan, hybridOscillatorCount> plans{};
    std::array<HybridOscSettings, hybridOscillatorCount> settings{};
    HybridRow levels{}; // sum of the sounding oscillators' level x (1 - off weight)
    // Bit i: oscillator i's settings differ from sample to sample in the
    // block being rendered (a ramp runs; set by the engine, cleared by
    // prepareHybridFrame).
    std::uint32_t moving = 0;
    std::uint32_t epoch = 0;
    bool planned = false;
    HybridScratch* scratch = nullptr; // working space for the block calls (null: their own)
};

// Works out from frame.target, frame.current, frame.sourceWeights,
// frame.waveWeights, frame.bankFade and frame.rate what all voices share:
// the operator envelopes' amounts (operatorRates, operatorRatesReady), the
// plans and the settings of every sample (the same for all). Call it after
// any of those change (e.g. after setPreset or a rate change); until then
// renderHybrid reads the old ones. Without target or current it leaves the
// frame unprepared.
void prepareHybridFrame(HybridFrame& frame);

// The settings of oscillator i (a sounding one) and the levels, from the
// frame's inputs as they are now, into the samples from..to-1 of a block:
// while a preset ramp runs, sample by sample (the plans stay those of the
// block).
void prepareHybridSamples(HybridFrame& frame, unsigned i, unsigned from, unsigned to);

// The choices a plan makes for oscillator i from the frame's inputs as they
// are now (what runs and how), as bits: while they stay the same, a block
// may go on with per-sample settings.
std::uint32_t hybridChoices(const HybridFrame& frame, unsigned i);

// The former name of prepareHybridFrame.
inline void prepareOperatorRates(HybridFrame& frame) { prepareHybridFrame(frame); }

// What differs between voices in the same frame.
struct HybridVoiceInput {
    const float* mod = nullptr;  // modulation vector, modTargetCount entries indexed by ModTarget
    float hz = 440.0f;           // voice pitch (after glide, bend, vibrato, Pitch target)
    float filterEnvelope = 0.0f; // filter envelope value of this sample (shapes the linked FM index)
    float velocity = 1.0f;       // voice velocity 0..1
    std::uint64_t age = 0;       // the voice's note counter value
    int note = 60;
};

struct HybridOutput {
    float x = 0.0f;    // oscillator sum, divided by max(sum of levels, 1)
    float side = 0.0f; // stereo side component, same scale
};

// Table positions a voice used in this sample, written only by oscillators
// that read a table or grains (the screens show them).
struct HybridDisplay {
    float* wtDisplay = nullptr;    // wtDisplay_
    float* oscPositions = nullptr; // hybridPosition_, hybridOscillatorCount entries
};

// One sample of a voice's three hybrid oscillators.
HybridOutput renderHybrid(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceInput& voice,
                          const HybridDisplay& display);

// What differs between voices over a block of samples: the per-sample values
// of HybridVoiceInput as arrays of `count` entries.
struct HybridVoiceBlock {
    const float* mod = nullptr;            // count x modTargetCount entries, sample after sample; null: none
    std::uint32_t routed = ~0u;            // bit t: entry t of mod may be other than 0 (ModTarget order)
    const float* hz = nullptr;             // voice pitch of each sample
    bool pitchHeld = false;                // hz holds hz[0] through the block
    const float* filterEnvelope = nullptr; // filter envelope of each sample
    const float* lfo = nullptr;            // LFO 1 of each sample; null: frame.lfo throughout
    float velocity = 1.0f;
    std::uint64_t age = 0;
    int note = 60;
    unsigned count = 0; // 0..hybridBlockFrames
};

// `count` samples of a voice's three hybrid oscillators into x and side
// (count entries each): the same samples as `count` calls of renderHybrid,
// with each oscillator's sources run over the whole block at once.
void renderHybridBlock(HybridVoiceState& state, const HybridFrame& frame, const HybridVoiceBlock& voice,
                       const HybridDisplay& display, float* x, float* side);

// ---- noise ------------------------------------------------------------------

struct NoiseState {
    std::uint32_t seed = 1;
    bool initialized = false;
    std::uint32_t bank = 0xFFFFFFFFu; // sample slot read last, all ones = none
    float cursor = 0.0f;              // read position in a WAV sample
    float position = -1.0f;           // start value the cursor was placed from, -1 none
    float low = 0.0f;                 // tone low-pass state
    float dc = 0.0f;                  // DC blocker state
    float brown = 0.0f;
    std::array<float, 3> pink{};
    // Filter coefficients kept for the rate and tone corner they were made
    // for (a rate of 0 or a corner of -1: not made yet).
    float filterRate = 0.0f;
    std::array<float, 3> pinkCoefficient{};
    float dcCoefficient = 0.0f;
    float toneCorner = -1.0f;
    float toneCoefficient = 0.0f;

    // Restarts the generator for a note (done by renderNoise on the first
    // sample of a note).
    void begin(std::uint64_t age, int note);
    // One sample in -1..1. color 0 white, 1 pink, 2 brown, 3 the sample pcm
    // (slot `source`) as a seamless loop starting at start 0..1; tone in Hz.
    float tick(unsigned color, float tone, GrainSample pcm, unsigned source, float start, float speed, float rate);
};

// One noise sample of a voice, from the preset's noise settings: colour and
// slot from target, tone, speed, start and keytrack from current, the
// NoiseTone entry of mod (modTargetCount floats), the granular bank (may be
// null). Starts the generator on the first sample of a note.
float renderNoise(NoiseState& s, const Preset& target, const Preset& current, const float* mod, std::uint64_t age,
                  int note, const GrainSlotTable* bank, float rate);

// The smoothed noise settings of one sample (current's noiseTone,
// noisePosition, noiseRandom, noiseSpeed, noiseKeytrack).
struct NoiseSettings {
    float tone, position, random, speed, keytrack;
};

// The same with the smoothed settings given.
float renderNoise(NoiseState& s, const Preset& target, const NoiseSettings& current, const float* mod,
                  std::uint64_t age, int note, const GrainSlotTable* bank, float rate);

// Sample slot i of a checked slot table (out of range reads slot 0); no
// table: no data, 0 frames, rate 44100.
GrainSample grainSampleOf(const GrainSlotTable* bank, unsigned slot);

} // namespace zolt
