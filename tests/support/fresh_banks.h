// Banks as the preparation starts them (slot 0 only: the built-in table and
// sample), in memory or written as waves.bin and grains.bin. Test code only.
#pragma once

#include "zolt/granular_bank.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zolt::test {

struct FreshBanks {
    std::unique_ptr<WavetableBank> waves = std::make_unique<WavetableBank>();
    std::unique_ptr<GranularBank> grains = std::make_unique<GranularBank>();

    FreshBanks() { startBanks(*waves, *grains); }

    // Fills slots up to `count` with short entries of their own names.
    void fillTo(std::uint32_t count)
    {
        for (std::uint32_t i = waves->count; i < count; ++i) {
            std::snprintf(waves->names[i], WavetableBank::nameBytes, "FILLER-%02u", i);
            std::memcpy(&waves->tables[i - 1], builtinWavetable(), sizeof(Wavetable));
            grains->offsets[i] = 0;
            grains->frames[i] = 64;
            grains->rates[i] = 44100;
        }
        waves->count = count;
        grains->count = count;
    }

    bool accepted() const
    {
        const auto* w = reinterpret_cast<const unsigned char*>(waves.get());
        const auto* g = reinterpret_cast<const unsigned char*>(grains.get());
        return acceptWavetableBank(w, sizeof(WavetableBank)) &&
               acceptGranularBank(g, sizeof(GranularBank), wavetableBankCount(w));
    }

    // ram/waves.bin and ram/grains.bin with these banks.
    void write(const std::filesystem::path& ram) const
    {
        std::ofstream(ram / "waves.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(waves.get()), sizeof(WavetableBank));
        std::ofstream(ram / "grains.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(grains.get()), sizeof(GranularBank));
    }
};

} // namespace zolt::test
