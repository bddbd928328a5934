// Knobs, fader, encoder and main volume: the sequencer's settings with
// pickup, the library browser and name editor, the source picker, and the
// parameter path of the sound pages.
#include "zolt/native_panel.h"

#include "panel_parameters.h"
#include "zolt/page_order.h"

namespace zolt::host {

using mpc::Page;
using mpc::Parameter;

namespace {

// K1–K3 arrive as indices 0–2 (c - k1), so the fader uses slot 3 in last_, in the pickup bits and
// in the macro table.
constexpr unsigned faderControl = 3; // last_ and the parameter path index of the fader

// The characters of a preset name, indexed by a knob: a space first.
constexpr char nameCharacters[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_().+";
// A knob value from 0 to 127 picks index value * 68 / 127, so 0 gives the leading space and 127
// gives the last character.
constexpr unsigned nameCharacterCount = sizeof(nameCharacters) - 1;
static_assert(nameCharacterCount == 69);

std::uint64_t atMost(std::uint64_t v, std::uint64_t limit) { return v < limit ? v : limit; }

bool fmModePage(Page page) { return page == Page::AFmMode || page == Page::BFmMode || page == Page::CFmMode; }

bool bankSelector(Parameter p)
{
    return p == Parameter::WtBank || p == Parameter::OscABank || p == Parameter::OscBBank || p == Parameter::OscCBank;
}

} // namespace

// The diagnostic words hold the control count, the value with the controller shifted above 7 bits,
// and the page shifted by 2 with visibility in bit 0 and the sequence view in bit 1.
void NativePanel::controllerMessage(unsigned value)
{
    const unsigned c = first_;
    if ((c >= surface::k1 && c <= surface::k3) || c == surface::fader) {
        // Diagnostics of the controls that reach the panel.
        stats_.reserved[0].fetch_add(1);
        stats_.reserved[1].store(value | c << 7);
        stats_.reserved[2].store(static_cast<std::uint64_t>(page()) << 2 | (visible() ? 1 : 0)
                                 | (sequenceView() ? 2 : 0));
    }
    if (c == surface::mainVolume) {
        // Handled before the ownership check, so the volume is tracked even while the panel is
        // hidden. It rescales 0..127 to 0..16383 with rounding: 64 gives (1048512 + 63) / 127 =
        // 8256, and 127 gives 16383.
        state_.masterVolume.store((value * 16383 + 63) / 127);
        state_.masterSeen.store(1);
        return;
    }
    if (!owned_ || !visible())
        return;
    if (workflowEnabled() && workflowControl(c, value))
        return;
    const bool sequencer = sequenceView();
    if (!sequencer && page() == Page::Sources) {
        sourcePicker(c, value);
        return;
    }
    if (!sequencer && page() == Page::Info)
        return; // knobs, fader and encoder do nothing there
    pickup();
    // Relative encoding: 0 is ignored, 1 to 64 step forward and 65 to 127 step backward.
    if (c == surface::encoder) {
        if (value != 0)
            encoder(value <= 64);
    } else if (c == surface::fader) {
        // In record setup (setting 3), the fader switches sync at the midpoint instead of acting
        // as a parameter.
        if (sequencer && sequence()->setting.load() == 3)
            requests_.request(SequencerCommand + SeqSetSync, 0, value >= 64 ? 1 : 0);
        else
            parameterKnob(faderControl, value);
    } else {
        knob(c - surface::k1, value);
    }
}

// The library slot wraps over the range 0..total: forward from total goes to 0, and backward from
// 0 goes to total.
void NativePanel::encoder(bool forward)
{
    const bool sequencer = sequenceView();
    const Page current = page();
    if (!sequencer && current == Page::Library) {
        if (PerformanceLibrary* lib = library()) {
            const std::uint32_t slot = lib->slot.load(), total = lib->total.load();
            if (forward)
                selectLibrary(slot >= total ? 0 : slot + 1);
            else
                selectLibrary(slot == 0 ? total : slot - 1);
        }
        return;
    }
    if (!sequencer && mpc::encoderSelectsPages(current))
        selectPage(mpc::commonAdjacent(current, forward, hybrid()));
    else if (sequencer)
        requests_.request(SequencerCommand + SeqSelect, 0, forward ? 1 : 0);
    else
        requests_.request(RequestPresetStep, 0, forward ? 1 : 0);
}

// On the Play page, K1 sets the pad base in 12-note steps from 0 to 108; for example, 64 gives 64
// * 9 / 127 = 4, which is 48. K2 arms and K3 takes, both switching at values above 63.
void NativePanel::knob(unsigned k, unsigned value)
{
    if (sequenceView()) {
        sequencerKnob(k, value);
        return;
    }
    const Page current = page();
    if (current == Page::Play) {
        if (k == 0)
            state_.padBase.store(value * 9 / 127 * 12);
        else if (k == 1)
            requests_.request(SequencerCommand + SeqArm, 0, value > 63 ? 1 : 0);
        else
            requests_.request(RequestTake, 0, value > 63 ? 1 : 0);
        state_.pickup.fetch_and(~(std::uint64_t{1} << k));
        return;
    }
    if (current == Page::Library) {
        libraryKnob(k, value);
        return;
    }
    parameterKnob(k, value);
}

// K1 spans slots 0..total, K2 moves the cursor over 0..94 and K3 edits the name. Every knob move
// cancels a pending save confirmation.
void NativePanel::libraryKnob(unsigned k, unsigned value)
{
    PerformanceLibrary* lib = library();
    if (lib == nullptr)
        return;
    if (k == 0) {
        const std::uint64_t total = lib->total.load();
        selectLibrary(static_cast<std::uint32_t>(total * value / 127));
    } else if (k == 1) {
        lib->cursor.store(value * 94 / 127);
    } else {
        editName(value);
    }
    lib->confirm.store(0);
}

void NativePanel::editName(unsigned value)
{
    // Dereferences library() without a null check; libraryKnob has already tested it.
    PerformanceLibrary& lib = *library();
    if (lib.displayed.load() != lib.slot.load())
        return; // only the loaded preset's name is edited
    const char character = nameCharacters[value * (nameCharacterCount - 1) / 127];
    // Taking the modulus with libraryNameBytes - 1 keeps the last byte free for the terminator
    // written below.
    const std::uint32_t at = lib.cursor.load() % (libraryNameBytes - 1);
    // Odd while the name is being rewritten.
    lib.nameEdited.fetch_add(1);
    // Zero bytes before the cursor become spaces, so an earlier terminator cannot hide the new
    // character.
    for (std::uint32_t i = 0; i < at; ++i)
        if (lib.name[i].load() == 0)
            lib.name[i].store(' ');
    lib.name[at].store(static_cast<std::uint8_t>(character));
    lib.name[libraryNameBytes - 1].store(0);
    lib.nameEdited.fetch_add(1);
}

// K1 spans projects 0..count-1, treating a count of 0 as 1. K2 and, in workflow mode, K3 switch at
// the midpoint. The fader picks a layer from 0 to 7, and without the workflow K3 picks an editor
// target from 0 to 3.
void NativePanel::sourcePicker(unsigned controller, unsigned value)
{
    PerformanceLibrary* lib = library();
    if (lib == nullptr)
        return;
    switch (controller) {
    case surface::k1: {
        const std::uint64_t projects = lib->projectCount.load();
        lib->sourceProject.store(static_cast<std::uint32_t>(((projects > 0 ? projects : 1) - 1) * value / 127));
        break;
    }
    case surface::k2:
        lib->sourcePadBank.store(value > 63 ? 1 : 0);
        break;
    case surface::k3:
        if (!workflowEnabled()) {
            lib->oscEditor.store(value * 3 / 127); // the assignment target, 3 the noise
        } else if ((value > 63 ? 1u : 0u) != lib->sourceMode.load()) {
            // Project pads or factory WAVs; the watcher scans afresh.
            lib->sourceMode.store(value > 63 ? 1 : 0);
            lib->sourceScan.fetch_add(1);
            requests_.request(RequestStopPreview, 0, 0);
        }
        break;
    case surface::fader:
        lib->sourceLayer.store(value * 7 / 127);
        break;
    case surface::encoder:
        if (value != 0) {
            const std::uint32_t pad = lib->sourcePad.load();
            // The pad index stays below libraryPadCount: forward adds 1 and backward adds 31
            // before the modulus.
            lib->sourcePad.store((pad + (value <= 64 ? 1 : 31)) % libraryPadCount);
        }
        break;
    default:
        break;
    }
}

// A step word packs the note in bits 0–6, velocity in bits 7–13 and gate in bits 14–20. Masking
// the selected index with 63 keeps it within the 64 step slots.
void NativePanel::sequencerKnob(unsigned k, unsigned value)
{
    const NativeSequenceState& seq = *sequence();
    const std::uint64_t setting = seq.setting.load();
    const std::uint32_t w = seq.steps[seq.selected.load() & 63].load();
    const auto v = static_cast<std::int64_t>(value);
    std::uint32_t command = 0;
    std::int64_t sent = 0, position = 0;
    switch (setting) {
    case 0: { // live
        const auto tempo = static_cast<std::int64_t>(atMost(seq.tempo.load(), 240));
        const auto grid = static_cast<std::int64_t>(atMost(seq.grid.load(), 14));
        const auto length = static_cast<std::int64_t>(atMost(seq.length.load(), 64));
        const std::uint32_t commands[3] = {SeqTempo, SeqGrid, SeqLength};
        // Live ranges: tempo 40..240, grid 0..14 and length 1..64. The tempo position inverts the
        // tempo mapping; for example, tempo 120 gives (1905 - 635) / 25 = 50, and a knob at 50
        // sends 40 + 10000 / 127 = 118.
        const std::int64_t values[3] = {40 + v * 200 / 127, v * 14 / 127, 1 + v * 63 / 127};
        const std::int64_t positions[3] = {((127 * tempo) / 8 - 635) / 25, grid * 127 / 14, (length - 1) * 127 / 63};
        command = commands[k];
        sent = values[k];
        position = positions[k];
        break;
    }
    case 2: { // step editing
        const std::uint32_t commands[3] = {SeqNote, SeqVelocity, SeqGate};
        // Velocity and gate are never sent below 1.
        const std::int64_t values[3] = {v, v > 1 ? v : 1, v > 1 ? v : 1};
        const std::int64_t positions[3] = {w & 0x7F, (w >> 7) & 0x7F, (w >> 14) & 0x7F};
        command = commands[k];
        sent = values[k];
        position = positions[k];
        break;
    }
    case 3: { // record setup
        const auto recordMode = static_cast<std::int64_t>(atMost(seq.recordMode.load(), 1));
        const auto countIn = static_cast<std::int64_t>(atMost(seq.countIn.load(), 2));
        const auto metronome = static_cast<std::int64_t>(atMost(seq.metronome.load(), 2));
        const std::uint32_t commands[3] = {SeqRecordMode, SeqCountIn, SeqMetronome};
        const std::int64_t values[3] = {v >= 64 ? 1 : 0, 2 * v / 127, 2 * v / 127};
        const std::int64_t positions[3] = {recordMode * 127, countIn * 127 / 2, metronome * 127 / 2};
        command = commands[k];
        sent = values[k];
        position = positions[k];
        break;
    }
    // Any other setting value also returns here.
    default: // 1 (save wav): the knobs do nothing
        return;
    }
    // Pickup: a knob that needs picking up acts once it crosses the current
    // value's position or comes within 2 of it.
    const std::int64_t previous = last_[k];
    // A missing previous position (last_ below 0) never counts as crossing. For example, with
    // position 50, a previous value of 40 and a new value of 55, the knob crosses and acts at
    // once.
    const bool crosses = previous >= 0
                         && ((previous <= position && position <= v) || (v <= position && position <= previous));
    last_[k] = static_cast<std::int32_t>(value);
    const std::uint64_t bit = std::uint64_t{1} << k;
    const std::int64_t distance = v > position ? v - position : position - v;
    // A knob whose pickup bit is clear always acts.
    if ((state_.pickup.load() & bit) != 0 && !crosses && distance >= 3)
        return;
    state_.pickup.fetch_and(~bit);
    requests_.request(SequencerCommand + command, 0, static_cast<std::uint32_t>(sent));
}

void NativePanel::parameterKnob(unsigned k, unsigned value)
{
    const bool sequencer = sequenceView();
    const Page current = page();
    const int osc = context(current);
    // K2 on the FM mode pages chooses an operator from 0 to 5 or 0 to 3 and sends no parameter.
    if (!sequencer && k == 1 && fmModePage(current)) {
        // K2 on the FM mode pages chooses the operator.
        if (PerformanceLibrary* lib = library())
            lib->fmOperator.store(value * (fmSix(static_cast<unsigned>(osc)) ? 5 : 3) / 127);
        return;
    }
    if (!sequencer && k == 2 && current == Page::Lfo2)
        return;
    Parameter parameter;
    if (current == Page::Performance) {
        const Parameter macros[4] = {Parameter::MacroBright, Parameter::MacroMove, Parameter::MacroBite,
                                     Parameter::MacroSpace};
        parameter = macros[k];
    } else if (k == faderControl) {
        parameter = Parameter::Cutoff;
    } else {
        const PerformanceLibrary* lib = library();
        const std::uint32_t op = lib != nullptr ? lib->fmOperator.load() : 0;
        // FM mode counts as on when the oscillator's published mode value is at or above 8192.
        const bool fmMode = osc >= 0
                            && published(oscillatorParameter(Parameter::OscAFmMode, Parameter::OscBFmMode,
                                                             static_cast<unsigned>(osc)))
                                   >= 8192;
        parameter = mpc::fmPageParameter(current, k, op, fmMode);
    }
    // On a Start page, K3 becomes grain reverse for a granular source and the fine-tune parameter
    // for any other source except FM, which keeps the fmPageParameter choice.
    if (k == 2 && (current == Page::AStart || current == Page::BStart || current == Page::CStart)) {
        const auto o = static_cast<unsigned>(osc);
        const std::uint32_t source = oscSource(o);
        if (source == static_cast<std::uint32_t>(OscSource::Granular))
            parameter = oscillatorParameter(Parameter::OscAGrainReverse, Parameter::OscBGrainReverse, o);
        else if (source != static_cast<std::uint32_t>(OscSource::FM))
            parameter = oscillatorParameter(Parameter::OscAFine, Parameter::OscBFine, o);
    }
    const mpc::ParameterScale scale = mpc::parameterInfo(parameter).scale;
    const bool named = static_cast<unsigned>(parameter) >= static_cast<unsigned>(Parameter::OscASource)
                       && (scale == mpc::ParameterScale::Choice || scale == mpc::ParameterScale::Wave);
    // last_ is not updated for bank selectors or for choice and wave parameters from OscASource
    // onward, so those knobs leave the stored position unchanged.
    if (!bankSelector(parameter) && !named)
        last_[k] = static_cast<std::int32_t>(value);
    state_.pickup.fetch_and(~(std::uint64_t{1} << k));
    requests_.request(RequestParameter, static_cast<std::uint32_t>(parameter), value);
}

} // namespace zolt::host
