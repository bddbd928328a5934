// waves.bin: the user wavetables of slots 1..40, written by the watcher
// before the host starts and mapped read-only by the library. Slot 0 is the
// built-in table and is not stored.
#pragma once

#include "zolt/magic_word.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zolt/wavetable.h"

namespace zolt {

inline constexpr std::uint64_t wavetableBankMagic = magicWord("TALVOBK1");

struct WavetableBank {
    static constexpr std::uint32_t slots = 41;       // slot numbers 0..40
    static constexpr std::uint32_t storedTables = 40;
    static constexpr std::uint32_t nameBytes = 24;   // 23 characters + NUL
    static constexpr std::size_t fileBytes = 3935744;

    std::uint64_t magic;
    std::uint32_t count;                 // slots in use, 1..41 (slot 0 counts)
    char names[slots][nameBytes];        // names[0] is "FACTORY"
    unsigned char padding[28];           // zero
    Wavetable tables[storedTables];      // tables[i - 1] belongs to slot i
};

static_assert(std::is_standard_layout_v<WavetableBank> && std::is_trivially_copyable_v<WavetableBank>);
static_assert(sizeof(WavetableBank) == WavetableBank::fileBytes);
static_assert(offsetof(WavetableBank, magic) == 0);
static_assert(offsetof(WavetableBank, count) == 8);
static_assert(offsetof(WavetableBank, names) == 12);
static_assert(offsetof(WavetableBank, padding) == 996);
static_assert(offsetof(WavetableBank, tables) == 1024);

// The acceptance rule for a waves.bin image (the whole file's bytes): exactly
// fileBytes long, magic, count 1..41, every table of slots 1..count-1 valid
// and the last name byte of each of those slots NUL. Any failure rejects the
// whole file. The image needs no particular alignment.
bool acceptWavetableBank(const unsigned char* image, std::size_t size);

// The count of an image that acceptWavetableBank accepted.
std::uint32_t wavetableBankCount(const unsigned char* image);

struct GranularBank;

// The count of a bank the watcher appends to while the host runs: the new
// slot's words are stored first, then the count with a release store; a
// reader loads it with an acquire load before reading the words below it.
inline std::uint32_t loadBankCount(const std::uint32_t& count) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(count)).load(std::memory_order_acquire);
}
inline void publishBankCount(std::uint32_t& count, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(count).store(value, std::memory_order_release);
}

// Table slot `slot` (1..40) of a mapped bank the watcher may still append
// to, checked as the acceptance rule checks it: below the published count,
// its name NUL-terminated and its table valid. Null when it fails.
const Wavetable* checkedWavetableSlot(const WavetableBank& bank, std::uint32_t slot);

// Both banks holding slot 0 only, as the bank preparation starts them: the
// "FACTORY" name, 40 empty tables with a valid header, the built-in sample.
void startBanks(WavetableBank& waves, GranularBank& grains);

} // namespace zolt
