/*
 * Checks the parameter table against expected rows, and checks the accessors that read and write
 * one preset parameter as a knob position (0..1) or as a raw value. Helpers in the anonymous
 * namespace build a hybrid preset whose oscillators are all already sounding, and list the raw
 * bytes in which two presets differ. With these, one test proves that each parameter writes
 * exactly one 4-byte field that no other parameter touches. Later tests follow the write path
 * through its side effects (oscillator level raised on source choice, legacy-to-hybrid conversion,
 * sanitize repairs), then cover page and FM-page knob mapping, matrix target availability, choice
 * texts and operator decoding. Out-of-range parameters, pages, knobs and enum values are checked
 * to fall back to fixed entries rather than fail.
 */
#include "zolt/mpc_parameters.h"
#include "zolt/preset_sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace zolt;
using namespace zolt::mpc;
using P = Parameter;
using S = ParameterScale;

namespace {

// Gives the enumerator's underlying number, so it can be compared with a row's number and used as
// a loop bound such as num(P::OscASource).
unsigned num(Parameter p) { return static_cast<unsigned>(p); }
// Inverse of num. Lets the tests walk 0..parameterCount-1 and build out-of-range parameters such
// as param(parameterCount) or param(1000000).
Parameter param(unsigned n) { return static_cast<Parameter>(n); }

// One expected table entry: the enumerator's number plus the label, range and scale that
// parameterInfo must report for it. expectRow checks all five.
struct ListedRow {
    unsigned number;
    Parameter parameter;
    const char* label;
    float minimum;
    float maximum;
    ParameterScale scale;
};

// Every row the parameter list writes out, as written there.
const ListedRow listedRows[] = {
    {0, P::Cutoff, "CUTOFF", 20, 20000, S::Log},
    {1, P::Resonance, "RESONANCE", 0, 1, S::Linear},
    {2, P::FilterAmount, "FILTER ENV", -6, 6, S::Linear},
    {3, P::Width, "PULSE WIDTH", 0.05f, 0.95f, S::Linear},
    {4, P::Pwm, "PWM", 0, 0.45f, S::Linear},
    {5, P::Chorus, "CHORUS", 0, 1, S::Linear},
    {6, P::AmpAttack, "AMP ATTACK", 0.001f, 20, S::Time},
    {7, P::AmpRelease, "AMP RELEASE", 0.001f, 20, S::Time},
    {8, P::Gain, "LEVEL", 0, 1, S::Linear},
    {9, P::Wave1, "OSC 1 WAVE", 0, 3, S::Wave},
    {10, P::Wave2, "OSC 2 WAVE", 0, 3, S::Wave},
    {11, P::Detune, "DETUNE CT", -100, 100, S::Linear},
    {12, P::AmpDecay, "AMP DECAY", 0.001f, 20, S::Time},
    {13, P::AmpSustain, "AMP SUSTAIN", 0, 1, S::Linear},
    {14, P::FilterAttack, "VCF ATTACK", 0.001f, 20, S::Time},
    {15, P::FilterDecay, "VCF DECAY", 0.001f, 20, S::Time},
    {16, P::FilterSustain, "VCF SUSTAIN", 0, 1, S::Linear},
    {17, P::FilterRelease, "VCF RELEASE", 0.001f, 20, S::Time},
    {18, P::LfoRate, "LFO HZ", 0.01f, 30, S::Log},
    {19, P::Vibrato, "VIBRATO ST", 0, 2, S::Linear},
    {20, P::M1Source, "SOURCE", 0, 9, S::Choice},
    {21, P::M1Target, "TARGET", 0, 31, S::Choice},
    {22, P::M1Depth, "DEPTH", -1, 1, S::Linear},
    {23, P::M2Source, "SOURCE", 0, 9, S::Choice},
    {24, P::M2Target, "TARGET", 0, 31, S::Choice},
    {25, P::M2Depth, "DEPTH", -1, 1, S::Linear},
    {26, P::M3Source, "SOURCE", 0, 9, S::Choice},
    {27, P::M3Target, "TARGET", 0, 31, S::Choice},
    {28, P::M3Depth, "DEPTH", -1, 1, S::Linear},
    {29, P::M4Source, "SOURCE", 0, 9, S::Choice},
    {30, P::M4Target, "TARGET", 0, 31, S::Choice},
    {31, P::M4Depth, "DEPTH", -1, 1, S::Linear},
    {32, P::VoiceMode, "VOICE MODE", 0, 2, S::Choice},
    {33, P::Glide, "GLIDE SEC", 0.001f, 2, S::Time},
    {34, P::Osc2Semitones, "OSC 2 ST", -24, 24, S::Choice},
    {35, P::SubLevel, "SUB LEVEL", 0, 1, S::Linear},
    {36, P::HardSync, "HARD SYNC", 0, 1, S::Choice},
    {37, P::LfoShape, "LFO SHAPE", 0, 4, S::Choice},
    {38, P::BendRange, "BEND ST", 0, 24, S::Choice},
    {39, P::OscMix, "OSC MIX", 0, 1, S::Linear},
    {40, P::EngineType, "SYNTH TYPE", 0, 2, S::Choice},
    {41, P::FmRatio, "FM RATIO", 0.25f, 16, S::Log},
    {42, P::FmDepth, "FM DEPTH", 0, 12, S::Linear},
    {43, P::FmFeedback, "FM FEEDBACK", 0, 0.9f, S::Linear},
    {44, P::WtPosition, "WT POSITION", 0, 1, S::Linear},
    {45, P::WtLfo, "WT LFO", 0, 1, S::Linear},
    {46, P::Drive, "DRIVE", 0, 1, S::Linear},
    {47, P::DelayTime, "DELAY SEC", 0.02f, 0.9f, S::Time},
    {48, P::DelayFeedback, "DELAY FB", 0, 0.85f, S::Linear},
    {49, P::DelayMix, "DELAY MIX", 0, 0.7f, S::Linear},
    {50, P::ReverbMix, "REVERB", 0, 0.65f, S::Linear},
    {51, P::ArpEnabled, "ARP ON", 0, 1, S::Choice},
    {52, P::ArpFigure, "ARP FIGURE", 0, 19, S::Choice},
    {53, P::ArpGrid, "ARP GRID", 0, 14, S::Choice},
    {54, P::ArpOctaves, "ARP OCTAVES", 1, 4, S::Choice},
    {55, P::ArpGate, "ARP GATE", 0.05f, 0.98f, S::Linear},
    {56, P::ArpLatch, "ARP LATCH", 0, 1, S::Choice},
    {57, P::MacroBright, "BRIGHTNESS", 0, 1, S::Linear},
    {58, P::MacroMove, "MOVEMENT", 0, 1, S::Linear},
    {59, P::MacroBite, "BITE", 0, 1, S::Linear},
    {60, P::MacroSpace, "SPACE", 0, 1, S::Linear},
    {61, P::WtBank, "WT BANK", 0, 40, S::Choice},
    {62, P::HybridEnabled, "HYBRID", 0, 1, S::Choice},
    {63, P::OscASource, "OSC 1 SOURCE", 0, 4, S::Choice},
    {64, P::OscALevel, "OSC 1 LEVEL", 0, 1, S::Linear},
    {65, P::OscATune, "OSC 1 TUNE ST", -36, 36, S::Choice},
    {66, P::OscAPhase, "OSC 1 PHASE DEG", 0, 360, S::Linear},
    {67, P::OscARandom, "OSC 1 PHASE RAND", 0, 1, S::Linear},
    {68, P::OscAWave, "OSC 1 WAVE", 0, 3, S::Wave},
    {69, P::OscAWidth, "OSC 1 WIDTH", 0.05f, 0.95f, S::Linear},
    {70, P::OscAPwm, "OSC 1 PWM", 0, 0.45f, S::Linear},
    {71, P::OscABank, "OSC 1 WT BANK", 0, 40, S::Choice},
    {72, P::OscAPosition, "OSC 1 WT POSITION", 0, 1, S::Linear},
    {73, P::OscAScan, "OSC 1 WT LFO", 0, 1, S::Linear},
    {74, P::OscARatio, "OSC 1 FM RATIO", 0.25f, 16, S::Choice},
    {75, P::OscADepth, "OSC 1 FM DEPTH", 0, 12, S::Linear},
    {76, P::OscAFeedback, "OSC 1 FM FEEDBACK", 0, 0.9f, S::Linear},
    {77, P::OscAAlgorithm, "OSC 1 FM ALGO", 0, 7, S::Choice},
    {78, P::OscAFine, "OSC 1 FINE CT", -100, 100, S::Linear},
    {111, P::OscAGrainSize, "OSC 1 GRAIN SEC", 0.01f, 0.25f, S::Time},
    {112, P::OscAGrainDensity, "OSC 1 GRAIN HZ", 1, 40, S::Linear},
    {113, P::OscAGrainSpray, "OSC 1 SPRAY", 0, 1, S::Linear},
    {114, P::OscAGrainReverse, "OSC 1 REVERSE", 0, 1, S::Choice},
    {123, P::Lfo2Rate, "LFO2 HZ", 0.01f, 30, S::Log},
    {124, P::Lfo2Shape, "LFO2 SHAPE", 0, 3, S::Choice},
    {125, P::Lfo3Rate, "LFO3 HZ", 0.01f, 30, S::Log},
    {126, P::Lfo3Shape, "LFO3 SHAPE", 0, 12, S::Choice},
    {127, P::Lfo3Morph, "LFO3 MORPH", 0, 1, S::Linear},
    {128, P::OscAFmMode, "FM MODE", 0, 1, S::Choice},
    {129, P::OscAOp1Ratio, "OP1 RATIO", 0.125f, 32, S::Log},
    {130, P::OscAOp1Level, "OP1 LEVEL", 0, 1, S::Linear},
    {131, P::OscAOp1Velocity, "OP1 VELOCITY", 0, 1, S::Linear},
    {132, P::OscAOp1Attack, "OP1 ATTACK", 0.001f, 20, S::Time},
    {133, P::OscAOp1Decay, "OP1 DECAY", 0.001f, 20, S::Time},
    {134, P::OscAOp1Sustain, "OP1 SUSTAIN", 0, 1, S::Linear},
    {135, P::OscAOp1Release, "OP1 RELEASE", 0.001f, 20, S::Time},
    {215, P::NoiseLevel, "NOISE LEVEL", 0, 1, S::Linear},
    {216, P::NoiseColor, "NOISE COLOR", 0, 3, S::Choice},
    {217, P::NoiseTone, "NOISE TONE", 20, 20000, S::Log},
    {218, P::NoiseBank, "NOISE WAV", 0, 40, S::Choice},
    {219, P::NoiseSpeed, "WAV SPEED", 0.25f, 4, S::Log},
    {220, P::NoisePosition, "WAV START", 0, 1, S::Linear},
    {221, P::NoiseAttack, "NOISE ATTACK", 0.001f, 20, S::Time},
    {222, P::NoiseDecay, "NOISE DECAY", 0.001f, 20, S::Time},
    {223, P::NoiseSustain, "NOISE SUSTAIN", 0, 1, S::Linear},
    {224, P::NoiseRelease, "NOISE RELEASE", 0.001f, 20, S::Time},
    {225, P::FilterType, "FILTER TYPE", 0, 3, S::Choice},
    {226, P::FilterDrive, "FILTER DRIVE", 0, 1, S::Linear},
    {227, P::NoiseKeytrack, "NOISE KEYTRACK", 0, 1, S::Linear},
    {228, P::NoiseRandom, "WAV RANDOM", 0, 1, S::Linear},
    {229, P::Lfo1Sync, "LFO1 CLOCK", 0, 1, S::Choice},
    {230, P::Lfo1Grid, "LFO1 GRID", 0, 14, S::Choice},
    {231, P::Lfo1Reset, "LFO1 RESET", 0, 2, S::Choice},
    {232, P::Lfo2Sync, "LFO2 CLOCK", 0, 1, S::Choice},
    {233, P::Lfo2Grid, "LFO2 GRID", 0, 14, S::Choice},
    {234, P::Lfo2Reset, "LFO2 RESET", 0, 2, S::Choice},
    {235, P::Lfo3Sync, "LFO3 CLOCK", 0, 1, S::Choice},
    {236, P::Lfo3Grid, "LFO3 GRID", 0, 14, S::Choice},
    {237, P::Lfo3Reset, "LFO3 RESET", 0, 2, S::Choice},
    {238, P::OscAUnison, "OSC 1 UNISON", 1, 3, S::Choice},
    {239, P::OscAUnisonDetune, "OSC 1 UNI DETUNE", 0, 40, S::Linear},
    {240, P::OscAStereo, "OSC 1 STEREO", 0, 1, S::Linear},
    {241, P::OscADrift, "OSC 1 DRIFT CT", 0, 20, S::Linear},
    {242, P::OscASync, "OSC 1 SYNC TO OSC 1", 0, 1, S::Choice},
    {243, P::OscARing, "OSC 1 RING OSC 1", 0, 1, S::Linear},
    {244, P::OscAWarpMode, "OSC 1 WARP MODE", 0, 3, S::Choice},
    {245, P::OscAWarp, "OSC 1 WARP", 0, 1, S::Linear},
    {246, P::OscAGrainShape, "OSC 1 GRAIN SHAPE", 0, 3, S::Choice},
    {247, P::OscAGrainPitch, "OSC 1 GRAIN PITCH", 0, 24, S::Linear},
    {248, P::OscATrim, "OSC 1 SOURCE TRIM", 0, 2, S::Linear},
    {249, P::OscAFmSix, "OSC 1 FM OPS", 0, 1, S::Choice},
    {274, P::OscAOp5Ratio, "OP5 RATIO", 0.125f, 32, S::Log},
    {281, P::OscAOp6Ratio, "OP6 RATIO", 0.125f, 32, S::Log},
    {316, P::OscAOp1Fixed, "OP1 FIXED", 0, 1, S::Choice},
    {317, P::OscAOp1Frequency, "OP1 HZ", 1, 16000, S::Log},
};

// Rows that follow by rule: the numbers and labels the rule gives them.
const ListedRow ruleRows[] = {
    {79, P::OscBSource, "OSC 2 SOURCE", 0, 4, S::Choice},
    {94, P::OscBFine, "OSC 2 FINE CT", -100, 100, S::Linear},
    {95, P::OscCSource, "OSC 3 SOURCE", 0, 4, S::Choice},
    {106, P::OscCRatio, "OSC 3 FM RATIO", 0.25f, 16, S::Choice},
    {110, P::OscCFine, "OSC 3 FINE CT", -100, 100, S::Linear},
    {115, P::OscBGrainSize, "OSC 2 GRAIN SEC", 0.01f, 0.25f, S::Time},
    {122, P::OscCGrainReverse, "OSC 3 REVERSE", 0, 1, S::Choice},
    {136, P::OscAOp2Ratio, "OP2 RATIO", 0.125f, 32, S::Log},
    {137, P::OscAOp2Level, "OP2 LEVEL", 0, 1, S::Linear},
    {143, P::OscAOp3Ratio, "OP3 RATIO", 0.125f, 32, S::Log},
    {150, P::OscAOp4Ratio, "OP4 RATIO", 0.125f, 32, S::Log},
    {156, P::OscAOp4Release, "OP4 RELEASE", 0.001f, 20, S::Time},
    {157, P::OscBFmMode, "FM MODE", 0, 1, S::Choice},
    {176, P::OscBOp3Decay, "OP3 DECAY", 0.001f, 20, S::Time},
    {186, P::OscCFmMode, "FM MODE", 0, 1, S::Choice},
    {214, P::OscCOp4Release, "OP4 RELEASE", 0.001f, 20, S::Time},
    {250, P::OscBUnison, "OSC 2 UNISON", 1, 3, S::Choice},
    {254, P::OscBSync, "OSC 2 SYNC TO OSC 1", 0, 1, S::Choice},
    {267, P::OscCRing, "OSC 3 RING OSC 1", 0, 1, S::Linear},
    {266, P::OscCSync, "OSC 3 SYNC TO OSC 1", 0, 1, S::Choice},
    {273, P::OscCFmSix, "OSC 3 FM OPS", 0, 1, S::Choice},
    {280, P::OscAOp5Release, "OP5 RELEASE", 0.001f, 20, S::Time},
    {288, P::OscBOp5Ratio, "OP5 RATIO", 0.125f, 32, S::Log},
    {306, P::OscCOp5Decay, "OP5 DECAY", 0.001f, 20, S::Time},
    {315, P::OscCOp6Release, "OP6 RELEASE", 0.001f, 20, S::Time},
    {318, P::OscAOp2Fixed, "OP2 FIXED", 0, 1, S::Choice},
    {327, P::OscAOp6Frequency, "OP6 HZ", 1, 16000, S::Log},
    {328, P::OscBOp1Fixed, "OP1 FIXED", 0, 1, S::Choice},
    {333, P::OscBOp3Frequency, "OP3 HZ", 1, 16000, S::Log},
    {348, P::OscCOp5Fixed, "OP5 FIXED", 0, 1, S::Choice},
    {351, P::OscCOp6Frequency, "OP6 HZ", 1, 16000, S::Log},
};

// Fails the row if the enumerator has a different number or if any of label, minimum, maximum or
// scale differs from parameterInfo's entry.
void expectRow(const ListedRow& row)
{
    // Names the failing row in gtest output. Labels such as SOURCE, DEPTH and FM MODE repeat, so
    // the number check below tells those rows apart.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(num(row.parameter), row.number);
    const ParameterInfo& info = parameterInfo(row.parameter);
    EXPECT_STREQ(info.label, row.label);
    // Exact float comparison: the table must hold the same float as the literal, e.g. 0.05f, not a
    // nearby value computed some other way.
    EXPECT_EQ(info.minimum, row.minimum);
    EXPECT_EQ(info.maximum, row.maximum);
    EXPECT_EQ(info.scale, row.scale);
}

// Byte offset of a field of oscillator o / operator k of oscillator o.
std::size_t oscOffset(unsigned o, std::size_t field)
{
    // Start of the osc array, plus o whole oscillators, plus the field offset inside one. For
    // example, o = 2 skips two HybridOscillator objects.
    return offsetof(Preset, osc) + o * sizeof(HybridOscillator) + field;
}
std::size_t opOffset(unsigned o, unsigned k, std::size_t field)
{
    // Reaches the operators array inside oscillator o, skips k FmOperator objects and adds the
    // field offset. So opOffset(1, 2, decay) is operator 3 of oscillator 2.
    return oscOffset(o, offsetof(HybridOscillator, operators) + k * sizeof(FmOperator) + field);
}

// A hybrid preset with every oscillator on, so no write triggers a side effect.
Preset hybridPreset()
{
    // Starts from the default preset; only the layout flag and the sources and levels of
    // oscillators 2 and 3 are changed.
    Preset p = makePreset();
    p.hybrid = true;
    // Oscillators 2 and 3 get a source and an audible level of 0.5. A source write then leaves the
    // level alone (see ChoosingASourceMakesASilentOscillatorHeard), and an oscillator write does
    // not convert a legacy layout. Either side effect would show up as extra changed bytes.
    p.osc[1].source = OscSource::FM;
    p.osc[1].level = 0.5f;
    p.osc[2].source = OscSource::Wavetable;
    p.osc[2].level = 0.5f;
    return p;
}

// Offsets of the bytes in which two presets differ.
std::vector<std::size_t> changedBytes(const Preset& a, const Preset& b)
{
    // Offsets are pushed in increasing order, so front() is the lowest changed byte and back() the
    // highest. Both facts are used by EveryParameterEditsItsOwnField.
    std::vector<std::size_t> out;
    // Compares the objects' raw bytes rather than fields, so any write anywhere in Preset is
    // caught, including in fields no parameter is meant to own.
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof(Preset); ++i)
        if (x[i] != y[i]) out.push_back(i);
    return out;
}

} // namespace

