// Pad sources in the banks (identity, appending, shared pool regions, full
// banks) and the card's cache of assigned sources.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include "support/fresh_banks.h"
#include "support/pad_kit.h"
#include "support/temp_folder.h"
#include "zolt/pad_source_bank.h"
#include "zolt/pad_source_cache.h"
#include "zolt/project_sources.h"

namespace zolt {
namespace {

using namespace zolt::test;
namespace fs = std::filesystem;

struct Kit {
    // Each Kit gets its own temporary card holding the pad kit from writePadKit. The constructor
    // uses EXPECT because ASSERT cannot return from a constructor.
    TempFolder card{"zolt-padsrc"};
    ProjectSources project;

    Kit()
    {
        std::string error;
        EXPECT_TRUE(readProjectSources(writePadKit(card.path()), project, error)) << error;
    }
    const PadSource& layer(std::uint32_t track, std::uint32_t pad, std::uint32_t layer = 0) const
    {
        for (const PadSource& p : project.pads)
            if (p.track == track && p.pad == pad && p.layer == layer)
                return p;
        ADD_FAILURE() << "no layer " << track << "/" << pad << "/" << layer;
        static const PadSource none{};
        return project.pads.empty() ? none : project.pads.front();
    }
};

std::uint64_t poolEnd(const GranularBank& g)
{
    // The end of the used grain pool is the largest offset + frames over the first count entries,
    // summed in 64 bits.
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < g.count; ++i)
        end = std::max<std::uint64_t>(end, std::uint64_t{g.offsets[i]} + g.frames[i]);
    return end;
}

TEST(PadSourceIdentity, NamesThePadAndFingerprintsEverythingThatMakesTheSound)
{
    Kit kit;
    // An identity is 22 characters: a 6-character label and 16 lowercase hex digits. Track 0 pad
    // 17 layer 0 gives "B02L1-", and track 1 pad 4 layer 2 gives "A05L3-". So pads 0..15 and
    // 16..31 map to A and B numbered from 1, layers are numbered from 1, and the track is not in
    // the label.
    const std::string b02 = padSourceIdentity(kit.project, kit.layer(0, 17));
    ASSERT_EQ(b02.size(), 22u);
    EXPECT_EQ(b02.substr(0, 6), "B02L1-");
    EXPECT_EQ(b02.find_first_not_of("0123456789abcdef", 6), std::string::npos) << b02;
    EXPECT_EQ(padSourceIdentity(kit.project, kit.layer(1, 4, 2)).substr(0, 6), "A05L3-");

    // Same file, other region; same bytes, other file name: other sources.
    const std::string a01 = padSourceIdentity(kit.project, kit.layer(0, 0));
    const std::string a02 = padSourceIdentity(kit.project, kit.layer(0, 1));
    // The hash part differs both for another region of the same file and for the same bytes under
    // another file name.
    EXPECT_NE(a01.substr(6), b02.substr(6));
    EXPECT_NE(a01.substr(6), a02.substr(6));

    // The same project on another card (another mount point) is the same
    // source; changed audio is not.
    TempFolder other{"zolt-padsrc"};
    ProjectSources moved;
    std::string error;
    ASSERT_TRUE(readProjectSources(writePadKit(other.path()), moved, error)) << error;
    // The same kit written under a different folder gives the same identity, so the card's path is
    // not hashed in. Rewriting tone.wav with a 221 Hz sine changes it.
    EXPECT_EQ(padSourceIdentity(moved, moved.pads[0]), a01);
    writeBytes(other.path() / "MPC-Sample" / "Kit_[ProjectData]" / "tone.wav", mono16(sine(221.0, 44100.0, 4000)));
    EXPECT_NE(padSourceIdentity(moved, moved.pads[0]), a01);

    // A region that cannot be read has no identity.
    EXPECT_EQ(padSourceIdentity(kit.project, kit.layer(0, 3)), "");
}

// What the banks hold after a row's appends.
struct Appended {
    // The bank index returned by each append, in order, and the error text left after the last
    // one.
    std::vector<std::uint32_t> indices;
    std::string error;
};

TEST(PadSourceBank, AppendsFindsSharesAndRefuses)
{
    struct Case {
        // Each case has an optional setup that prepares fresh banks, then the layers to append in
        // order. It also gives the index expected from each append (0 means refused), the error
        // after the last append, and an optional extra check.
        const char* what;
        std::function<void(FreshBanks&)> setup;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> layers; // (track, pad), layer 0
        std::vector<std::uint32_t> indices;
        const char* lastError;
        std::function<void(const FreshBanks&, const Kit&)> check;
    };
    // Entry i's table is tables[i - 1], so appended entries start at index 1. fillTo(40) followed
    // by one new source reaches 41 entries, after which a further new source gets BANKS_FULL while
    // a held one is still found at 40. In the pool case the last region ends 2000 frames before
    // capacity, less than the 4000 frames the tone needs.
    const Case cases[] = {
        {"the same layer twice finds its entry", nullptr, {{0, 0}, {0, 0}}, {1, 1}, "",
         [](const FreshBanks& b, const Kit&) { EXPECT_EQ(b.waves->count, 2u); }},
        {"byte-identical audio shares one pool region under two names", nullptr, {{0, 0}, {0, 1}}, {1, 2}, "",
         [](const FreshBanks& b, const Kit&) {
             EXPECT_STRNE(b.waves->names[1], b.waves->names[2]);
             EXPECT_EQ(b.grains->offsets[1], b.grains->offsets[2]);
             EXPECT_EQ(b.grains->frames[1], b.grains->frames[2]);
             // The pool grew by 4000 frames only once, so the shared audio is stored a single
             // time.
             EXPECT_EQ(poolEnd(*b.grains), std::uint64_t{builtinGrainFrames} + 4000);
             EXPECT_EQ(std::memcmp(&b.waves->tables[0], &b.waves->tables[1], sizeof(Wavetable)), 0);
         }},
        {"other audio goes after the end of the pool", nullptr, {{0, 0}, {0, 2}}, {1, 2}, "",
         [](const FreshBanks& b, const Kit&) {
             // The first appended region begins right after the built-in grains and the second
             // 4000 frames later. Sample 30 of the second region is 0.8 * sin(2π·330·30/44100).
             EXPECT_EQ(b.grains->offsets[1], builtinGrainFrames);
             EXPECT_EQ(b.grains->offsets[2], builtinGrainFrames + 4000);
             EXPECT_EQ(b.grains->frames[2], 3000u);
             EXPECT_EQ(b.grains->rates[2], 44100u);
             EXPECT_NEAR(b.grains->samples[b.grains->offsets[2] + 30], 0.8 * std::sin(2 * M_PI * 330 * 30 / 44100.0),
                         1e-3);
         }},
        {"a region is the layer's frames only", nullptr, {{0, 17}}, {1}, "",
         [](const FreshBanks& b, const Kit&) {
             // The layer's 2000-frame region begins at frame 100 of its 220 Hz source, which is
             // why the first sample is checked against phase 220·100/44100.
             EXPECT_EQ(b.grains->frames[1], 2000u);
             EXPECT_NEAR(b.grains->samples[b.grains->offsets[1]], 0.8 * std::sin(2 * M_PI * 220 * 100 / 44100.0),
                         1e-3);
         }},
        {"41 entries: banks full", [](FreshBanks& b) { b.fillTo(41); }, {{0, 0}}, {0}, "BANKS_FULL", nullptr},
        {"a full bank still finds an entry it holds", [](FreshBanks& b) { b.fillTo(40); }, {{0, 0}, {0, 0}, {0, 2}},
         {40, 40, 0}, "BANKS_FULL", nullptr},
        {"no room in the pool",
         [](FreshBanks& b) {
             b.fillTo(2);
             b.grains->offsets[1] = GranularBank::poolCapacity - 5000;
             b.grains->frames[1] = 3000;
         },
         {{0, 0}}, {0}, "PCM_POOL_FULL", nullptr},
        {"banks that disagree on their count", [](FreshBanks& b) { b.grains->count = 2; }, {{0, 0}}, {0},
         "BANK_COUNT_MISMATCH", nullptr},
        {"a missing sample", nullptr, {{0, 3}}, {0}, "SAMPLE_NOT_FOUND", nullptr},
    };
    Kit kit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh banks for every case, so the setups never leak into one another.
        FreshBanks banks;
        if (c.setup)
            c.setup(banks);
        std::vector<std::uint32_t> indices;
        std::string error;
        std::uint32_t countBeforeLast = 0;
        for (const auto& [track, pad] : c.layers) {
            // Captures the count before each append, so that after a refused last append the count
            // can be checked as unchanged.
            countBeforeLast = banks.waves->count;
            indices.push_back(appendPadSource(kit.project, kit.layer(track, pad), *banks.waves, *banks.grains, error));
        }
        EXPECT_EQ(indices, c.indices);
        if (indices.back() == 0) {
            EXPECT_EQ(banks.waves->count, countBeforeLast) << "a refused source leaves the banks as they were";
        }
        EXPECT_EQ(error, c.lastError);
        // After any successful run the wave and grain banks must hold the same number of entries.
        if (error.empty()) {
            EXPECT_EQ(banks.waves->count, banks.grains->count);
        }
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] == 0)
                continue;
            const auto& [track, pad] = c.layers[i];
            // The name stored at the returned index is the layer's identity.
            EXPECT_EQ(std::string(banks.waves->names[indices[i]]), padSourceIdentity(kit.project, kit.layer(track, pad)));
            EXPECT_LT(indices[i], banks.waves->count);
        }
        // Cases with a setup fill or deliberately corrupt the banks, so only the untouched ones
        // are checked for acceptance.
        if (c.setup == nullptr) {
            EXPECT_TRUE(banks.accepted()) << "the library would refuse these banks";
        }
        if (c.check)
            c.check(banks, kit);
    }
}

