// The recorder's exchange with the watcher: library loads and stores,
// pad-source requests and previews, the loop export and the record button
// (events 100..107), and the watcher's answers. A request quotes the state
// it was made in (the library's generation, the name-edit count, the
// preview serial) so that an answer to an older state is dropped.
#include "zolt/capture_recorder.h"

#include "zolt/native_sequence.h"
#include "zolt/performance_midi.h"
#include "zolt/performance_target.h"
#include "zolt/preset_sanitize.h"

#include <cstring>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
using host::LibraryKind;
using host::LibraryStatus;

// `sourceStatus` values of the pad-source exchange.
constexpr std::uint32_t sourceBusy = 1;      // the watcher is scanning or loading
constexpr std::uint32_t sourceAssigned = 2;  // factory entry assigned and previewing
constexpr std::uint32_t sourceSent = 3;      // request sent
constexpr std::uint32_t sourceNoEntry = 4;   // no factory entry for that pad
constexpr std::uint32_t sourceQueueFull = 7;

// Bytes of a pad-source request's `name`: the scan generation, the preview
// serial and whether a preview is wanted.
constexpr std::size_t scanAt = 0, serialAt = 4, previewAt = 8;

constexpr float assignedOscillatorLevel = 0.5f;
constexpr float assignedNoiseLevel = 0.25f;
constexpr std::uint32_t sampleNoiseColor = 3;

std::uint32_t kindOf(LibraryKind k) { return static_cast<std::uint32_t>(k); }
std::uint32_t statusOf(LibraryStatus s) { return static_cast<std::uint32_t>(s); }

void putWord(char* bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes + at, &value, sizeof value);
}

// A request for `pad` of the chosen project and layer, for the oscillator
// being edited, quoting the scan it was chosen from.
host::LibraryMessage padSourceRequest(const host::PerformanceLibrary& lib, std::uint32_t pad)
{
    host::LibraryMessage m;
    m.kind = kindOf(LibraryKind::PadSource);
    m.slot = lib.sourceProject.load(relaxed);
    m.pad = pad;
    m.layer = lib.sourceLayer.load(relaxed);
    m.oscillator = lib.oscEditor.load(relaxed);
    putWord(m.name, scanAt, lib.sourceScan.load(relaxed));
    return m;
}

void sendPadSource(host::PerformanceLibrary& lib, const host::LibraryMessage& m)
{
    lib.sourceStatus.store(lib.requests.push(m) ? sourceSent : sourceQueueFull, relaxed);
}

} // namespace

void CaptureRecorder::request(const Event& e, PerformanceTarget& target)
{
    namespace K = event_kind;
    switch (e.kind) {
    case K::libraryLoad:
    case K::libraryStore:
        libraryRequest(e);
        break;
    case K::sourceLoad:
    case K::sourcePad:
    case K::previewStop:
    case K::sourceEntry:
        sourceRequest(e, target);
        break;
    case K::exportLoop:
        exportLoop(target);
        break;
    case K::recordArm:
        recordButton(target);
        break;
    default:
        break;
    }
}

void CaptureRecorder::libraryRequest(const Event& e)
{
    host::PerformanceLibrary& lib = capture_.library;
    const std::uint32_t slot = e.note;
    if (slot > lib.total.load(relaxed))
        return;
    const bool store = e.kind == event_kind::libraryStore;
    if (store) {
        // The name must not be half edited nor edited since the press, and
        // the list and the selection must still be the ones the panel saw.
        const std::uint32_t edits = lib.nameEdited.load(relaxed);
        if (edits % 2 != 0 || edits != e.ch || lib.generation.load(relaxed) != e.value ||
            lib.slot.load(relaxed) != slot) {
            lib.status.store(statusOf(LibraryStatus::Changed), relaxed);
            return;
        }
    }
    host::LibraryMessage m;
    m.kind = kindOf(store ? LibraryKind::StoreSound : LibraryKind::LoadSound);
    m.slot = slot;
    m.generation = e.value;
    m.edited = e.ch != 0 ? 1 : 0;
    m.patch = performance_->patch();
    host::loadText(lib.name, host::libraryNameBytes, m.name, sizeof m.name);
    lib.status.store(statusOf(lib.requests.push(m) ? LibraryStatus::Working : LibraryStatus::QueueFull), relaxed);
}

void CaptureRecorder::sourceRequest(const Event& e, PerformanceTarget& target)
{
    host::PerformanceLibrary& lib = capture_.library;
    switch (e.kind) {
    case event_kind::previewStop:
        target.stopPreview();
        lib.sourcePreviewSerial.fetch_add(1, relaxed);
        lib.sourcePendingPad.store(0, relaxed);
        return;
    case event_kind::sourceEntry:
        target.stopPreview();
        lib.sourcePreviewSerial.fetch_add(1, relaxed);
        factorySource(e.note, target);
        return;
    case event_kind::sourcePad:
        padPressed(e.note, target);
        return;
    default: // the chosen pad source
        break;
    }
    const std::uint32_t status = lib.sourceStatus.load(relaxed);
    if (status == sourceBusy || status == sourceSent)
        return;
    sendPadSource(lib, padSourceRequest(lib, lib.sourcePad.load(relaxed)));
}

