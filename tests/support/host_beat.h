// The test host's own music: what the device's host program plays in the
// demonstration before the synth is mixed in. A drum beat at 120 BPM, the
// same on both channels: a kick on every beat and a closed hi-hat on every
// off-beat eighth, each decaying to nothing before the next one. Every
// frame's sample depends on its position in the host's timeline alone.
// Test code only.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace zolt::test {

inline constexpr std::uint32_t hostBeatRate = 44100;
inline constexpr double hostBeatBpm = 120.0;
inline constexpr double hostSixteenthFrames = hostBeatRate * 60.0 / hostBeatBpm / 4.0;

// The sample of the frame at `frame` (frames since the host started its
// beat), as 32-bit PCM.
inline std::int32_t hostBeatSample(std::uint64_t frame)
{
    constexpr double fullScale = 2147483647.0;
    const auto beatFrames = static_cast<std::uint64_t>(4.0 * hostSixteenthFrames);
    // Kick: a sine falling from 158 Hz towards 48 Hz within a few ms.
    const double k = static_cast<double>(frame % beatFrames) / hostBeatRate;
    const double sweep = 0.025;
    const double kickPhase = 2.0 * std::numbers::pi * (48.0 * k + 110.0 * sweep * (1.0 - std::exp(-k / sweep)));
    const double kick = 0.35 * std::exp(-k / 0.09) * std::sin(kickPhase);
    // Hi-hat: white noise, differenced (bright), a short decay.
    const double h = static_cast<double>((frame + beatFrames / 2) % beatFrames) / hostBeatRate;
    auto noise = [](std::uint64_t n) {
        std::uint32_t x = static_cast<std::uint32_t>(n * 2654435761u) ^ 0x9E3779B9u;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0;
    };
    const double hat = 0.045 * std::exp(-h / 0.02) * (noise(frame) - noise(frame + 1));
    return static_cast<std::int32_t>(std::lround((kick + hat) * fullScale));
}

} // namespace zolt::test
