/*
 * Writes 16-bit stereo PCM WAV files. wavHeader builds the RIFF header for a frame count and rate.
 * wavSample turns each float into a clamped, truncated 16-bit value, and encodeWavFrames stores
 * the interleaved samples after the header. writeStereoWav assembles both in one buffer and hands
 * it to saveFile with the caller's Publish mode.
 */
#include "zolt/wav_format.h"

#include "zolt/atomic_save.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "little_endian.h"

namespace zolt {

std::array<unsigned char, wavHeaderBytes> wavHeader(std::uint32_t frames, std::uint32_t rate)
{
    std::array<unsigned char, wavHeaderBytes> h{};
    const std::uint32_t dataSize = frames * wavBytesPerFrame;
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size counts everything after this field: the 36 bytes of "WAVE", the fmt chunk and
    // the data header, plus the sample data.
    put32(&h[4], 36 + dataSize);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], 2);  // stereo
    put32(&h[24], rate);
    put32(&h[28], rate * wavBytesPerFrame);
    put16(&h[32], wavBytesPerFrame);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], dataSize);
    return h;
}

std::int16_t wavSample(float x)
{
    // Only NaN compares unequal to itself, so a NaN sample becomes silence.
    if (!(x == x)) return 0;
    const float y = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    // Truncation goes toward zero and the scale is 32767. So 1.0 gives 32767, -1.0 gives -32767
    // (never -32768), and 0.5 gives 16383 from 16383.5.
    return static_cast<std::int16_t>(std::trunc(y * 32767.0f));
}

void encodeWavFrames(const float* stereo, std::size_t frames, unsigned char* out)
{
    // The loop runs over frames * 2 values because the input interleaves left and right.
    for (std::size_t i = 0; i < frames * 2; ++i) put16(out + 2 * i, static_cast<std::uint16_t>(wavSample(stereo[i])));
}

bool writeStereoWav(const char* path, const float* stereo, std::size_t frames, std::uint32_t rate, Publish how)
{
    if (path == nullptr || (frames > 0 && stereo == nullptr)) return false;
    // Keeps 36 + dataSize within 32 bits, so neither the RIFF size nor the data size written in
    // the header can wrap.
    if (frames > (0xFFFFFFFFu - 36) / wavBytesPerFrame) return false;
    std::vector<unsigned char> bytes(wavHeaderBytes + frames * wavBytesPerFrame);
    const auto header = wavHeader(static_cast<std::uint32_t>(frames), rate);
    std::memcpy(bytes.data(), header.data(), header.size());
    encodeWavFrames(stereo, frames, bytes.data() + wavHeaderBytes);
    return saveFile(path, bytes.data(), bytes.size(), how);
}

} // namespace zolt