// Every row written out in listedRows must match parameterInfo exactly.
TEST(ParameterTable, GeneratedRowsMatchTheListedRows)
{
    for (const ListedRow& row : listedRows) expectRow(row);
}

// Spot checks of rows whose numbers and labels come from the per-oscillator and per-operator
// pattern, e.g. OSC 2 SOURCE at 79 following OSC 1 SOURCE at 63 and its 15 followers.
TEST(ParameterTable, CopiesFollowTheNumberingAndLabelRule)
{
    for (const ListedRow& row : ruleRows) expectRow(row);
}

// Checks every entry below parameterCount for a non-empty label and a strictly rising range. Log
// and Time scales also need a positive minimum, since a log mapping cannot start at zero.
TEST(ParameterTable, EveryRowHasALabelAndARange)
{
    for (unsigned i = 0; i < parameterCount; ++i) {
        const ParameterInfo& info = parameterInfo(param(i));
        SCOPED_TRACE(i);
        ASSERT_NE(info.label, nullptr);
        EXPECT_GT(std::strlen(info.label), 0u);
        EXPECT_LT(info.minimum, info.maximum);
        if (info.scale == S::Log || info.scale == S::Time) {
            EXPECT_GT(info.minimum, 0.0f);
        }
    }
    // Out of range: the entry of the first parameter.
    EXPECT_EQ(&parameterInfo(param(parameterCount)), &parameterInfo(P::Cutoff));
    EXPECT_EQ(&parameterInfo(param(1000000)), &parameterInfo(P::Cutoff));
}

