// The snapshot of one frame: every word the screens read, copied out of the
// shared regions and bounded before it selects a text, an index or a count.
#include "wave_picture.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/preset_sanitize.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace zolt::mpc {

namespace {

using host::PerformanceCapture;
using host::PerformanceLibrary;
using host::PerformanceState;
using host::PublishedSound;

// Used for the published sound, the edited name and the sequencer revision. Each stops after this
// many torn reads.
constexpr int readAttempts = 4;
constexpr std::uint32_t parameterMax = host::parameterValueMax;
constexpr std::uint32_t switchOn = 8192; // a published switch at or above half way
constexpr std::uint32_t lastBank = bankSlotCount - 1;
constexpr unsigned oscParameterStride = 16;
// The number of 16-step banks in the sequence. The bank word wraps modulo this count.
constexpr unsigned sequenceBanks = host::sequenceStepCount / padCount;
// A step word, or an extra-note word, with this bit set counts as one note.
constexpr std::uint32_t noteFlag = 1u << 21;

std::uint32_t bounded(std::uint64_t value, std::uint32_t most)
{
    // Saturates rather than wrapping: 5 000 000 000 with most = UINT32_MAX gives UINT32_MAX.
    return value > most ? most : static_cast<std::uint32_t>(value);
}

std::uint32_t word(const PublishedSound& sound, Parameter p)
{
    // Clamps to parameterMax, so normalizing and `nearest` never see a word above the range.
    return std::min<std::uint32_t>(sound.parameters[static_cast<unsigned>(p)], parameterMax);
}

// value x scale / 16383 to the nearest integer, as the panel reads a
// published choice.
std::uint32_t nearest(std::uint32_t value, std::uint32_t scale)
{
    // Rounds half up. With value 16383 and scale 4: (131064 + 16383) / 32766 = 4. With value 8192
    // and scale 4, the result is 2.
    return (2 * value * scale + parameterMax) / (2 * parameterMax);
}

// The source type of oscillator n as the panel sees it: in workflow mode a
// classic sound is read as the oscillators its engine amounts to.
std::uint32_t oscSource(const PublishedSound& sound, unsigned n, bool workflow)
{
    const bool hybrid = word(sound, Parameter::HybridEnabled) >= switchOn;
    // In hybrid layout, or outside workflow mode, each oscillator's own source choice is read.
    // These choices sit oscParameterStride parameters apart, with five values (0..4).
    if (!workflow || hybrid) {
        const auto p = static_cast<Parameter>(static_cast<unsigned>(Parameter::OscASource) + oscParameterStride * n);
        return nearest(word(sound, p), 4);
    }
    const std::uint32_t engine = nearest(word(sound, Parameter::EngineType), 2);
    // For a classic sound, engine choice 1 or 2 becomes source 2 or 3 on oscillator 0, with the
    // others off.
    if (engine > 0)
        return n == 0 ? engine + 1 : 0;
    // Engine 0 gives source 1 to oscillators 0 and 1. Oscillator 2 gets it only when the sub level
    // is non-zero.
    return n < 2 || word(sound, Parameter::SubLevel) != 0 ? 1 : 0;
}

// The factory sound with every published parameter applied. The layout
// switch goes last: replaying an oscillator parameter converts a classic
// sound to the hybrid layout, and the screen must show the layout the sound
// really has.
Preset publishedPreset(const PublishedSound& sound)
{
    // Preset numbers are 1-based. 0, or any number past the factory count, asks factoryPreset for
    // index -1.
    const bool factory = sound.preset >= 1 && sound.preset <= factoryPresetCount;
    Preset preset = factoryPreset(factory ? static_cast<int>(sound.preset) - 1 : -1);
    const auto normalized = [&](Parameter p) {
        return static_cast<float>(word(sound, p)) / static_cast<float>(parameterMax);
    };
    for (unsigned i = 0; i < parameterCount; ++i) {
        const auto p = static_cast<Parameter>(i);
        if (p != Parameter::HybridEnabled)
            setParameterNormalized(preset, p, normalized(p));
    }
    setParameterNormalized(preset, Parameter::HybridEnabled, normalized(Parameter::HybridEnabled));
    return preset;
}

template <std::size_t N>
void loadName(const std::atomic<std::uint8_t>* field, std::size_t size, char (&out)[N])
{
    // Passing N bounds the copy by the destination array's own size.
    host::loadText(field, size, out, N);
}

// The name being edited, copied while the panel is not writing it.
void loadEditedName(const PerformanceLibrary& library, char (&out)[97])
{
    // An odd counter is treated as an edit in progress. A copy counts only if the counter was even
    // before and unchanged after. If every attempt is torn, the last copy stays in `out`.
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        const std::uint32_t before = library.nameEdited.load();
        loadName(library.name, host::libraryNameBytes, out);
        if ((before & 1u) == 0 && library.nameEdited.load() == before)
            return;
    }
}

