// The clock probe: a passive trace, in clock-N.bin, of every MIDI clock
// message the host sends through a sequencer or raw-MIDI output, per output
// lane (handle and call kind): counts, clock intervals and a short history.
// Nothing here affects the host or the synth. Called from any host MIDI
// output thread; guarded by a flag that is tried once (a busy probe counts
// `contention` and drops the observation).
#pragma once

#include "zolt/clock_probe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt {

class MidiClockProbe {
public:
    static constexpr std::size_t rawWriteLimit = 4096; // bytes of one raw write that are parsed

    explicit MidiClockProbe(host::ClockProbeState& state) : state_(state) {}
    MidiClockProbe(const MidiClockProbe&) = delete;
    MidiClockProbe& operator=(const MidiClockProbe&) = delete;

    // A new output lane for (handle, api) unless one is open; card, client
    // and port as known (256: none), up to 31 bytes of the device name.
    void opened(const void* handle, std::uint64_t api, std::uint64_t card, std::uint64_t client, std::uint64_t port,
                const char* name);
    void closed(const void* handle, std::uint64_t api);
    // One sequencer event record that an output call (api 2 or 3) took with
    // `result`; `ns` the monotonic time, `audio` the audio frame.
    void seq(const void* handle, std::uint64_t api, const void* record, std::size_t bytes, long result,
             std::uint64_t ns, std::uint64_t audio);
    // A raw-MIDI write of `size` bytes that the device took `result` of:
    // only the bytes taken are traced.
    void raw(const void* handle, const void* data, std::size_t size, long result, std::uint64_t ns,
             std::uint64_t audio);

private:
    struct Lane {
        const void* handle = nullptr;
        std::uint64_t api = 0;
        bool closed = false;
        std::uint32_t spp = 0;   // song-position parser: 0 idle, 1 low byte next, 2 high byte next
        std::uint32_t sppAt = 0; // the low byte
    };
    struct Call {
        std::uint64_t ns = 0;
        std::uint64_t audio = 0;
        unsigned clocks = 0; // clocks traced in this call so far
    };

    bool tryLock() { return !busy_.test_and_set(std::memory_order_acquire); }
    void unlock() { busy_.clear(std::memory_order_release); }
    // The open lane of (handle, api), or -1.
    int find(const void* handle, std::uint64_t api);
    // Takes the probe and finds the lane; -1 (counted as `contention` or
    // `untracked`, the probe free again) when there is nothing to trace.
    int lockLane(const void* handle, std::uint64_t api);
    // Counts the call and its result (`units` traced, a result above `limit`
    // is invalid); false when nothing is to be traced.
    bool begin(host::ClockProbeLane& lane, long result, std::size_t limit, std::size_t units, std::uint64_t ns);
    void event(host::ClockProbeLane& lane, std::uint64_t type, std::uint64_t detail, std::uint64_t schedule,
               Call& call);
    void rawBytes(Lane& lane, host::ClockProbeLane& shared, const unsigned char* bytes, std::size_t count, Call& call);

    host::ClockProbeState& state_;
    // Touched only while busy_ is held.
    Lane lanes_[host::clockLaneCount];
    unsigned issued_ = 0;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

} // namespace zolt