// Each parameter writes one field of its own, and the right one.
TEST(ParameterFields, EveryParameterEditsItsOwnField)
{
    // owner[b] records which parameter number changed byte b of Preset, or -1 while no parameter
    // has. This catches two parameters writing the same byte.
    std::vector<int> owner(sizeof(Preset), -1);
    for (unsigned i = 0; i < parameterCount; ++i) {
        const Parameter p = param(i);
        // Writing HybridEnabled converts the whole layout and changes many fields, so it cannot
        // pass the one-field check; HybridSwitch covers it.
        if (p == P::HybridEnabled) continue;  // switches the layout, tested below
        SCOPED_TRACE(parameterInfo(p).label + std::string(" #") + std::to_string(i));
        // Each parameter starts from a fresh hybrid preset, so earlier writes cannot mask or cause
        // a change.
        const Preset before = hybridPreset();
        Preset after = before;
        // A value in range that differs from the current one.
        const float n = parameterNormalized(before, p) > 0.5f ? 0.0f : 1.0f;
        setParameterNormalized(after, p, n);
        const std::vector<std::size_t> bytes = changedBytes(before, after);
        // A parameter that changes no byte fails here, before the range and owner checks below.
        ASSERT_FALSE(bytes.empty());
        // Rounds the lowest changed byte down to a multiple of 4. For example, byte 37 gives word
        // 36, and every changed byte must then lie below 40. This confines each write to one
        // aligned 4-byte field.
        const std::size_t word = bytes.front() & ~std::size_t{3};
        EXPECT_LT(bytes.back(), word + 4) << "more than one field changed";
        for (const std::size_t b : bytes) {
            // A byte claimed by an earlier parameter means two parameters write the same field.
            // The message names both.
            EXPECT_EQ(owner[b], -1) << "byte " << b << " also written by parameter " << owner[b];
            owner[b] = static_cast<int>(i);
        }
    }

    // A parameter and the byte offset of the 4-byte field it must write, built from offsetof so
    // the expectation follows the struct layout.
    struct Case {
        Parameter p;
        std::size_t offset;
    };
    // Array-backed fields are found by index. M3Depth is matrix entry 2; Lfo2Grid is lfoGrid plus
    // 4 bytes (entry 1 of 4-byte entries); Lfo3Reset is lfoReset plus 8 (entry 2). Operator k and
    // oscillator o count from 0, so OscCOp6Release is opOffset(2, 5, release).
    const Case cases[] = {
        {P::FilterAmount, offsetof(Preset, filterEnv)},
        {P::AmpDecay, offsetof(Preset, amp) + offsetof(ADSRSettings, decay)},
        {P::FilterRelease, offsetof(Preset, filter) + offsetof(ADSRSettings, release)},
        {P::M3Depth, offsetof(Preset, matrix) + 2 * sizeof(ModRoute) + offsetof(ModRoute, depth)},
        {P::EngineType, offsetof(Preset, type)},
        {P::MacroBite, offsetof(Preset, bite)},
        {P::NoiseSustain, offsetof(Preset, noiseEnvelope) + offsetof(ADSRSettings, sustain)},
        {P::Lfo2Grid, offsetof(Preset, lfoGrid) + 4},
        {P::Lfo3Reset, offsetof(Preset, lfoReset) + 8},
        {P::OscAPhase, oscOffset(0, offsetof(HybridOscillator, phase))},
        {P::OscBRandom, oscOffset(1, offsetof(HybridOscillator, random))},
        {P::OscCScan, oscOffset(2, offsetof(HybridOscillator, scan))},
        {P::OscCGrainSpray, oscOffset(2, offsetof(HybridOscillator, grainSpray))},
        {P::OscBFmMode, oscOffset(1, offsetof(HybridOscillator, fmMode))},
        {P::OscBOp3Decay, opOffset(1, 2, offsetof(FmOperator, decay))},
        {P::OscAOp2Level, opOffset(0, 1, offsetof(FmOperator, level))},
        {P::OscCOp6Release, opOffset(2, 5, offsetof(FmOperator, release))},
        {P::OscBOp3Fixed, opOffset(1, 2, offsetof(FmOperator, fixed))},
        {P::OscCOp5Frequency, opOffset(2, 4, offsetof(FmOperator, frequency))},
        {P::OscBTrim, oscOffset(1, offsetof(HybridOscillator, trim))},
    };
    // Same write as in the first loop, but for chosen parameters only, so the offset of the field
    // they write can be compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(num(c.p));
        const Preset before = hybridPreset();
        Preset after = before;
        setParameterNormalized(after, c.p, parameterNormalized(before, c.p) > 0.5f ? 0.0f : 1.0f);
        const std::vector<std::size_t> bytes = changedBytes(before, after);
        ASSERT_FALSE(bytes.empty());
        // Compares the aligned word containing the first changed byte. A write that changes only
        // the upper bytes of a float still counts as the field's offset.
        EXPECT_EQ(bytes.front() & ~std::size_t{3}, c.offset);
    }
}

