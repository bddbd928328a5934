// Workflow mode: the handlers that run before the page-mode handling and the
// publication of the workflow position.
#include "zolt/native_panel.h"

#include "panel_parameters.h"

namespace zolt::host {

using mpc::Area;
using mpc::Page;

namespace {

constexpr std::uint32_t sourcePreviewVelocity = 100; // the encoder press auditions at this velocity

} // namespace

// The key in first_ selects the action. true means the press is consumed, and false leaves it to
// the page-mode handling.
bool NativePanel::workflowButton()
{
    const mpc::SourceTypes types = sources();
    const Area area = workflow_.currentArea();
    switch (first_) {
    case surface::knobFx:
        requests_.request(RequestStopPreview, 0, 0);
        workflow_.knobFx(types);
        // The noise type skips validate against the oscillator sources.
        if (workflow_.type != mpc::noiseType)
            workflow_.validate(types);
        workflowPublish();
        return true;
    case surface::padFx:
        requests_.request(RequestStopPreview, 0, 0);
        // PAD FX cycles through the areas, wrapping to 0 after the last.
        workflow_.area = (workflow_.area + 1) % mpc::areaCount;
        workflowPublish();
        return true;
    case surface::b1:
    case surface::b2: {
        const bool b2 = first_ == surface::b2;
        if (area == Area::Library)
            return false; // load, and save twice, as on the library page
        if (area == Area::Sequencer)
            workflow_.sequencePage = (workflow_.sequencePage + (b2 ? 1 : mpc::sequencePageCount - 1))
                                     % mpc::sequencePageCount;
        else
            workflow_.step(b2);
        workflowPublish();
        return true;
    }
    case surface::rec:
        requests_.push(RequestRecord, 0, 0, 0);
        return true;
    case surface::stop:
        requests_.push(SequencerCommand + SeqStop, 0, 0, 0);
        return true;
    case surface::play:
        requests_.push(SequencerCommand + SeqTogglePlay, 0, 0, 0);
        return true;
    case surface::encoderPress:
        workflowClick();
        return true;
    default:
        return false; // B3 gives the display back as in page mode
    }
}

bool NativePanel::workflowEncoder(bool forward)
{
    switch (workflow_.currentArea()) {
    case Area::Editor:
        if (page() == Page::Sources)
            requests_.request(RequestStopPreview, 0, 0);
        workflow_.chooseOsc(forward, sources());
        workflowPublish();
        return true;
    case Area::Assign:
        // Adding 2 is one step back among the 3 oscillators. For example, slot 0 going back gives
        // (0 + 2) % 3 = 2. The inner modulo first brings an out-of-range slot back into range.
        workflow_.slot = (workflow_.slot % mpc::oscillatorCount + (forward ? 1 : 2)) % mpc::oscillatorCount;
        capture_->library.workflowSlot.store(workflow_.slot);
        return true;
    case Area::Sequencer:
        if (workflow_.sequencePage == mpc::SequenceStep)
            requests_.push(SequencerCommand + SeqSelect, 0, 0, forward ? 1 : 0);
        return true;
    case Area::Library:
        return false; // browsing, as on the library page
    default:
        return true;
    }
}

// true means the controller is consumed by workflow mode, and false leaves it to page mode. The
// encoder is relative: 0 is ignored, 1..64 turns forward and 65..127 turns back.
bool NativePanel::workflowControl(unsigned controller, unsigned value)
{
    PerformanceLibrary& lib = capture_->library;
    if (controller == surface::encoder)
        return value == 0 || workflowEncoder(value <= 64);
    const bool fader = controller == surface::fader;
    switch (workflow_.currentArea()) {
    case Area::Editor: {
        const mpc::SourceTypes types = sources();
        if (!workflow_.assigned(types))
            return true; // the oscillator's source changed elsewhere: wait for the next publication
        if (page() == Page::Sources) {
            sourcePicker(controller, value);
            return true;
        }
        if (fader && workflow_.type == static_cast<std::uint32_t>(OscSource::FM)) {
            // The fader picks an FM operator index, using 0..5 on a six-operator oscillator and
            // 0..3 otherwise. For example, value 64 gives 64 × 5 / 127 = 2.
            lib.fmOperator.store(value * (fmSix(workflow_.slot) ? 5 : 3) / 127);
            return true;
        }
        return false;
    }
    case Area::Assign:
        if (fader)
            return false;
        assignSource(controller - surface::k1, value);
        return true;
    case Area::Sequencer:
        return workflow_.sequencePage == mpc::SequenceSession;
    default:
        return false;
    }
}

void NativePanel::assignSource(unsigned k, unsigned value)
{
    // This rounds 0..127 to the nearest of five types 0..4. For example, 0 gives 0, 32 gives (128
    // + 63) / 127 = 1, and 127 gives 4.
    const std::uint32_t type = (value * 4 + 63) / 127; // nearest source type
    workflow_.type = type;
    workflow_.slot = k;
    capture_->library.workflowSlot.store(k);
    const mpc::Parameter source = oscillatorParameter(mpc::Parameter::OscASource, mpc::Parameter::OscBSource, k);
    requests_.request(RequestParameter, static_cast<std::uint32_t>(source), value);
    // Type 0 (Off) leaves every editorSlot entry as it was.
    if (type != 0)
        workflow_.editorSlot[type - 1] = k;
}

void NativePanel::workflowClick()
{
    PerformanceLibrary& lib = capture_->library;
    switch (workflow_.currentArea()) {
    case Area::Editor:
        if (workflow_.assigned(sources()) && page() == Page::Sources)
            requests_.push(RequestSourcePad, 0, lib.sourcePad.load() % libraryPadCount, sourcePreviewVelocity);
        return;
    case Area::Library:
        // As the load request carries it: the generation the screen shows.
        if (lib.displayed.load() == lib.slot.load() && lib.displayedGeneration.load() == lib.generation.load())
            requests_.push(RequestLoad, 0, lib.slot.load(), lib.displayedGeneration.load());
        return;
    case Area::Sequencer: {
        const NativeSequenceState& seq = capture_->sequence;
        switch (workflow_.sequencePage) {
        case mpc::SequenceSaveWav: {
            const std::uint32_t wav = seq.wavState.load();
            const bool exporting = wav == static_cast<std::uint32_t>(WavState::Prepared)
                                   || wav == static_cast<std::uint32_t>(WavState::Recording);
            // While a WAV export is prepared or recording, the click stops it; otherwise it starts
            // a loop export.
            requests_.push(exporting ? SequencerCommand + SeqStop : RequestExportLoop, 0, 0, 0);
            return;
        }
        case mpc::SequenceStep:
            requests_.push(SequencerCommand + SeqToggleStep, 0, static_cast<std::uint32_t>(seq.selected.load() % 16),
                           0);
            return;
        case mpc::SequenceSession:
            lib.sessionSaveStatus.store(1);
            lib.sessionSaveRequest.fetch_add(1);
            return;
        default: // LIVE and SETUP
            requests_.push(RequestRecord, 0, 0, 0);
            return;
        }
    }
    default:
        return;
    }
}

// Editor validation runs first so that the page chosen from workflow_ is valid. The sequence view
// is toggled to match the area, with the sequence setting clamped to Setup. The oscEditor store
// comes after selectPage, which also writes oscEditor, so the workflow's value wins.
void NativePanel::workflowPublish()
{
    if (capture_ == nullptr)
        return;
    PerformanceLibrary& lib = capture_->library;
    const Area area = workflow_.currentArea();
    if (area == Area::Editor)
        workflow_.validate(sources());
    if ((area == Area::Sequencer) != sequenceView())
        requests_.toggleSequenceView();
    if (area == Area::Sequencer)
        requests_.push(SequencerCommand + SeqSetSetting, 0, 0,
                       workflow_.sequencePage < mpc::SequenceSetup ? workflow_.sequencePage : mpc::SequenceSetup);
    selectPage(workflow_.page());
    lib.workflowArea.store(workflow_.area);
    lib.workflowType.store(workflow_.type);
    lib.workflowSlot.store(workflow_.slot);
    lib.workflowIndex.store(workflow_.index());
    lib.workflowSequencePage.store(workflow_.sequencePage);
    if (area == Area::Editor)
        lib.oscEditor.store(workflow_.type == mpc::noiseType ? 3 : workflow_.slot);
}

} // namespace zolt::host
