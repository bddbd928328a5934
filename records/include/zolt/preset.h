// The preset record: one complete sound, copied byte for byte between the
// preloaded library, the watcher and files. Its layout is fixed (see the
// static_asserts at the end); never add, move or resize a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt {

enum class Wave : std::uint32_t { Saw = 0, Pulse = 1, Triangle = 2, Sine = 3 };
enum class OscSource : std::uint32_t { Off = 0, Analog = 1, FM = 2, Wavetable = 3, Granular = 4 };
enum class SynthType : std::uint32_t { Analog = 0, FM = 1, Wavetable = 2 };
enum class VoiceMode : std::uint32_t { Poly = 0, Mono = 1, Legato = 2 };
enum class LfoShape : std::uint32_t { Sine = 0, Triangle = 1, Saw = 2, Square = 3, SampleHold = 4 };

enum class ModSource : std::uint32_t {
    Off = 0, Lfo, AmpEnvelope, FilterEnvelope, Velocity, ModWheel, Pressure, Lfo2, Lfo3, NoiseEnvelope,
};
inline constexpr std::uint32_t modSourceCount = 10;

enum class ModTarget : std::uint32_t {
    Cutoff = 0, Pitch, PulseWidth, Level, FmDepth, WtPosition, NoiseLevel, NoiseTone,
    APitch, AWidth, ALevel, AFmDepth, APosition, AGrainSize, AGrainDensity, AWarp,
    BPitch, BWidth, BLevel, BFmDepth, BPosition, BGrainSize, BGrainDensity, BWarp,
    CPitch, CWidth, CLevel, CFmDepth, CPosition, CGrainSize, CGrainDensity, CWarp,
    Count,
};
inline constexpr std::uint32_t modTargetCount = static_cast<std::uint32_t>(ModTarget::Count);

// Number of targets per hybrid oscillator and the first one of oscillator 1.
inline constexpr std::uint32_t modTargetsPerOscillator = 8;
inline constexpr std::uint32_t firstOscillatorTarget = static_cast<std::uint32_t>(ModTarget::APitch);

inline constexpr unsigned hybridOscillatorCount = 3;
inline constexpr unsigned fmOperatorCount = 6;
inline constexpr unsigned matrixSlotCount = 4;
inline constexpr unsigned extraLfoCount = 3;  // lfoSync, lfoGrid, lfoReset cover LFO 1..3
inline constexpr unsigned bankSlotCount = 41; // slot 0 is the built-in table
inline constexpr unsigned gridCount = 15;
inline constexpr unsigned arpFigureCount = 20;
inline constexpr unsigned fmAlgorithmCount = 8;
inline constexpr unsigned lfo2ShapeCount = 4;
inline constexpr unsigned lfo3ShapeCount = 13;
inline constexpr unsigned noiseColorCount = 4;
inline constexpr unsigned filterTypeCount = 4;

struct ADSRSettings {
    float attack = 0.01f; // s, 0..20
    float decay = 0.2f; // s, 0..20
    float sustain = 0.7f; // level 0..1
    float release = 0.3f; // s, 0..20
};

struct ModRoute {
    ModSource source = ModSource::Off;
    ModTarget target = ModTarget::Cutoff;
    float depth = 0.0f; // -1..1, scaled by the target (e.g. 4 octaves of cutoff)
};

struct FmOperator {
    float ratio = 1.0f; // x oscillator pitch, 0.125..32
    float level = 1.0f; // 0..1
    float velocity = 0.0f; // velocity sensitivity 0..1
    float attack = 0.0f; // s, 0..20
    float decay = 0.0f; // s, 0..20
    float sustain = 1.0f; // level 0..1
    float release = 0.1f; // s, 0..20
    float fixed = 0.0f; // switch (>= 0.5: run at `frequency`)
    float frequency = 440.0f; // Hz, 1..16000
};

// Operators 1..6 as a fresh oscillator holds them.
constexpr std::array<FmOperator, fmOperatorCount> defaultFmOperators()
{
    std::array<FmOperator, fmOperatorCount> ops{};
    constexpr float ratios[fmOperatorCount] = {1, 2, 3, 4, 1, 2};
    constexpr float levels[fmOperatorCount] = {1, 1, 1, 1, 0, 0};
    for (unsigned i = 0; i < fmOperatorCount; ++i) {
        ops[i].ratio = ratios[i];
        ops[i].level = levels[i];
    }
    return ops;
}

