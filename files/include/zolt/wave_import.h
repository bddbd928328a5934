// Reading WAV files from the card into mono audio and turning that audio into
// a band-limited wavetable. Shared by the watcher's bank preparation and the
// pad-source import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zolt/wavetable.h"

namespace zolt {

// Largest WAV file accepted, and the smallest possible one.
inline constexpr std::size_t waveFileMinBytes = 44;
inline constexpr std::size_t waveFileMaxBytes = 8388608;
inline constexpr std::uint32_t waveMinFrames = 32;
inline constexpr std::uint32_t waveMinRate = 8000;
inline constexpr std::uint32_t waveMaxRate = 192000;

// Decodes a RIFF/WAVE image (integer PCM of 8, 16, 24 or 32 bits or 32-bit
// float, mono or stereo, plain or extensible) into mono floats. On failure
// returns false with `error` set to an upper-case code such as
// "RIFF_WAVE_REQUIRED_MAX_8_MIB"; `mono` and `rate` are then unspecified.
bool decodeWave(const std::vector<std::uint8_t>& bytes, std::vector<float>& mono, std::uint32_t& rate,
                std::string& error);

// Decodes the bytes and builds an 8-frame table from them: a short sound is
// one cycle, a longer one has a cycle found near each eighth of its active
// part. On failure `error` holds the decoder's code or "NO_PERIODIC_CONTENT"
// and `output` is untouched.
bool importWavetable(const std::vector<std::uint8_t>& bytes, Wavetable& output, std::string& error);

// The same from audio that is already decoded.
bool wavetableFromAudio(const std::vector<float>& mono, std::uint32_t rate, Wavetable& output, std::string& error);

// The cycle length, in input samples, that the import finds around the
// centre of each of the eight frames of a sound longer than one cycle
// (a single-cycle sound gives its own length for every frame).
void wavetablePeriods(const std::vector<float>& mono, std::uint32_t rate, double (&periods)[Wavetable::frames]);

} // namespace zolt
