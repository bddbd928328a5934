// Small RIFF/WAVE images built in memory for the import tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

namespace zolt::test {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v in little-endian order, dropping higher bits; 0x12345 gives 45 23.
inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, so the whole value is little-endian.
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Copies exactly four characters with no terminator; tag must hold at least four characters.
inline void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// One chunk; odd bodies get their pad byte unless `pad` is false.
inline Bytes chunk(const char* id, const Bytes& body, bool pad = true) {
    Bytes b;
    putTag(b, id);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // With padding on, a 3-byte body takes 12 bytes (8 of header, 3 of body, 1 pad), but the size
    // field still says 3.
    if (pad && body.size() % 2)
        b.push_back(0);
    return b;
}

// A chunk header whose declared size is `size`, followed by `body` as is.
inline Bytes rawChunk(const char* id, std::uint32_t size, const Bytes& body = {}) {
    Bytes b;
    putTag(b, id);
    // The size need not match the body, so truncated or overlong chunks can be built.
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// "RIFF" size "WAVE" + chunks; the size field is exact unless given.
inline Bytes riff(std::initializer_list<Bytes> chunks, long long riffSize = -1) {
    Bytes body;
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    putTag(b, "RIFF");
    // The exact size counts the WAVE tag plus all chunks: a 24-byte fmt chunk and a 12-byte data
    // chunk give 4+24+12 = 40.
    put32(b, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize) : static_cast<std::uint32_t>(body.size() + 4));
    putTag(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes fmtBody(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                     long blockAlign = -1) {
    // The default block align is channels*bits/8, so 2 channels of 24 bits give 6 and a byte rate
    // of 44100*6 = 264600; blockAlign overrides both fields.
    const std::uint32_t align = blockAlign >= 0 ? static_cast<std::uint32_t>(blockAlign) : channels * bits / 8;
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    return b;
}

inline const Bytes guidTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// WAVE_FORMAT_EXTENSIBLE with sub-format `subTag` and the given extension size.
inline Bytes extensibleBody(std::uint32_t subTag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                            std::uint32_t extension = 22, const Bytes& tail = guidTail) {
    // The default block align from fmtBody is kept, and the extension fields follow the basic 16
    // bytes.
    Bytes b = fmtBody(0xFFFE, channels, rate, bits);
    put16(b, extension);
    put16(b, bits);                   // valid bits
    put32(b, channels == 1 ? 4 : 3);  // channel mask
    // subTag fills the first four bytes of the sub-format field, and tail fills the remaining
    // bytes as given.
    put32(b, subTag);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

inline Bytes pcm8(const std::vector<int>& v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

inline Bytes pcm16(const std::vector<int>& v) {
    Bytes b;
    for (int x : v)
        put16(b, static_cast<std::uint32_t>(x) & 0xFFFF);
    return b;
}

inline Bytes pcm24(const std::vector<int>& v) {
    Bytes b;
    for (int x : v) {
        // Keeps the low 24 bits, so -2 gives fe ff ff.
        const auto u = static_cast<std::uint32_t>(x);
        b.push_back(static_cast<std::uint8_t>(u));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
        b.push_back(static_cast<std::uint8_t>(u >> 16));
    }
    return b;
}

inline Bytes pcm32(const std::vector<long long>& v) {
    Bytes b;
    for (long long x : v)
        put32(b, static_cast<std::uint32_t>(x));
    return b;
}

inline Bytes float32(const std::vector<float>& v) {
    Bytes b;
    for (float x : v) {
        std::uint32_t u;
        // The float's bit pattern is copied and written little-endian like any 32-bit word.
        std::memcpy(&u, &x, 4);
        put32(b, u);
    }
    return b;
}

// `v` repeated until it has at least n values.
template <typename T>
std::vector<T> repeatTo(std::vector<T> v, std::size_t n) {
    const std::size_t base = v.size();
    // Values are appended cyclically from the start, so {1,2,3} to 7 gives 1 2 3 1 2 3 1; a vector
    // that is already long enough is returned unchanged.
    for (std::size_t i = 0; v.size() < n; ++i)
        v.push_back(v[i % base]);
    return v;
}

// A plain 16-bit mono file of the given samples (-1..1).
inline Bytes mono16(const std::vector<float>& samples, std::uint32_t rate = 44100) {
    std::vector<int> v;
    for (float x : samples)
        v.push_back(static_cast<int>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, x)) * 32767.0f)));
    return riff({chunk("fmt ", fmtBody(1, 1, rate, 16)), chunk("data", pcm16(v))});
}

// An 8-bit mono file (smaller than 16-bit for long test sounds).
inline Bytes mono8(const std::vector<float>& samples, std::uint32_t rate = 44100) {
    std::vector<int> v;
    for (float x : samples)
        v.push_back(static_cast<int>(std::lround(128.0f + std::fmax(-1.0f, std::fmin(0.99f, x)) * 127.0f)));
    return riff({chunk("fmt ", fmtBody(1, 1, rate, 8)), chunk("data", pcm8(v))});
}

inline std::vector<float> sine(double hz, double rate, std::size_t n, double amplitude = 0.8) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

} // namespace zolt::test
