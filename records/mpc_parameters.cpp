// Reading and writing one parameter of a preset: as a value, as a knob
// position 0..1, and as the panel's knob position, which walks a matrix
// target through the targets that do something in the preset.
#include "zolt/mpc_parameters.h"

#include "mpc_parameter_fields.h"
#include "zolt/preset_sanitize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace zolt::mpc {

namespace {

using namespace layout;

constexpr unsigned number(Parameter p) { return static_cast<unsigned>(p); }
constexpr bool valid(Parameter p) { return number(p) < parameterCount; }

// Parameters from here on are clamped to the record's range when written;
// the ones before are stored as given.
constexpr unsigned firstClampedParameter = oscGrainFirst;

constexpr bool exponential(ParameterScale s) { return s == ParameterScale::Log || s == ParameterScale::Time; }

bool isLfoSync(Parameter p)
{
    return p == Parameter::Lfo1Sync || p == Parameter::Lfo2Sync || p == Parameter::Lfo3Sync;
}

// lround for a field that cannot hold a negative number: below zero stores 0,
// beyond the 32-bit range the largest value (sanitize clamps either way).
std::uint32_t roundedIndex(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return static_cast<std::uint32_t>(std::llround(v));
}

float switchValue(float v) { return v >= 0.5f ? 1.0f : 0.0f; }

// The lower limit of the record: times may be zero, except the grain size.
float recordMinimum(const ParameterInfo& info, const Location& at)
{
    const bool grainSize = at.block == Block::OscGrain && at.field == GrainSize;
    if (info.scale == ParameterScale::Time && !grainSize) return 0.0f;
    return info.minimum;
}

struct ReadField {
    float operator()(float f) const { return f; }
    float operator()(bool b) const { return b ? 1.0f : 0.0f; }
    float operator()(std::uint32_t u) const { return static_cast<float>(u); }
    template <class E>
        requires std::is_enum_v<E>
    float operator()(E e) const
    {
        return static_cast<float>(static_cast<std::underlying_type_t<E>>(e));
    }
};

struct StoreField {
    Parameter parameter;
    Location at;
    float value;

    void operator()(float& f) const
    {
        const bool floatSwitch = at.block == Block::FmMode || (at.block == Block::OscGrain && at.field == GrainReverse);
        if (floatSwitch)
            f = switchValue(value);
        else if (parameter == Parameter::Osc2Semitones || parameter == Parameter::BendRange)
            f = std::round(value);  // halves away from zero, like lround
        else
            f = value;
    }
    void operator()(bool& b) const { b = value >= 0.5f; }
    void operator()(std::uint32_t& u) const { u = isLfoSync(parameter) ? (value >= 0.5f ? 1u : 0u) : roundedIndex(value); }
    template <class E>
        requires std::is_enum_v<E>
    void operator()(E& e) const
    {
        e = static_cast<E>(roundedIndex(value));
    }
};

bool sourceIsOn(OscSource s) { return s != OscSource::Off && static_cast<std::uint32_t>(s) <= static_cast<std::uint32_t>(OscSource::Granular); }

unsigned matrixSlot(Parameter p)
{
    return (number(p) - number(Parameter::M1Target)) / 3;
}

// The targets available in the preset, ascending; returns their number.
unsigned availableTargets(const Preset& preset, ModTarget (&list)[modTargetCount])
{
    unsigned count = 0;
    for (std::uint32_t t = 0; t < modTargetCount; ++t)
        if (matrixTargetAvailable(preset, static_cast<ModTarget>(t))) list[count++] = static_cast<ModTarget>(t);
    return count;
}

} // namespace

float parameterValue(const Preset& preset, Parameter p)
{
    if (!valid(p)) return 0.0f;
    return visitField(preset, p, ReadField{});
}

void setParameterValue(Preset& preset, Parameter p, float value)
{
    if (!valid(p) || !std::isfinite(value)) return;

    if (p == Parameter::HybridEnabled) {
        if (value >= 0.5f)
            preset = hybridFromLegacy(preset);  // keeps a hybrid preset as it is
        else
            preset.hybrid = false;              // the oscillator section is not converted back
        return;
    }

    const Location at = locateParameter(number(p));
    // Editing an oscillator of a legacy sound first moves it, sound unchanged,
    // to the hybrid layout that the oscillator parameters address.
    if (at.block != Block::Global && !preset.hybrid) preset = hybridFromLegacy(preset);

    if (number(p) >= firstClampedParameter) {
        const ParameterInfo& info = parameterInfo(p);
        value = std::clamp(value, recordMinimum(info, at), info.maximum);
    }
    visitField(preset, p, StoreField{p, at, value});

    // A newly chosen source on a silent oscillator is made audible.
    if (at.block == Block::OscMain && at.field == MainSource) {
        HybridOscillator& osc = preset.osc[at.osc];
        if (sourceIsOn(osc.source) && !(osc.level > 0.0f)) osc.level = 0.5f;
    }
}

