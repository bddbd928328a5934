// The WAV files the system writes: 16-bit PCM stereo with the plain 44-byte
// header. The take recorder and the render tool share this one encoder.
#pragma once

#include "zolt/atomic_save.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zolt {

inline constexpr std::size_t wavHeaderBytes = 44;
inline constexpr std::uint32_t wavDefaultRate = 44100;
inline constexpr std::uint32_t wavBytesPerFrame = 4;  // two 16-bit channels

// The header for `frames` stereo frames at `rate`. With frames 0 it is the
// placeholder written while a file is still growing (sizes 36 and 0).
std::array<unsigned char, wavHeaderBytes> wavHeader(std::uint32_t frames, std::uint32_t rate = wavDefaultRate);

// One sample: limited to [-1, 1], scaled by 32767 and rounded toward zero.
// A NaN becomes 0.
std::int16_t wavSample(float x);

// Encodes `frames` interleaved stereo frames as little-endian 16-bit pairs
// into `out` (frames x 4 bytes).
void encodeWavFrames(const float* stereo, std::size_t frames, unsigned char* out);

// Writes a whole stereo file through the atomic save: over an existing file
// (the render tool) or never over one (anything the user recorded). Returns
// false, with `path` untouched, on any failure.
bool writeStereoWav(const char* path, const float* stereo, std::size_t frames, std::uint32_t rate, Publish how);

} // namespace zolt
