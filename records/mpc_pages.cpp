// The 94 pages of three knobs, and the FM pages' view of one operator.
#include "zolt/mpc_parameters.h"

#include "mpc_parameter_layout.h"

namespace zolt::mpc {

namespace {

using P = Parameter;

// One page's row: the name shown for it and the parameter each of its knobs edits. Rows are looked
// up by the Page value through index, so the table must list them in enumerator order.
struct PageRow {
    // The page title, a static string literal, handed out as is by pageName.
    const char* name;
    // Parameters in knob order, knob 0 first. The same parameter may appear on several pages and
    // more than once in one row, as "LFO 2" does with Lfo2Rate.
    Parameter knobs[knobsPerPage];
};

// In page order; the comment names the Page enumerator.
constexpr PageRow pages[pageCount] = {
    {"FILTER", {P::Cutoff, P::Resonance, P::FilterAmount}}, // Filter
    {"PWM FX", {P::Width, P::Pwm, P::Chorus}}, // Oscillator
    {"AMP", {P::AmpAttack, P::AmpRelease, P::Gain}}, // Envelope
    {"OSC", {P::Wave1, P::Wave2, P::Detune}}, // OscillatorTune
    {"AMP ADS", {P::AmpAttack, P::AmpDecay, P::AmpSustain}}, // AmpShape
    {"VCF ADS", {P::FilterAttack, P::FilterDecay, P::FilterSustain}}, // FilterEnvelope
    {"VCF REL", {P::FilterRelease, P::FilterAmount, P::Cutoff}}, // FilterTail
    {"LFO", {P::LfoRate, P::Vibrato, P::Pwm}}, // Lfo
    {"MATRIX1", {P::M1Source, P::M1Target, P::M1Depth}}, // Matrix1
    {"MATRIX2", {P::M2Source, P::M2Target, P::M2Depth}}, // Matrix2
    {"MATRIX3", {P::M3Source, P::M3Target, P::M3Depth}}, // Matrix3
    {"MATRIX4", {P::M4Source, P::M4Target, P::M4Depth}}, // Matrix4
    {"VOICE", {P::VoiceMode, P::Glide, P::BendRange}}, // Voice
    {"OSC MIX", {P::Osc2Semitones, P::OscMix, P::SubLevel}}, // OscMix
    {"MOTION", {P::HardSync, P::LfoShape, P::LfoRate}}, // Motion
    {"ENGINE", {P::EngineType, P::FmRatio, P::FmDepth}}, // Engine
    {"DIGITAL", {P::FmFeedback, P::WtPosition, P::WtLfo}}, // Digital
    {"PAD PLAY", {P::Cutoff, P::Resonance, P::Gain}}, // Play
    {"ARP", {P::ArpEnabled, P::ArpFigure, P::ArpGrid}}, // Arp
    {"ARP TIME", {P::ArpOctaves, P::ArpGate, P::ArpLatch}}, // ArpTiming
    {"DRIVE DLY", {P::Drive, P::DelayTime, P::DelayFeedback}}, // Fx
    {"SPACE FX", {P::DelayMix, P::ReverbMix, P::MacroSpace}}, // FxSpace
    {"WT BANK", {P::WtBank, P::WtPosition, P::WtLfo}}, // WavetableBank
    {"PERFORM", {P::MacroBright, P::MacroMove, P::MacroBite}}, // Performance
    {"FINE TUNE", {P::OscAFine, P::OscBFine, P::OscCFine}}, // FineTune
    {"SOURCES", {P::Cutoff, P::Resonance, P::Gain}}, // Sources
    {"LIBRARY", {P::Cutoff, P::Resonance, P::Gain}}, // Library
    {"HOME", {P::OscASource, P::OscBSource, P::OscCSource}}, // HybridMixer
    {"OSC 1 MAIN", {P::OscASource, P::OscALevel, P::OscATune}}, // AType
    {"OSC 1 ANALOG", {P::OscAWave, P::OscAWidth, P::OscAPwm}}, // AWave
    {"OSC 1 WT", {P::OscABank, P::OscAPosition, P::OscAScan}}, // AWT
    {"OSC 1 FM", {P::OscAAlgorithm, P::OscARatio, P::OscADepth}}, // AFM
    {"OSC 1 START", {P::OscAPhase, P::OscARandom, P::OscAFeedback}}, // AStart
    {"OSC 2 MAIN", {P::OscBSource, P::OscBLevel, P::OscBTune}}, // BType
    {"OSC 2 ANALOG", {P::OscBWave, P::OscBWidth, P::OscBPwm}}, // BWave
    {"OSC 2 WT", {P::OscBBank, P::OscBPosition, P::OscBScan}}, // BWT
    {"OSC 2 FM", {P::OscBAlgorithm, P::OscBRatio, P::OscBDepth}}, // BFM
    {"OSC 2 START", {P::OscBPhase, P::OscBRandom, P::OscBFeedback}}, // BStart
    {"OSC 3 MAIN", {P::OscCSource, P::OscCLevel, P::OscCTune}}, // CType
    {"OSC 3 ANALOG", {P::OscCWave, P::OscCWidth, P::OscCPwm}}, // CWave
    {"OSC 3 WT", {P::OscCBank, P::OscCPosition, P::OscCScan}}, // CWT
    {"OSC 3 FM", {P::OscCAlgorithm, P::OscCRatio, P::OscCDepth}}, // CFM
    {"OSC 3 START", {P::OscCPhase, P::OscCRandom, P::OscCFeedback}}, // CStart
    {"LEGACY", {P::HybridEnabled, P::WtBank, P::MacroSpace}}, // Legacy
    {"OSC 1 GRANULAR", {P::OscABank, P::OscAPosition, P::OscAGrainSize}}, // AGranular
    {"OSC 1 GRAIN MOVE", {P::OscAGrainDensity, P::OscAGrainSpray, P::OscAScan}}, // AGrainMotion
    {"OSC 2 GRANULAR", {P::OscBBank, P::OscBPosition, P::OscBGrainSize}}, // BGranular
    {"OSC 2 GRAIN MOVE", {P::OscBGrainDensity, P::OscBGrainSpray, P::OscBScan}}, // BGrainMotion
    {"OSC 3 GRANULAR", {P::OscCBank, P::OscCPosition, P::OscCGrainSize}}, // CGranular
    {"OSC 3 GRAIN MOVE", {P::OscCGrainDensity, P::OscCGrainSpray, P::OscCScan}}, // CGrainMotion
    {"LFO 2", {P::Lfo2Rate, P::Lfo2Shape, P::Lfo2Rate}}, // Lfo2
    {"LFO 3", {P::Lfo3Rate, P::Lfo3Shape, P::Lfo3Morph}}, // Lfo3
    {"OSC 1 FM MODE", {P::OscAFmMode, P::OscAOp1Ratio, P::OscAFeedback}}, // AFmMode
    {"OSC 1 FM TONE", {P::OscAOp1Ratio, P::OscAOp1Level, P::OscAOp1Velocity}}, // AFmTone
    {"OSC 1 FM ENV", {P::OscAOp1Attack, P::OscAOp1Decay, P::OscAOp1Sustain}}, // AFmEnv
    {"OSC 1 FM TAIL", {P::OscAOp1Release, P::OscADepth, P::OscAFeedback}}, // AFmTail
    {"OSC 2 FM MODE", {P::OscBFmMode, P::OscBOp1Ratio, P::OscBFeedback}}, // BFmMode
    {"OSC 2 FM TONE", {P::OscBOp1Ratio, P::OscBOp1Level, P::OscBOp1Velocity}}, // BFmTone
    {"OSC 2 FM ENV", {P::OscBOp1Attack, P::OscBOp1Decay, P::OscBOp1Sustain}}, // BFmEnv
    {"OSC 2 FM TAIL", {P::OscBOp1Release, P::OscBDepth, P::OscBFeedback}}, // BFmTail
    {"OSC 3 FM MODE", {P::OscCFmMode, P::OscCOp1Ratio, P::OscCFeedback}}, // CFmMode
    {"OSC 3 FM TONE", {P::OscCOp1Ratio, P::OscCOp1Level, P::OscCOp1Velocity}}, // CFmTone
    {"OSC 3 FM ENV", {P::OscCOp1Attack, P::OscCOp1Decay, P::OscCOp1Sustain}}, // CFmEnv
    {"OSC 3 FM TAIL", {P::OscCOp1Release, P::OscCDepth, P::OscCFeedback}}, // CFmTail
    {"INFO", {P::Cutoff, P::Resonance, P::Gain}}, // Info
    {"NOISE", {P::NoiseLevel, P::NoiseColor, P::NoiseTone}}, // Noise
    {"NOISE ADS", {P::NoiseAttack, P::NoiseDecay, P::NoiseSustain}}, // NoiseEnv
    {"NOISE REL", {P::NoiseRelease, P::NoiseLevel, P::NoiseTone}}, // NoiseTail
    {"NOISE WAV", {P::NoiseBank, P::NoiseSpeed, P::NoisePosition}}, // NoiseWav
    {"FILTER COLOR", {P::FilterType, P::FilterDrive, P::Gain}}, // FilterColor
    {"NOISE PLAY", {P::NoiseKeytrack, P::NoiseRandom, P::NoiseTone}}, // NoisePlay
    {"LFO1 CLOCK", {P::Lfo1Sync, P::Lfo1Grid, P::Lfo1Reset}}, // Lfo1Clock
    {"LFO2 CLOCK", {P::Lfo2Sync, P::Lfo2Grid, P::Lfo2Reset}}, // Lfo2Clock
    {"LFO3 CLOCK", {P::Lfo3Sync, P::Lfo3Grid, P::Lfo3Reset}}, // Lfo3Clock
    {"OSC 1 UNISON", {P::OscAUnison, P::OscAUnisonDetune, P::OscAStereo}}, // AUnison
    {"OSC 1 ANALOG FX", {P::OscADrift, P::OscASync, P::OscARing}}, // AAnalogColor
    {"OSC 1 WT WARP", {P::OscAWarpMode, P::OscAWarp, P::OscATrim}}, // AWarp
    {"OSC 1 GRAIN FX", {P::OscAGrainShape, P::OscAGrainPitch, P::OscAStereo}}, // AGrainColor
    {"OSC 1 FM CONFIG", {P::OscAFmSix, P::OscATrim, P::OscAStereo}}, // AFmConfig
    {"OSC 1 OP FIXED", {P::OscAOp1Fixed, P::OscAOp1Frequency, P::OscAFmSix}}, // AFmFixed
    {"OSC 2 UNISON", {P::OscBUnison, P::OscBUnisonDetune, P::OscBStereo}}, // BUnison
    {"OSC 2 ANALOG FX", {P::OscBDrift, P::OscBSync, P::OscBRing}}, // BAnalogColor
    {"OSC 2 WT WARP", {P::OscBWarpMode, P::OscBWarp, P::OscBTrim}}, // BWarp
    {"OSC 2 GRAIN FX", {P::OscBGrainShape, P::OscBGrainPitch, P::OscBStereo}}, // BGrainColor
    {"OSC 2 FM CONFIG", {P::OscBFmSix, P::OscBTrim, P::OscBStereo}}, // BFmConfig
    {"OSC 2 OP FIXED", {P::OscBOp1Fixed, P::OscBOp1Frequency, P::OscBFmSix}}, // BFmFixed
    {"OSC 3 UNISON", {P::OscCUnison, P::OscCUnisonDetune, P::OscCStereo}}, // CUnison
    {"OSC 3 ANALOG FX", {P::OscCDrift, P::OscCSync, P::OscCRing}}, // CAnalogColor
    {"OSC 3 WT WARP", {P::OscCWarpMode, P::OscCWarp, P::OscCTrim}}, // CWarp
    {"OSC 3 GRAIN FX", {P::OscCGrainShape, P::OscCGrainPitch, P::OscCStereo}}, // CGrainColor
    {"OSC 3 FM CONFIG", {P::OscCFmSix, P::OscCTrim, P::OscCStereo}}, // CFmConfig
    {"OSC 3 OP FIXED", {P::OscCOp1Fixed, P::OscCOp1Frequency, P::OscCFmSix}}, // CFmFixed
    {"OSC MIXER", {P::OscALevel, P::OscBLevel, P::OscCLevel}}, // MixerLevels
    {"MASTER MIX", {P::Gain, P::NoiseLevel, P::Chorus}}, // MixerMaster
};

// The Page enumerator's underlying value, used directly as a row of pages. Callers compare it with
// pageCount before indexing.
constexpr unsigned index(Page g) { return static_cast<unsigned>(g); }

// The pages that show one FM operator, per oscillator.
constexpr Page fmPages[hybridOscillatorCount] = {Page::AFM, Page::BFM, Page::CFM};
// Pages whose middle knob edits the selected operator's ratio. Entries are in oscillator order:
// position 0, 1 or 2 is what oscillatorOf returns for them.
constexpr Page modePages[hybridOscillatorCount] = {Page::AFmMode, Page::BFmMode, Page::CFmMode};
// Pages where all three knobs follow the selected operator: ratio, level and velocity.
constexpr Page tonePages[hybridOscillatorCount] = {Page::AFmTone, Page::BFmTone, Page::CFmTone};
// Pages where all three knobs follow the selected operator's attack, decay and sustain.
constexpr Page envPages[hybridOscillatorCount] = {Page::AFmEnv, Page::BFmEnv, Page::CFmEnv};
// Pages where only knob 0 follows the operator, as its release. Knobs 1 and 2 keep the table's
// depth and feedback.
constexpr Page tailPages[hybridOscillatorCount] = {Page::AFmTail, Page::BFmTail, Page::CFmTail};
// Pages where knobs 0 and 1 follow the operator's fixed switch and frequency. Knob 2 keeps the
// table's entry.
constexpr Page fixedPages[hybridOscillatorCount] = {Page::AFmFixed, Page::BFmFixed, Page::CFmFixed};

// Linear search of a per-oscillator list. It returns the oscillator number at which g appears, or
// -1 when g is not one of that list's pages. No page appears in two of the lists, so at most one
// of the searches in fmPageParameter succeeds.
constexpr int oscillatorOf(const Page (&list)[hybridOscillatorCount], Page g)
{
    // hybridOscillatorCount bounds the search, matching the arrays' declared length.
    for (unsigned o = 0; o < hybridOscillatorCount; ++o)
        if (list[o] == g) return static_cast<int>(o);
    // A -1 result makes every o >= 0 test in fmPageParameter fail, so the caller falls through to
    // the next list.
    return -1;
}

} // namespace

// The title of page g.
const char* pageName(Page g)
{
    // An out-of-range g reads row 0, "FILTER", instead of going past the table. Any Page value
    // therefore yields a name.
    return pages[index(g) < pageCount ? index(g) : 0].name;
}

// The fixed mapping of a page's knob to a parameter, taken straight from the table with no
// operator selection.
Parameter pageParameter(Page g, unsigned knob)
{
    // Out-of-range pages fall back to row 0, matching pageName.
    const unsigned row = index(g) < pageCount ? index(g) : 0;
    // An out-of-range knob reads knob 0. For example, Voice with knob 5 gives VoiceMode.
    return pages[row].knobs[knob < knobsPerPage ? knob : 0];
}

// The parameter a knob edits when the FM pages show operator op. Knobs that have no per-operator
// meaning fall back to the table. On the FM page, independent picks feedback over ratio for the
// middle knob.
Parameter fmPageParameter(Page g, unsigned knob, unsigned op, bool independent)
{
    using namespace layout;
    // Clamping before the searches keeps every later lookup in range. It also makes the final
    // pageParameter call see the same page and knob the searches saw.
    if (index(g) >= pageCount) g = Page::Filter;
    // Clamping here is also what makes fields[knob] below safe, since those arrays have
    // knobsPerPage entries.
    if (knob >= knobsPerPage) knob = 0;
    // Unlike the page and knob, an out-of-range operator is clamped to the last operator, not to
    // 0.
    if (op >= fmOperatorCount) op = fmOperatorCount - 1;

    // Only the middle knob changes here, and it goes to the oscillator's main feedback or main
    // ratio. Knobs 0 and 2 fall through to the table, for example OscAAlgorithm and OscADepth on
    // "OSC 1 FM".
    if (const int o = oscillatorOf(fmPages, g); o >= 0 && knob == 1)
        return oscMainParameter(o, independent ? MainFeedback : MainRatio);
    // The table's OscxOp1Ratio entry is replaced by the ratio of operator op. Knobs 0 and 2 keep
    // the mode and feedback from the table.
    if (const int o = oscillatorOf(modePages, g); o >= 0 && knob == 1)
        return operatorParameter(o, op, OpRatio);
    // Every knob is remapped. For example, BFmTone with knob 2 and op 3 gives operatorParameter(1,
    // 3, OpVelocity).
    if (const int o = oscillatorOf(tonePages, g); o >= 0) {
        constexpr unsigned fields[knobsPerPage] = {OpRatio, OpLevel, OpVelocity};
        return operatorParameter(o, op, fields[knob]);
    }
    // As with the tone pages, each knob goes to the matching envelope stage of the selected
    // operator.
    if (const int o = oscillatorOf(envPages, g); o >= 0) {
        constexpr unsigned fields[knobsPerPage] = {OpAttack, OpDecay, OpSustain};
        return operatorParameter(o, op, fields[knob]);
    }
    // Only the release knob is per operator.
    if (const int o = oscillatorOf(tailPages, g); o >= 0 && knob == 0)
        return operatorParameter(o, op, OpRelease);
    // Knob 0 selects OpFixed and knob 1 selects OpFrequency. Knob 2 falls through to the table.
    if (const int o = oscillatorOf(fixedPages, g); o >= 0 && knob < 2)
        return operatorParameter(o, op, knob == 0 ? OpFixed : OpFrequency);
    // This covers pages in none of the lists and the knobs the branches above leave alone. Because
    // g and knob are already clamped, pageParameter reads exactly that row and knob.
    return pageParameter(g, knob);
}

} // namespace zolt::mpc
