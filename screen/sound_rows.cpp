// The three parameter rows of a sound page (K1, K2, K3).
#include "sound_page.h"
#include "view_draw.h"

#include <cmath>

namespace zolt::mpc::view {

namespace {

// These are the top y of the rows for K1, K2 and K3.
constexpr int rowTop[knobsPerPage] = {111, 144, 177};
// Oscillator parameters come in blocks of 16, so oscillator C's copy of an A parameter lies 32
// further on.
constexpr unsigned oscParameterStride = 16; // OscB... = OscA... + 16 for 63 .. 110
constexpr float highestBaseNote = 108.0f;
// Steps of the shared state's normalised parameter values.
constexpr float publishedSteps = 16383.0f;

Parameter oscParameter(Parameter first, unsigned osc)
{
    // For example, OscAPosition with osc 2 becomes OscCPosition. The result is only meaningful for
    // oscillators 0..2.
    return static_cast<Parameter>(static_cast<unsigned>(first) + oscParameterStride * osc);
}

bool bankSelector(Parameter p)
{
    // These parameters show the loaded table's name, when there is one, instead of their own
    // choice text.
    return p == Parameter::WtBank || p == Parameter::NoiseBank || p == Parameter::OscABank ||
           p == Parameter::OscBBank || p == Parameter::OscCBank;
}

// The granular oscillator's own names for the parameters it reuses.
const char* granularLabel(Parameter p, unsigned osc)
{
    struct Rename {
        Parameter first;
        const char* label;
    };
    static constexpr Rename renames[] = {
        {Parameter::OscABank, "SAMPLE"},          {Parameter::OscAPosition, "POSITION"},
        {Parameter::OscAScan, "SCAN / SEC"},      {Parameter::OscAPhase, "START OFFSET"},
        {Parameter::OscARandom, "START RANDOM"},
    };
    // Each table entry is shifted to the edited oscillator before the comparison, so one table of
    // A parameters serves B and C as well.
    for (const Rename& r : renames) {
        if (oscParameter(r.first, osc) == p)
            return r.label;
    }
    return nullptr;
}

const char* waveText(float value)
{
    // Values below 0, 16 and above, or NaN show wave 3, and other values truncate, so 1.9 shows
    // wave 1.
    const unsigned w = value >= 0.0f && value < 16.0f ? static_cast<unsigned>(value) : 3u;
    return waveName(static_cast<Wave>(w));
}

struct Row {
    char label[48];
    const char* value; // null: the number
    float number;
    float ratio;
};

// The row of knob k on an ordinary page.
void parameterRow(const ScreenState& state, unsigned knob, unsigned edited, Row& row)
{
    const Preset& preset = state.preset;
    const HybridOscillator& osc = preset.osc[edited];
    const int context = sourceContext(state.page);
    // FM mode only counts on pages that belong to an oscillator. It picks which parameter each
    // knob controls.
    const bool fmMode = context >= 0 && osc.fmMode >= 0.5f;
    const Parameter p = knobParameter(state.page, knob, state.fmOperator, fmMode, osc.source);

    const char* label = parameterInfo(p).label;
    if (preset.hybrid && osc.source == OscSource::Granular) {
        if (const char* own = granularLabel(p, edited))
            label = own;
    }
    // In the workflow, labels lose their "OSC n " prefix. In the assign area and on MixerLevels
    // the label is replaced outright, and the knob number doubles as the oscillator number.
    if (state.workflow.enabled)
        label = withoutOscPrefix(label);
    if (state.workflow.enabled && state.workflow.area == static_cast<std::uint32_t>(Area::Assign))
        printTo(row.label, sizeof row.label, "K%u OSC %u TYPE", knob + 1, knob + 1);
    else if (state.page == Page::MixerLevels)
        printTo(row.label, sizeof row.label, "K%u OSC %u LEVEL", knob + 1, knob + 1);
    else
        printTo(row.label, sizeof row.label, "K%u %s", knob + 1, label);

    row.number = parameterValue(preset, p);
    row.ratio = panelParameterNormalized(preset, p);
    // The published values have no exact middle: a bipolar value at rest
    // comes back a fraction of a step off zero ("6.1E-05"); show it as 0.
    const ParameterInfo& info = parameterInfo(p);
    // Over a range of -1..1 a step is 2 / 16383, about 1.2e-4. A value of 6.1e-5 lies within one
    // step and is shown as 0.
    const float step = (info.maximum - info.minimum) / publishedSteps;
    if (info.scale == ParameterScale::Linear && info.minimum < 0.0f && std::fabs(row.number) < step)
        row.number = 0.0f;
    // The choice of text runs in order: the wave name, then the loaded bank's name, then
    // parameterChoice. A null value makes the row show the number.
    if (parameterInfo(p).scale == ParameterScale::Wave)
        row.value = waveText(row.number);
    else if (bankSelector(p) && state.wavetableName[0] != '\0')
        row.value = state.wavetableName;
    else
        row.value = parameterChoice(preset, p);
}

// The rows that show something other than a parameter; false for the others.
bool specialRow(const ScreenState& state, unsigned knob, Row& row, char (&text)[24])
{
    // On the Play page, all three knobs show play controls rather than parameters.
    if (state.page == Page::Play) {
        row.number = 0.0f;
        if (knob == 0) {
            printTo(row.label, sizeof row.label, "K1 PAD BASE");
            row.value = printTo(text, sizeof text, "NOTE %d", state.baseNote);
            // The base note's bar is scaled to 108. Note 54 fills half the bar.
            row.ratio = static_cast<float>(state.baseNote) / highestBaseNote;
        } else {
            const bool on = knob == 1 ? state.stepArmed : state.recording;
            printTo(row.label, sizeof row.label, knob == 1 ? "K2 STEP WRITE" : "K3 WAV RECORD");
            row.value = on ? "ON" : "OFF";
            row.ratio = on ? 1.0f : 0.0f;
        }
        return true;
    }
    // K2 on a mode page picks the FM operator.
    const bool modePage = state.page == Page::AFmMode || state.page == Page::BFmMode || state.page == Page::CFmMode;
    if (modePage && knob == 1) {
        const unsigned count = operatorCount(state.preset, static_cast<unsigned>(sourceContext(state.page)));
        printTo(row.label, sizeof row.label, "K2 OPERATOR");
        row.value = printTo(text, sizeof text, "OP %u", state.fmOperator + 1);
        row.number = static_cast<float>(state.fmOperator);
        // The ratio spans the operator count. OP 3 of 4, which is index 2, fills 2 / 3 of the bar.
        row.ratio = row.number / static_cast<float>(count - 1);
        return true;
    }
    return false;
}

} // namespace

void parameterRows(Screen& screen, const ScreenState& state)
{
    const int context = sourceContext(state.page);
    // A page that belongs to an oscillator edits that oscillator. Any other page edits the
    // oscillator chosen by oscEditor, kept in range by the modulo.
    const unsigned edited = context >= 0 ? static_cast<unsigned>(context) : state.oscEditor % hybridOscillatorCount;
    for (unsigned knob = 0; knob < knobsPerPage; ++knob) {
        const int y = rowTop[knob];
        // K3 on the LFO 2 page has no parameter, so a hint takes its row. The pickup mark below is
        // still drawn for it.
        if (state.page == Page::Lfo2 && knob == 2) {
            screen.text(20, 183, "ASSIGN LFO 2 IN MATRIX", Screen::muted);
            screen.text(20, 196, "K3 UNUSED", Screen::muted);
        } else {
            // Zero-initialised, so a path that leaves the value unset shows the number rather than
            // reading garbage.
            Row row{};
            char text[24];
            if (!specialRow(state, knob, row, text))
                parameterRow(state, knob, edited, row);
            screen.parameter(y, row.label, row.number, row.ratio, row.value);
        }
        // The "P" sits just left of the row whenever that knob's pickupRequired flag is set.
        if (state.pickupRequired[knob])
            screen.text(194, y + 5, "P", Screen::amber);
    }
}

} // namespace zolt::mpc::view
