// The bank entries the engine may read: the library's own copy of what it
// has checked. waves.bin and grains.bin are shared mappings that the
// watcher appends pad sources to while the host runs (the entry's words
// first, then the counts with a release store). An appended entry is taken
// only when an answer of the watcher names it, and only after its name, its
// table and its sample slot pass the checks the whole banks passed at
// start; then the count handed to the engine rises. The engine never reads
// a shared slot word or count.
//
// Runs on the audio thread: fixed arrays, no allocation, no system call.
#pragma once

#include "bank_loading.h"

#include "zolt/granular_bank.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

#include <cstdint>

namespace zolt::host {

class AdmittedBanks {
public:
    // The banks as they were accepted at start (either may be missing).
    void start(const LoadedBanks& banks);

    // Entry `slot` may be handed to the engine: it is below the count, or
    // every entry from the count up to it passes the checks now and is
    // taken (a failing entry and those after it are not; the ones before it
    // stay taken, and `count` tells what was).
    bool admit(std::uint32_t slot);

    // Entries 0..count-1 are checked. Entry 0 is null (the built-in table).
    std::uint32_t count() const { return count_; }
    const Wavetable* const* tables() const { return tables_; }
    // Null without a sample bank (the granular source plays its built-in
    // cycle).
    const GrainSlotTable* grains() const { return sharedGrains_ ? &grains_ : nullptr; }

private:
    const WavetableBank* sharedWaves_ = nullptr;
    const GranularBank* sharedGrains_ = nullptr;
    const Wavetable* tables_[WavetableBank::slots] = {};
    GrainSlotTable grains_;
    std::uint32_t count_ = 1;
};

} // namespace zolt::host
