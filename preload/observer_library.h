// The library's process-wide state. The constructor fills it in before the
// host's main; interposers on host threads read it. Pointers that
// interposers test are atomics published with release order once the object
// behind them is complete; the plain fields are written only by the
// constructor, before any host thread exists.
#pragma once

#include "bank_loading.h"
#include "bass_trial.h"
#include "resolved_functions.h"

#include "zolt/clock_gate.h"
#include "zolt/clock_probe.h"
#include "zolt/midi_clock_probe.h"
#include "zolt/native_observer.h"
#include "zolt/native_panel.h"
#include "zolt/performance.h"
#include "zolt/performance_midi.h"

#include <pthread.h>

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
    // The clock gate's drops already handed to the clock follower; touched
    // only inside a mixed write (one at a time, under `mixing`).
    std::uint32_t gateDropsSeen = 0;
};

// The MIDI input side. One process-wide mutex serialises every input
// interposer (binding, unbinding and reading the sequencer input, and the
// control surface: recognition, reads, parameters, close); the plain fields
// are touched only under it. `surface` is also read without it, as a quick
// test before a raw-MIDI read takes the mutex.
struct MidiInputState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<const void*> surface{nullptr}; // the control surface's input handle
    bool surfaceStream = false; // its read mode is standard (snd_rawmidi_read hands bytes over)
    bool surfaceSeen = false;   // a surface was registered once
    std::atomic<bool> surfaceDisabled{false}; // a second surface: off for good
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
    std::atomic<PerformanceMidi*> midi{nullptr};
    std::atomic<MpcClockGate*> masterClockGate{nullptr};
    std::atomic<MidiClockProbe*> clockProbe{nullptr};
    // Host mode only; set before any host thread exists and never changed.
    NativePanel* panel = nullptr;

    LoadedBanks banks;
    const Wavetable* constructorFactory = nullptr;
    MixerSwitches mixer;
    MidiInputState input;
};

} // namespace zolt::host
