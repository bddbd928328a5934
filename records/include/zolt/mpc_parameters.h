// The parameter model: a flat list of 352 numbered parameters and 94 pages of
// three knobs through which the panel, the controller mapping, the screens
// and the session file address a preset. Every function here is pure: it
// reads a preset or modifies the one passed in, never allocates and never
// fails (out-of-range numbers fall back, non-finite values are ignored).
#pragma once

#include "zolt/preset.h"

#include <cstdint>

namespace zolt::mpc {

// The number in each comment is that of the first parameter on its line.
// Rows 79..110, 115..122, 157..214, 250..273 and 288..351 repeat the first
// oscillator's blocks for the second and third oscillator (see locateParameter
// in the sources); their numbering is checked by the static_asserts below.
enum class Parameter : std::uint32_t {
    Cutoff, Resonance, FilterAmount, Width, Pwm, Chorus, AmpAttack, AmpRelease, Gain, Wave1, Wave2, // 0
    Detune, AmpDecay, AmpSustain, FilterAttack, FilterDecay, FilterSustain, FilterRelease, LfoRate, // 11
    Vibrato, M1Source, M1Target, M1Depth, M2Source, M2Target, M2Depth, M3Source, M3Target, M3Depth, // 19
    M4Source, M4Target, M4Depth, VoiceMode, Glide, Osc2Semitones, SubLevel, HardSync, LfoShape, BendRange, // 29
    OscMix, EngineType, FmRatio, FmDepth, FmFeedback, WtPosition, WtLfo, Drive, DelayTime, DelayFeedback, // 39
    DelayMix, ReverbMix, ArpEnabled, ArpFigure, ArpGrid, ArpOctaves, ArpGate, ArpLatch, MacroBright, // 49
    MacroMove, MacroBite, MacroSpace, WtBank, HybridEnabled, // 58
    OscASource, OscALevel, OscATune, OscAPhase, OscARandom, OscAWave, OscAWidth, OscAPwm, OscABank, // 63
    OscAPosition, OscAScan, OscARatio, OscADepth, OscAFeedback, OscAAlgorithm, OscAFine, // 72
    OscBSource, OscBLevel, OscBTune, OscBPhase, OscBRandom, OscBWave, OscBWidth, OscBPwm, OscBBank, // 79
    OscBPosition, OscBScan, OscBRatio, OscBDepth, OscBFeedback, OscBAlgorithm, OscBFine, // 88
    OscCSource, OscCLevel, OscCTune, OscCPhase, OscCRandom, OscCWave, OscCWidth, OscCPwm, OscCBank, // 95
    OscCPosition, OscCScan, OscCRatio, OscCDepth, OscCFeedback, OscCAlgorithm, OscCFine, // 104
    OscAGrainSize, OscAGrainDensity, OscAGrainSpray, OscAGrainReverse, // 111
    OscBGrainSize, OscBGrainDensity, OscBGrainSpray, OscBGrainReverse, // 115
    OscCGrainSize, OscCGrainDensity, OscCGrainSpray, OscCGrainReverse, // 119
    Lfo2Rate, Lfo2Shape, Lfo3Rate, Lfo3Shape, Lfo3Morph, // 123
    OscAFmMode, OscAOp1Ratio, OscAOp1Level, OscAOp1Velocity, OscAOp1Attack, OscAOp1Decay, OscAOp1Sustain, // 128
    OscAOp1Release, OscAOp2Ratio, OscAOp2Level, OscAOp2Velocity, OscAOp2Attack, OscAOp2Decay, OscAOp2Sustain, // 135
    OscAOp2Release, OscAOp3Ratio, OscAOp3Level, OscAOp3Velocity, OscAOp3Attack, OscAOp3Decay, OscAOp3Sustain, // 142
    OscAOp3Release, OscAOp4Ratio, OscAOp4Level, OscAOp4Velocity, OscAOp4Attack, OscAOp4Decay, OscAOp4Sustain, // 149
    OscAOp4Release, // 156
    OscBFmMode, OscBOp1Ratio, OscBOp1Level, OscBOp1Velocity, OscBOp1Attack, OscBOp1Decay, OscBOp1Sustain, // 157
    OscBOp1Release, OscBOp2Ratio, OscBOp2Level, OscBOp2Velocity, OscBOp2Attack, OscBOp2Decay, OscBOp2Sustain, // 164
    OscBOp2Release, OscBOp3Ratio, OscBOp3Level, OscBOp3Velocity, OscBOp3Attack, OscBOp3Decay, OscBOp3Sustain, // 171
    OscBOp3Release, OscBOp4Ratio, OscBOp4Level, OscBOp4Velocity, OscBOp4Attack, OscBOp4Decay, OscBOp4Sustain, // 178
    OscBOp4Release, // 185
    OscCFmMode, OscCOp1Ratio, OscCOp1Level, OscCOp1Velocity, OscCOp1Attack, OscCOp1Decay, OscCOp1Sustain, // 186
    OscCOp1Release, OscCOp2Ratio, OscCOp2Level, OscCOp2Velocity, OscCOp2Attack, OscCOp2Decay, OscCOp2Sustain, // 193
    OscCOp2Release, OscCOp3Ratio, OscCOp3Level, OscCOp3Velocity, OscCOp3Attack, OscCOp3Decay, OscCOp3Sustain, // 200
    OscCOp3Release, OscCOp4Ratio, OscCOp4Level, OscCOp4Velocity, OscCOp4Attack, OscCOp4Decay, OscCOp4Sustain, // 207
    OscCOp4Release, // 214
    NoiseLevel, NoiseColor, NoiseTone, NoiseBank, NoiseSpeed, NoisePosition, NoiseAttack, NoiseDecay, // 215
    NoiseSustain, NoiseRelease, FilterType, FilterDrive, NoiseKeytrack, NoiseRandom, Lfo1Sync, Lfo1Grid, // 223
    Lfo1Reset, Lfo2Sync, Lfo2Grid, Lfo2Reset, Lfo3Sync, Lfo3Grid, Lfo3Reset, // 231
    OscAUnison, OscAUnisonDetune, OscAStereo, OscADrift, OscASync, OscARing, OscAWarpMode, OscAWarp, // 238
    OscAGrainShape, OscAGrainPitch, OscATrim, OscAFmSix, // 246
    OscBUnison, OscBUnisonDetune, OscBStereo, OscBDrift, OscBSync, OscBRing, OscBWarpMode, OscBWarp, // 250
    OscBGrainShape, OscBGrainPitch, OscBTrim, OscBFmSix, // 258
    OscCUnison, OscCUnisonDetune, OscCStereo, OscCDrift, OscCSync, OscCRing, OscCWarpMode, OscCWarp, // 262
    OscCGrainShape, OscCGrainPitch, OscCTrim, OscCFmSix, // 270
    OscAOp5Ratio, OscAOp5Level, OscAOp5Velocity, OscAOp5Attack, OscAOp5Decay, OscAOp5Sustain, OscAOp5Release, // 274
    OscAOp6Ratio, OscAOp6Level, OscAOp6Velocity, OscAOp6Attack, OscAOp6Decay, OscAOp6Sustain, OscAOp6Release, // 281
    OscBOp5Ratio, OscBOp5Level, OscBOp5Velocity, OscBOp5Attack, OscBOp5Decay, OscBOp5Sustain, OscBOp5Release, // 288
    OscBOp6Ratio, OscBOp6Level, OscBOp6Velocity, OscBOp6Attack, OscBOp6Decay, OscBOp6Sustain, OscBOp6Release, // 295
    OscCOp5Ratio, OscCOp5Level, OscCOp5Velocity, OscCOp5Attack, OscCOp5Decay, OscCOp5Sustain, OscCOp5Release, // 302
    OscCOp6Ratio, OscCOp6Level, OscCOp6Velocity, OscCOp6Attack, OscCOp6Decay, OscCOp6Sustain, OscCOp6Release, // 309
    OscAOp1Fixed, OscAOp1Frequency, OscAOp2Fixed, OscAOp2Frequency, OscAOp3Fixed, OscAOp3Frequency, // 316
    OscAOp4Fixed, OscAOp4Frequency, OscAOp5Fixed, OscAOp5Frequency, OscAOp6Fixed, OscAOp6Frequency, // 322
    OscBOp1Fixed, OscBOp1Frequency, OscBOp2Fixed, OscBOp2Frequency, OscBOp3Fixed, OscBOp3Frequency, // 328
    OscBOp4Fixed, OscBOp4Frequency, OscBOp5Fixed, OscBOp5Frequency, OscBOp6Fixed, OscBOp6Frequency, // 334
    OscCOp1Fixed, OscCOp1Frequency, OscCOp2Fixed, OscCOp2Frequency, OscCOp3Fixed, OscCOp3Frequency, // 340
    OscCOp4Fixed, OscCOp4Frequency, OscCOp5Fixed, OscCOp5Frequency, OscCOp6Fixed, OscCOp6Frequency, // 346
    Count,
};
inline constexpr unsigned parameterCount = static_cast<unsigned>(Parameter::Count);

enum class Page : std::uint32_t {
    Filter, Oscillator, Envelope, OscillatorTune, AmpShape, FilterEnvelope, FilterTail, Lfo, // 0
    Matrix1, Matrix2, Matrix3, Matrix4, Voice, OscMix, Motion, Engine, Digital, Play, Arp, ArpTiming, // 8
    Fx, FxSpace, WavetableBank, Performance, FineTune, Sources, Library, HybridMixer, // 20
    AType, AWave, AWT, AFM, AStart, BType, BWave, BWT, BFM, BStart, // 28
    CType, CWave, CWT, CFM, CStart, Legacy, // 38
    AGranular, AGrainMotion, BGranular, BGrainMotion, CGranular, CGrainMotion, Lfo2, Lfo3, // 44
    AFmMode, AFmTone, AFmEnv, AFmTail, BFmMode, BFmTone, BFmEnv, BFmTail, // 52
    CFmMode, CFmTone, CFmEnv, CFmTail, Info, // 60
    Noise, NoiseEnv, NoiseTail, NoiseWav, FilterColor, NoisePlay, Lfo1Clock, Lfo2Clock, Lfo3Clock, // 65
    AUnison, AAnalogColor, AWarp, AGrainColor, AFmConfig, AFmFixed, // 74
    BUnison, BAnalogColor, BWarp, BGrainColor, BFmConfig, BFmFixed, // 80
    CUnison, CAnalogColor, CWarp, CGrainColor, CFmConfig, CFmFixed, // 86
    MixerLevels, MixerMaster, // 92
    Count,
};
inline constexpr unsigned pageCount = static_cast<unsigned>(Page::Count);
inline constexpr unsigned knobsPerPage = 3;

// The panel's top-level areas.
enum class Area : std::uint32_t { Editor = 0, Assign, Global, Mixer, Effects, Matrix, Sequencer, Library, Count };

// How a knob position maps onto a value: Log and Time move exponentially
// (Time can also reach exactly zero), the others linearly; Wave and Choice
// mark values that are shown by name or as whole numbers.
enum class ParameterScale : std::uint32_t { Linear = 0, Log, Time, Wave, Choice };

struct ParameterInfo {
    const char* label;  // upper-case panel label
    float minimum;
    float maximum;
    ParameterScale scale;
};

// The table entry of p; an out-of-range p gives the entry of Cutoff.
const ParameterInfo& parameterInfo(Parameter p);

// The page's name; an out-of-range page gives "FILTER".
const char* pageName(Page g);
// The parameter of knob 0..2 (a larger knob counts as 0, a page above 93 as 0).
Parameter pageParameter(Page g, unsigned knob);
// Like pageParameter, but on the FM pages the knobs that concern an operator
// address operator op (0..5, larger counts as 5). independent: the oscillator
// is in operator mode, where each operator has its own ratio, so the "OSC n FM"
// pages show the FM feedback in place of the common ratio.
Parameter fmPageParameter(Page g, unsigned knob, unsigned op, bool independent);

// The field's value as a float (enumerations, integers and booleans converted).
float parameterValue(const Preset& preset, Parameter p);
// Writes the field. Editing a hybrid-oscillator parameter of a legacy preset
// first converts it to the hybrid layout (same sound); integers, enumerations
// and switches are rounded; parameters from OscAGrainSize on are clamped to
// the record's range, the others are stored as given. Non-finite: ignored.
void setParameterValue(Preset& preset, Parameter p, float value);

// Knob position 0..1 of the current value, and the value for a knob position.
float parameterNormalized(const Preset& preset, Parameter p);
void setParameterNormalized(Preset& preset, Parameter p, float n);
// The same, except that a matrix target moves through the targets that do
// something in this preset only.
float panelParameterNormalized(const Preset& preset, Parameter p);
void setPanelParameterNormalized(Preset& preset, Parameter p, float n);

// Display text of the current value of a parameter with named values, or
// nullptr when the value is shown as a number.
const char* parameterChoice(const Preset& preset, Parameter p);
// "SAW", "PULSE", "TRI", or "SINE" for any other value.
const char* waveName(Wave w);

// True for M1Target .. M4Target.
bool matrixTargetParameter(Parameter p);

// The FM operator a parameter sets: its oscillator (0..2), operator (0..5)
// and whether it is the operator's ratio. False for every other parameter,
// the oscillators' FM mode switches included.
struct OperatorParameter {
    unsigned osc = 0;
    unsigned op = 0;
    bool ratio = false;
};
bool operatorParameter(Parameter p, OperatorParameter& out);
// The FM mode switch (linked or operators) of oscillator osc (larger counts as 2).
Parameter fmModeParameter(unsigned osc);
// Whether modulating target t does anything in this preset.
bool matrixTargetAvailable(const Preset& preset, ModTarget t);

// ---- numbering of the repeated blocks ---------------------------------------
static_assert(static_cast<unsigned>(Parameter::HybridEnabled) == 62);
static_assert(static_cast<unsigned>(Parameter::OscASource) == 63);
static_assert(static_cast<unsigned>(Parameter::OscBSource) == 79);
static_assert(static_cast<unsigned>(Parameter::OscCFine) == 110);
static_assert(static_cast<unsigned>(Parameter::OscAGrainSize) == 111);
static_assert(static_cast<unsigned>(Parameter::OscCGrainReverse) == 122);
static_assert(static_cast<unsigned>(Parameter::Lfo3Morph) == 127);
static_assert(static_cast<unsigned>(Parameter::OscAFmMode) == 128);
static_assert(static_cast<unsigned>(Parameter::OscAOp4Ratio) == 150);
static_assert(static_cast<unsigned>(Parameter::OscBFmMode) == 157);
static_assert(static_cast<unsigned>(Parameter::OscCOp4Release) == 214);
static_assert(static_cast<unsigned>(Parameter::NoiseLevel) == 215);
static_assert(static_cast<unsigned>(Parameter::Lfo3Reset) == 237);
static_assert(static_cast<unsigned>(Parameter::OscAUnison) == 238);
static_assert(static_cast<unsigned>(Parameter::OscCFmSix) == 273);
static_assert(static_cast<unsigned>(Parameter::OscAOp5Ratio) == 274);
static_assert(static_cast<unsigned>(Parameter::OscAOp6Ratio) == 281);
static_assert(static_cast<unsigned>(Parameter::OscCOp6Release) == 315);
static_assert(static_cast<unsigned>(Parameter::OscAOp1Fixed) == 316);
static_assert(static_cast<unsigned>(Parameter::OscBOp1Fixed) == 328);
static_assert(static_cast<unsigned>(Parameter::OscCOp6Frequency) == 351);
static_assert(parameterCount == 352);
static_assert(static_cast<unsigned>(Page::Info) == 64);
static_assert(static_cast<unsigned>(Page::AFmFixed) == 79);
static_assert(pageCount == 94);

} // namespace zolt::mpc