TEST(ParameterNormalized, WorkedExamples)
{
    Preset p = makePreset();
    setParameterNormalized(p, P::Cutoff, 0.5f);
    // On the Log scale, position n gives min x (max/min)^n: 20 x (20000/20)^0.5 = 20 x 1000^0.5 =
    // 632.456. Reading back gives 0.5 again.
    EXPECT_NEAR(p.cutoff, 632.456f, 0.001f);  // 20 x 1000^0.5
    EXPECT_NEAR(parameterNormalized(p, P::Cutoff), 0.5f, 1e-6f);

    setParameterNormalized(p, P::AmpAttack, 0.0f);
    // A Time knob at 0 stores 0 rather than the table minimum, and reads back as position 0.
    EXPECT_EQ(p.amp.attack, 0.0f);  // not the panel minimum 0.001
    EXPECT_EQ(parameterNormalized(p, P::AmpAttack), 0.0f);

    // -36 + 0.51 x 72 = 0.72, whole semitones.
    p = hybridPreset();
    setParameterNormalized(p, P::OscATune, 0.51f);
    // The knob path rounds the tune to whole semitones: 0.72 becomes 1. Writing the raw value 0.72
    // through setParameterValue keeps 0.72 (see RoundingAndRangeRules).
    EXPECT_EQ(p.osc[0].tune, 1.0f);
    // 0.25 + 0.1 x 15.75 = 1.825, quarter steps.
    setParameterNormalized(p, P::OscARatio, 0.1f);
    // 1.825 / 0.25 = 7.3, which rounds to 7 quarter steps, giving 1.75.
    EXPECT_EQ(p.osc[0].ratio, 1.75f);
    setParameterNormalized(p, P::OscCRatio, 0.9f);  // 14.425
    // 0.25 + 0.9 x 15.75 = 14.425; 14.425 / 0.25 = 57.7 rounds to 58, giving 14.5.
    EXPECT_EQ(p.osc[2].ratio, 14.5f);

    // Ends, clamping, and positions that cannot be taken.
    setParameterNormalized(p, P::Cutoff, 1.0f);
    EXPECT_EQ(p.cutoff, 20000.0f);
    // Positions below 0 clamp to 0, giving the table minimum of 20 Hz. Positions above 1 clamp to
    // 1, as the next Resonance write shows.
    setParameterNormalized(p, P::Cutoff, -3.0f);
    EXPECT_EQ(p.cutoff, 20.0f);
    setParameterNormalized(p, P::Resonance, 7.0f);
    EXPECT_EQ(p.resonance, 1.0f);
    setParameterNormalized(p, P::FilterAmount, 0.25f);
    // Linear scale: -6 + 0.25 x (6 - -6) = -3.
    EXPECT_FLOAT_EQ(p.filterEnv, -3.0f);
    const Preset kept = p;
    // Neither NaN nor infinity is clamped into range: the write is dropped and every byte of the
    // preset stays as it was.
    setParameterNormalized(p, P::Cutoff, std::numeric_limits<float>::quiet_NaN());
    setParameterNormalized(p, P::Cutoff, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(samePresetBytes(p, kept));
}

// Reading also clamps. A stored value above the maximum reads as 1; one below the minimum, or NaN,
// reads as 0.
TEST(ParameterNormalized, ReadingClampsToTheKnobRange)
{
    Preset p = makePreset();
    // Values outside the knob range can be stored (setParameterValue keeps 50000 for Cutoff), so
    // the reading side must handle them.
    p.cutoff = 50000.0f;
    EXPECT_EQ(parameterNormalized(p, P::Cutoff), 1.0f);
    p.cutoff = 5.0f;
    EXPECT_EQ(parameterNormalized(p, P::Cutoff), 0.0f);
    p.cutoff = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(parameterNormalized(p, P::Cutoff), 0.0f);
    p.resonance = -1.0f;
    EXPECT_EQ(parameterNormalized(p, P::Resonance), 0.0f);
    p.delayTime = 0.0f;  // below the knob's minimum of 0.02
    // delayTime 0 is below the 0.02 minimum and reads as 0, the same position a knob write of 0
    // produces.
    EXPECT_EQ(parameterNormalized(p, P::DelayTime), 0.0f);
}

// For every Time-scaled parameter, writing position 0 must store 0 and read back as 0. The loop
// also counts these parameters to prove none are missed.
TEST(ParameterNormalized, ZeroGivesZeroForEveryTimeParameter)
{
    unsigned timeParameters = 0;
    for (unsigned i = 0; i < parameterCount; ++i) {
        const Parameter p = param(i);
        if (parameterInfo(p).scale != S::Time) continue;
        ++timeParameters;
        SCOPED_TRACE(parameterInfo(p).label + std::string(" #") + std::to_string(i));
        Preset preset = hybridPreset();
        setParameterNormalized(preset, p, 0.0f);
        // OscBGrainSize and OscCGrainSize are not in listedRows but share OscAGrainSize's Time
        // scale, so all three get the 0.01 floor.
        const bool grainSize = p == P::OscAGrainSize || p == P::OscBGrainSize || p == P::OscCGrainSize;
        // The grain size cannot be shorter than 10 ms in the record.
        EXPECT_EQ(parameterValue(preset, p), grainSize ? 0.01f : 0.0f);
        EXPECT_EQ(parameterNormalized(preset, p), 0.0f);
    }
    // 11 global times (amp, filter and noise ADSR times except sustain, glide, delay time), plus 3
    // grain sizes, plus attack, decay and release for 6 operators of 3 oscillators: 11 + 3 + 54 =
    // 68.
    EXPECT_EQ(timeParameters, 11u + 3u + 3u * 6u * 3u);  // globals, grain sizes, operator times
}

// The knob path may store 0 below the delay minimum of 0.02; sanitize lifts it back into range. At
// the top, position 1 already stores the maximum 0.9, and sanitize keeps it.
TEST(ParameterNormalized, DelayTimeStoresZeroAndSanitizeRepairsIt)
{
    Preset p = makePreset();
    setParameterNormalized(p, P::DelayTime, 0.0f);
    EXPECT_EQ(p.delayTime, 0.0f);
    EXPECT_EQ(sanitize(p).delayTime, 0.02f);
    setParameterNormalized(p, P::DelayTime, 1.0f);
    EXPECT_EQ(sanitize(p).delayTime, 0.9f);
}

// Every parameter reads back the knob position it was set to (for stepped
// parameters, at the positions of its steps).
TEST(ParameterNormalized, EveryParameterRoundTrips)
{
    // Each parameter is tried at several positions on both layouts, and the position read back
    // must match the one written.
    for (unsigned i = 0; i < parameterCount; ++i) {
        const Parameter p = param(i);
        const ParameterInfo& info = parameterInfo(p);
        SCOPED_TRACE(info.label + std::string(" #") + std::to_string(i));
        std::vector<float> positions;
        // Stepped parameters only round-trip at their step positions, so these are listed as step
        // / span. ArpOctaves (1..4, span 3) gives 0, 1/3, 2/3 and 1. A ratio parameter (0.25..16
        // in quarter steps, span 15.75) gives 64 positions.
        if (info.scale == S::Choice || info.scale == S::Wave) {
            const bool ratio = p == P::OscARatio || p == P::OscBRatio || p == P::OscCRatio;
            const double step = ratio ? 0.25 : 1.0;
            const double span = info.maximum - info.minimum;
            // The 1e-9 margin keeps the last step despite rounding in the repeated double
            // additions, so position 1 is always tried.
            for (double v = 0; v <= span + 1e-9; v += step) positions.push_back(static_cast<float>(v / span));
        } else {
            // Continuous parameters use both ends, points near each end and a few interior points,
            // e.g. 0.013 near the bottom of a log or time curve.
            positions = {0.0f, 0.013f, 0.25f, 0.5f, 0.731f, 0.999f, 1.0f};
        }
        for (const float n : positions) {
            // Preset is taken by value, so each write starts from a fresh copy of the default
            // legacy preset or the hybrid preset.
            for (Preset preset : {makePreset(), hybridPreset()}) {
                setParameterNormalized(preset, p, n);
                // Allows 2e-6 for float error in the mapping to the value and back.
                EXPECT_NEAR(parameterNormalized(preset, p), n, 2e-6f) << "position " << n;
            }
        }
    }
}

TEST(ParameterValue, RoundingAndRangeRules)
{
    struct Case {
        Parameter p;
        float written;
        float stored;
    };
    // Named choices round to the nearest whole value, with halves going up (0.5 to 1, 4.5 to 5). A
    // negative semitone half goes away from zero (-2.5 to -3), and indices clamp at 0. Hybrid
    // oscillator switches and steps are stored unrounded. Older parameters keep any value, and
    // newer ones clamp to their record range, where times may go down to 0 but not below.
    const Case cases[] = {
        {P::VoiceMode, 1.5f, 2.0f},        // LEGATO
        {P::VoiceMode, 0.49f, 0.0f},
        {P::ArpEnabled, 0.49f, 0.0f},
        {P::ArpEnabled, 0.5f, 1.0f},
        {P::HardSync, 0.7f, 1.0f},
        {P::ArpFigure, 4.5f, 5.0f},
        {P::ArpFigure, -3.0f, 0.0f},       // an index cannot be negative
        {P::WtBank, 2.5f, 3.0f},
        {P::Osc2Semitones, 2.5f, 3.0f},
        {P::Osc2Semitones, -2.5f, -3.0f},
        {P::BendRange, 12.4f, 12.0f},
        {P::M2Target, 30.6f, 31.0f},
        {P::Lfo2Sync, 0.7f, 1.0f},
        {P::Lfo2Sync, 0.3f, 0.0f},
        {P::OscAGrainReverse, 0.6f, 1.0f},
        {P::OscBFmMode, 0.49f, 0.0f},
        {P::OscCFmMode, 0.5f, 1.0f},
        // Switches and steps that sanitize rounds later are stored as given.
        {P::OscAUnison, 2.4f, 2.4f},
        {P::OscASync, 0.7f, 0.7f},
        {P::OscAWarpMode, 1.6f, 1.6f},
        {P::OscBGrainShape, 2.2f, 2.2f},
        {P::OscCFmSix, 0.8f, 0.8f},
        {P::OscAOp1Fixed, 0.6f, 0.6f},
        {P::OscATune, 0.72f, 0.72f},
        {P::OscARatio, 1.825f, 1.825f},
        // Up to OscCFine: as given, whatever the range.
        {P::Cutoff, 50000.0f, 50000.0f},
        {P::DelayTime, 0.0f, 0.0f},
        {P::ArpOctaves, 9.0f, 9.0f},
        {P::OscALevel, 3.0f, 3.0f},
        // From OscAGrainSize on: the record's range.
        {P::OscAGrainSize, 0.0f, 0.01f},
        {P::OscAGrainDensity, 100.0f, 40.0f},
        {P::NoiseColor, 7.0f, 3.0f},
        {P::Lfo3Shape, 20.0f, 12.0f},
        {P::Lfo1Reset, -2.0f, 0.0f},
        {P::NoiseAttack, -1.0f, 0.0f},     // times may be zero in the record
        {P::NoiseAttack, 0.0005f, 0.0005f},
        {P::OscAOp1Attack, -1.0f, 0.0f},
        {P::OscBOp2Frequency, 20000.0f, 16000.0f},
        {P::OscCOp6Ratio, 0.01f, 0.125f},
        {P::OscAUnison, 0.0f, 1.0f},
        {P::Lfo2Rate, 100.0f, 30.0f},
    };
    // Each case writes the raw value into a fresh hybrid preset and reads the raw value back.
    for (const Case& c : cases) {
        SCOPED_TRACE(parameterInfo(c.p).label + std::string(" ") + std::to_string(c.written));
        Preset p = hybridPreset();
        setParameterValue(p, c.p, c.written);
        EXPECT_EQ(parameterValue(p, c.p), c.stored);
    }

    // Choice values are stored in typed fields: 1.5 rounds to 2, stored as VoiceMode::Legato; 0.49
    // rounds to 0, stored as false.
    Preset p = makePreset();
    setParameterValue(p, P::VoiceMode, 1.5f);
    EXPECT_EQ(p.voiceMode, VoiceMode::Legato);
    setParameterValue(p, P::ArpEnabled, 0.49f);
    EXPECT_FALSE(p.arpEnabled);

    // None of the three writes below may change a byte.
    const Preset kept = p;
    // NaN is dropped even for a parameter that would otherwise store any value as given.
    setParameterValue(p, P::Gain, std::numeric_limits<float>::quiet_NaN());
    // p is the legacy default. A normal OscB write would convert it to the hybrid layout, so this
    // checks that a rejected value skips the conversion too.
    setParameterValue(p, P::OscBLevel, -std::numeric_limits<float>::infinity());  // no conversion either
    // A parameter past the end is ignored on write and reads back as 0.
    setParameterValue(p, param(parameterCount), 0.5f);
    EXPECT_TRUE(samePresetBytes(p, kept));
    EXPECT_EQ(parameterValue(p, param(parameterCount)), 0.0f);
}

// Choosing a sounding source for an oscillator at level 0 sets its level to 0.5. An audible level
// is left alone, and choosing Off does not raise it.
TEST(ParameterValue, ChoosingASourceMakesASilentOscillatorHeard)
{
    Preset p = makePreset();
    p.hybrid = true;  // oscillators 2 and 3 off at level 0
    // Raw value 3 is stored as OscSource::Wavetable.
    setParameterValue(p, P::OscBSource, 3.0f);
    EXPECT_EQ(p.osc[1].source, OscSource::Wavetable);
    EXPECT_EQ(p.osc[1].level, 0.5f);

    p.osc[1].level = 0.8f;
    setParameterValue(p, P::OscBSource, 2.0f);
    EXPECT_EQ(p.osc[1].level, 0.8f);  // an audible level is kept

    setParameterValue(p, P::OscCSource, 0.0f);  // Off stays silent
    EXPECT_EQ(p.osc[2].level, 0.0f);
}

// Any oscillator write on a legacy preset first converts it with hybridFromLegacy, and the
// conversion must not change the sound.
TEST(ParameterValue, EditingAnOscillatorConvertsALegacyPresetWithoutChangingItsSound)
{
    Preset legacy = makePreset();
    legacy.oscMix = 0.3f;
    legacy.subLevel = 0.5f;
    legacy.wave2 = Wave::Triangle;
    legacy.osc2Semitones = 7.0f;
    legacy.detune = -12.0f;
    // The expected result of the conversion, built from a legacy preset with non-default mix, sub,
    // wave, interval and detune, so the conversion has non-trivial inputs.
    const Preset converted = hybridFromLegacy(legacy);
    ASSERT_TRUE(converted.hybrid);

    // Writing any oscillator parameter its converted value: the result is the
    // converted preset, byte for byte.
    unsigned oscillatorParameters = 0;
    // Walks every parameter from OscASource up, skipping the global ranges Lfo2Rate..Lfo3Morph and
    // NoiseLevel..Lfo3Reset. What remains are oscillator and operator parameters.
    for (unsigned i = num(P::OscASource); i < parameterCount; ++i) {
        const Parameter p = param(i);
        if (i >= num(P::Lfo2Rate) && i <= num(P::Lfo3Morph)) continue;
        if (i >= num(P::NoiseLevel) && i <= num(P::Lfo3Reset)) continue;
        ++oscillatorParameters;
        SCOPED_TRACE(parameterInfo(p).label + std::string(" #") + std::to_string(i));
        Preset edited = legacy;
        // Writing a parameter the value it already has after conversion must give exactly the
        // converted preset: the conversion happens and the write then changes nothing.
        setParameterValue(edited, p, parameterValue(converted, p));
        EXPECT_TRUE(samePresetBytes(edited, converted));
    }
    // 63 parameters come before OscASource (0..62), 5 are in Lfo2Rate..Lfo3Morph (123..127) and 23
    // in NoiseLevel..Lfo3Reset (215..237). The count proves that no oscillator parameter was
    // skipped.
    EXPECT_EQ(oscillatorParameters, parameterCount - 63 - 5 - 23);

    // An OscB edit keeps the rest of the converted sound.
    Preset edited = legacy;
    // An OscB write also converts first. Only osc[1].pwm then differs from the converted preset;
    // the levels and osc[1]'s wave below are the conversion's.
    setParameterValue(edited, P::OscBPwm, 0.3f);
    EXPECT_TRUE(edited.hybrid);
    EXPECT_EQ(edited.osc[1].pwm, 0.3f);
    EXPECT_NEAR(edited.osc[0].level, 0.4667f, 1e-4f);
    EXPECT_NEAR(edited.osc[1].level, 0.2f, 1e-4f);
    EXPECT_NEAR(edited.osc[2].level, 0.3333f, 1e-4f);
    EXPECT_EQ(edited.osc[1].wave, Wave::Triangle);

    // A global parameter leaves the layout alone.
    Preset global = legacy;
    // Cutoff is global, so the write does not convert the preset.
    setParameterValue(global, P::Cutoff, 1000.0f);
    EXPECT_FALSE(global.hybrid);
}

// HybridEnabled at 0.5 or above turns the hybrid layout on, converting a legacy preset exactly as
// hybridFromLegacy does. A value below 0.5 only turns the flag off.
TEST(ParameterValue, HybridSwitch)
{
    const Preset legacy = makePreset();
    Preset p = legacy;
    setParameterValue(p, P::HybridEnabled, 0.5f);
    EXPECT_TRUE(samePresetBytes(p, hybridFromLegacy(legacy)));

    // Switching back keeps the hybrid oscillators; switching on again does
    // not convert a second time.
    p.osc[0].level = 0.25f;
    setParameterValue(p, P::HybridEnabled, 0.2f);
    EXPECT_FALSE(p.hybrid);
    EXPECT_EQ(p.osc[0].level, 0.25f);
    Preset hybrid = hybridPreset();
    const Preset before = hybrid;
    // Turning on a preset that is already hybrid changes no byte; it is not converted a second
    // time.
    setParameterValue(hybrid, P::HybridEnabled, 1.0f);
    EXPECT_TRUE(samePresetBytes(hybrid, before));
}

// Every page needs a non-empty name and knobsPerPage valid parameters. On FM pages with operator 1
// and the linked mode, fmPageParameter must match the plain page table.
TEST(Pages, EveryPageHasThreeValidParameters)
{
    for (unsigned g = 0; g < pageCount; ++g) {
        const Page page = static_cast<Page>(g);
        SCOPED_TRACE(g);
        ASSERT_NE(pageName(page), nullptr);
        EXPECT_GT(std::strlen(pageName(page)), 0u);
        for (unsigned k = 0; k < knobsPerPage; ++k) {
            EXPECT_LT(num(pageParameter(page, k)), parameterCount);
            // With operator 1 selected, the FM pages show what the page table lists.
            EXPECT_EQ(fmPageParameter(page, k, 0, false), pageParameter(page, k));
        }
    }
    EXPECT_STREQ(pageName(Page::HybridMixer), "HOME");
    EXPECT_STREQ(pageName(Page::CFmFixed), "OSC 3 OP FIXED");
    EXPECT_STREQ(pageName(Page::MixerMaster), "MASTER MIX");
    EXPECT_EQ(pageParameter(Page::Lfo2, 2), P::Lfo2Rate);
    EXPECT_EQ(pageParameter(Page::BGrainMotion, 2), P::OscBScan);
    EXPECT_EQ(pageParameter(Page::MixerMaster, 1), P::NoiseLevel);
    // Out of range: knob 0, page 0.
    EXPECT_EQ(pageParameter(Page::Fx, 3), P::Drive);
    EXPECT_EQ(pageParameter(static_cast<Page>(94), 1), P::Resonance);
    EXPECT_STREQ(pageName(static_cast<Page>(500)), "FILTER");
}

// fmPageParameter picks a knob's parameter from the selected operator and from whether the
// operators are independent. Non-FM pages ignore both.
TEST(Pages, FmPagesFollowTheSelectedOperator)
{
    struct Case {
        Page page;
        unsigned knob;
        unsigned op;
        bool independent;
        Parameter expected;
    };
    // On AFM, knob 1 shows OscARatio when linked but OscAFeedback when independent. Tone, Env,
    // Tail and Fixed pages switch operator-specific knobs to the chosen operator (0-based) and
    // keep per-oscillator knobs such as OscCDepth. Operator 9 reads as 5, knob 7 as 0, and page
    // 300 as page 0.
    const Case cases[] = {
        {Page::AFM, 1, 3, false, P::OscARatio},
        {Page::AFM, 1, 3, true, P::OscAFeedback},
        {Page::CFM, 1, 0, true, P::OscCFeedback},
        {Page::BFM, 0, 2, true, P::OscBAlgorithm},
        {Page::AFmMode, 0, 2, false, P::OscAFmMode},
        {Page::AFmMode, 1, 2, false, P::OscAOp3Ratio},
        {Page::BFmMode, 1, 3, true, P::OscBOp4Ratio},
        {Page::CFmMode, 2, 4, false, P::OscCFeedback},
        {Page::AFmTone, 0, 2, false, P::OscAOp3Ratio},
        {Page::AFmTone, 1, 2, false, P::OscAOp3Level},
        {Page::AFmTone, 2, 5, false, P::OscAOp6Velocity},
        {Page::BFmEnv, 0, 5, false, P::OscBOp6Attack},
        {Page::BFmEnv, 1, 4, false, P::OscBOp5Decay},
        {Page::CFmEnv, 2, 1, false, P::OscCOp2Sustain},
        {Page::CFmTail, 0, 4, false, P::OscCOp5Release},
        {Page::CFmTail, 1, 4, false, P::OscCDepth},
        {Page::AFmFixed, 0, 1, false, P::OscAOp2Fixed},
        {Page::BFmFixed, 1, 3, false, P::OscBOp4Frequency},
        {Page::CFmFixed, 0, 9, false, P::OscCOp6Fixed},  // operator above 5 counts as 5
        {Page::CFmFixed, 2, 4, false, P::OscCFmSix},
        {Page::AFmTone, 7, 1, false, P::OscAOp2Ratio},   // knob above 2 counts as 0
        {Page::Filter, 1, 3, true, P::Resonance},
        {static_cast<Page>(300), 2, 3, true, P::FilterAmount},
    };
    // The trace gives the page number and knob, since the same page appears in several cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.page)) + " knob " + std::to_string(c.knob));
        EXPECT_EQ(fmPageParameter(c.page, c.knob, c.op, c.independent), c.expected);
    }
}