WorkflowScreenState workflowState(const PerformanceCapture* capture,
                                  const PublishedSound& sound)
{
    WorkflowScreenState w;
    // Without a capture region the defaults stand. Workflow stays off, so chooseRenderer never
    // picks the session page or the editor fallback.
    if (capture == nullptr)
        return w;
    const PerformanceLibrary& library = capture->library;
    const host::NativeSequenceState& sequence = capture->sequence;
    w.enabled = library.workflowEnabled.load() != 0;
    // Area and type saturate at their last value. Slot and sequence page wrap modulo their counts.
    w.area = bounded(library.workflowArea.load(), areaCount - 1);
    w.type = bounded(library.workflowType.load(), noiseEditorType);
    w.slot = library.workflowSlot.load() % hybridOscillatorCount;
    w.index = library.workflowIndex.load();
    w.sequencePage = library.workflowSequencePage.load() % sequencePages;
    w.sessionStatus = library.sessionSaveStatus.load();
    // sound.sequence is the revision the sound was read at. The session is dirty when the sequence
    // changed since its save, or when the saved patch revision differs from that revision.
    w.dirty = sequence.savedVersion.load() != sequence.version.load() ||
              sequence.savedPatchVersion.load() != sound.sequence;
    // An oscillator that is off has nothing to edit; the noise source always has.
    w.assigned = w.type == noiseEditorType || (w.type != 0 && oscSource(sound, w.slot, true) == w.type);
    return w;
}

bool noiseBankShown(Page page, const WorkflowScreenState& workflow)
{
    const auto n = static_cast<unsigned>(page);
    // This relies on the noise pages being contiguous from Noise through NoiseWav in Page.
    const bool noisePages = n >= static_cast<unsigned>(Page::Noise) && n <= static_cast<unsigned>(Page::NoiseWav);
    const bool noiseEditor = workflow.enabled && workflow.area == static_cast<std::uint32_t>(Area::Editor) &&
                             workflow.type == noiseEditorType;
    return noisePages || noiseEditor;
}

