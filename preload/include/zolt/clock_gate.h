// The clock gate: of everything the host sends through its sequencer output
// handles, lets through only the host's own clock (start, continue, stop,
// song position and clock, sent directly from its port 2 to its
// subscribers) from one output handle, the first whose clock passes. Called
// from any host MIDI output thread; guarded by a flag that is tried once,
// never waited on.
#pragma once

#include "zolt/clock_follower.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt {

class MpcClockGate {
public:
    static constexpr unsigned portCount = 24;
    static constexpr std::uint8_t clockSourcePort = 2;

    // Registers an output handle with its own client id (0..255); a handle is
    // registered once. A full table, or a gate found busy, counts `dropped`;
    // a busy gate also switches the gate off for good.
    bool add(const void* handle, int client);
    // Forgets the handle. True when it was the followed one (the follower
    // must then treat the clock as lost); the next handle whose clock passes
    // is followed from then on.
    bool closed(const void* handle);
    // True when the event (bytes of a sequencer record that the real output
    // call took with `result`) is the followed clock; `out` then holds its
    // type and song position.
    bool accept(const void* handle, const void* event, std::size_t bytes, long result, MpcClockEvent& out);

    bool disabled() const { return disabled_.load(std::memory_order_acquire); }
    std::uint32_t rejected() const { return rejected_.load(std::memory_order_relaxed); }
    std::uint32_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Port {
        const void* handle = nullptr;
        std::uint32_t client = 256;
        bool active = false;
    };
    bool tryLock();
    // For a change of the table: a busy gate counts `dropped` and is off for good.
    bool lockForChange();
    void unlock() { busy_.clear(std::memory_order_release); }
    Port* find(const void* handle);

    // Touched only while busy_ is held.
    Port ports_[portCount];
    unsigned used_ = 0;
    const void* selected_ = nullptr;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> disabled_{false};
    std::atomic<std::uint32_t> rejected_{0};
    std::atomic<std::uint32_t> dropped_{0};
};

} // namespace zolt
