// waves.bin and grains.bin as the library loads them from a run directory:
// whole-file acceptance, names, the factory list, and files that are not
// regular files.
#include <gtest/gtest.h>

#include "bank_loading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::host;

namespace {

// Fixture for loading banks from a run directory: SetUp builds a valid three-entry wavetable bank
// and sample bank in memory, each test spoils them as needed, writes them as waves.bin and
// grains.bin into a fresh temporary directory, and load() reads both back the way the host does.
class BankFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place with a unique suffix, so the array then holds the
        // created directory's path; ASSERT_NE ends the test if it fails.
        char pattern[] = "/tmp/zolt-banks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        waves = std::make_unique<WavetableBank>();
        // Zeroing the whole image gives every unused name, table and sample a defined value before
        // the few live fields are set.
        std::memset(waves.get(), 0, sizeof(WavetableBank));
        waves->magic = wavetableBankMagic;
        waves->count = 3;
        std::strcpy(waves->names[0], "FACTORY");
        std::strcpy(waves->names[1], "TALVO-01");
        std::strcpy(waves->names[2], "pad.wav");
        for (Wavetable& t : waves->tables)
            setDefaultWavetableHeader(t);
        // An odd frame count on the first user table lets a test tell that `user` points into the
        // loaded file rather than at the built-in table.
        waves->tables[0].sourceFrames = 777;
        grains = std::make_unique<GranularBank>();
        std::memset(grains.get(), 0, sizeof(GranularBank));
        grains->magic = granularBankMagic;
        grains->count = 3;
        // Three 100-frame samples at 44100 Hz laid end to end at offsets 0, 100 and 200, so sample
        // 150 falls inside entry 1.
        for (unsigned i = 0; i < 3; ++i) {
            grains->frames[i] = 100;
            grains->rates[i] = 44100;
            grains->offsets[i] = 100 * i;
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    // Removing first means a file, link or FIFO already under the name is replaced, not opened;
    // passing fewer bytes than sizeof(T) writes a truncated image.
    template <class T>
    void write(const char* name, const T& image, std::size_t bytes = sizeof(T))
    {
        fs::remove(dir + "/" + name);
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&image), static_cast<std::streamsize>(bytes));
    }

    // Slot 0 is set to the built-in table before loading. The wavetable bank is loaded before the
    // sample bank and into the same LoadedBanks, whose count the "grains count differs" case shows
    // is compared.
    LoadedBanks load()
    {
        LoadedBanks banks;
        banks.pointers[0] = builtinWavetable();
        user = loadWavetableBank(dir.c_str(), banks);
        loadGranularBank(dir.c_str(), banks);
        return banks;
    }

    std::string dir;
    std::unique_ptr<WavetableBank> waves;
    std::unique_ptr<GranularBank> grains;
    const Wavetable* user = nullptr;
};

} // namespace

TEST_F(BankFiles, AcceptedBanksNamesAndFactoryList)
{
    write("waves.bin", *waves);
    write("grains.bin", *grains);
    const LoadedBanks banks = load();
    ASSERT_NE(banks.waves, nullptr);
    EXPECT_EQ(banks.count, 3u);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->sourceFrames, 777u);
    EXPECT_EQ(banks.pointers[1], user);
    // Pointers are filled for every slot up to 40, not just below count: slot k points at table k
    // - 1.
    EXPECT_EQ(banks.pointers[40], &banks.waves->tables[39]);
    EXPECT_NE(banks.grains, nullptr);

    auto library = std::make_unique<PerformanceLibrary>();
    publishBankList(banks, *library);
    EXPECT_EQ(library->waveCount.load(), 3u);
    char name[24];
    loadText(library->waveNames[2], 24, name, sizeof name);
    EXPECT_STREQ(name, "pad.wav");
    EXPECT_EQ(library->factoryBanks[0].load(), 1u);
    EXPECT_EQ(library->factoryBanks[1].load(), 0u);
}

