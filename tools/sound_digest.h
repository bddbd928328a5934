// The pinned sound: a 64-bit FNV-1a digest of the exact samples of every
// factory sound and every showcase sound, rendered as the render tool renders
// them. A change that claims to keep the samples keeps these digests.
#pragma once

#include "phrase.h"

#include "zolt/granular_bank.h"
#include "zolt/preset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

struct SoundDigest {
    std::string name;        // "factory-00", "showcase-<stem>"
    std::uint64_t digest;    // FNV-1a over the float bits of the stereo render
};

// FNV-1a 64 over the bit patterns of the samples (so -0.0 and NaN payloads count).
std::uint64_t digestSamples(const std::vector<float>& stereo);

// Every factory sound playing the demonstration phrase, then every showcase
// sound playing its own phrase, each rendered at 44100 Hz.
std::vector<SoundDigest> pinnedSoundDigests();

// Lines "name hex-digest", one a sound.
std::string formatDigests(const std::vector<SoundDigest>& digests);

} // namespace zolt::tools
