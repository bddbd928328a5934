// The library's own copy of the bank entries: entries taken at start, an
// appended run of entries taken at once up to a named one, a failing entry
// stopping the run, and the watcher appending on another thread while the
// audio thread takes entries (run under ThreadSanitizer too: the entry's
// words must be seen through the counts' release and acquire).
#include "admitted_banks.h"

#include "support/fresh_banks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zolt::host {
namespace {

constexpr std::uint32_t entryFrames = 64;

// The words of entry `slot` as the tests' watcher writes them: its own
// stretch of the pool after the built-in sample, a value per entry.
std::uint32_t offsetOf(std::uint32_t slot) { return builtinGrainFrames + slot * entryFrames; }
float valueOf(std::uint32_t slot) { return static_cast<float>(slot) / 64.0f; }

// The watcher's append: the entry's name, table, slot words and samples,
// then the sample bank's count and the wavetable bank's count.
void append(test::FreshBanks& banks, std::uint32_t slot)
{
    std::snprintf(banks.waves->names[slot], WavetableBank::nameBytes, "ENTRY-%02u", slot);
    std::memcpy(&banks.waves->tables[slot - 1], builtinWavetable(), sizeof(Wavetable));
    GranularBank& g = *banks.grains;
    g.offsets[slot] = offsetOf(slot);
    g.frames[slot] = entryFrames;
    g.rates[slot] = 22050;
    std::fill_n(g.samples + offsetOf(slot), entryFrames, valueOf(slot));
    publishBankCount(g.count, slot + 1);
    publishBankCount(banks.waves->count, slot + 1);
}

LoadedBanks loaded(const test::FreshBanks& banks)
{
    LoadedBanks l;
    l.waves = banks.waves.get();
    l.grains = banks.grains.get();
    l.count = banks.waves->count;
    for (std::uint32_t k = 1; k < WavetableBank::slots; ++k)
        l.pointers[k] = &banks.waves->tables[k - 1];
    return l;
}

TEST(AdmittedBanks, TakesNamedEntriesInOrderAndStopsAtOneThatFails)
{
    test::FreshBanks banks;
    banks.fillTo(2);
    AdmittedBanks admitted;
    admitted.start(loaded(banks));
    ASSERT_EQ(admitted.count(), 2u);
    EXPECT_EQ(admitted.tables()[0], nullptr) << "entry 0 is the built-in table";
    EXPECT_EQ(admitted.tables()[1], &banks.waves->tables[0]);
    EXPECT_EQ(admitted.tables()[2], nullptr) << "not taken at start";
    EXPECT_EQ(admitted.grains()->count, 2u);

    for (std::uint32_t slot = 2; slot <= 5; ++slot)
        append(banks, slot);
    banks.grains->rates[5] = 0; // entry 5 broken
    EXPECT_TRUE(admitted.admit(3)) << "entries 2 and 3 are taken together";
    EXPECT_EQ(admitted.count(), 4u);
    EXPECT_FALSE(admitted.admit(5));
    EXPECT_EQ(admitted.count(), 5u) << "entry 4 passed and stays taken";
    EXPECT_FALSE(admitted.admit(6)) << "not appended";
    EXPECT_FALSE(admitted.admit(41));
    for (std::uint32_t slot = 2; slot <= 4; ++slot) {
        EXPECT_EQ(admitted.tables()[slot], &banks.waves->tables[slot - 1]) << slot;
        const GrainSample s = admitted.grains()->sample(slot);
        EXPECT_EQ(s.data, banks.grains->samples + offsetOf(slot)) << slot;
        EXPECT_EQ(s.frames, entryFrames);
        EXPECT_EQ(s.rate, 22050.0f);
    }
    EXPECT_EQ(admitted.grains()->sample(5).data, admitted.grains()->sample(0).data) << "refused: plays entry 0";

    banks.grains->rates[5] = 22050;
    EXPECT_TRUE(admitted.admit(5));
    // A word the watcher would never rewrite, rewritten: the copy keeps
    // what was checked.
    banks.grains->frames[5] = 0;
    EXPECT_EQ(admitted.grains()->sample(5).frames, entryFrames);
}

TEST(AdmittedBanks, WithoutASampleBankOnlyTablesAndWithoutBanksOnlyEntryZero)
{
    test::FreshBanks banks;
    banks.fillTo(2);
    LoadedBanks tablesOnly = loaded(banks);
    tablesOnly.grains = nullptr;
    AdmittedBanks admitted;
    admitted.start(tablesOnly);
    append(banks, 2);
    banks.grains->rates[2] = 0; // not looked at: no sample bank in use
    EXPECT_TRUE(admitted.admit(2));
    EXPECT_EQ(admitted.grains(), nullptr);

    AdmittedBanks none;
    none.start(LoadedBanks{});
    EXPECT_TRUE(none.admit(0));
    EXPECT_FALSE(none.admit(1));
    EXPECT_EQ(none.count(), 1u);
}

TEST(AdmittedBanks, TheAudioThreadTakesEntriesWhileTheWatcherAppends)
{
    test::FreshBanks banks;
    banks.fillTo(2);
    AdmittedBanks admitted;
    admitted.start(loaded(banks));
    // In step: the watcher appends an entry once the audio thread has taken
    // the one before, so every entry is read while the watcher is running.
    std::atomic<std::uint32_t> taken{1};
    std::thread watcher([&] {
        for (std::uint32_t slot = 2; slot < WavetableBank::slots; ++slot) {
            append(banks, slot);
            while (taken.load(std::memory_order_relaxed) < slot)
                std::this_thread::yield();
        }
    });
    // The answer naming an entry comes after its counts are published; the
    // audio thread names the newest one it can see.
    std::uint32_t refused = 0;
    while (admitted.count() < WavetableBank::slots && refused < 1000) {
        const std::uint32_t newest = loadBankCount(banks.waves->count) - 1;
        if (newest < admitted.count()) {
            std::this_thread::yield();
            continue;
        }
        if (admitted.admit(newest))
            taken.store(newest, std::memory_order_relaxed);
        else
            ++refused;
    }
    if (refused != 0)
        taken.store(WavetableBank::slots, std::memory_order_relaxed); // let the watcher finish
    watcher.join();
    EXPECT_EQ(refused, 0u);
    ASSERT_EQ(admitted.count(), WavetableBank::slots);
    for (std::uint32_t slot = 2; slot < WavetableBank::slots; ++slot) {
        const GrainSample s = admitted.grains()->sample(slot);
        ASSERT_EQ(s.data, banks.grains->samples + offsetOf(slot)) << slot;
        EXPECT_EQ(s.data[entryFrames - 1], valueOf(slot)) << slot;
    }
}

} // namespace
} // namespace zolt::host
