// Where the synth's input meets: notes and controllers of the synth's MIDI
// channel from the host's sequencer input, the panel's requests and the
// host's clock go into lock-free queues from host threads; once per block,
// at a block boundary, the audio thread applies them to the synth, the
// sequencer and the recorder.
//
// Threads. The input side (opened, closed, read, readLocked, panel) runs on
// host input threads that the caller serialises with one process-wide input
// mutex; `lock_` additionally guards the event queue's single producer slot
// and is only ever tried, never waited on (a busy lock is a fault, and the
// event is dropped). The clock side (pushClock, clockDropped) runs on host
// output threads under its own tried flag. apply, publish and tap run on the
// audio thread only and never allocate, lock or wait.
#pragma once

#include "zolt/clock_follower.h"
#include "zolt/native_observer.h"
#include "zolt/native_sequence.h"
#include "zolt/performance.h"
#include "zolt/performance_event.h"
#include "zolt/performance_io.h"
#include "zolt/preset.h"
#include "zolt/queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt {

class PerformanceRecorder;
class PerformanceTarget;

class PerformanceMidi {
public:
    static constexpr unsigned portCount = 16;
    static constexpr unsigned eventQueueSize = 1024;
    static constexpr unsigned clockQueueSize = 256;
    static constexpr unsigned eventsPerBlock = 256;
    static constexpr unsigned clockEventsPerBlock = 256;
    static constexpr std::uint32_t takeLimitFrames = 7938000; // 180 s

    // A bound sequencer input: the host's handle, the external source's
    // client, the host's own client and its port (256 until the first event
    // teaches it).
    struct Port {
        const void* handle = nullptr;
        std::uint32_t source = host::noPort;
        std::uint32_t dest = host::noPort;
        std::uint32_t port = host::noPort;
        bool active = false;
    };

    // `capture` may be null (no capture region: the sequencer publishes into
    // a private state, and the library exchange is off). `recorder` may be
    // null (nothing is recorded).
    PerformanceMidi(host::SeqStats& stats, host::PerformanceState& state, host::PerformanceCapture* capture,
                    const host::PerformanceConfig& cfg, PerformanceRecorder* recorder = nullptr);
    PerformanceMidi(const PerformanceMidi&) = delete;
    PerformanceMidi& operator=(const PerformanceMidi&) = delete;

    // ---- input side (host input threads, under the input mutex) ----------
    // Binds the host's sequencer input `handle` to the verified external
    // source; only one input is ever live.
    void opened(const void* handle, std::uint32_t source, std::uint32_t dest, std::uint32_t card, bool verified);
    // Unbinds it (the host closed its sequencer).
    void closed(const void* handle);
    // One event that the host's sequencer input returned with `result`
    // (`record` null when the result is negative): counted, interpreted
    // under the queue's lock. True when the synth consumes it: the caller
    // then hides it from the host (type 255).
    bool read(const void* handle, long result, const void* record, std::size_t bytes);
    // The same with the queue's lock already held.
    bool readLocked(const void* handle, long result, const void* record, std::size_t bytes);
    // A request of the panel (its own kinds, see the panel).
    void panel(std::uint32_t kind, std::uint32_t index, std::uint32_t value);
    // One event queued exactly as given (the panel's note-offs, transport
    // and step requests); a busy queue lock is a fault.
    void push(const Event& e);
    // Enters or leaves the sequencer screen.
    void toggleSequenceView();

    // ---- clock side (host output threads) ---------------------------------
    // A clock message the gate accepted, stamped with its device frame.
    void pushClock(const MpcClockEvent& e);
    // `count` clock messages were lost (the followed handle closed, or the
    // clock gate dropped them): the audio side declares the clock lost at
    // the next block.
    void clockDropped(std::uint32_t count = 1);

    // ---- audio thread ------------------------------------------------------
    // Before every block: publishes the played state, and at a block
    // boundary applies the clock, then the queued input.
    void apply(PerformanceTarget& target);
    // The sound number and the 352 parameters into the performance state.
    void publish();
    // The mixer's tap (connected at the first apply).
    static void tap(void* context, const float* samples, std::uint32_t frames, std::uint64_t frame);
    // Makes `sound` (sanitised, its banks bounded by the bank count) the
    // played sound and publishes it: a library answer (`program`: counted
    // as a program change) or a changed source.
    void loadSound(const Preset& sound, PerformanceTarget& target, bool program = true);
    // A sequencer command as the queue's events 20..37 apply it, with what
    // follows from a start or a stop (takes, export, transport).
    void sequencerCommand(std::uint32_t command, std::uint32_t index, std::uint32_t value,
                          PerformanceTarget& target);
    // Before a loop export: the preview stops, voices and effects are reset,
    // held notes and the armed take are forgotten, and the sequencer is
    // disarmed, stopped and started again from the top (no count-in, the
    // pattern kept).
    void restartForExport(PerformanceTarget& target);