void CaptureRecorder::padPressed(std::uint32_t pad, PerformanceTarget& target)
{
    host::PerformanceLibrary& lib = capture_.library;
    target.stopPreview();
    // The request carries the new serial: an answer to an earlier press no
    // longer matches it.
    const std::uint32_t serial = lib.sourcePreviewSerial.fetch_add(1, relaxed) + 1;
    if (lib.sourceMode.load(relaxed) != 0) {
        factorySource(lib.factoryBanks[pad % host::libraryFactoryBankCount].load(relaxed), target);
        return;
    }
    if (lib.sourceStatus.load(relaxed) == sourceBusy) {
        lib.sourcePendingPad.store(pad + 1, relaxed);
        return;
    }
    if (lib.projectCount.load(relaxed) == 0)
        return;
    host::LibraryMessage m = padSourceRequest(lib, pad);
    putWord(m.name, serialAt, serial);
    m.name[previewAt] = 1;
    sendPadSource(lib, m);
}

void CaptureRecorder::factorySource(std::uint32_t entry, PerformanceTarget& target)
{
    host::PerformanceLibrary& lib = capture_.library;
    if (entry == 0 || !assignSource(entry, lib.oscEditor.load(relaxed), target)) {
        lib.sourceStatus.store(sourceNoEntry, relaxed);
        return;
    }
    target.preview(entry);
    lib.sourceStatus.store(sourceAssigned, relaxed);
}

bool CaptureRecorder::bankEntry(std::uint32_t bank, PerformanceTarget& target) const
{
    // The count comes from the watcher and the entry from the shared banks
    // it appends to: the target takes the entry only once it is checked.
    return bank <= lastBankSlot && performance_ && bank < performance_->waveCount() && target.admitBankSlot(bank);
}

bool CaptureRecorder::assignSource(std::uint32_t bank, std::uint32_t oscillator, PerformanceTarget& target)
{
    if (!bankEntry(bank, target) || oscillator > noiseOscillator)
        return false;
    Preset p = performance_->patch();
    if (oscillator == noiseOscillator) {
        p.noiseColor = sampleNoiseColor;
        p.noiseBank = bank;
        if (p.noiseLevel == 0.0f)
            p.noiseLevel = assignedNoiseLevel;
    } else {
        p = hybridFromLegacy(p);
        HybridOscillator& osc = p.osc[oscillator];
        if (osc.source != OscSource::Wavetable && osc.source != OscSource::Granular)
            osc.source = OscSource::Granular;
        if (osc.level == 0.0f)
            osc.level = assignedOscillatorLevel;
        osc.bank = bank;
    }
    performance_->loadSound(p, target, false);
    return true;
}

void CaptureRecorder::exportLoop(PerformanceTarget& target)
{
    if (exporting_)
        return;
    PerformanceMidi& performance = *performance_;
    stopRecording();
    performance.restartForExport(target);
    const NativeSequence& sequence = performance.sequence();
    exporting_ = true;
    exportingSync_ = sequence.syncMode();
    setWav(WavState::Prepared);
    capture_.sequence.wavProgress.store(0, relaxed);
    capture_.sequence.wavTotal.store(loopFrames(), relaxed);
    if (exportingSync_)
        return; // the take opens where the loop starts on the host's clock
    startRecording(loopFrames(), 0);
    if (!recording_) {
        endExport(WavState::Failed);
        return;
    }
    setWav(WavState::Recording);
    capture_.sequence.wavTake.store(take_, relaxed);
}

void CaptureRecorder::recordButton(PerformanceTarget& target)
{
    using Command = NativeSequence::Command;
    if (exporting_)
        return;
    PerformanceMidi& performance = *performance_;
    const auto command = [&](Command c, std::uint32_t value) {
        performance.sequencerCommand(static_cast<std::uint32_t>(c), 0, value, target);
    };
    performance.setAutoArmed(false);
    const NativeSequence& sequence = performance.sequence();
    if (sequence.armed()) {
        command(Command::Arm, 0);
        return;
    }
    if (sequence.playing() && sequence.settings().recordMode != 0)
        command(Command::Stop, 0); // replacing starts again from the top
    command(Command::Arm, 1);
    if (!sequence.playing())
        command(Command::TogglePlay, 0); // with the count-in
}

void CaptureRecorder::rejected()
{
    capture_.ignoredResponses.fetch_add(1, relaxed);
}

void CaptureRecorder::responses(PerformanceTarget& target)
{
    host::LibraryMessage m;
    for (unsigned n = 0; n < responsesPerBlock && capture_.library.responses.pop(m); ++n)
        answer(m, target);
}

void CaptureRecorder::answer(const host::LibraryMessage& m, PerformanceTarget& target)
{
    host::PerformanceLibrary& lib = capture_.library;
    switch (static_cast<LibraryKind>(m.kind)) {
    case LibraryKind::LoadSound:
    case LibraryKind::PadSource: {
        if (m.generation != lib.generation.load(relaxed))
            return; // the list changed since: another sound is shown now
        host::storeText(lib.activeName, host::libraryNameBytes, m.name); // at most 95 bytes
        lib.activeUser.store(1, relaxed);
        performance_->loadSound(m.patch, target);
        const bool lacking = m.kind == kindOf(LibraryKind::PadSource);
        lib.status.store(statusOf(lacking ? LibraryStatus::MissingWave : LibraryStatus::Loaded), relaxed);
        return;
    }
    case LibraryKind::GiveBank:
        if (!assignSource(m.slot, m.oscillator, target))
            rejected();
        return;
    case LibraryKind::PadReady:
        if (!bankEntry(m.slot, target) || m.oscillator > noiseOscillator) {
            rejected();
            return;
        }
        if (m.pad != lib.sourcePreviewSerial.load(relaxed))
            return; // a newer press supersedes this answer
        assignSource(m.slot, m.oscillator, target);
        target.preview(m.slot);
        return;
    default:
        rejected();
        return;
    }
}

} // namespace zolt