// Several switches are floats read with a 0.5 threshold.
struct HybridOscillator {
    OscSource source = OscSource::Off;
    Wave wave = Wave::Saw; // analog source
    std::uint32_t bank = 0; // slot 0..40: wavetable, or sample for granular
    std::uint32_t algorithm = 0; // FM graph 0..7
    float level = 0.0f; // 0..1
    float tune = 0.0f; // semitones, -36..36
    float phase = 0.0f; // degrees, 0..360 (start phase)
    float random = 0.0f; // start-phase randomness 0..1
    float width = 0.5f; // pulse width 0.05..0.95
    float pwm = 0.0f; // LFO depth on the width, 0..0.45
    float position = 0.0f; // table position 0..1
    float scan = 0.0f; // LFO depth on the position, 0..1
    float ratio = 2.0f; // modulator ratio (linked FM), 0.25..16
    float depth = 2.0f; // modulation index, 0..12
    float feedback = 0.0f; // 0..0.9
    float fine = 0.0f; // cents, -100..100
    float grainSize = 0.08f; // s, 0.01..0.25
    float grainDensity = 16.0f; // grains per second, 1..40
    float grainSpray = 0.1f; // 0..1
    float grainReverse = 0.0f; // switch
    float fmMode = 0.0f; // 0 linked, 1 operators
    float unison = 1.0f; // copies, 1..3 (whole)
    float unisonDetune = 12.0f; // cents, 0..40
    float stereo = 0.0f; // spread 0..1
    float drift = 0.0f; // cents, 0..20
    float sync = 0.0f; // switch: sync to oscillator 1
    float ring = 0.0f; // ring modulation by oscillator 1, 0..1
    float warpMode = 0.0f; // 0 off, 1 bend, 2 fold, 3 asymmetry
    float warp = 0.0f; // amount 0..1
    float grainShape = 0.0f; // 0 parabola, 1 Hann, 2 triangle, 3 soft box
    float grainPitch = 0.0f; // semitones, 0..24
    float trim = 1.0f; // gain 0..2
    float fmSix = 0.0f; // switch: 6 operators instead of 4
    std::array<FmOperator, fmOperatorCount> operators = defaultFmOperators();
};

// Oscillator 1 analog saw at full level, oscillators 2 and 3 off.
constexpr std::array<HybridOscillator, hybridOscillatorCount> defaultHybridOscillators()
{
    std::array<HybridOscillator, hybridOscillatorCount> osc{};
    osc[0].source = OscSource::Analog;
    osc[0].wave = Wave::Saw;
    osc[0].level = 1.0f;
    return osc;
}

