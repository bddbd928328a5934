/*
 * Maps MIDI controller numbers to queued engine events or to a choice of edited oscillator, and
 * applies a 0..127 parameter value to a preset. Bank parameters span only the loaded slots, FM
 * ratios use a stepped table, and other parameters scale to their normalized or panel range.
 */
#include "zolt/controller_map.h"

#include "zolt/mpc_parameters.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

using P = mpc::Parameter;

constexpr std::uint32_t maxSeven = 127;
constexpr std::uint32_t oscillatorSpan = 16; // parameters per oscillator of the main block
constexpr std::uint32_t grainSpan = 4;       // per oscillator of the grain block

constexpr std::uint32_t number(P p) { return static_cast<std::uint32_t>(p); }

// Controllers 97..109: the edited oscillator's parameters, as oscillator A's.
constexpr P oscillatorControllers[] = {
    P::OscASource, P::OscALevel, P::OscATune,   P::OscAPhase,    P::OscARandom,   P::OscAPosition, P::OscADepth,
    P::OscARatio,  P::OscAAlgorithm, P::OscABank, P::OscAFeedback, P::OscAScan, P::OscAWidth,
};
constexpr P grainControllers[] = {P::OscAGrainSize, P::OscAGrainDensity, P::OscAGrainSpray}; // 113..115

Event parameterEvent(std::uint32_t parameter, std::uint32_t value)
{
    return {event_kind::parameter, 0, parameter, value};
}

bool bankParameter(P p)
{
    return p == P::WtBank || p == P::NoiseBank || p == P::OscABank || p == P::OscBBank || p == P::OscCBank;
}

} // namespace

ControllerAction mapController(std::uint32_t controller, std::uint32_t value, std::uint32_t editor,
                               std::uint32_t channel)
{
    ControllerAction a;
    // An editor above 2 acts as 2, so the oscillator offset is at most 2 × 16.
    const std::uint32_t e = std::min<std::uint32_t>(editor, 2);
    const auto queue = [&](Event ev) {
        a.queue = true;
        a.event = ev;
    };
    if (controller == 1)
        queue({event_kind::wheel, channel, 0, value});
    else if (controller == 7)
        queue(parameterEvent(number(P::Gain), value));
    else if (controller >= 16 && controller <= 61)
        queue(parameterEvent(controller - 16, value));
    else if (controller >= 71 && controller <= 74) {
        constexpr P sound[] = {P::Resonance, P::AmpRelease, P::AmpAttack, P::Cutoff};
        queue(parameterEvent(number(sound[controller - 71]), value));
    } else if (controller >= 80 && controller <= 95)
        queue(parameterEvent(controller - 34, value));
    else if (controller == 96) {
        a.setsEditor = true;
        // For values 0..127: 0..63 gives editor 0, 64..126 gives editor 1, and 127 gives editor 2.
        a.editor = value * 2 / maxSeven;
    } else if (controller >= 97 && controller <= 109)
        queue(parameterEvent(number(oscillatorControllers[controller - 97]) + oscillatorSpan * e, value));
    else if ((controller == 110 || controller == 111) && value >= 64)
        queue({event_kind::stepSound, channel, 0, controller == 111 ? 1u : 0u});
    else if (controller == 112)
        queue(parameterEvent(number(P::OscAFine) + oscillatorSpan * e, value));
    else if (controller >= 113 && controller <= 115)
        queue(parameterEvent(number(grainControllers[controller - 113]) + grainSpan * e, value));
    else if (controller == 118)
        queue({event_kind::record, channel, 0, value >= 64 ? 1u : 0u});
    else if (controller == 120 || controller == 123)
        queue({event_kind::allNotesOff, channel, 0, 0});
    // Controllers not listed return the action as it was default-constructed.
    return a;
}

float fmPanelRatio(std::uint32_t value)
{
    constexpr float fractions[] = {0.125f, 0.25f, 0.5f, 0.75f};
    const std::uint32_t v = std::min(value, maxSeven);
    if (v < 4)
        return fractions[v];
    // Values 4..127 spread over whole ratios 1..32: 4 gives 1, 66 gives round(16.63) = 17, and 127
    // gives 32.
    return std::round(static_cast<float>(v - 4) * 31.0f / 123.0f + 1.0f);
}

bool applyParameterEvent(Preset& sound, std::uint32_t parameter, std::uint32_t value, bool panel,
                         std::uint32_t waveCount)
{
    // Parameter numbers past the table are refused.
    if (parameter >= mpc::parameterCount)
        return false;
    const auto p = static_cast<P>(parameter);
    const std::uint32_t v = std::min(value, maxSeven);
    if (waveCount > 0 && bankParameter(p)) {
        // The slots actually loaded, not the knob's whole range.
        const std::uint32_t slots = std::clamp<std::uint32_t>(waveCount, 1, bankSlotCount);
        // With 8 loaded waves, value 127 gives slot 7 and value 64 gives round(3.53) = 4.
        mpc::setParameterValue(sound, p, std::round(static_cast<float>(v * (slots - 1)) / 127.0f));
        return true;
    }
    mpc::OperatorParameter op;
    const bool fmOperator = mpc::operatorParameter(p, op);
    const float position = static_cast<float>(v) / 127.0f;
    // Ratio parameters take the stepped ratio whether or not panel is set.
    if (fmOperator && op.ratio)
        mpc::setParameterValue(sound, p, fmPanelRatio(v));
    else if (panel)
        mpc::setPanelParameterNormalized(sound, p, position);
    else
        mpc::setParameterNormalized(sound, p, position);
    // Any FM operator edit also sets its oscillator's FM mode parameter to 1.
    if (fmOperator)
        mpc::setParameterValue(sound, mpc::fmModeParameter(op.osc), 1.0f);
    return true;
}

} // namespace zolt