void soundState(const PerformanceState& state, const PerformanceCapture* capture, const PublishedSound& sound,
                const ScreenRegions& regions, ScreenState& out)
{
    const PerformanceLibrary* library = capture != nullptr ? &capture->library : nullptr;
    out.workflow = workflowState(capture, sound);
    // The page word wraps modulo pageCount, so any value names a real page.
    out.page = static_cast<Page>(state.page.load() % pageCount);
    out.preset = publishedPreset(sound);
    // In workflow mode a classic sound is shown in hybrid layout. The noise editor then clears the
    // hybrid flag again on the converted preset.
    if (out.workflow.enabled && !out.preset.hybrid) {
        out.preset = hybridFromLegacy(out.preset);
        if (out.workflow.type == noiseEditorType)
            out.preset.hybrid = false;
    }
    out.masterSeen = state.masterSeen.load() != 0;
    out.stepArmed = capture != nullptr && capture->sequence.armed.load() != 0;
    out.presetFamily = library != nullptr ? library->family.load() : 0;
    // Without workflow mode or a library, the edited oscillator is the page's source context, or 0
    // when that is negative.
    const int context = sourceContext(out.page);
    if (out.workflow.enabled)
        out.oscEditor = out.workflow.slot;
    else if (library != nullptr)
        out.oscEditor = library->oscEditor.load() % hybridOscillatorCount;
    else
        out.oscEditor = context >= 0 ? static_cast<std::uint32_t>(context) : 0;
    const HybridOscillator& edited = out.preset.osc[out.oscEditor];
    // fmSix at or above 0.5 means six operators. The operator word wraps first by fmOperatorCount,
    // then by this count, so it always indexes an existing operator.
    const std::uint32_t operators = edited.fmSix >= 0.5f ? 6 : 4;
    out.fmOperator = library != nullptr ? library->fmOperator.load() % fmOperatorCount % operators : 0;

    // A pad lights when its key bit or its held bit is set. Only bits 0..15 are read.
    const std::uint64_t keys = state.keys.load() | state.padHeld.load();
    for (unsigned i = 0; i < padCount; ++i)
        out.pads[i] = ((keys >> i) & 1u) != 0;
    const std::uint64_t pickup = state.pickup.load();
    // Bits 0..3 are K1, K2, K3 and the fader, in that order.
    for (unsigned i = 0; i < 4; ++i)
        out.pickupRequired[i] = ((pickup >> i) & 1u) != 0;

    const bool factory = sound.preset >= 1 && sound.preset <= factoryPresetCount;
    // A user preset shows its stored name; otherwise the factory name for the published number is
    // shown.
    if (library != nullptr && library->activeUser.load() != 0)
        loadName(library->activeName, sizeof out.presetName - 1, out.presetName);
    else
        std::snprintf(out.presetName, sizeof out.presetName, "%s",
                      factoryName(factory ? static_cast<int>(sound.preset) - 1 : -1));

    // The bank is the edited oscillator's in hybrid layout, the sound's wavetable bank otherwise,
    // and the noise bank on noise pages or in the noise editor. Clamping to lastBank keeps the
    // waveNames index in range.
    std::uint32_t bank = out.preset.hybrid ? edited.bank : out.preset.wtBank;
    if (noiseBankShown(out.page, out.workflow))
        bank = out.preset.noiseBank;
    bank = std::min(bank, lastBank);
    if (library != nullptr)
        loadName(library->waveNames[bank], host::bankNameBytes, out.wavetableName);
    else
        out.wavetableName[0] = '\0';

    // The morph word saturates at parameterMax and is scaled to 0..1.
    const std::uint64_t morph = out.preset.hybrid ? state.oscillatorMorph[out.oscEditor].load() : state.wavetableMorph.load();
    out.wavetablePosition = static_cast<float>(bounded(morph, parameterMax)) / static_cast<float>(parameterMax);
    out.voices = bounded(state.voices.load(), UINT32_MAX);
    out.presetNumber = bounded(sound.preset, UINT32_MAX);
    out.midiPorts = bounded(state.channel.load(), UINT32_MAX);
    out.midiActivity = false;
    out.recording = state.recording.load() != 0;
    // The pad base saturates at 127, the top MIDI note.
    out.baseNote = static_cast<int>(bounded(state.padBase.load(), 127));
    view::fillWavePictures(out, bank, regions.waves, regions.grains, state.wavetableStatus.load());
}