// A default preset, which is legacy and analog, offers exactly six of the first 40 target numbers,
// in increasing order.
TEST(MatrixTargets, LegacyAnalogPresetOffersSixTargets)
{
    Preset p = makePreset();
    ASSERT_FALSE(p.hybrid);
    ASSERT_EQ(p.type, SynthType::Analog);
    std::vector<ModTarget> available;
    // Tries 40 target numbers, past the 32 named ones, so a high number wrongly marked available
    // would also be caught.
    for (std::uint32_t t = 0; t < 40; ++t)
        if (matrixTargetAvailable(p, static_cast<ModTarget>(t))) available.push_back(static_cast<ModTarget>(t));
    const std::vector<ModTarget> expected = {ModTarget::Cutoff,     ModTarget::Pitch,      ModTarget::PulseWidth,
                                             ModTarget::Level,      ModTarget::NoiseLevel, ModTarget::NoiseTone};
    EXPECT_EQ(available, expected);

    // The panel knob walks only the offered targets: 0.2 over six entries (positions 0, 0.2, ...,
    // 1) picks entry 1, Pitch, and 1.0 picks the last, NoiseTone.
    setPanelParameterNormalized(p, P::M2Target, 0.2f);
    EXPECT_EQ(p.matrix[1].target, ModTarget::Pitch);
    EXPECT_FLOAT_EQ(panelParameterNormalized(p, P::M2Target), 0.2f);
    setPanelParameterNormalized(p, P::M2Target, 1.0f);
    EXPECT_EQ(p.matrix[1].target, ModTarget::NoiseTone);
    EXPECT_FLOAT_EQ(panelParameterNormalized(p, P::M2Target), 1.0f);
    // The plain knob position still walks all 32 targets.
    EXPECT_FLOAT_EQ(parameterNormalized(p, P::M2Target), 7.0f / 31.0f);

    // A target that is not offered reads as the first position.
    p.matrix[3].target = ModTarget::BWarp;
    // BWarp is an oscillator target, so a legacy analog preset does not offer it.
    EXPECT_EQ(panelParameterNormalized(p, P::M4Target), 0.0f);
    // Other parameters behave as their plain knob positions.
    setPanelParameterNormalized(p, P::Cutoff, 0.5f);
    EXPECT_NEAR(p.cutoff, 632.456f, 0.001f);
    EXPECT_EQ(panelParameterNormalized(p, P::Cutoff), parameterNormalized(p, P::Cutoff));
}