struct Preset {
    Wave wave1 = Wave::Saw; // legacy oscillator 1
    Wave wave2 = Wave::Pulse; // legacy oscillator 2
    float detune = 7.0f; // cents, -100..100 (legacy oscillator 2)
    float pulseWidth = 0.5f; // 0.05..0.95
    float pwm = 0.15f; // LFO 1 depth on the width, 0..0.45
    float cutoff = 2400.0f; // Hz, 20..20000
    float resonance = 0.2f; // 0..1
    float filterEnv = 2.0f; // octaves of filter-envelope sweep, -6..6
    float lfoRate = 4.0f; // Hz, 0.01..30 (LFO 1)
    float vibrato = 0.05f; // semitones of LFO 1 on pitch, 0..2
    float chorus = 0.3f; // mix 0..1
    float gain = 0.3f; // output level 0..1
    ADSRSettings amp{0.01f, 0.25f, 0.7f, 0.35f}; // amplifier envelope
    ADSRSettings filter{0.02f, 0.3f, 0.25f, 0.4f}; // filter envelope
    std::array<ModRoute, matrixSlotCount> matrix{}; // slots M1..M4
    VoiceMode voiceMode = VoiceMode::Poly;
    LfoShape lfoShape = LfoShape::Sine; // LFO 1
    float glide = 0.0f; // s, 0..2
    float osc2Semitones = 0.0f; // semitones, -24..24
    float subLevel = 0.0f; // 0..1
    float bendRange = 2.0f; // semitones, 0..24
    float oscMix = 0.5f; // 0 oscillator 1 only .. 1 oscillator 2 only
    bool hardSync = false;
    SynthType type = SynthType::Analog; // legacy engine
    float fmRatio = 2.0f; // 0.25..16
    float fmDepth = 2.0f; // modulation index, 0..12
    float fmFeedback = 0.0f; // 0..0.9
    float wtPosition = 0.0f; // table position 0..1
    float wtLfo = 0.0f; // LFO 1 depth on the position, 0..1
    float drive = 0.0f; // 0..1
    float delayTime = 0.25f; // s, 0.02..0.9
    float delayFeedback = 0.25f; // 0..0.85
    float delayMix = 0.0f; // 0..0.7
    float reverbMix = 0.0f; // 0..0.65
    bool arpEnabled = false;
    bool arpLatch = false;
    std::uint32_t arpFigure = 0; // 0..19 (ArpFigure)
    std::uint32_t arpGrid = 6; // grid index 0..14
    std::uint32_t arpOctaves = 1; // 1..4
    std::uint32_t wtBank = 0; // legacy wavetable slot 0..40
    float arpGate = 0.6f; // fraction of a step, 0.05..0.98
    float brightness = 0.5f; // macro 0..1
    float movement = 0.0f; // macro 0..1
    float bite = 0.0f; // macro 0..1
    float space = 0.0f; // macro 0..1
    bool hybrid = false; // false: legacy layout, true: the three oscillators in `osc`
    std::array<HybridOscillator, hybridOscillatorCount> osc = defaultHybridOscillators();
    float noiseLevel = 0.0f; // 0..1
    float noiseTone = 8000.0f; // Hz, 20..20000 (tone low-pass)
    float noiseSpeed = 1.0f; // playback speed of a WAV noise, 0.25..4
    float noisePosition = 0.0f; // start in a WAV noise, 0..1
    std::uint32_t noiseColor = 0; // 0 white, 1 pink, 2 brown, 3 WAV
    std::uint32_t noiseBank = 0; // sample slot 0..40 for WAV noise
    ADSRSettings noiseEnvelope{0.005f, 0.15f, 0.0f, 0.12f};
    std::uint32_t filterType = 0; // 0 LP12, 1 LP24, 2 high pass, 3 band pass
    float filterDrive = 0.0f; // 0..1
    float noiseKeytrack = 0.0f; // 0..1
    float noiseRandom = 0.0f; // random WAV start, 0..1
    std::array<std::uint32_t, extraLfoCount> lfoSync{0, 0, 0}; // LFO 1..3: 0 free (Hz), 1 tempo
    std::array<std::uint32_t, extraLfoCount> lfoGrid{6, 6, 6}; // LFO 1..3 grid index 0..14
    std::array<std::uint32_t, extraLfoCount> lfoReset{0, 0, 0}; // LFO 1..3: 0 free, 1 note, 2 transport
    float lfo2Rate = 0.5f; // Hz, 0.01..30
    float lfo3Rate = 0.2f; // Hz, 0.01..30
    float lfo3Morph = 0.5f; // 0..1
    std::uint32_t lfo2Shape = 0; // 0..3
    std::uint32_t lfo3Shape = 5; // 0..12
};

// A preset whose padding bytes are zero, so that two presets with equal fields
// compare equal byte for byte (files and shared memory compare bytes).
Preset makePreset();
// Zeroes the padding bytes of p in place, keeping every field.
void clearPresetPadding(Preset& p);
// Byte-for-byte equality of two presets (padding included).
bool samePresetBytes(const Preset& a, const Preset& b);

