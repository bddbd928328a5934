#include "observer_start.h"

#include "engine_mapping.h"
#include "native_view_start.h"
#include "region_files.h"

#include "zolt/performance.h"

#include <cstring>
#include <new>

namespace zolt::host {

namespace {

constexpr auto release = std::memory_order_release;
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t hybridMixerPage = 27;

template <class T>
T* regionRecord(void* region, std::size_t offset)
{
    return new (static_cast<unsigned char*>(region) + offset) T();
}

void startClockRegion(ObserverLibrary& lib, const char* runDirectory, unsigned pid)
{
    void* region = createRegionFile(runDirectory, "clock", pid, clockRegionBytes);
    if (!region)
        return;
    auto* clock = new (region) ClockProbeState();
    clock->pid.store(pid, relaxed);
    clock->symbols.store(clockSymbolMask(lib.real), relaxed);
    // Seam: the MidiClockProbe (Part of the clock following) is created here
    // in its 592-byte mapping and published before `ready`.
    clock->ready.store(1);
    lib.clockState.store(clock, release);
}

HandleObserver* startObserverRegion(ObserverLibrary& lib, const char* runDirectory, unsigned pid)
{
    void* region = createRegionFile(runDirectory, "observer", pid, observerRegionBytes);
    if (!region)
        return nullptr;
    std::memset(region, 0, observerRegionBytes);
    auto* observer = new (region) HandleObserver();
    observer->header.pid.store(pid, relaxed);
    observer->header.scope.store(static_cast<std::uint32_t>(lib.scope), relaxed);
    observer->header.priorCalls.store(lib.observer.fallback.calls.load(relaxed), relaxed);
    observer->header.priorUnresolved.store(lib.observer.fallback.unresolved.load(relaxed), relaxed);
    observer->missingSymbols.store(pcmAuxiliaryMissing(lib.real) ? 1 : 0, relaxed);
    return observer;
}

void startMixer(ObserverLibrary& lib, void* region)
{
    auto* bass = mapEngineObject<BassTrial>(bassTrialMappingBytes, 0, false, true);
    if (!bass)
        return; // no mixing; everything else goes on
    auto* stats = regionRecord<BassTrialStats>(region, bassTrialStatsOffset);
    lib.bassStats.store(stats, release);
    lib.bass.store(bass, release);
}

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
        bass->setBanks(lib.banks.pointers, WavetableBank::slots);
        bass->setGranularBank(lib.banks.grains);
        bass->setMaster(0.0f);
        bass->setMasterTarget(0.0f);
    }
}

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
    capture->library.workflowEnabled.store(lib.scope == Scope::Host ? 1 : 0, relaxed);
    publishBankList(lib.banks, capture->library);
    capture->ready.store(1);
    lib.captureShared.store(capture, release);
}

} // namespace

bool startObserver(ObserverLibrary& lib, const char* runDirectory, unsigned pid, const PerformanceConfig& config)
{
    startClockRegion(lib, runDirectory, pid);
    HandleObserver* observer = startObserverRegion(lib, runDirectory, pid);
    if (!observer)
        return false;
    void* region = observer;
    if (lib.scope == Scope::Host)
        startMixer(lib, region);

    auto* seqStats = regionRecord<SeqStats>(region, seqStatsOffset);
    seqStats->symbols.store(sequencerSymbolMask(lib.real), relaxed);
    lib.midiStats.store(seqStats, release);

    startPerformanceState(lib, region);
    PerformanceState& performance = *lib.performance.load(relaxed);
    loadBanks(lib, runDirectory, performance, lib.bass.load(relaxed));
    startCaptureRegion(lib, runDirectory, pid, performance);

    // Seam: the MIDI intake (PerformanceMidi) is created here in its
    // 43136-byte mapping over seqStats, the performance state, the capture
    // region and `config` (on failure SeqStats.faults = 1), and then the
    // clock gate (MpcClockGate, 416 bytes).
    (void)config;

    observer->header.ready.store(1);
    lib.observer.shared.store(observer, release);
    // Seam: in host mode the panel (NativePanel, 528 bytes) starts here.

    // Host mode ends with the display takeover: its statistics block and its
    // worker thread, the library's only one.
    if (lib.scope == Scope::Host)
        native_view::start(lib, region);
    return true;
}

} // namespace zolt::host