// Availability depends on the layout and the oscillator sources. Per-oscillator targets need the
// hybrid layout and a source that has the feature; global ones need some oscillator with it, or
// the matching legacy engine type.
TEST(MatrixTargets, AvailabilityFollowsTheSources)
{
    // Hybrid with oscillator 1 on FM, oscillator 2 granular and oscillator 3 off, so each
    // oscillator's targets can be checked against its own source.
    Preset hybrid = makePreset();
    hybrid.hybrid = true;
    hybrid.osc[0].source = OscSource::FM;
    hybrid.osc[1].source = OscSource::Granular;
    hybrid.osc[2].source = OscSource::Off;

    Preset legacyFm = makePreset();
    legacyFm.type = SynthType::FM;
    Preset legacyTable = makePreset();
    legacyTable.type = SynthType::Wavetable;

    struct Case {
        const Preset* preset;
        ModTarget target;
        bool available;
    };
    const Case cases[] = {
        {&hybrid, ModTarget::WtPosition, true},   // granular oscillator
        {&hybrid, ModTarget::FmDepth, true},
        {&hybrid, ModTarget::PulseWidth, false},  // no analog oscillator
        {&hybrid, ModTarget::NoiseTone, true},
        {&hybrid, ModTarget::APitch, true},
        {&hybrid, ModTarget::AWidth, false},
        {&hybrid, ModTarget::AFmDepth, true},
        {&hybrid, ModTarget::APosition, false},
        {&hybrid, ModTarget::BLevel, true},
        {&hybrid, ModTarget::BPosition, true},
        {&hybrid, ModTarget::BGrainSize, true},
        {&hybrid, ModTarget::BGrainDensity, true},
        {&hybrid, ModTarget::BWarp, false},
        {&hybrid, ModTarget::CPitch, false},      // oscillator off
        {&hybrid, ModTarget::CLevel, false},
        {&hybrid, static_cast<ModTarget>(32), false},
        {&legacyFm, ModTarget::FmDepth, true},
        {&legacyFm, ModTarget::PulseWidth, false},
        {&legacyFm, ModTarget::WtPosition, false},
        {&legacyFm, ModTarget::APitch, false},    // oscillator targets need the hybrid layout
        {&legacyTable, ModTarget::WtPosition, true},
        {&legacyTable, ModTarget::FmDepth, false},
    };
    // Traces by target text, so a failing case names the target rather than its number.
    for (const Case& c : cases) {
        SCOPED_TRACE(modTargetText(static_cast<std::uint32_t>(c.target)));
        EXPECT_EQ(matrixTargetAvailable(*c.preset, c.target), c.available);
    }

    // Oscillator 3 switched to a wavetable gains the warp target but not the grain size target of
    // a granular source.
    Preset table = hybrid;
    table.osc[2].source = OscSource::Wavetable;
    EXPECT_TRUE(matrixTargetAvailable(table, ModTarget::CWarp));
    EXPECT_FALSE(matrixTargetAvailable(table, ModTarget::CGrainSize));
}