    // ---- views -------------------------------------------------------------
    NativeSequence& sequence() { return sequence_; }
    const NativeSequence& sequence() const { return sequence_; }
    const Preset& patch() const { return patch_; }
    std::uint32_t preset() const { return preset_; }
    const MpcClockFollower& clock() const { return clock_; }
    bool audioActive() const { return audioActive_; }
    // Takes start on their own (capture on, not the simple workflow).
    bool captureConfigured() const;
    // Bank entries the library may use (the published count, 1..41; 0
    // without a capture region).
    std::uint32_t waveCount() const;
    bool ended() const { return audioExit_; }
    bool autoArmed() const { return autoArmed_; }
    void setAutoArmed(bool armed) { autoArmed_ = armed; }
    // A key or the pedal is down on the audio side.
    bool audioHolding() const { return audioHeldCount_ != 0 || audioPedal_; }
    std::uint64_t tapFrames() const { return tapCursor_; }
    // Input side, under the input mutex.
    bool inputActive() const { return inputActive_; }
    std::uint32_t heldKeys() const { return heldCount_; }

private:
    bool tryLock() { return !lock_.test_and_set(std::memory_order_acquire); }
    void unlock() { lock_.clear(std::memory_order_release); }
    // Queues with the lock held; a full queue is a fault.
    bool pushLocked(const Event& e);
    void allNotesOffLocked();
    void switchIfReleased();
    Port* boundPort(const void* handle);
    bool inputFaulted() const;
    // One controller of the synth's channel; `live`: it may queue. False for
    // a malformed value; `mode` is set for the controllers that switch modes.
    bool controllerLocked(std::uint32_t controller, std::int32_t value, bool live, bool& mode);

    // apply
    void clockIntake(PerformanceTarget& target);
    void firstBlock(PerformanceTarget& target);
    void endForBlock(PerformanceTarget& target);
    void dispatch(const Event& e, PerformanceTarget& target);
    void playNote(const Event& e, PerformanceTarget& target);
    void releaseNote(const Event& e, PerformanceTarget& target);
    void sequencerChanged(bool wasPlaying, PerformanceTarget& target);
    void selectFactory(std::uint32_t sound, PerformanceTarget& target);
    void stepFactory(bool next, PerformanceTarget& target);
    void setInput(bool on, PerformanceTarget& target);
    void silence(PerformanceTarget& target);
    void clearAudioHeld();
    void parameterChanged(PerformanceTarget& target);
    void stopTake();
    // Bank slots the banks do not hold play the built-in table.
    void boundBanks(Preset& p) const;

    host::SeqStats& s_;
    host::PerformanceState& state_;
    host::PerformanceCapture* capture_;
    PerformanceRecorder* recorder_;
    host::PerformanceConfig cfg_;
    host::NativeSequenceState localSequence_;
    NativeSequence sequence_;

    // input side
    Port ports_[portCount];
    unsigned issued_ = 0;
    std::uint32_t held_[128] = {};
    std::uint32_t heldCount_ = 0;
    bool pedal_ = false;
    bool inputActive_ = true;
    bool wanted_ = true;
    host::SpscQueue<Event, eventQueueSize> queue_;
    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;

    // clock side
    host::SpscQueue<MpcClockEvent, clockQueueSize> clockQueue_;
    std::atomic_flag clockProducer_ = ATOMIC_FLAG_INIT;
    std::atomic<std::uint32_t> clockDrops_{0};

    // audio side
    MpcClockFollower clock_;
    std::uint64_t clockXruns_ = 0;
    std::uint64_t lfoClockEpoch_ = ~std::uint64_t{0};
    bool initialized_ = false;
    bool audioActive_ = true;
    bool audioExit_ = false;
    bool autoArmed_ = false;
    std::uint64_t tapCursor_ = 0;
    std::uint32_t preset_ = 0;
    std::uint32_t audioHeld_[128] = {};
    std::uint32_t audioHeldCount_ = 0;
    bool audioPedal_ = false;
    Preset patch_;
};

} // namespace zolt
