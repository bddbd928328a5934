// The passive trace of the host's MIDI clock: the library's clock probe
// counts, per output path of the host, the clock, start, continue, stop and
// song-position messages with their timing in clock-N.bin; the reporter only
// prints it, every 2 s, as status records. It never writes to the region.
#pragma once

#include "region_mapping.h"

#include "zolt/clock_probe.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zolt::linux_platform {

class ClockProbeReporter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds reportInterval{2};

    // Maps runDirectory/clock-<pid>.bin read-only when it is the host's
    // ready region, and says so in one "clock_discovery" line; a file that
    // cannot be opened gives no line and a reporter that stays silent.
    ClockProbeReporter(const std::string& runDirectory, std::uint32_t pid, std::FILE* report = stdout);
    ClockProbeReporter(const ClockProbeReporter&) = delete;
    ClockProbeReporter& operator=(const ClockProbeReporter&) = delete;

    // Reports when due, or always with `force`.
    void pump(bool force);
    bool available() const { return state_ != nullptr; }

private:
    void reportLane(unsigned index, const host::ClockProbeLane& lane);

    MappedRegion region_;
    const host::ClockProbeState* state_ = nullptr;
    std::uint64_t history_[host::clockLaneCount] = {};
    Clock::time_point next_{};
    std::FILE* report_;
};

} // namespace zolt::linux_platform