// Display texts of the enumerations and choice lists; out-of-range values give "?".
const char* waveText(std::uint32_t v);
const char* oscSourceText(std::uint32_t v);
const char* synthTypeText(std::uint32_t v);
const char* voiceModeText(std::uint32_t v);
const char* lfoShapeText(std::uint32_t v);
const char* modSourceText(std::uint32_t v);
const char* modTargetText(std::uint32_t v);
const char* lfo2ShapeText(std::uint32_t v);
const char* lfo3ShapeText(std::uint32_t v);
const char* noiseColorText(std::uint32_t v);
const char* filterTypeText(std::uint32_t v);
const char* fmAlgorithmText(std::uint32_t v);
const char* gridText(std::uint32_t v);
const char* lfoSyncText(std::uint32_t v);
const char* lfoResetText(std::uint32_t v);
const char* warpModeText(std::uint32_t v);
const char* grainShapeText(std::uint32_t v);
const char* arpFigureText(std::uint32_t v); // "UP", "DOWN", ... in the order of ArpFigure
// Two-state texts: index 0 or 1 (switches stored as floats use 1 at 0.5 and above).
const char* switchText(std::uint32_t v);          // "OFF", "ON" (hardSync, arpEnabled, arpLatch)
const char* hybridLayoutText(std::uint32_t v);    // "LEGACY", "ON" (hybrid)
const char* grainDirectionText(std::uint32_t v);  // "FORWARD", "REVERSE" (grainReverse)
const char* fmModeText(std::uint32_t v);          // "LINKED", "OPERATORS" (fmMode)
const char* fmOperatorCountText(std::uint32_t v); // "4 OPS", "6 OPS" (fmSix)

// Length of a grid division in quarter notes (index 0..14; larger clamps to 14).
double gridQuarterNotes(std::uint32_t index);

// ---- fixed binary layout ---------------------------------------------------
static_assert(std::is_trivially_copyable_v<Preset>);
static_assert(sizeof(float) == 4 && sizeof(bool) == 1);
static_assert(sizeof(ADSRSettings) == 16);
static_assert(sizeof(ModRoute) == 12);
static_assert(sizeof(FmOperator) == 36);
static_assert(sizeof(HybridOscillator) == 348);
static_assert(sizeof(Preset) == 1404);

static_assert(offsetof(ModRoute, source) == 0 && offsetof(ModRoute, target) == 4 && offsetof(ModRoute, depth) == 8);

static_assert(offsetof(FmOperator, ratio) == 0);
static_assert(offsetof(FmOperator, level) == 4);
static_assert(offsetof(FmOperator, velocity) == 8);
static_assert(offsetof(FmOperator, attack) == 12);
static_assert(offsetof(FmOperator, decay) == 16);
static_assert(offsetof(FmOperator, sustain) == 20);
static_assert(offsetof(FmOperator, release) == 24);
static_assert(offsetof(FmOperator, fixed) == 28);
static_assert(offsetof(FmOperator, frequency) == 32);

static_assert(offsetof(HybridOscillator, source) == 0);
static_assert(offsetof(HybridOscillator, wave) == 4);
static_assert(offsetof(HybridOscillator, bank) == 8);
static_assert(offsetof(HybridOscillator, algorithm) == 12);
static_assert(offsetof(HybridOscillator, level) == 16);
static_assert(offsetof(HybridOscillator, tune) == 20);
static_assert(offsetof(HybridOscillator, phase) == 24);
static_assert(offsetof(HybridOscillator, random) == 28);
static_assert(offsetof(HybridOscillator, width) == 32);
static_assert(offsetof(HybridOscillator, pwm) == 36);
static_assert(offsetof(HybridOscillator, position) == 40);
static_assert(offsetof(HybridOscillator, scan) == 44);
static_assert(offsetof(HybridOscillator, ratio) == 48);
static_assert(offsetof(HybridOscillator, depth) == 52);
static_assert(offsetof(HybridOscillator, feedback) == 56);
static_assert(offsetof(HybridOscillator, fine) == 60);
static_assert(offsetof(HybridOscillator, grainSize) == 64);
static_assert(offsetof(HybridOscillator, grainDensity) == 68);
static_assert(offsetof(HybridOscillator, grainSpray) == 72);
static_assert(offsetof(HybridOscillator, grainReverse) == 76);
static_assert(offsetof(HybridOscillator, fmMode) == 80);
static_assert(offsetof(HybridOscillator, unison) == 84);
static_assert(offsetof(HybridOscillator, unisonDetune) == 88);
static_assert(offsetof(HybridOscillator, stereo) == 92);
static_assert(offsetof(HybridOscillator, drift) == 96);
static_assert(offsetof(HybridOscillator, sync) == 100);
static_assert(offsetof(HybridOscillator, ring) == 104);
static_assert(offsetof(HybridOscillator, warpMode) == 108);
static_assert(offsetof(HybridOscillator, warp) == 112);
static_assert(offsetof(HybridOscillator, grainShape) == 116);
static_assert(offsetof(HybridOscillator, grainPitch) == 120);
static_assert(offsetof(HybridOscillator, trim) == 124);
static_assert(offsetof(HybridOscillator, fmSix) == 128);
static_assert(offsetof(HybridOscillator, operators) == 132);

