/*
 * Keeps the engine's list of checked bank entries: start takes what was accepted at load, and
 * admit extends the count in order up to a requested slot.
 */
#include "admitted_banks.h"

namespace zolt::host {

void AdmittedBanks::start(const LoadedBanks& banks)
{
    sharedWaves_ = banks.waves;
    sharedGrains_ = banks.grains;
    // Without a wave bank only entry 0 counts.
    count_ = sharedWaves_ ? banks.count : 1;
    for (std::uint32_t i = 0; i < WavetableBank::slots; ++i)
        tables_[i] = i < count_ ? banks.pointers[i] : nullptr;
    grains_ = sharedGrains_ ? grainSlotsOf(*sharedGrains_) : GrainSlotTable{};
}

bool AdmittedBanks::admit(std::uint32_t slot)
{
    if (slot < count_)
        return true;
    if (!sharedWaves_ || slot >= WavetableBank::slots)
        return false;
    // grains_.count follows count_ after each entry is taken.
    for (std::uint32_t i = count_; i <= slot; ++i) {
        const Wavetable* table = checkedWavetableSlot(*sharedWaves_, i);
        GrainSample sample{};
        if (!table || (sharedGrains_ && !checkedGrainSlot(*sharedGrains_, i, sample)))
            return false;
        tables_[i] = table;
        grains_.slots[i] = sample;
        count_ = i + 1;
        grains_.count = count_;
    }
    return true;
}

} // namespace zolt::host
