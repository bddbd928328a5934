// The device's main output, the one stream the synth is mixed into: an open,
// consistently configured playback stream on device 0, subdevice 0 of the
// "I2S" card, 44100 Hz stereo signed 32-bit little-endian, read/write
// interleaved. Every other format is never mixed into.
#pragma once

#include "zolt/native_observer.h"

namespace zolt::host {

inline constexpr std::uint32_t pcmFormatS32Le = 10;
inline constexpr std::uint32_t pcmAccessRwInterleaved = 3;
inline constexpr std::uint32_t pcmStreamPlayback = 0;

// `own`: the self-check's fixture card (OwnI2s) instead of the device's.
bool primaryCandidate(const HandleRecord& record, bool own);

} // namespace zolt::host
