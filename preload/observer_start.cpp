/*
 * Builds the library's shared region files and engine objects in a fixed order and publishes each
 * one through ObserverLibrary's atomics. Only the observer region is required; when any other part
 * fails, its pointer stays null and the remaining steps go on. SeqStats, PerformanceState and, in
 * host mode, BassTrialStats are placed at fixed offsets inside the observer region. Each pointer
 * is stored with release order only after its object is complete, and the observer itself is
 * published last, after its header's ready flag. Host mode then adds the panel and the display
 * takeover.
 */
#include "observer_start.h"

#include "engine_mapping.h"
#include "panel_wiring.h"
#include "native_view_start.h"
#include "region_files.h"

#include "zolt/capture_recorder.h"
#include "zolt/performance.h"

#include <cstring>
#include <new>

namespace zolt::host {

namespace {

// A release store makes the finished object visible to any thread that loads the pointer with
// acquire order. Fields written before that publication can therefore use relaxed stores.
constexpr auto release = std::memory_order_release;
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t hybridMixerPage = 27;

// The stated sizes of the engine objects' anonymous mappings (never smaller
// than the objects, see engine_mapping.h).
constexpr std::size_t clockProbeMappingBytes = 592;
constexpr std::size_t performanceMidiMappingBytes = 43136;
constexpr std::size_t clockGateMappingBytes = 416;
constexpr std::size_t panelMappingBytes = 528;
constexpr std::size_t recorderMappingBytes = 1152;

// Value-initialises a T with placement new at `offset` inside a region. Room and alignment at that
// offset are fixed by the offset constants the callers pass.
template <class T>
T* regionRecord(void* region, std::size_t offset)
{
    return new (static_cast<unsigned char*>(region) + offset) T();
}

// The clock region is optional, so a failed file creation returns quietly. The probe is published
// before ready is set and before clockState, so a reader that sees clockState also finds the probe
// when one was mapped.
void startClockRegion(ObserverLibrary& lib, const char* runDirectory, unsigned pid)
{
    void* region = createRegionFile(runDirectory, "clock", pid, clockRegionBytes);
    if (!region)
        return;
    auto* clock = new (region) ClockProbeState();
    clock->pid.store(pid, relaxed);
    clock->symbols.store(clockSymbolMask(lib.real), relaxed);
    if (auto* probe = mapEngineObject<MidiClockProbe>(clockProbeMappingBytes, *clock))
        lib.clockProbe.store(probe, release);
    clock->ready.store(1);
    lib.clockState.store(clock, release);
}

// Zeroes the whole region before constructing the header, so unset records read as zero. The
// observer is returned here but not published; startObserver publishes it only after everything
// else is built.
HandleObserver* startObserverRegion(ObserverLibrary& lib, const char* runDirectory, unsigned pid)
{
    void* region = createRegionFile(runDirectory, "observer", pid, observerRegionBytes);
    if (!region)
        return nullptr;
    std::memset(region, 0, observerRegionBytes);
    auto* observer = new (region) HandleObserver();
    observer->header.pid.store(pid, relaxed);
    observer->header.scope.store(static_cast<std::uint32_t>(lib.scope), relaxed);
    // Carries over the fallback counts gathered before the region existed, so the watcher also
    // sees calls made before this point.
    observer->header.priorCalls.store(lib.observer.fallback.calls.load(relaxed), relaxed);
    observer->header.priorUnresolved.store(lib.observer.fallback.unresolved.load(relaxed), relaxed);
    observer->missingSymbols.store(pcmAuxiliaryMissing(lib.real) ? 1 : 0, relaxed);
    return observer;
}

// Host mode only. The stats are published before bass, so any reader that sees bass also finds its
// stats.
void startMixer(ObserverLibrary& lib, void* region)
{
    auto* bass = mapEngineObject<BassTrial>(bassTrialMappingBytes, 0, false, true);
    if (!bass)
        return; // no mixing; everything else goes on
    auto* stats = regionRecord<BassTrialStats>(region, bassTrialStatsOffset);
    lib.bassStats.store(stats, release);
    lib.bass.store(bass, release);
}

// The host starts silent; controllerMessage's main-volume branch later stores masterVolume and
// sets masterSeen to 1.
void startPerformanceState(ObserverLibrary& lib, void* region)
{
    auto* performance = regionRecord<PerformanceState>(region, performanceStateOffset);
    if (lib.scope == Scope::Host) {
        // Silent until the panel reports the device's master volume.
        performance->masterVolume.store(0, relaxed);
        performance->masterSeen.store(0, relaxed);
    }
    performance->page.store(hybridMixerPage, relaxed);
    lib.performance.store(performance, release);
}

// The user wavetable is optional; when it loads, it is published, recorded in the performance
// state and handed to the bass synth. The granular bank is loaded either way. Master gain and its
// target start at 0, to match the silent performance state.
void loadBanks(ObserverLibrary& lib, const char* runDirectory, PerformanceState& performance, BassTrial* bass)
{
    if (const Wavetable* user = loadWavetableBank(runDirectory, lib.banks)) {
        lib.userWavetable.store(user, release);
        performance.wavetableStatus.store(2, relaxed);
        performance.wavetableSourceFrames.store(user->sourceFrames, relaxed);
        if (bass)
            bass->synth().setWavetable(user);
    }
    loadGranularBank(runDirectory, lib.banks);
    if (bass) {
        bass->useBanks(lib.banks);
        bass->setMaster(0.0f);
        bass->setMasterTarget(0.0f);
    }
}

// Failure sets captureFault and leaves captureShared null; startPerformance then skips the
// recorder.
void startCaptureRegion(ObserverLibrary& lib, const char* runDirectory, unsigned pid, PerformanceState& performance)
{
    void* region = createRegionFile(runDirectory, "capture", pid, captureRegionBytes);
    if (!region) {
        performance.captureFault.store(1, relaxed);
        return;
    }
    std::memset(region, 0, captureRegionBytes);
    auto* capture = new (region) PerformanceCapture();
    capture->pid.store(pid, relaxed);
    // The library workflow is enabled only in host scope.
    capture->library.workflowEnabled.store(lib.scope == Scope::Host ? 1 : 0, relaxed);
    publishBankList(lib.banks, capture->library);
    capture->ready.store(1);
    lib.captureShared.store(capture, release);
}

// The MIDI intake over the statistics, the performance state and the
// capture region (if any), and the clock gate. Without the intake there is
// no MIDI and no panel; SeqStats.faults tells the watcher.
void startPerformance(ObserverLibrary& lib, SeqStats& stats, PerformanceState& performance,
                      const PerformanceConfig& config)
{
    // The recorder (takes, the loop export, the library exchange) works on
    // the capture region: without one there is nothing to record into.
    PerformanceCapture* capture = lib.captureShared.load(relaxed);
    // The recorder can only exist with a capture region; a region without a recorder is also
    // reported through captureFault.
    CaptureRecorder* recorder = capture ? mapEngineObject<CaptureRecorder>(recorderMappingBytes, *capture, performance)
                                        : nullptr;
    if (capture && !recorder)
        performance.captureFault.store(1, relaxed);
    // The MIDI intake is built even without capture, in which case it receives a null capture
    // pointer.
    auto* midi = mapEngineObject<PerformanceMidi>(performanceMidiMappingBytes, stats, performance, capture, config,
                                                  recorder);
    if (midi)
        lib.midi.store(midi, release);
    else
        stats.faults.store(1, relaxed);
    // The clock gate does not depend on the MIDI intake and is mapped whether or not the intake
    // succeeded.
    if (auto* gate = mapEngineObject<MpcClockGate>(clockGateMappingBytes))
        lib.masterClockGate.store(gate, release);
}

// Host mode: the panel over the performance state and the MIDI intake.
void startPanel(ObserverLibrary& lib, SeqStats& stats, PerformanceState& performance)
{
    // Without the MIDI intake, lib.panel stays null. The panel pointer is a plain field, set here
    // before any host thread exists.
    PerformanceMidi* midi = lib.midi.load(relaxed);
    if (!midi)
        return;
    if (auto* wiring = mapEngineObject<PanelWiring>(panelMappingBytes, performance, stats,
                                                    lib.captureShared.load(relaxed), *midi))
        lib.panel = &wiring->panel;
}

} // namespace

// The order matters: the performance state must exist before loadBanks and startCaptureRegion
// write into it, and the capture region before startPerformance reads captureShared. Only a
// missing observer region makes the result false.
bool startObserver(ObserverLibrary& lib, const char* runDirectory, unsigned pid, const PerformanceConfig& config)
{
    startClockRegion(lib, runDirectory, pid);
    HandleObserver* observer = startObserverRegion(lib, runDirectory, pid);
    if (!observer)
        return false;
    // The observer region is also the base for the statistics records placed at fixed offsets
    // below.
    void* region = observer;
    if (lib.scope == Scope::Host)
        startMixer(lib, region);

    auto* seqStats = regionRecord<SeqStats>(region, seqStatsOffset);
    seqStats->symbols.store(sequencerSymbolMask(lib.real), relaxed);
    lib.midiStats.store(seqStats, release);

    startPerformanceState(lib, region);
    // This same thread just stored the pointer, so a relaxed load already sees it.
    PerformanceState& performance = *lib.performance.load(relaxed);
    loadBanks(lib, runDirectory, performance, lib.bass.load(relaxed));
    startCaptureRegion(lib, runDirectory, pid, performance);

    startPerformance(lib, *seqStats, performance, config);

    // Set only after every record in the region is built, so a reader that sees the observer finds
    // it complete. Non-host scopes stop here.
    observer->header.ready.store(1);
    lib.observer.shared.store(observer, release);
    if (lib.scope != Scope::Host)
        return true;
    startPanel(lib, *seqStats, performance);
    // Host mode ends with the display takeover: its statistics block and its
    // worker thread, the library's only one.
    native_view::start(lib, region);
    return true;
}

} // namespace zolt::host
