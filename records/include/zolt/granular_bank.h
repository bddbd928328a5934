// grains.bin: the samples the granular oscillators and the WAV noise read,
// one per bank slot, packed into one pool. Written by the watcher, mapped
// read-only by the library.
#pragma once

#include "zolt/magic_word.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt {

inline constexpr std::uint64_t granularBankMagic = magicWord("TALGRAN2");

// One slot's sample as the engine reads it.
struct GrainSample {
    const float* data;     // first frame
    std::uint32_t frames;  // mono frames
    float rate;            // Hz

    // Linear read between frame floor(cursor) and the next one, the next of
    // the last frame being frame 0. The cursor must lie in 0..frames.
    float readLooped(float cursor) const
    {
        const auto i = static_cast<std::uint32_t>(cursor);
        const std::uint32_t next = i + 1 < frames ? i + 1 : 0;
        const float f = cursor - static_cast<float>(i);
        const float a = data[i];
        return a + f * (data[next] - a);
    }
};

struct GranularBank {
    static constexpr std::uint32_t slots = 41;
    static constexpr std::uint32_t capacity = 262144;       // frames per sample
    static constexpr std::uint32_t poolCapacity = 5242880;  // frames in all
    static constexpr std::uint32_t minFrames = 2;
    static constexpr std::uint32_t minRate = 8000;
    static constexpr std::uint32_t maxRate = 192000;
    static constexpr float limit = 1.001f;
    static constexpr std::size_t fileBytes = 20972032;

    std::uint64_t magic;
    std::uint32_t count;              // slots in use, 1..41, equal to waves.bin's
    std::uint32_t frames[slots];      // sample length of each slot
    std::uint32_t rates[slots];       // its sample rate in Hz
    std::uint32_t offsets[slots];     // its first frame in `samples`
    std::uint32_t reserved[2];        // zero
    float samples[poolCapacity];      // mono, within -1..1

    // The caller resolves an out-of-range slot to 0 first (i < count ? i : 0).
    GrainSample sample(unsigned i) const {
        return GrainSample{samples + offsets[i], frames[i], static_cast<float>(rates[i])};
    }
};

static_assert(std::is_standard_layout_v<GranularBank> && std::is_trivially_copyable_v<GranularBank>);
static_assert(sizeof(GranularBank) == GranularBank::fileBytes);
static_assert(offsetof(GranularBank, magic) == 0);
static_assert(offsetof(GranularBank, count) == 8);
static_assert(offsetof(GranularBank, frames) == 12);
static_assert(offsetof(GranularBank, rates) == 176);
static_assert(offsetof(GranularBank, offsets) == 340);
static_assert(offsetof(GranularBank, reserved) == 504);
static_assert(offsetof(GranularBank, samples) == 512);

// The built-in sample of slot 0: four seconds at 44100 Hz of middle C, a
// rising sweep and a little noise. The watcher writes it into every
// grains.bin; tools use it to stand in for a prepared bank.
inline constexpr std::uint32_t builtinGrainFrames = 176400;
inline constexpr std::uint32_t builtinGrainRate = 44100;
void fillBuiltinGrainSample(float* out);  // builtinGrainFrames values

// The acceptance rule for a grains.bin image: exactly fileBytes long, magic,
// count 1..41 and equal to `wavetableCount` (the accepted waves.bin count),
// and for every slot below count: frames 2..262144, rate 8000..192000,
// offset + frames within the pool (64-bit sum) and every sample finite with
// magnitude at most 1.001. Any failure rejects the whole file.
bool acceptGranularBank(const unsigned char* image, std::size_t size, std::uint32_t wavetableCount);

// The slot words a reader has checked, copied out of a bank that the
// watcher may still append to: the engine reads these, never the shared
// words, so nothing it reads can change under it.
struct GrainSlotTable {
    std::uint32_t count = 0; // slots 0..count-1 are checked
    GrainSample slots[GranularBank::slots] = {};

    // A slot beyond the checked ones plays slot 0.
    GrainSample sample(unsigned i) const { return slots[i < count ? i : 0]; }
};

// Every slot of a bank that acceptGranularBank accepted.
GrainSlotTable grainSlotsOf(const GranularBank& bank);

// Slot `slot` of a mapped bank the watcher may still append to, checked as
// the acceptance rule checks a slot: below the bank's published count, its
// words fitting and every sample finite with magnitude at most 1.001. Each
// word is read once, so what was checked is what `out` holds (the watcher
// never rewrites an entry in use). False leaves `out` alone.
bool checkedGrainSlot(const GranularBank& bank, std::uint32_t slot, GrainSample& out);

} // namespace zolt
