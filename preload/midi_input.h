// Small pieces the MIDI interposers share: the input mutex held for a
// scope, the clock output over the published gate, probe and intake, and
// the stamps of an output call.
#pragma once

#include "observer_library.h"

#include "zolt/clock_output.h"

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace zolt::host {

// Holds the process-wide input mutex for a scope (host input threads only;
// never the audio thread).
class InputLock {
public:
    explicit InputLock(ObserverLibrary& lib) : mutex_(lib.input.mutex) { ::pthread_mutex_lock(&mutex_); }
    ~InputLock() { ::pthread_mutex_unlock(&mutex_); }
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

private:
    pthread_mutex_t& mutex_;
};

// The host's MIDI output as the clock gate, the probe and the clock queue
// see it (any of them may be absent).
inline ClockOutput clockOutput(const ObserverLibrary& lib)
{
    return ClockOutput(lib.masterClockGate.load(std::memory_order_acquire),
                       lib.clockProbe.load(std::memory_order_acquire), lib.midi.load(std::memory_order_acquire));
}

// Monotonic time in nanoseconds, 0 when unavailable.
inline std::uint64_t monotonicNs()
{
    timespec t{};
    if (::clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// The audio frame of an output call: frames the device has taken from mixed
// writes (0 without a mixer).
inline std::uint64_t deviceFrame(const ObserverLibrary& lib)
{
    const BassTrialStats* stats = lib.bassStats.load(std::memory_order_acquire);
    return stats ? stats->accepted.load(std::memory_order_relaxed) : 0;
}

} // namespace zolt::host