float parameterNormalized(const Preset& preset, Parameter p)
{
    if (!valid(p)) return 0.0f;
    const ParameterInfo& info = parameterInfo(p);
    const double lo = info.minimum;
    const double hi = info.maximum;
    const double v = parameterValue(preset, p);
    const double n = exponential(info.scale) ? std::log(std::max(v, lo) / lo) / std::log(hi / lo) : (v - lo) / (hi - lo);
    if (!(n > 0.0)) return 0.0f;  // also a non-finite stored value
    return n < 1.0 ? static_cast<float>(n) : 1.0f;
}

void setParameterNormalized(Preset& preset, Parameter p, float n)
{
    if (!valid(p) || !std::isfinite(n)) return;
    const ParameterInfo& info = parameterInfo(p);
    const double lo = info.minimum;
    const double hi = info.maximum;
    const double position = std::clamp(static_cast<double>(n), 0.0, 1.0);

    double v;
    if (position == 0.0)
        v = info.scale == ParameterScale::Time ? 0.0 : lo;  // times can be set to exactly zero
    else if (position == 1.0)
        v = hi;
    else if (exponential(info.scale))
        v = lo * std::pow(hi / lo, position);
    else
        v = lo + position * (hi - lo);

    const Location at = locateParameter(number(p));
    if (at.block == Block::OscMain && at.field == MainTune) v = std::round(v);                // whole semitones
    if (at.block == Block::OscMain && at.field == MainRatio) v = std::round(v * 4.0) / 4.0;  // quarter steps
    setParameterValue(preset, p, static_cast<float>(v));
}

float panelParameterNormalized(const Preset& preset, Parameter p)
{
    if (!matrixTargetParameter(p)) return parameterNormalized(preset, p);
    ModTarget list[modTargetCount];
    const unsigned count = availableTargets(preset, list);
    if (count < 2) return 0.0f;
    const ModTarget current = preset.matrix[matrixSlot(p)].target;
    for (unsigned i = 0; i < count; ++i)
        if (list[i] == current) return static_cast<float>(i) / static_cast<float>(count - 1);
    return 0.0f;
}

void setPanelParameterNormalized(Preset& preset, Parameter p, float n)
{
    if (!matrixTargetParameter(p)) {
        setParameterNormalized(preset, p, n);
        return;
    }
    if (!std::isfinite(n)) return;
    ModTarget list[modTargetCount];
    const unsigned count = availableTargets(preset, list);
    if (count == 0) return;
    const double position = std::clamp(static_cast<double>(n), 0.0, 1.0);
    const auto entry = static_cast<unsigned>(std::lround(position * (count - 1)));
    setParameterValue(preset, p, static_cast<float>(static_cast<std::uint32_t>(list[entry])));
}

bool operatorParameter(Parameter p, OperatorParameter& out)
{
    if (!valid(p)) return false;
    const Location at = locateParameter(number(p));
    if (at.block != Block::Operator) return false;
    out = {at.osc, at.op, at.field == OpRatio};
    return true;
}

Parameter fmModeParameter(unsigned osc)
{
    return static_cast<Parameter>(oscFmFirst + std::min(osc, hybridOscillatorCount - 1) * oscFmSpan);
}

bool matrixTargetParameter(Parameter p)
{
    return p == Parameter::M1Target || p == Parameter::M2Target || p == Parameter::M3Target || p == Parameter::M4Target;
}

bool matrixTargetAvailable(const Preset& preset, ModTarget t)
{
    const auto target = static_cast<std::uint32_t>(t);
    if (target >= modTargetCount) return false;

    auto anyOscillator = [&](auto wanted) {
        for (const HybridOscillator& osc : preset.osc)
            if (wanted(osc.source)) return true;
        return false;
    };
    if (target < firstOscillatorTarget) {
        switch (t) {
        case ModTarget::WtPosition:
            if (preset.hybrid)
                return anyOscillator([](OscSource s) { return s == OscSource::Wavetable || s == OscSource::Granular; });
            return preset.type == SynthType::Wavetable;
        case ModTarget::FmDepth:
            if (preset.hybrid) return anyOscillator([](OscSource s) { return s == OscSource::FM; });
            return preset.type == SynthType::FM;
        case ModTarget::PulseWidth:
            // A legacy engine type out of range plays as the analog engine.
            if (preset.hybrid) return anyOscillator([](OscSource s) { return s == OscSource::Analog; });
            return preset.type != SynthType::FM && preset.type != SynthType::Wavetable;
        default:
            return true;
        }
    }

    if (!preset.hybrid) return false;
    const unsigned osc = (target - firstOscillatorTarget) / modTargetsPerOscillator;
    const unsigned kind = (target - firstOscillatorTarget) % modTargetsPerOscillator;
    const OscSource source = preset.osc[osc].source;
    if (!sourceIsOn(source)) return false;
    // Kinds in the order Pitch, Width, Level, FmDepth, Position, GrainSize, GrainDensity, Warp.
    switch (kind) {
    case 1: return source == OscSource::Analog;
    case 3: return source == OscSource::FM;
    case 4: return source == OscSource::Wavetable || source == OscSource::Granular;
    case 5:
    case 6: return source == OscSource::Granular;
    case 7: return source == OscSource::Wavetable;
    default: return true;  // Pitch, Level
    }
}

} // namespace zolt::mpc