TEST(PadSourceBank, AudioWithoutCyclesGetsTheBuiltInTable)
{
    TempFolder card{"zolt-padsrc"};
    FixtureProject p;
    p.trackNames = {"T"};
    p.layers = {{0, 5, 1, "quiet.wav"}};
    // 500 frames of constant 0.5 contain no cycle to build a table from. The entry is still added,
    // with the built-in table, and no error is reported.
    writeProject(card.path() / "MPC-Sample", "Quiet", projectFile(p), {{"quiet.wav", mono16(std::vector<float>(500, 0.5f))}});
    ProjectSources project;
    std::string error;
    ASSERT_TRUE(readProjectSources(card.path() / "MPC-Sample" / "Quiet.xpj", project, error)) << error;
    FreshBanks banks;
    EXPECT_EQ(appendPadSource(project, project.pads[0], *banks.waves, *banks.grains, error), 1u);
    EXPECT_EQ(error, "") << "a table that cannot be made is no failure of the source";
    EXPECT_EQ(std::memcmp(&banks.waves->tables[0], builtinWavetable(), sizeof(Wavetable)), 0);
    EXPECT_EQ(banks.grains->frames[1], 500u);
    EXPECT_TRUE(banks.accepted());
}

TEST(PadSourceBank, AReaderOfTheCountNeverSeesAHalfWrittenEntry)
{
    // Twelve layers with audio of their own: twelve new entries.
    TempFolder card{"zolt-padsrc"};
    FixtureProject p;
    p.trackNames = {"Tones"};
    std::vector<std::pair<std::string, Bytes>> samples;
    for (unsigned pad = 0; pad < 12; ++pad) {
        const std::string name = "tone" + std::to_string(pad) + ".wav";
        p.layers.push_back({0, pad, 0, name});
        samples.push_back({name, mono16(sine(110.0 + 20.0 * pad, 44100.0, 1500))});
    }
    const fs::path path = writeProject(card.path() / "MPC-Sample", "Tones", projectFile(p), samples);
    ProjectSources project;
    std::string error;
    ASSERT_TRUE(readProjectSources(path, project, error)) << error;

    FreshBanks banks;
    // The reader loads count with acquire ordering and checks every entry below it for a name,
    // 1500 frames at 44100 and a valid table. Appends must therefore complete an entry before
    // publishing the larger count.
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        // Starts at 1 because entry 0 exists before any append; the loop ends once all twelve
        // appends are visible (count 13).
        std::uint32_t seen = 1;
        while (seen < 13) {
            seen = std::atomic_ref<std::uint32_t>(banks.waves->count).load(std::memory_order_acquire);
            for (std::uint32_t i = 1; i < seen; ++i) {
                if (banks.waves->names[i][0] == '\0' || banks.grains->frames[i] != 1500 ||
                    banks.grains->rates[i] != 44100 || !validWavetable(banks.waves->tables[i - 1]))
                    torn = true;
            }
        }
    });
    // These appends run on the main thread while the reader polls the count.
    for (const PadSource& pad : project.pads)
        EXPECT_NE(appendPadSource(project, pad, *banks.waves, *banks.grains, error), 0u) << error;
    reader.join();
    EXPECT_FALSE(torn.load());
    EXPECT_TRUE(banks.accepted());
}

