// The band-limited wavetable record read by the wavetable oscillators, and
// the built-in table every build carries. The record is mapped straight from
// waves.bin, so its layout is exact (see the static_asserts below).
#pragma once

#include "zolt/magic_word.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt {

// In a file the tag's bytes appear reversed (the word is stored little-endian).
inline constexpr std::uint64_t wavetableMagic = magicWord("TALVOWT1");
inline constexpr std::uint32_t wavetableVersion = 1;

// How a table was made, kept in reserved[0].
inline constexpr std::uint32_t wavetableOriginBuiltin = 0;
inline constexpr std::uint32_t wavetableOriginSingleCycle = 1;
inline constexpr std::uint32_t wavetableOriginCycles = 2;

struct Wavetable {
    static constexpr std::uint32_t size = 512;   // samples per cycle
    static constexpr std::uint32_t frames = 8;   // cycles along the table position
    static constexpr std::uint32_t levels = 6;   // band-limited copies
    static constexpr std::uint32_t count = size * frames * levels;
    static constexpr std::uint32_t levelStride = size * frames;
    // Level L holds harmonics 1 .. maxHarmonic >> L.
    static constexpr std::uint32_t maxHarmonic = 32;
    // Largest magnitude a valid table may hold.
    static constexpr float limit = 1.001f;

    std::uint64_t magic;
    std::uint32_t version;
    std::uint32_t sourceFrames;  // length of the source audio in samples
    std::uint32_t sourceRate;    // its sample rate in Hz
    std::uint32_t frameCount;    // always `frames`
    std::uint32_t reserved[10];  // reserved[0]: wavetableOrigin*; the rest 0
    float data[count];           // data[L * levelStride + f * size + s]

    float at(std::uint32_t level, std::uint32_t frame, std::uint32_t sample) const {
        return data[level * levelStride + frame * size + sample];
    }
};

static_assert(std::is_standard_layout_v<Wavetable> && std::is_trivially_copyable_v<Wavetable>);
static_assert(sizeof(Wavetable) == 98368);
static_assert(offsetof(Wavetable, magic) == 0);
static_assert(offsetof(Wavetable, version) == 8);
static_assert(offsetof(Wavetable, sourceFrames) == 12);
static_assert(offsetof(Wavetable, sourceRate) == 16);
static_assert(offsetof(Wavetable, frameCount) == 20);
static_assert(offsetof(Wavetable, reserved) == 24);
static_assert(offsetof(Wavetable, data) == 64);
static_assert(Wavetable::count == 24576);

// The constant built-in table (slot 0, "FACTORY").
const Wavetable* builtinWavetable();

// Magic, version 1, frameCount 8 and every value finite with magnitude at
// most 1.001. The other header fields are not looked at.
bool validWavetable(const Wavetable& table);

// Sets the header of an empty, valid table: magic, version 1, 512 source
// frames at 44100 Hz, 8 frames, reserved zero. The data is left alone.
void setDefaultWavetableHeader(Wavetable& table);

} // namespace zolt
