// Audio for take tests, and the 16-bit samples a take of it must hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zolt::test {

// `frames` stereo frames: two different sines at `level`.
inline std::vector<float> tone(std::uint32_t frames, float level)
{
    std::vector<float> s(2 * frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
        s[2 * f] = level * std::sin(0.05f * static_cast<float>(f));
        s[2 * f + 1] = level * std::cos(0.031f * static_cast<float>(f));
    }
    return s;
}

// The samples of a take of these frames: a gain of f / 220 on the first
// frames (with `fade`), the value limited to [-1, 1] and scaled by 32767
// toward zero, then the last min(frames, 220) frames scaled down to 0.
inline std::vector<std::int16_t> expectedTake(const std::vector<float>& s, bool fade)
{
    const auto frames = static_cast<std::uint32_t>(s.size() / 2);
    std::vector<std::int16_t> out(s.size());
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float gain = fade ? std::min(static_cast<float>(f) / 220.0f, 1.0f) : 1.0f;
        for (unsigned c = 0; c < 2; ++c) {
            const float y = std::clamp(gain * s[2 * f + c], -1.0f, 1.0f);
            out[2 * f + c] = static_cast<std::int16_t>(std::trunc(y * 32767.0f));
        }
    }
    const std::uint32_t count = fade ? std::min<std::uint32_t>(frames, 220) : 0;
    for (std::uint32_t k = 0; k < count; ++k)
        for (unsigned c = 0; c < 2; ++c) {
            std::int16_t& v = out[2 * (frames - count + k) + c];
            v = count == 1 ? 0
                           : static_cast<std::int16_t>(v * static_cast<int>(count - 1 - k) /
                                                       static_cast<int>(count - 1));
        }
    return out;
}

} // namespace zolt::test