// Where KNOB FX returns from the picker: the page of the target it belongs to.
Page pickerReturn(std::uint32_t target, const PublishedSound& sound, bool workflow)
{
    static constexpr Page granular[] = {Page::AGranular, Page::BGranular, Page::CGranular};
    static constexpr Page wavetable[] = {Page::AWT, Page::BWT, Page::CWT};
    static constexpr Page type[] = {Page::AType, Page::BType, Page::CType};
    // Target 3 is the noise source. Any larger target returns to oscillator C's type page, so the
    // arrays below are indexed only by 0..2.
    if (target == 3)
        return Page::NoiseWav;
    if (target > 3)
        return Page::CType;
    const std::uint32_t source = oscSource(sound, target, workflow);
    if (source == static_cast<std::uint32_t>(OscSource::Granular))
        return granular[target];
    if (source == static_cast<std::uint32_t>(OscSource::Wavetable))
        return wavetable[target];
    return type[target];
}

void sourcesState(const PerformanceLibrary& library, const PublishedSound& sound, bool workflow,
                  SourcesScreenState& out)
{
    out.workflow = workflow;
    // The target is kept as published; pickerReturn handles values above 3.
    out.oscillator = library.oscEditor.load();
    out.returnPage = pickerReturn(out.oscillator, sound, workflow);
    // Clamped because it indexes projectNames below.
    out.project = std::min<std::uint32_t>(library.sourceProject.load(), host::libraryProjectCount - 1);
    out.projects = library.projectCount.load();
    out.pad = library.sourcePad.load();
    out.layer = library.sourceLayer.load();
    out.status = library.sourceStatus.load();
    // Only the low bit is kept, so the pads read entries 0..15 or 16..31 of sourceAvailable.
    out.bank = library.sourcePadBank.load() & 1u;
    out.mode = library.sourceMode.load();
    out.preview = library.sourcePreviewActive.load() != 0;
    for (unsigned i = 0; i < padCount; ++i) {
        // In factory mode each pad shows whether its factory bank exists; otherwise it shows the
        // project pad's availability in the shown bank.
        out.available[i] = out.mode != 0 ? library.factoryBanks[i].load() != 0
                                         : library.sourceAvailable[i + padCount * out.bank].load() != 0;
    }
    loadName(library.projectNames[out.project], host::bankNameBytes, out.projectName);
    loadName(library.sourceName, sizeof library.sourceName, out.sampleName);
}

void libraryState(const PerformanceLibrary& library, LibraryScreenState& out)
{
    out.slot = library.slot.load();
    out.total = library.total.load();
    out.cursor = library.cursor.load();
    out.status = library.status.load();
    out.occupied = library.selectedExists.load() != 0;
    loadEditedName(library, out.name);
    loadName(library.selectedName, host::libraryNameBytes, out.stored);
}

const char* gridName(std::uint64_t grid)
{
    // A grid word out of range shows "?". snprintf then cuts any text to fit the 6-byte field.
    return grid < gridCount ? gridText(static_cast<std::uint32_t>(grid)) : "?";
}

