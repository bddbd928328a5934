// The device's main output, the one stream the synth is mixed into: an open,
// consistently configured playback stream on device 0, subdevice 0 of the
// "I2S" card, 44100 Hz stereo signed 32-bit little-endian, read/write
// interleaved. Every other format is never mixed into.
//
// One predicate for every reader of a handle slot: the library's mixer
// decides with it where to mix, the watcher which host stream is the live
// one, the self-check which of its fixture's streams qualifies. Inline so the
// self-check program and the test stand-ins use it without linking a region
// library.
#pragma once

#include "zolt/native_observer.h"

#include <cstdint>

namespace zolt::host {

inline constexpr std::uint32_t pcmFormatS32Le = 10;
inline constexpr std::uint32_t pcmAccessRwInterleaved = 3;
inline constexpr std::uint32_t pcmStreamPlayback = 0;
inline constexpr std::uint32_t primaryRate = 44100;
inline constexpr std::uint32_t primaryChannels = 2;

// `own`: the self-check's fixture card (OwnI2s) instead of the device's.
inline bool primaryCandidate(const HandleRecord& r, bool own)
{
    const CardKind card = own ? CardKind::OwnI2s : CardKind::I2s;
    return r.closed == 0 && r.valid == 1 && (r.revision & 1u) == 0 && r.stream == pcmStreamPlayback && r.device == 0
        && r.subdevice == 0 && r.kind == static_cast<std::uint32_t>(card) && r.config.format == pcmFormatS32Le
        && r.config.subformat == 0 && r.config.access == pcmAccessRwInterleaved && r.config.channels == primaryChannels
        && r.config.rate == primaryRate && r.config.period != 0 && r.config.buffer >= r.config.period;
}

} // namespace zolt::host