// parameterChoice gives a text for named choices and nullptr for values shown as numbers.
// Out-of-range enum or float values still map to a fixed text: e.g. voice mode 9 reads POLY, arp
// grid 15 reads 1/64D, grain shape -1 reads PARABOLA.
TEST(ParameterChoice, TextsIncludingOutOfRangeValues)
{
    struct Case {
        const char* name;
        void (*setup)(Preset&);
        Parameter p;
        const char* text;  // nullptr: shown as a number
    };
    const Case cases[] = {
        {"voice mode", [](Preset& p) { p.voiceMode = VoiceMode::Legato; }, P::VoiceMode, "LEGATO"},
        {"voice mode out", [](Preset& p) { p.voiceMode = static_cast<VoiceMode>(9); }, P::VoiceMode, "POLY"},
        {"wave", [](Preset& p) { p.wave2 = Wave::Triangle; }, P::Wave2, "TRI"},
        {"wave out", [](Preset& p) { p.wave1 = static_cast<Wave>(7); }, P::Wave1, "SINE"},
        {"osc wave out", [](Preset& p) { p.osc[1].wave = static_cast<Wave>(4); }, P::OscBWave, "SINE"},
        {"hard sync", [](Preset& p) { p.hardSync = true; }, P::HardSync, "ON"},
        {"arp on", [](Preset&) {}, P::ArpEnabled, "OFF"},
        {"arp latch", [](Preset& p) { p.arpLatch = true; }, P::ArpLatch, "ON"},
        {"legacy", [](Preset&) {}, P::HybridEnabled, "LEGACY"},
        {"hybrid", [](Preset& p) { p.hybrid = true; }, P::HybridEnabled, "ON"},
        {"lfo shape", [](Preset& p) { p.lfoShape = LfoShape::SampleHold; }, P::LfoShape, "S-H"},
        {"lfo shape out", [](Preset& p) { p.lfoShape = static_cast<LfoShape>(5); }, P::LfoShape, "SINE"},
        {"engine", [](Preset& p) { p.type = SynthType::Wavetable; }, P::EngineType, "WAVETABLE"},
        {"engine out", [](Preset& p) { p.type = static_cast<SynthType>(3); }, P::EngineType, "ANALOG"},
        {"figure", [](Preset& p) { p.arpFigure = 1; }, P::ArpFigure, "DOWN"},
        {"figure out", [](Preset& p) { p.arpFigure = 20; }, P::ArpFigure, "UP"},
        {"arp grid", [](Preset& p) { p.arpGrid = 7; }, P::ArpGrid, "1/16T"},
        {"arp grid out", [](Preset& p) { p.arpGrid = 15; }, P::ArpGrid, "1/64D"},
        {"lfo grid out", [](Preset& p) { p.lfoGrid[2] = 99; }, P::Lfo3Grid, "1/64D"},
        {"lfo grid", [](Preset& p) { p.lfoGrid[0] = 3; }, P::Lfo1Grid, "1/8"},
        {"source", [](Preset& p) { p.matrix[1].source = ModSource::NoiseEnvelope; }, P::M2Source, "NOISE ENV"},
        {"source out", [](Preset& p) { p.matrix[3].source = static_cast<ModSource>(10); }, P::M4Source, "OFF"},
        {"target", [](Preset& p) { p.matrix[2].target = ModTarget::APitch; }, P::M3Target, "OSC 1 PITCH"},
        {"target out", [](Preset& p) { p.matrix[0].target = static_cast<ModTarget>(32); }, P::M1Target, "CUTOFF"},
        {"osc source", [](Preset& p) { p.osc[2].source = OscSource::Granular; }, P::OscCSource, "GRANULAR"},
        {"osc source out", [](Preset& p) { p.osc[0].source = static_cast<OscSource>(5); }, P::OscASource, "OFF"},
        {"algorithm", [](Preset& p) { p.osc[1].algorithm = 7; }, P::OscBAlgorithm, "SPLIT BELL"},
        {"algorithm out", [](Preset& p) { p.osc[1].algorithm = 8; }, P::OscBAlgorithm, "STACK"},
        {"reverse", [](Preset& p) { p.osc[0].grainReverse = 0.5f; }, P::OscAGrainReverse, "REVERSE"},
        {"forward", [](Preset& p) { p.osc[0].grainReverse = 0.49f; }, P::OscAGrainReverse, "FORWARD"},
        {"fm mode", [](Preset& p) { p.osc[2].fmMode = 0.5f; }, P::OscCFmMode, "OPERATORS"},
        {"fm linked", [](Preset&) {}, P::OscBFmMode, "LINKED"},
        {"six ops", [](Preset& p) { p.osc[2].fmSix = 1.0f; }, P::OscCFmSix, "6 OPS"},
        {"four ops", [](Preset& p) { p.osc[1].fmSix = 0.3f; }, P::OscBFmSix, "4 OPS"},
        {"warp", [](Preset& p) { p.osc[0].warpMode = 2.0f; }, P::OscAWarpMode, "FOLD"},
        {"warp out", [](Preset& p) { p.osc[0].warpMode = 7.0f; }, P::OscAWarpMode, "OFF"},
        {"grain shape", [](Preset& p) { p.osc[1].grainShape = 3.0f; }, P::OscBGrainShape, "SOFT BOX"},
        {"grain shape out", [](Preset& p) { p.osc[1].grainShape = -1.0f; }, P::OscBGrainShape, "PARABOLA"},
        {"lfo2 shape", [](Preset& p) { p.lfo2Shape = 1; }, P::Lfo2Shape, "TRIANGLE"},
        {"lfo2 shape out", [](Preset& p) { p.lfo2Shape = 4; }, P::Lfo2Shape, "SINE"},
        {"lfo3 shape", [](Preset& p) { p.lfo3Shape = 12; }, P::Lfo3Shape, "SMOOTH RANDOM"},
        {"lfo3 shape out", [](Preset& p) { p.lfo3Shape = 13; }, P::Lfo3Shape, "SINE"},
        {"noise colour", [](Preset& p) { p.noiseColor = 2; }, P::NoiseColor, "BROWN"},
        {"noise colour out", [](Preset& p) { p.noiseColor = 4; }, P::NoiseColor, "WAV"},
        {"filter type", [](Preset& p) { p.filterType = 1; }, P::FilterType, "LP24"},
        {"filter type out", [](Preset& p) { p.filterType = 100; }, P::FilterType, "BAND PASS"},
        {"lfo clock", [](Preset& p) { p.lfoSync[1] = 1; }, P::Lfo2Sync, "MPC/TEMPO"},
        {"lfo clock free", [](Preset&) {}, P::Lfo3Sync, "FREE HZ"},
        {"lfo reset", [](Preset& p) { p.lfoReset[0] = 1; }, P::Lfo1Reset, "NOTE"},
        {"lfo reset out", [](Preset& p) { p.lfoReset[1] = 3; }, P::Lfo2Reset, "TRANSPORT"},
        {"semitones", [](Preset&) {}, P::Osc2Semitones, nullptr},
        {"bend", [](Preset&) {}, P::BendRange, nullptr},
        {"octaves", [](Preset&) {}, P::ArpOctaves, nullptr},
        {"wt bank", [](Preset&) {}, P::WtBank, nullptr},
        {"osc bank", [](Preset&) {}, P::OscCBank, nullptr},
        {"noise bank", [](Preset&) {}, P::NoiseBank, nullptr},
        {"tune", [](Preset&) {}, P::OscATune, nullptr},
        {"ratio", [](Preset&) {}, P::OscBRatio, nullptr},
        {"unison", [](Preset&) {}, P::OscAUnison, nullptr},
        {"sync", [](Preset&) {}, P::OscCSync, nullptr},
        {"fixed", [](Preset&) {}, P::OscAOp3Fixed, nullptr},
        {"cutoff", [](Preset&) {}, P::Cutoff, nullptr},
        {"out of range", [](Preset&) {}, param(parameterCount), nullptr},
    };
    // Each case starts from the default legacy preset with one field set by its setup function; an
    // empty setup checks the default's text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preset p = makePreset();
        c.setup(p);
        // Float switches use 0.5 as the threshold: grainReverse 0.5 reads REVERSE and 0.49 reads
        // FORWARD, and fmSix 0.3 reads 4 OPS.
        const char* text = parameterChoice(p, c.p);
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.text);
    }
    // waveName falls back to SINE for a number with no wave, as Wave1 and OscBWave do above.
    EXPECT_STREQ(waveName(Wave::Saw), "SAW");
    EXPECT_STREQ(waveName(Wave::Pulse), "PULSE");
    EXPECT_STREQ(waveName(static_cast<Wave>(1000)), "SINE");
}

