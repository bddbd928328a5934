// clock-N.bin, the passive trace of the MIDI clock the host sends: per output
// lane the counts, interval statistics and a short history of events. Written
// by the library's clock probe, read by the watcher's clock reporter.
#pragma once

#include "zolt/region.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt::host {

inline constexpr std::uint64_t clockProbeMagic = magicWord("ZOLTCLK1");

// This is the 64-byte header plus 24 lanes of 1824 bytes: 64 + 24 × 1824 = 43840. The
// static_assert on ClockProbeState checks it.
inline constexpr std::size_t clockRegionBytes = 43840;
inline constexpr unsigned clockLaneCount = 24;
inline constexpr unsigned clockHistoryCount = 32;

// A lane's api word holds one of these values; its default of 0 matches none of them.
enum class ClockProbeApi : std::uint64_t { ClockRaw = 1, ClockSeqDirect = 2, ClockSeqBuffered = 3 };

// One entry of a lane's history: six 64-bit words, 48 bytes.
struct ClockProbeEvent {
    u64a serial{0};
    u64a ns{0};
    u64a audioFrame{0};
    u64a type{0};
    u64a detail{0};
    u64a schedule{0};
};

// Each output lane is 32 words of counters and timestamps (256 bytes), then the 32-byte name, then
// 32 events of 48 bytes, 1824 bytes in all.
struct ClockProbeLane {
    u64a ready{0};
    u64a api{0};
    // Card, client and port start at noPort rather than zero.
    u64a card{noPort};
    u64a client{noPort};
    u64a port{noPort};
    u64a closed{0};
    u64a calls{0};
    u64a units{0};
    u64a errors{0};
    u64a invalid{0};
    u64a clocks{0};
    u64a starts{0};
    u64a continues{0};
    u64a stops{0};
    u64a positions{0};
    u64a firstNs{0};
    u64a lastNs{0};
    u64a lastClockNs{0};
    u64a intervals{0};
    u64a intervalSum{0};
    u64a intervalMin{0};
    u64a intervalMax{0};
    u64a sameCallClocks{0};
    u64a historyCount{0};
    u64a startNs{0};
    u64a startAudio{0};
    u64a continueNs{0};
    u64a continueAudio{0};
    u64a stopNs{0};
    u64a stopAudio{0};
    u64a sppNs{0};
    u64a sppValue{0};
    u64a name[4]{}; // up to 31 bytes of the device name, zero-terminated
    ClockProbeEvent history[clockHistoryCount];
};

// Eight header words (64 bytes) come before the lanes, so lane i starts at 64 + i × 1824.
struct ClockProbeState {
    u64a magic{clockProbeMagic};
    u64a ready{0};
    u64a pid{0};
    u64a symbols{0};
    u64a issued{0};
    u64a dropped{0};
    u64a contention{0};
    u64a untracked{0};
    ClockProbeLane lanes[clockLaneCount];
};

// ---- fixed binary layout ------------------------------------------------------

static_assert(sizeof(ClockProbeEvent) == 48);
// These offsets are the layout that both the writing probe and the reading reporter depend on.
// Moving or resizing a field breaks the reader until both sides change.
static_assert(sizeof(ClockProbeLane) == 1824 && std::is_standard_layout_v<ClockProbeLane>);
static_assert(offsetof(ClockProbeLane, api) == 8 && offsetof(ClockProbeLane, port) == 32);
static_assert(offsetof(ClockProbeLane, intervalMin) == 160 && offsetof(ClockProbeLane, historyCount) == 184);
static_assert(offsetof(ClockProbeLane, sppValue) == 248 && offsetof(ClockProbeLane, name) == 256);
static_assert(offsetof(ClockProbeLane, history) == 288);
static_assert(sizeof(ClockProbeState) == clockRegionBytes && std::is_standard_layout_v<ClockProbeState>);
static_assert(offsetof(ClockProbeState, ready) == 8 && offsetof(ClockProbeState, untracked) == 56);
static_assert(offsetof(ClockProbeState, lanes) == 64);

} // namespace zolt::host