// One reading of the sequencer's words; the caller checks the revision.
void readSequence(const host::NativeSequenceState& s, NativeSequenceScreenState& out)
{
    out.countIn = bounded(s.countIn.load(), UINT32_MAX);
    out.recordMode = bounded(s.recordMode.load(), UINT32_MAX);
    out.metronome = bounded(s.metronome.load(), UINT32_MAX);
    out.countdown = bounded(s.countdown.load(), UINT32_MAX);
    out.overflow = s.overflow.load() != 0;
    out.tempo = bounded(s.tempo.load(), UINT32_MAX);
    // The length stays within 1..sequenceStepCount. Position and selection wrap, so both index
    // steps safely.
    out.length = std::max<std::uint32_t>(1, bounded(s.length.load(), host::sequenceStepCount));
    out.position = static_cast<std::uint32_t>(s.position.load() % host::sequenceStepCount);
    out.selected = static_cast<std::uint32_t>(s.selected.load() % host::sequenceStepCount);
    out.setting = bounded(s.setting.load(), UINT32_MAX);
    out.playing = s.playing.load() != 0;
    out.armed = s.armed.load() != 0;
    std::snprintf(out.grid, sizeof out.grid, "%s", gridName(s.grid.load()));
    // The playing bank follows the play position, except while steps are edited.
    const bool followPlay = out.playing && out.setting != 2;
    // While playing, the bank holding the play position is shown. For example, position 37 shows
    // bank 2, steps 32..47.
    out.bank = followPlay ? out.position / padCount : static_cast<std::uint32_t>(s.bank.load() % sequenceBanks);
    for (unsigned i = 0; i < padCount; ++i) {
        const unsigned step = out.bank * padCount + i;
        out.steps[i] = s.steps[step].load();
        // The main step counts as one note when flagged. Each flagged extra note adds one more.
        unsigned notes = (out.steps[i] & noteFlag) != 0;
        for (unsigned e = 0; e < host::sequenceExtraNotes; ++e)
            notes += (s.extra[step][e].load() & noteFlag) != 0;
        out.noteCounts[i] = notes;
    }
    // The selected step may lie in a bank other than the one shown.
    out.selectedStep = s.steps[out.selected].load();
    out.wavState = s.wavState.load();
    out.wavTake = s.wavTake.load();
    out.wavProgress = s.wavProgress.load();
    out.wavTotal = s.wavTotal.load();
    loadName(s.wavName, sizeof s.wavName, out.wavName);
    out.syncMode = s.syncMode.load();
    out.syncStatus = s.syncStatus.load();
    out.syncWait = s.syncWait.load();
    out.syncBpmMilli = s.syncBpmMilli.load();
}

void sequenceState(const PerformanceState& state, const PerformanceCapture& capture, const ScreenState& sound,
                   NativeSequenceScreenState& out)
{
    const host::NativeSequenceState& s = capture.sequence;
    // Each attempt rewrites every field readSequence fills. If all four attempts are torn, the
    // last reading stands.
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        const std::uint64_t start = host::readRevision(s.version);
        readSequence(s, out);
        if (host::revisionHeld(s.version, start))
            break;
    }
    // These fields come from the sound snapshot, so soundState must run before this.
    out.workflow = sound.workflow.enabled;
    out.preset = sound.presetNumber;
    out.recording = state.recording.load() != 0;
    out.dirty = sound.workflow.dirty;
    const std::uint64_t pickup = state.pickup.load();
    for (unsigned k = 0; k < 3; ++k)
        out.pickup[k] = ((pickup >> k) & 1u) != 0;
}

} // namespace

bool takeScreenFrame(const ScreenRegions& regions, ScreenFrame& out)
{
    if (regions.state == nullptr)
        return false;
    const PerformanceState& state = *regions.state;
    PublishedSound sound;
    // Without a consistent sound there is nothing to draw from. `out` may keep an older frame's
    // contents.
    if (!host::readPublishedSound(state, sound, readAttempts))
        return false;
    const PerformanceCapture* capture = regions.capture;
    // The sound state is filled first: chooseRenderer, the session screen and the sequencer state
    // all read from it.
    soundState(state, capture, sound, regions, out.sound);
    const bool sequenceView = capture != nullptr && capture->sequenceView.load() != 0;
    out.renderer = chooseRenderer(out.sound.workflow, capture != nullptr, sequenceView, out.sound.page);
    // Only the chosen renderer's state is refreshed; the others keep whatever they held. capture
    // is non-null here, because chooseRenderer returns these three renderers only when a capture
    // region is present.
    switch (out.renderer) {
    case ScreenRenderer::Sources: sourcesState(capture->library, sound, out.sound.workflow.enabled, out.sources); break;
    case ScreenRenderer::Library: libraryState(capture->library, out.library); break;
    case ScreenRenderer::Sequence: sequenceState(state, *capture, out.sound, out.sequence); break;
    default: break;
    }
    return true;
}

} // namespace zolt::mpc