// ---- the cache ------------------------------------------------------------

TEST(PadSourceCache, ReaderKeepsOnlyWellFormedEntries)
{
    const std::string ok = R"({"project":"MPC-Sample/a.xpj","track":1,"pad":2,"layer":3})";
    // Thirty-three copies of a valid entry, one more than the 32 that saving accepts further down.
    const std::string many = [&] {
        std::string t = "[";
        for (int i = 0; i < 33; ++i)
            t += (i ? "," : "") + ok;
        return t + "]";
    }();
    // "MPC-Sample/" (11 bytes) plus ".xpj" (4 bytes) plus 1009 x's makes exactly 1024 bytes, which
    // is accepted; one more x is refused.
    const std::string longName = "MPC-Sample/" + std::string(1024 - 15, 'x') + ".xpj";
    struct Case {
        std::string text;
        std::size_t kept;
    };
    // The input must be one JSON array of at most 32 elements with nothing after it; non-object
    // elements are skipped. An object is kept only with a non-empty relative project path that has
    // no "..", no leading "/" and no NUL. It also needs integer track 0..63, pad 0..31 and layer
    // 0..7; quoted numbers, 1.0, negatives and huge values are refused.
    const Case cases[] = {
        {"[" + ok + "]", 1},
        {"[" + ok + "," + ok + "]", 2},
        {"[]", 0},
        {"", 0},
        {"[" + ok, 0},
        {"[" + ok + "] trailing", 0},
        {ok, 0},                       // not an array
        {R"({"a":[1]})", 0},
        {"\"text\"", 0},
        {many, 0},                     // 33 elements
        {"[1, \"x\", null, true, [], " + ok + "]", 1},
        {R"([{"project":5,"track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":["MPC-Sample/a.xpj"],"track":1,"pad":2,"layer":3}])", 0},
        {R"([{"track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":"1","pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":1.0,"pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":-1,"pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":null,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":2,"layer":{}}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":2}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":64,"pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":63,"pad":31,"layer":7}])", 1},
        {R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":32,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":2,"layer":8}])", 0},
        {R"([{"project":"MPC-Sample/a.xpj","track":18446744073709551615,"pad":2,"layer":3}])", 0},
        {R"([{"project":"MPC-Sample/../../etc/passwd","track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":"/media/CARD/MPC-Sample/a.xpj","track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":"","track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":"a\u0000b.xpj","track":1,"pad":2,"layer":3}])", 0},
        {R"([{"project":")" + longName + R"(","track":1,"pad":2,"layer":3}])", 1},
        {R"([{"project":")" + longName + R"(x","track":1,"pad":2,"layer":3}])", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        EXPECT_EQ(parsePadSourceCache(c.text).size(), c.kept);
    }
    const auto entries = parsePadSourceCache("[" + ok + "]");
    ASSERT_EQ(entries.size(), 1u);
    // Fields map in order to project, track, pad and layer.
    EXPECT_EQ(entries[0], (CachedPadSource{"MPC-Sample/a.xpj", 1, 2, 3}));
}