// Checks the no-text rule over the whole table rather than by example. The set lists Choice-scaled
// parameters that are counts or indices, which must also give nullptr.
TEST(ParameterChoice, OnlyNamedValuesHaveTexts)
{
    // Continuous parameters and counts are shown as numbers; waves always by name.
    const std::set<unsigned> counts = {
        num(P::Osc2Semitones), num(P::BendRange), num(P::ArpOctaves), num(P::WtBank), num(P::NoiseBank),
    };
    const Preset p = hybridPreset();
    for (unsigned i = 0; i < parameterCount; ++i) {
        const Parameter parameter = param(i);
        const ParameterScale scale = parameterInfo(parameter).scale;
        SCOPED_TRACE(i);
        // A Wave parameter must always have a name. Other Choice parameters outside the set are
        // not checked here.
        if (scale == S::Wave) {
            EXPECT_NE(parameterChoice(p, parameter), nullptr);
        }
        if (scale == S::Linear || scale == S::Log || scale == S::Time || counts.count(i)) {
            EXPECT_EQ(parameterChoice(p, parameter), nullptr);
        }
    }
}

// operatorParameter reports, for an operator parameter, its oscillator, its operator (both from 0)
// and whether it is the ratio. It returns false for everything else, including FM mode switches,
// the per-oscillator ratio OscARatio, FmSix switches and Count.
TEST(MpcParameters, OperatorParametersNameTheirOscillatorOperatorAndRatio)
{
    struct Case {
        P parameter;
        unsigned osc, op;
        bool ratio;
    };
    for (const Case c : {Case{P::OscAOp1Ratio, 0, 0, true}, Case{P::OscAOp1Level, 0, 0, false},
                         Case{P::OscBOp4Release, 1, 3, false}, Case{P::OscCOp2Ratio, 2, 1, true},
                         Case{P::OscAOp6Ratio, 0, 5, true}, Case{P::OscBOp5Sustain, 1, 4, false},
                         Case{P::OscCOp6Release, 2, 5, false}, Case{P::OscAOp1Fixed, 0, 0, false},
                         Case{P::OscCOp6Frequency, 2, 5, false}}) {
        OperatorParameter o;
        ASSERT_TRUE(operatorParameter(c.parameter, o)) << static_cast<unsigned>(c.parameter);
        EXPECT_EQ(o.osc, c.osc);
        EXPECT_EQ(o.op, c.op);
        EXPECT_EQ(o.ratio, c.ratio);
    }
    OperatorParameter o;
    for (const P p : {P::OscAFmMode, P::OscBFmMode, P::OscCFmMode, P::Cutoff, P::OscARatio, P::NoiseLevel,
                      P::OscCFmSix, P::Count})
        EXPECT_FALSE(operatorParameter(p, o)) << static_cast<unsigned>(p);
    // fmModeParameter maps an oscillator index to its FM mode switch; 9 reads as the last
    // oscillator.
    EXPECT_EQ(fmModeParameter(0), P::OscAFmMode);
    EXPECT_EQ(fmModeParameter(1), P::OscBFmMode);
    EXPECT_EQ(fmModeParameter(2), P::OscCFmMode);
    EXPECT_EQ(fmModeParameter(9), P::OscCFmMode);
    // Every parameter of 129..214 except the mode switches, and 274..351, is an operator's.
    unsigned count = 0;
    // Counts every table entry that decodes as an operator parameter.
    for (unsigned i = 0; i < parameterCount; ++i)
        count += operatorParameter(static_cast<P>(i), o) ? 1 : 0;
    // 129..214 holds 86 numbers, minus the mode switches of oscillators 2 and 3 (157 and 186;
    // OscAFmMode is 128), giving 84. 274..351 holds 78, so the total is 162.
    EXPECT_EQ(count, (214u - 129u + 1u - 2u) + (351u - 274u + 1u));
}