static_assert(offsetof(Preset, wave1) == 0);
static_assert(offsetof(Preset, wave2) == 4);
static_assert(offsetof(Preset, detune) == 8);
static_assert(offsetof(Preset, pulseWidth) == 12);
static_assert(offsetof(Preset, pwm) == 16);
static_assert(offsetof(Preset, cutoff) == 20);
static_assert(offsetof(Preset, resonance) == 24);
static_assert(offsetof(Preset, filterEnv) == 28);
static_assert(offsetof(Preset, lfoRate) == 32);
static_assert(offsetof(Preset, vibrato) == 36);
static_assert(offsetof(Preset, chorus) == 40);
static_assert(offsetof(Preset, gain) == 44);
static_assert(offsetof(Preset, amp) == 48);
static_assert(offsetof(Preset, filter) == 64);
static_assert(offsetof(Preset, matrix) == 80);
static_assert(offsetof(Preset, voiceMode) == 128);
static_assert(offsetof(Preset, lfoShape) == 132);
static_assert(offsetof(Preset, glide) == 136);
static_assert(offsetof(Preset, osc2Semitones) == 140);
static_assert(offsetof(Preset, subLevel) == 144);
static_assert(offsetof(Preset, bendRange) == 148);
static_assert(offsetof(Preset, oscMix) == 152);
static_assert(offsetof(Preset, hardSync) == 156);
static_assert(offsetof(Preset, type) == 160);
static_assert(offsetof(Preset, fmRatio) == 164);
static_assert(offsetof(Preset, fmDepth) == 168);
static_assert(offsetof(Preset, fmFeedback) == 172);
static_assert(offsetof(Preset, wtPosition) == 176);
static_assert(offsetof(Preset, wtLfo) == 180);
static_assert(offsetof(Preset, drive) == 184);
static_assert(offsetof(Preset, delayTime) == 188);
static_assert(offsetof(Preset, delayFeedback) == 192);
static_assert(offsetof(Preset, delayMix) == 196);
static_assert(offsetof(Preset, reverbMix) == 200);
static_assert(offsetof(Preset, arpEnabled) == 204);
static_assert(offsetof(Preset, arpLatch) == 205);
static_assert(offsetof(Preset, arpFigure) == 208);
static_assert(offsetof(Preset, arpGrid) == 212);
static_assert(offsetof(Preset, arpOctaves) == 216);
static_assert(offsetof(Preset, wtBank) == 220);
static_assert(offsetof(Preset, arpGate) == 224);
static_assert(offsetof(Preset, brightness) == 228);
static_assert(offsetof(Preset, movement) == 232);
static_assert(offsetof(Preset, bite) == 236);
static_assert(offsetof(Preset, space) == 240);
static_assert(offsetof(Preset, hybrid) == 244);
static_assert(offsetof(Preset, osc) == 248);
static_assert(offsetof(Preset, noiseLevel) == 1292);
static_assert(offsetof(Preset, noiseTone) == 1296);
static_assert(offsetof(Preset, noiseSpeed) == 1300);
static_assert(offsetof(Preset, noisePosition) == 1304);
static_assert(offsetof(Preset, noiseColor) == 1308);
static_assert(offsetof(Preset, noiseBank) == 1312);
static_assert(offsetof(Preset, noiseEnvelope) == 1316);
static_assert(offsetof(Preset, filterType) == 1332);
static_assert(offsetof(Preset, filterDrive) == 1336);
static_assert(offsetof(Preset, noiseKeytrack) == 1340);
static_assert(offsetof(Preset, noiseRandom) == 1344);
static_assert(offsetof(Preset, lfoSync) == 1348);
static_assert(offsetof(Preset, lfoGrid) == 1360);
static_assert(offsetof(Preset, lfoReset) == 1372);
static_assert(offsetof(Preset, lfo2Rate) == 1384);
static_assert(offsetof(Preset, lfo3Rate) == 1388);
static_assert(offsetof(Preset, lfo3Morph) == 1392);
static_assert(offsetof(Preset, lfo2Shape) == 1396);
static_assert(offsetof(Preset, lfo3Shape) == 1400);

} // namespace zolt