TEST(PadSourceCache, SavedEntriesReadBack)
{
    TempFolder card{"zolt-padcache"};
    const fs::path file = card.path() / padSourceCacheName;
    // The second entry uses a space, non-ASCII UTF-8 and the largest track, pad and layer, to show
    // they survive a round trip.
    const std::vector<CachedPadSource> entries = {{"MPC-Sample/Kit.xpj", 0, 17, 0}, {"MPC-Sample/b c/ü.xpj", 63, 31, 7}};
    ASSERT_TRUE(savePadSourceCache(file, entries));
    EXPECT_EQ(readPadSourceCache(file), entries);
    const std::string text = readFile(file.string());
    // The file is written compactly: no newlines and no ": " separators.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "written compactly";
    EXPECT_EQ(text.find(": "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(exists(file.string() + ".part"));

    // Refused: too many entries, a name that is not UTF-8. The file keeps
    // what it held.
    EXPECT_FALSE(savePadSourceCache(file, std::vector<CachedPadSource>(33, entries[0])));
    EXPECT_FALSE(savePadSourceCache(file, {{"MPC-Sample/\xff.xpj", 0, 0, 0}}));
    EXPECT_EQ(readPadSourceCache(file), entries);
    EXPECT_TRUE(savePadSourceCache(file, std::vector<CachedPadSource>(32, entries[0])));
    EXPECT_EQ(readPadSourceCache(file).size(), 32u);
}

TEST(PadSourceCache, LinksAndOddFilesAreNeitherReadNorWritten)
{
    TempFolder card{"zolt-padcache"};
    const fs::path real = card.path() / "real";
    fs::create_directories(real);
    const std::vector<CachedPadSource> entries = {{"MPC-Sample/Kit.xpj", 0, 0, 0}};
    ASSERT_TRUE(savePadSourceCache(real / padSourceCacheName, entries));

    // Through a linked folder, or the file itself a link.
    fs::create_directory_symlink(real, card.path() / "linked");
    // A directory symlink anywhere in the path, or the file itself being a link, is refused for
    // both reading and saving.
    EXPECT_TRUE(readPadSourceCache(card.path() / "linked" / padSourceCacheName).empty());
    EXPECT_FALSE(savePadSourceCache(card.path() / "linked" / padSourceCacheName, entries));
    fs::create_symlink(real / padSourceCacheName, card.path() / "file-link.json");
    EXPECT_TRUE(readPadSourceCache(card.path() / "file-link.json").empty());
    EXPECT_FALSE(savePadSourceCache(card.path() / "file-link.json", entries));
    // The failed save did not replace the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(card.path() / "file-link.json"));

    // A FIFO is not waited on; a file over 32768 bytes is not read.
    ASSERT_EQ(::mkfifo((card.path() / "fifo.json").c_str(), 0600), 0);
    // A FIFO gives an empty result instead of blocking.
    EXPECT_TRUE(readPadSourceCache(card.path() / "fifo.json").empty());
    std::string big = R"([{"project":"MPC-Sample/a.xpj","track":1,"pad":2,"layer":3}])";
    // Trailing spaces pad the file to one byte past padSourceCacheMaxBytes. After pop_back the
    // file is exactly at the limit and still yields its entry, so trailing whitespace is accepted.
    big += std::string(padSourceCacheMaxBytes + 1 - big.size(), ' ');
    writeFile((card.path() / "big.json").string(), big);
    EXPECT_TRUE(readPadSourceCache(card.path() / "big.json").empty());
    big.pop_back();
    writeFile((card.path() / "big.json").string(), big);
    EXPECT_EQ(readPadSourceCache(card.path() / "big.json").size(), 1u);
    // A missing file reads as an empty list.
    EXPECT_TRUE(readPadSourceCache(card.path() / "absent.json").empty());
}

} // namespace
} // namespace zolt
