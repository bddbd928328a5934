// Acceptance of the two bank files as byte images. The reader maps the files
// and calls these before trusting any field; the writer checks its own output
// with them. Every load goes through memcpy so that no alignment is assumed.
#include "zolt/granular_bank.h"
#include "zolt/wavetable_bank.h"

#include <cmath>
#include <cstring>

namespace zolt {

namespace {

template <typename T>
T load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Every float of the range finite with magnitude at most `limit`.
bool floatsWithin(const unsigned char* p, std::size_t n, float limit) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!(std::fabs(load<float>(p + i * sizeof(float))) <= limit))
            return false;
    }
    return true;
}

bool validWavetableImage(const unsigned char* p) {
    return load<std::uint64_t>(p + offsetof(Wavetable, magic)) == wavetableMagic &&
           load<std::uint32_t>(p + offsetof(Wavetable, version)) == wavetableVersion &&
           load<std::uint32_t>(p + offsetof(Wavetable, frameCount)) == Wavetable::frames &&
           floatsWithin(p + offsetof(Wavetable, data), Wavetable::count, Wavetable::limit);
}

bool countInRange(std::uint32_t count) {
    return count >= 1 && count <= WavetableBank::slots;
}

// Slot `slot` (1..40) of a waves.bin image: its name NUL-terminated and its
// table valid. The one rule for the whole file and for an appended slot.
bool wavetableSlotValid(const unsigned char* image, std::uint32_t slot) {
    const std::size_t name = offsetof(WavetableBank, names) + slot * WavetableBank::nameBytes;
    if (image[name + WavetableBank::nameBytes - 1] != 0)
        return false;
    const std::size_t table = offsetof(WavetableBank, tables) + (slot - 1) * sizeof(Wavetable);
    return validWavetableImage(image + table);
}

// Frames 2..262144, rate 8000..192000, offset + frames within the pool
// (a 64-bit sum).
bool grainSlotFits(std::uint32_t frames, std::uint32_t rate, std::uint32_t offset) {
    return frames >= GranularBank::minFrames && frames <= GranularBank::capacity &&
           rate >= GranularBank::minRate && rate <= GranularBank::maxRate &&
           std::uint64_t{offset} + frames <= GranularBank::poolCapacity;
}

struct GrainSlotWords {
    std::uint32_t frames, rate, offset;
};

// Slot `slot` of a grains.bin image, each word read once: the words fit and
// every sample of the slot is finite with magnitude at most 1.001. The one
// rule for the whole file and for an appended slot.
bool grainSlotValid(const unsigned char* image, std::uint32_t slot, GrainSlotWords& words) {
    words.frames = load<std::uint32_t>(image + offsetof(GranularBank, frames) + slot * 4);
    words.rate = load<std::uint32_t>(image + offsetof(GranularBank, rates) + slot * 4);
    words.offset = load<std::uint32_t>(image + offsetof(GranularBank, offsets) + slot * 4);
    if (!grainSlotFits(words.frames, words.rate, words.offset))
        return false;
    const unsigned char* pool = image + offsetof(GranularBank, samples);
    return floatsWithin(pool + std::size_t{words.offset} * sizeof(float), words.frames, GranularBank::limit);
}

} // namespace

bool acceptWavetableBank(const unsigned char* image, std::size_t size) {
    if (image == nullptr || size != WavetableBank::fileBytes)
        return false;
    if (load<std::uint64_t>(image + offsetof(WavetableBank, magic)) != wavetableBankMagic)
        return false;
    const std::uint32_t count = load<std::uint32_t>(image + offsetof(WavetableBank, count));
    if (!countInRange(count))
        return false;
    for (std::uint32_t slot = 1; slot < count; ++slot) {
        if (!wavetableSlotValid(image, slot))
            return false;
    }
    return true;
}

std::uint32_t wavetableBankCount(const unsigned char* image) {
    return load<std::uint32_t>(image + offsetof(WavetableBank, count));
}

bool acceptGranularBank(const unsigned char* image, std::size_t size, std::uint32_t wavetableCount) {
    if (image == nullptr || size != GranularBank::fileBytes)
        return false;
    if (load<std::uint64_t>(image + offsetof(GranularBank, magic)) != granularBankMagic)
        return false;
    const std::uint32_t count = load<std::uint32_t>(image + offsetof(GranularBank, count));
    if (!countInRange(count) || count != wavetableCount)
        return false;
    GrainSlotWords words{};
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        if (!grainSlotValid(image, slot, words))
            return false;
    }
    return true;
}

GrainSlotTable grainSlotsOf(const GranularBank& bank) {
    GrainSlotTable table;
    table.count = bank.count < GranularBank::slots ? bank.count : GranularBank::slots;
    for (std::uint32_t i = 0; i < table.count; ++i)
        table.slots[i] = bank.sample(i);
    return table;
}

bool checkedGrainSlot(const GranularBank& bank, std::uint32_t slot, GrainSample& out) {
    if (slot >= GranularBank::slots || slot >= loadBankCount(bank.count))
        return false;
    GrainSlotWords words{};
    if (!grainSlotValid(reinterpret_cast<const unsigned char*>(&bank), slot, words))
        return false;
    out = GrainSample{bank.samples + words.offset, words.frames, static_cast<float>(words.rate)};
    return true;
}

const Wavetable* checkedWavetableSlot(const WavetableBank& bank, std::uint32_t slot) {
    if (slot == 0 || slot >= WavetableBank::slots || slot >= loadBankCount(bank.count))
        return nullptr;
    return wavetableSlotValid(reinterpret_cast<const unsigned char*>(&bank), slot) ? &bank.tables[slot - 1] : nullptr;
}

void startBanks(WavetableBank& waves, GranularBank& grains) {
    std::memset(&waves, 0, sizeof(WavetableBank));
    std::memset(&grains, 0, sizeof(GranularBank));
    waves.magic = wavetableBankMagic;
    waves.count = 1;
    std::strcpy(waves.names[0], "FACTORY");
    for (Wavetable& t : waves.tables)
        setDefaultWavetableHeader(t);
    grains.magic = granularBankMagic;
    grains.count = 1;
    grains.frames[0] = builtinGrainFrames;
    grains.rates[0] = builtinGrainRate;
    grains.offsets[0] = 0;
    fillBuiltinGrainSample(grains.samples);
}

} // namespace zolt