TEST_F(BankFiles, EntryZeroIsTerminatedAndFactoryWithoutTheFile)
{
    LoadedBanks none = load();
    EXPECT_EQ(none.count, 1u);
    EXPECT_EQ(user, nullptr);
    char name[24];
    bankEntryName(none, 0, name);
    EXPECT_STREQ(name, "FACTORY");

    // The file's entry 0 is not checked on acceptance: its name is cut to 23.
    std::memset(waves->names[0], 'A', 24);
    write("waves.bin", *waves);
    const LoadedBanks banks = load();
    ASSERT_NE(banks.waves, nullptr);
    bankEntryName(banks, 0, name);
    // 24 bytes of 'A' with no terminator come back as 23 characters and a terminator.
    EXPECT_EQ(std::string(name), std::string(23, 'A'));
}

TEST_F(BankFiles, AnyFaultRejectsTheWholeFile)
{
    struct Case {
        const char* name;
        void (*spoil)(WavetableBank&, GranularBank&);
        bool wavesKept;
        bool grainsKept;
    } cases[] = {
        {"count 1: no user table", [](WavetableBank& w, GranularBank& g) { w.count = 1; g.count = 1; }, true, true},
        {"count 0", [](WavetableBank& w, GranularBank&) { w.count = 0; }, false, false},
        {"count 42", [](WavetableBank& w, GranularBank&) { w.count = 42; }, false, false},
        {"unterminated name", [](WavetableBank& w, GranularBank&) { std::memset(w.names[2], 'n', 24); }, false,
         false},
        {"invalid table", [](WavetableBank& w, GranularBank&) { w.tables[1].data[5] = 1.01f; }, false, false},
        {"unused slot not checked", [](WavetableBank& w, GranularBank&) { w.tables[5].data[5] = 9.0f; }, true,
         true},
        {"grains count differs", [](WavetableBank&, GranularBank& g) { g.count = 2; }, true, false},
        {"grains rate 0", [](WavetableBank&, GranularBank& g) { g.rates[1] = 0; }, true, false},
        {"grains offset wraps",
         [](WavetableBank&, GranularBank& g) {
             // Offset plus frames is 0x1'0000'0010, which wraps to 0x10 in 32 bits; the sample
             // bank must still be refused.
             g.offsets[2] = 0xFFFFFFF0u;
             g.frames[2] = 0x20;
         },
         true, false},
        {"grains sample not finite", [](WavetableBank&, GranularBank& g) { g.samples[150] = NAN; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reruns SetUp so it starts from unspoiled images in a new directory, and
        // TearDown removes that directory afterwards.
        SetUp();
        c.spoil(*waves, *grains);
        write("waves.bin", *waves);
        write("grains.bin", *grains);
        const LoadedBanks banks = load();
        EXPECT_EQ(banks.waves != nullptr, c.wavesKept);
        EXPECT_EQ(banks.grains != nullptr, c.grainsKept);
        // Once the wavetable file is refused, only the built-in entry remains: count 1 and no
        // table in slot 1.
        if (!c.wavesKept) {
            EXPECT_EQ(banks.count, 1u);
            EXPECT_EQ(banks.pointers[1], nullptr);
        }
        TearDown();
    }
}

TEST_F(BankFiles, OnlyRegularFilesOfTheExactSize)
{
    // One byte short of the bank's size.
    write("waves.bin", *waves, sizeof(WavetableBank) - 1);
    EXPECT_EQ(load().waves, nullptr);

    write("real.bin", *waves);
    fs::remove(dir + "/waves.bin");
    // A symlink to a valid image is refused: only a regular file under the name is read.
    fs::create_symlink(dir + "/real.bin", dir + "/waves.bin");
    EXPECT_EQ(load().waves, nullptr);

    // A FIFO must not block the host's start-up.
    fs::remove(dir + "/waves.bin");
    // With no writer, opening a FIFO for reading would block; load() returning at all shows
    // neither file is opened that way.
    ASSERT_EQ(::mkfifo((dir + "/waves.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir + "/grains.bin").c_str(), 0600), 0);
    const LoadedBanks banks = load();
    EXPECT_EQ(banks.waves, nullptr);
    EXPECT_EQ(banks.grains, nullptr);
}
