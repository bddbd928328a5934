// The parameter table: labels, ranges and scales of all 352 parameters. The
// global rows are written out; the oscillator rows are written once, for the
// first oscillator, and the copies for the second and third oscillator and
// for every FM operator are generated from them at compile time.
#include "zolt/mpc_parameters.h"

#include "mpc_parameter_layout.h"

#include <array>

namespace zolt::mpc {

namespace {

using layout::Block;
using S = ParameterScale;

// Holds one parameter's label, range and scale, before any oscillator digit or operator prefix is
// applied.
struct Row {
    const char* label;
    float minimum;
    float maximum;
    ParameterScale scale;
};

// Pairs each written row with its Parameter, so that generateRow can find it by number whatever
// order the list is in.
struct GlobalRow {
    Parameter parameter;
    Row row;
};

using P = Parameter;

// tableComplete requires exactly one entry for each global number. The static_assert below fixes
// the count at 91: 63 rows for 0..62, 5 for 123..127 and 23 for 215..237.
constexpr GlobalRow globalRows[] = {
    {P::Cutoff, {"CUTOFF", 20, 20000, S::Log}},
    {P::Resonance, {"RESONANCE", 0, 1, S::Linear}},
    {P::FilterAmount, {"FILTER ENV", -6, 6, S::Linear}},
    {P::Width, {"PULSE WIDTH", 0.05f, 0.95f, S::Linear}},
    {P::Pwm, {"PWM", 0, 0.45f, S::Linear}},
    {P::Chorus, {"CHORUS", 0, 1, S::Linear}},
    {P::AmpAttack, {"AMP ATTACK", 0.001f, 20, S::Time}},
    {P::AmpRelease, {"AMP RELEASE", 0.001f, 20, S::Time}},
    {P::Gain, {"LEVEL", 0, 1, S::Linear}},
    {P::Wave1, {"OSC 1 WAVE", 0, 3, S::Wave}},
    {P::Wave2, {"OSC 2 WAVE", 0, 3, S::Wave}},
    {P::Detune, {"DETUNE CT", -100, 100, S::Linear}},
    {P::AmpDecay, {"AMP DECAY", 0.001f, 20, S::Time}},
    {P::AmpSustain, {"AMP SUSTAIN", 0, 1, S::Linear}},
    {P::FilterAttack, {"VCF ATTACK", 0.001f, 20, S::Time}},
    {P::FilterDecay, {"VCF DECAY", 0.001f, 20, S::Time}},
    {P::FilterSustain, {"VCF SUSTAIN", 0, 1, S::Linear}},
    {P::FilterRelease, {"VCF RELEASE", 0.001f, 20, S::Time}},
    {P::LfoRate, {"LFO HZ", 0.01f, 30, S::Log}},
    {P::Vibrato, {"VIBRATO ST", 0, 2, S::Linear}},
    {P::M1Source, {"SOURCE", 0, 9, S::Choice}},
    {P::M1Target, {"TARGET", 0, 31, S::Choice}},
    {P::M1Depth, {"DEPTH", -1, 1, S::Linear}},
    {P::M2Source, {"SOURCE", 0, 9, S::Choice}},
    {P::M2Target, {"TARGET", 0, 31, S::Choice}},
    {P::M2Depth, {"DEPTH", -1, 1, S::Linear}},
    {P::M3Source, {"SOURCE", 0, 9, S::Choice}},
    {P::M3Target, {"TARGET", 0, 31, S::Choice}},
    {P::M3Depth, {"DEPTH", -1, 1, S::Linear}},
    {P::M4Source, {"SOURCE", 0, 9, S::Choice}},
    {P::M4Target, {"TARGET", 0, 31, S::Choice}},
    {P::M4Depth, {"DEPTH", -1, 1, S::Linear}},
    {P::VoiceMode, {"VOICE MODE", 0, 2, S::Choice}},
    {P::Glide, {"GLIDE SEC", 0.001f, 2, S::Time}},
    {P::Osc2Semitones, {"OSC 2 ST", -24, 24, S::Choice}},
    {P::SubLevel, {"SUB LEVEL", 0, 1, S::Linear}},
    {P::HardSync, {"HARD SYNC", 0, 1, S::Choice}},
    {P::LfoShape, {"LFO SHAPE", 0, 4, S::Choice}},
    {P::BendRange, {"BEND ST", 0, 24, S::Choice}},
    {P::OscMix, {"OSC MIX", 0, 1, S::Linear}},
    {P::EngineType, {"SYNTH TYPE", 0, 2, S::Choice}},
    {P::FmRatio, {"FM RATIO", 0.25f, 16, S::Log}},
    {P::FmDepth, {"FM DEPTH", 0, 12, S::Linear}},
    {P::FmFeedback, {"FM FEEDBACK", 0, 0.9f, S::Linear}},
    {P::WtPosition, {"WT POSITION", 0, 1, S::Linear}},
    {P::WtLfo, {"WT LFO", 0, 1, S::Linear}},
    {P::Drive, {"DRIVE", 0, 1, S::Linear}},
    {P::DelayTime, {"DELAY SEC", 0.02f, 0.9f, S::Time}},
    {P::DelayFeedback, {"DELAY FB", 0, 0.85f, S::Linear}},
    {P::DelayMix, {"DELAY MIX", 0, 0.7f, S::Linear}},
    {P::ReverbMix, {"REVERB", 0, 0.65f, S::Linear}},
    {P::ArpEnabled, {"ARP ON", 0, 1, S::Choice}},
    {P::ArpFigure, {"ARP FIGURE", 0, 19, S::Choice}},
    {P::ArpGrid, {"ARP GRID", 0, 14, S::Choice}},
    {P::ArpOctaves, {"ARP OCTAVES", 1, 4, S::Choice}},
    {P::ArpGate, {"ARP GATE", 0.05f, 0.98f, S::Linear}},
    {P::ArpLatch, {"ARP LATCH", 0, 1, S::Choice}},
    {P::MacroBright, {"BRIGHTNESS", 0, 1, S::Linear}},
    {P::MacroMove, {"MOVEMENT", 0, 1, S::Linear}},
    {P::MacroBite, {"BITE", 0, 1, S::Linear}},
    {P::MacroSpace, {"SPACE", 0, 1, S::Linear}},
    {P::WtBank, {"WT BANK", 0, 40, S::Choice}},
    {P::HybridEnabled, {"HYBRID", 0, 1, S::Choice}},
    {P::Lfo2Rate, {"LFO2 HZ", 0.01f, 30, S::Log}},
    {P::Lfo2Shape, {"LFO2 SHAPE", 0, 3, S::Choice}},
    {P::Lfo3Rate, {"LFO3 HZ", 0.01f, 30, S::Log}},
    {P::Lfo3Shape, {"LFO3 SHAPE", 0, 12, S::Choice}},
    {P::Lfo3Morph, {"LFO3 MORPH", 0, 1, S::Linear}},
    {P::NoiseLevel, {"NOISE LEVEL", 0, 1, S::Linear}},
    {P::NoiseColor, {"NOISE COLOR", 0, 3, S::Choice}},
    {P::NoiseTone, {"NOISE TONE", 20, 20000, S::Log}},
    {P::NoiseBank, {"NOISE WAV", 0, 40, S::Choice}},
    {P::NoiseSpeed, {"WAV SPEED", 0.25f, 4, S::Log}},
    {P::NoisePosition, {"WAV START", 0, 1, S::Linear}},
    {P::NoiseAttack, {"NOISE ATTACK", 0.001f, 20, S::Time}},
    {P::NoiseDecay, {"NOISE DECAY", 0.001f, 20, S::Time}},
    {P::NoiseSustain, {"NOISE SUSTAIN", 0, 1, S::Linear}},
    {P::NoiseRelease, {"NOISE RELEASE", 0.001f, 20, S::Time}},
    {P::FilterType, {"FILTER TYPE", 0, 3, S::Choice}},
    {P::FilterDrive, {"FILTER DRIVE", 0, 1, S::Linear}},
    {P::NoiseKeytrack, {"NOISE KEYTRACK", 0, 1, S::Linear}},
    {P::NoiseRandom, {"WAV RANDOM", 0, 1, S::Linear}},
    {P::Lfo1Sync, {"LFO1 CLOCK", 0, 1, S::Choice}},
    {P::Lfo1Grid, {"LFO1 GRID", 0, 14, S::Choice}},
    {P::Lfo1Reset, {"LFO1 RESET", 0, 2, S::Choice}},
    {P::Lfo2Sync, {"LFO2 CLOCK", 0, 1, S::Choice}},
    {P::Lfo2Grid, {"LFO2 GRID", 0, 14, S::Choice}},
    {P::Lfo2Reset, {"LFO2 RESET", 0, 2, S::Choice}},
    {P::Lfo3Sync, {"LFO3 CLOCK", 0, 1, S::Choice}},
    {P::Lfo3Grid, {"LFO3 GRID", 0, 14, S::Choice}},
    {P::Lfo3Reset, {"LFO3 RESET", 0, 2, S::Choice}},
};

// First oscillator's rows; the copies replace the "1" of "OSC 1" at the start.
constexpr Row oscMainRows[layout::mainFieldCount] = {
    {"OSC 1 SOURCE", 0, 4, S::Choice},
    {"OSC 1 LEVEL", 0, 1, S::Linear},
    {"OSC 1 TUNE ST", -36, 36, S::Choice},
    {"OSC 1 PHASE DEG", 0, 360, S::Linear},
    {"OSC 1 PHASE RAND", 0, 1, S::Linear},
    {"OSC 1 WAVE", 0, 3, S::Wave},
    {"OSC 1 WIDTH", 0.05f, 0.95f, S::Linear},
    {"OSC 1 PWM", 0, 0.45f, S::Linear},
    {"OSC 1 WT BANK", 0, 40, S::Choice},
    {"OSC 1 WT POSITION", 0, 1, S::Linear},
    {"OSC 1 WT LFO", 0, 1, S::Linear},
    {"OSC 1 FM RATIO", 0.25f, 16, S::Choice},
    {"OSC 1 FM DEPTH", 0, 12, S::Linear},
    {"OSC 1 FM FEEDBACK", 0, 0.9f, S::Linear},
    {"OSC 1 FM ALGO", 0, 7, S::Choice},
    {"OSC 1 FINE CT", -100, 100, S::Linear},
};

// Grain rows get the same oscillator digit replacement as the main rows.
constexpr Row oscGrainRows[layout::grainFieldCount] = {
    {"OSC 1 GRAIN SEC", 0.01f, 0.25f, S::Time},
    {"OSC 1 GRAIN HZ", 1, 40, S::Linear},
    {"OSC 1 SPRAY", 0, 1, S::Linear},
    {"OSC 1 REVERSE", 0, 1, S::Choice},
};

// This row is returned before the digit step, so all three oscillators share the label "FM MODE".
constexpr Row fmModeRow = {"FM MODE", 0, 1, S::Choice};

// Operator rows without their "OPn " prefix.
constexpr Row operatorRows[layout::operatorFieldCount] = {
    {"RATIO", 0.125f, 32, S::Log},
    {"LEVEL", 0, 1, S::Linear},
    {"VELOCITY", 0, 1, S::Linear},
    {"ATTACK", 0.001f, 20, S::Time},
    {"DECAY", 0.001f, 20, S::Time},
    {"SUSTAIN", 0, 1, S::Linear},
    {"RELEASE", 0.001f, 20, S::Time},
    {"FIXED", 0, 1, S::Choice},
    {"HZ", 1, 16000, S::Log},
};

constexpr Row oscExtraRows[layout::extraFieldCount] = {
    {"OSC 1 UNISON", 1, 3, S::Choice},
    {"OSC 1 UNI DETUNE", 0, 40, S::Linear},
    {"OSC 1 STEREO", 0, 1, S::Linear},
    {"OSC 1 DRIFT CT", 0, 20, S::Linear},
    {"OSC 1 SYNC TO OSC 1", 0, 1, S::Choice},
    {"OSC 1 RING OSC 1", 0, 1, S::Linear},
    {"OSC 1 WARP MODE", 0, 3, S::Choice},
    {"OSC 1 WARP", 0, 1, S::Linear},
    {"OSC 1 GRAIN SHAPE", 0, 3, S::Choice},
    {"OSC 1 GRAIN PITCH", 0, 24, S::Linear},
    {"OSC 1 SOURCE TRIM", 0, 2, S::Linear},
    {"OSC 1 FM OPS", 0, 1, S::Choice},
};

// Includes the terminating null. tableComplete rejects any label of 23 or more characters, so
// labels may have at most 22; "OSC 1 SYNC TO OSC 1", at 19 characters, fits.
constexpr unsigned labelCapacity = 24;

// All labels live in one array of static storage duration. The table's label pointers point into
// it, and value-initialisation leaves unused bytes zero.
struct Labels {
    char text[parameterCount][labelCapacity]{};
};

struct Generated {
    Row row{};
    unsigned prefixDigitAt = 0;  // index of the digit to replace, or 0 for none
    char prefixDigit = 0;
    // Non-null only for Operator rows; makeLabels copies this prefix before the label.
    const char* operatorPrefix = nullptr;  // "OPn " in front of an operator row
};

// Indexed by at.op, which locateParameter keeps within 0..5.
constexpr const char* operatorPrefixes[fmOperatorCount] = {"OP1 ", "OP2 ", "OP3 ", "OP4 ", "OP5 ", "OP6 "};

// Global rows are looked up in globalRows. Main, grain and extra rows break to the digit step. FM
// mode and operator rows return early without it. If no global row matches, the label stays null,
// and makeLabels turns that into an empty label that tableComplete rejects.
constexpr Generated generateRow(unsigned p)
{
    const layout::Location at = layout::locateParameter(p);
    Generated g;
    // For example, oscillator 2 gives '1' + 2 = '3'.
    const char oscDigit = static_cast<char>('1' + at.osc);
    switch (at.block) {
    case Block::Global:
        for (const GlobalRow& r : globalRows)
            if (static_cast<unsigned>(r.parameter) == p) g.row = r.row;
        return g;
    case Block::OscMain:
        g.row = oscMainRows[at.field];
        break;
    case Block::OscGrain:
        g.row = oscGrainRows[at.field];
        break;
    case Block::OscExtra:
        g.row = oscExtraRows[at.field];
        break;
    case Block::FmMode:
        g.row = fmModeRow;
        return g;
    case Block::Operator:
        g.row = operatorRows[at.field];
        g.operatorPrefix = operatorPrefixes[at.op];
        return g;
    }
    // Only the first digit is replaced. For oscillator 2, "OSC 1 SYNC TO OSC 1" therefore becomes
    // "OSC 3 SYNC TO OSC 1".
    g.prefixDigitAt = 4;  // "OSC 1": the digit after "OSC "
    g.prefixDigit = oscDigit;
    return g;
}

// Each label is the optional operator prefix followed by the row label, cut off one short of
// labelCapacity so the null terminator always fits. The digit is written last.
constexpr Labels makeLabels()
{
    Labels labels;
    for (unsigned p = 0; p < parameterCount; ++p) {
        const Generated g = generateRow(p);
        char* out = labels.text[p];
        unsigned n = 0;
        if (g.operatorPrefix)
            for (const char* c = g.operatorPrefix; *c && n + 1 < labelCapacity; ++c) out[n++] = *c;
        // The c && test lets a global number without a row produce an empty string instead of
        // dereferencing null.
        for (const char* c = g.row.label; c && *c && n + 1 < labelCapacity; ++c) out[n++] = *c;
        out[n] = '\0';
        // Index 4 always lies inside the copied text, because every oscillator row starts with
        // "OSC 1".
        if (g.prefixDigitAt) out[g.prefixDigitAt] = g.prefixDigit;
    }
    return labels;
}

// Built as a constant, so the table's label pointers refer to storage that exists for the whole
// program.
constexpr Labels labels = makeLabels();

// Calls generateRow a second time for ranges and scales, and takes each label from labels.text at
// the same index.
constexpr std::array<ParameterInfo, parameterCount> makeTable()
{
    std::array<ParameterInfo, parameterCount> table{};
    for (unsigned p = 0; p < parameterCount; ++p) {
        const Row row = generateRow(p).row;
        table[p] = {labels.text[p], row.minimum, row.maximum, row.scale};
    }
    return table;
}

constexpr std::array<ParameterInfo, parameterCount> table = makeTable();

// Every global parameter has exactly one written row, every label fits.
constexpr bool tableComplete()
{
    for (unsigned p = 0; p < parameterCount; ++p) {
        // Only global numbers need written rows; the oscillator and operator rows are generated,
        // so they are skipped.
        if (layout::locateParameter(p).block != Block::Global) continue;
        unsigned rows = 0;
        for (const GlobalRow& r : globalRows)
            if (static_cast<unsigned>(r.parameter) == p) ++rows;
        if (rows != 1) return false;
    }
    for (const auto& text : labels.text) {
        unsigned n = 0;
        while (text[n] != '\0') ++n;
        // n == 0 catches a global number that has no row. A label that makeLabels cut off reaches
        // 23 characters, so n + 1 >= labelCapacity catches it.
        if (n == 0 || n + 1 >= labelCapacity) return false;
    }
    return true;
}
static_assert(tableComplete());
static_assert(sizeof globalRows / sizeof globalRows[0] == 63 + 5 + 23);

} // namespace

// Any number from parameterCount up returns row 0, so the caller always gets a valid reference.
const ParameterInfo& parameterInfo(Parameter p)
{
    const auto index = static_cast<unsigned>(p);
    return table[index < parameterCount ? index : 0];
}

} // namespace zolt::mpc
