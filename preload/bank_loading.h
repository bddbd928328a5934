// The wavetable and sample banks of the run directory (waves.bin,
// grains.bin), prepared by the watcher before the host starts and mapped
// read-only here. A file that fails any acceptance check is ignored as a
// whole: the synth then has the built-in table only, or no sample bank.
#pragma once

#include "zolt/granular_bank.h"
#include "zolt/performance_library.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

#include <cstddef>
#include <cstdint>

namespace zolt::host {

struct LoadedBanks {
    // Entry 0 the built-in table, entries 1..40 the tables of waves.bin
    // (null while none is loaded).
    const Wavetable* pointers[WavetableBank::slots] = {};
    std::uint32_t count = 1; // valid entries; 1 without waves.bin
    const WavetableBank* waves = nullptr;
    const GranularBank* grains = nullptr;
};

// Maps runDirectory/name read-only when it is a regular file (not reached
// through a link, never waiting on a FIFO) of exactly `bytes` bytes.
const unsigned char* mapBankFile(const char* runDirectory, const char* name, std::size_t bytes);

// waves.bin: on success fills pointers 1..40, `waves` and `count` and
// returns the first user table (entry 1) when count is at least 2.
const Wavetable* loadWavetableBank(const char* runDirectory, LoadedBanks& banks);
// grains.bin: accepted only with the same count as the wavetable bank.
void loadGranularBank(const char* runDirectory, LoadedBanks& banks);

// The name of bank entry `index` (NUL-terminated, at most 23 characters):
// "FACTORY" for entry 0 without waves.bin, otherwise the file's name.
void bankEntryName(const LoadedBanks& banks, std::uint32_t index, char (&out)[WavetableBank::nameBytes]);

// The mailbox's bank fields: waveCount, every entry's name, and the indices
// of the factory banks (entries 1..count-1 whose name begins with "TALVO-",
// at most 16).
void publishBankList(const LoadedBanks& banks, PerformanceLibrary& library);

} // namespace zolt::host
