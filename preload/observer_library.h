// The library's process-wide state. The constructor fills it in before the
// host's main; interposers on host threads read it. Pointers that
// interposers test are atomics published with release order once the object
// behind them is complete; the plain fields are written only by the
// constructor, before any host thread exists.
#pragma once

#include "bank_loading.h"
#include "bass_trial.h"
#include "resolved_functions.h"

#include "zolt/clock_probe.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"

#include <atomic>
#include <cstdint>

namespace zolt::host {

// How the constructor ended (`scope` in the observer header for the last two).
enum class Scope : std::uint32_t { Passive = 0, Host = 1, SelfCheck = 2 };

// The mixer's process-wide switches.
struct MixerSwitches {
    std::atomic<bool> disabled{false};          // once set, never cleared
    std::atomic<std::uint32_t> boundRevision{0}; // slot revision at binding
    std::atomic_flag mixing;                    // held during a mixed write
};

struct ObserverLibrary {
    ObserverProcess observer; // writer, shared (the HandleObserver), fallback counters
    RealFunctions real;
    Scope scope = Scope::Passive;
    // Set in a child the host forked: it only ever forwards, so it can
    // never count, mix or act for the parent in the parent's regions.
    std::atomic<bool> forkedChild{false};

    std::atomic<PerformanceState*> performance{nullptr};
    std::atomic<SeqStats*> midiStats{nullptr};
    std::atomic<BassTrialStats*> bassStats{nullptr};
    std::atomic<BassTrial*> bass{nullptr};
    std::atomic<ClockProbeState*> clockState{nullptr};
    std::atomic<PerformanceCapture*> captureShared{nullptr};
    std::atomic<const Wavetable*> userWavetable{nullptr};
    // Seams, published here by their own code when it arrives: the MIDI
    // intake (PerformanceMidi, 43136-byte mapping), the clock probe
    // (MidiClockProbe, 592) and the clock gate (MpcClockGate, 416), and in
    // host mode the panel (NativePanel, 528).

    LoadedBanks banks;
    const Wavetable* constructorFactory = nullptr;
    MixerSwitches mixer;
};

} // namespace zolt::host
