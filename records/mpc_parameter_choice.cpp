// Display texts of the parameters with named values. A stored value outside
// its list shows the first text of the list, except where the engine plays it
// as the last entry (grids, noise colour, filter type, LFO reset) or, for the
// waves, as a sine.
#include "zolt/mpc_parameters.h"

#include "mpc_parameter_layout.h"

#include <cmath>
#include <cstdint>

namespace zolt::mpc {

namespace {

using namespace layout;
using TextOf = const char* (*)(std::uint32_t);

// Returns the text at index v when v is below count, and otherwise the text at outOfRange, which
// defaults to 0, the first entry. For example, a grid value of gridCount + 3 is shown as
// gridText(gridCount - 1). The text function is only handed an index below count as long as
// outOfRange is below count.
const char* listText(TextOf text, std::uint32_t v, std::uint32_t count, std::uint32_t outOfRange = 0)
{
    return text(v < count ? v : outOfRange);
}

// Gives the stored number of an enumeration as uint32, so that listText can range-check it like
// the plain uint32 fields.
template <class E>
std::uint32_t raw(E e)
{
    return static_cast<std::uint32_t>(e);
}

// Float switches read with the 0.5 threshold.
std::uint32_t switchIndex(float v) { return v >= 0.5f ? 1u : 0u; }

// Float choices (warp mode, grain shape): rounded when within the record's
// range 0..count-1, else out of range.
std::uint32_t floatChoice(float v, std::uint32_t count)
{
    // The negated test also catches NaN, because every comparison with NaN is false. Returning
    // count makes listText fall back to the first text. With count 4: 3.4 passes, but 3.6 lies
    // above 3 and is out of range, and so is -0.2.
    if (!(v >= 0.0f && v <= static_cast<float>(count - 1))) return count;
    // lround rounds halves away from zero, so 1.5 selects entry 2.
    return static_cast<std::uint32_t>(std::lround(v));
}

// Slot 0..3 of a matrix parameter, counted from the slot-1 parameter of its kind.
unsigned matrixSlot(Parameter p, Parameter first)
{
    // The step of 3 matches the source, target, depth order of the matrix slots. For example,
    // M3Target minus M1Target gives 6, and 6 / 3 is slot 2.
    return (static_cast<unsigned>(p) - static_cast<unsigned>(first)) / 3;
}


// Returns nullptr for every global parameter that has no named values, so the caller shows those
// as numbers.
const char* globalChoice(const Preset& p, Parameter parameter)
{
    using P = Parameter;
    switch (parameter) {
    // Waves go through waveName, so an out-of-range wave reads as "SINE" rather than as the first
    // text.
    case P::Wave1: return waveName(p.wave1);
    case P::Wave2: return waveName(p.wave2);
    case P::M1Source:
    case P::M2Source:
    case P::M3Source:
    case P::M4Source:
        // The slot from matrixSlot indexes p.matrix, which holds slots 0..3.
        return listText(modSourceText, raw(p.matrix[matrixSlot(parameter, P::M1Source)].source), modSourceCount);
    case P::M1Target:
    case P::M2Target:
    case P::M3Target:
    case P::M4Target:
        return listText(modTargetText, raw(p.matrix[matrixSlot(parameter, P::M1Target)].target), modTargetCount);
    case P::VoiceMode: return listText(voiceModeText, raw(p.voiceMode), 3);
    // Bools are turned into index 0 or 1 of the switch texts.
    case P::HardSync: return switchText(p.hardSync ? 1 : 0);
    case P::LfoShape: return listText(lfoShapeText, raw(p.lfoShape), 5);
    case P::EngineType: return listText(synthTypeText, raw(p.type), 3);
    case P::ArpEnabled: return switchText(p.arpEnabled ? 1 : 0);
    case P::ArpFigure: return listText(arpFigureText, p.arpFigure, arpFigureCount);
    case P::ArpGrid: return listText(gridText, p.arpGrid, gridCount, gridCount - 1);
    case P::ArpLatch: return switchText(p.arpLatch ? 1 : 0);
    // The hybrid flag picks one of two layout texts, not an on/off text.
    case P::HybridEnabled: return hybridLayoutText(p.hybrid ? 1 : 0);
    case P::Lfo2Shape: return listText(lfo2ShapeText, p.lfo2Shape, lfo2ShapeCount);
    case P::Lfo3Shape: return listText(lfo3ShapeText, p.lfo3Shape, lfo3ShapeCount);
    case P::NoiseColor: return listText(noiseColorText, p.noiseColor, noiseColorCount, noiseColorCount - 1);
    case P::FilterType: return listText(filterTypeText, p.filterType, filterTypeCount, filterTypeCount - 1);
    case P::Lfo1Sync: return listText(lfoSyncText, p.lfoSync[0], 2);
    case P::Lfo2Sync: return listText(lfoSyncText, p.lfoSync[1], 2);
    case P::Lfo3Sync: return listText(lfoSyncText, p.lfoSync[2], 2);
    case P::Lfo1Grid: return listText(gridText, p.lfoGrid[0], gridCount, gridCount - 1);
    case P::Lfo2Grid: return listText(gridText, p.lfoGrid[1], gridCount, gridCount - 1);
    case P::Lfo3Grid: return listText(gridText, p.lfoGrid[2], gridCount, gridCount - 1);
    // A reset list has three entries, and out-of-range values show entry 2.
    case P::Lfo1Reset: return listText(lfoResetText, p.lfoReset[0], 3, 2);
    case P::Lfo2Reset: return listText(lfoResetText, p.lfoReset[1], 3, 2);
    case P::Lfo3Reset: return listText(lfoResetText, p.lfoReset[2], 3, 2);
    default: return nullptr;
    }
}

} // namespace

// Values up to Wave::Sine index the wave texts; any larger value returns the literal "SINE"
// without calling waveText.
const char* waveName(Wave w)
{
    return raw(w) <= raw(Wave::Sine) ? waveText(raw(w)) : "SINE";
}

// The range check comes before locateParameter, so only numbers below parameterCount are located.
// Global parameters are then dispatched by Parameter, and oscillator parameters by block and
// field.
const char* parameterChoice(const Preset& preset, Parameter p)
{
    if (static_cast<unsigned>(p) >= parameterCount) return nullptr;
    const Location at = locateParameter(static_cast<unsigned>(p));
    if (at.block == Block::Global) return globalChoice(preset, p);

    // at.osc comes from locateParameter, and for a valid number it stays within the oscillator
    // array.
    const HybridOscillator& osc = preset.osc[at.osc];
    switch (at.block) {
    case Block::OscMain:
        if (at.field == MainSource) return listText(oscSourceText, raw(osc.source), 5);
        if (at.field == MainWave) return waveName(osc.wave);
        if (at.field == MainAlgorithm) return listText(fmAlgorithmText, osc.algorithm, fmAlgorithmCount);
        return nullptr;
    case Block::OscGrain:
        // grainReverse is a float, so it is read with the 0.5 threshold: 0.49 shows the text at
        // index 0.
        return at.field == GrainReverse ? grainDirectionText(switchIndex(osc.grainReverse)) : nullptr;
    case Block::FmMode:
        return fmModeText(switchIndex(osc.fmMode));
    case Block::OscExtra:
        // The float is first mapped to an index. For example, 2.3 becomes 2, while 7 becomes 4,
        // which listText shows as the first text.
        if (at.field == ExtraWarpMode) return listText(warpModeText, floatChoice(osc.warpMode, 4), 4);
        if (at.field == ExtraGrainShape) return listText(grainShapeText, floatChoice(osc.grainShape, 4), 4);
        if (at.field == ExtraFmSix) return fmOperatorCountText(switchIndex(osc.fmSix));
        return nullptr;
    default:
        return nullptr;  // operators: numbers only
    }
}

} // namespace zolt::mpc
