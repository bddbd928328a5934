// The pad-source worker against a capture region in memory and banks in a
// run folder under /tmp: the test plays the library's part (choosing
// projects and pads, pushing requests, reading responses and the published
// fields) over a card holding a generated project.
#include "pad_source_worker.h"

#include "support/captured_output.h"
#include "support/capture_region.h"
#include "support/fresh_banks.h"
#include "support/pad_kit.h"
#include "support/temp_folder.h"
#include "zolt/pad_source_bank.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zolt;
using namespace zolt::host;
using namespace zolt::linux_platform;
using namespace zolt::test;
namespace fs = std::filesystem;

namespace {

// Gives the raw number that sourceStatus stores, so test expectations compare like with like.
std::uint32_t code(SourceStatus s) { return static_cast<std::uint32_t>(s); }

// loadText fills a size-byte buffer from the atomic byte field. Returning c_str() cuts the text at
// the first NUL, so trailing padding is dropped.
std::string text(const std::atomic<std::uint8_t>* field, std::size_t size)
{
    std::string out(size, '\0');
    loadText(field, size, out.data(), size);
    return out.c_str();
}

// Members are destroyed in reverse order, so the worker goes first, before the output, the region
// and the folders it uses.
struct Session {
    TempFolder ram{"zolt-padram"};
    TempFolder card{"zolt-padcard"};
    CaptureRegion region;
    CapturedOutput out;
    std::unique_ptr<PadSourceWorker> worker;

    explicit Session(const std::function<void(FreshBanks&)>& setup = nullptr)
    {
        // The presets folder exists before the kit is written, so the worker has a place to save
        // its cache file.
        fs::create_directories(card.path() / "TALVO-8" / "presets");
        writePadKit(card.path());
        FreshBanks banks;
        // setup runs before the banks are written, so a case such as fillTo(41) changes what lands
        // on disk.
        if (setup)
            setup(banks);
        banks.write(ram.path());
    }
    PerformanceLibrary& lib() { return region.library(); }
    fs::path cacheFile() const { return card.path() / "TALVO-8" / "presets" / padSourceCacheName; }

    // Starts the worker and lets it list the projects.
    void start()
    {
        // Built only after the banks and the card exist. The first pump lists the projects into
        // the library region.
        worker = std::make_unique<PadSourceWorker>(ram.path().string(), card.path(), lib(), out.file());
        worker->pump();
    }
    // A request as the library pushes it, handed over as the library worker does.
    void ask(std::uint32_t project, std::uint32_t pad, std::uint32_t layer = 0, std::uint32_t oscillator = 0,
             bool preview = false)
    {
        // Stamps the request with the library's current scan and preview serial, so the worker
        // treats it as current. Tests that build a request by hand pass stale values on purpose.
        PadSourceRequest r{project, pad, layer, oscillator, lib().sourceScan.load(), lib().sourcePreviewSerial.load(),
                           preview};
        // request is static and takes the worker pointer, the way the library worker hands
        // messages over.
        PadSourceWorker::request(worker.get(), padSourceMessage(r));
    }
    std::optional<LibraryMessage> response()
    {
        LibraryMessage m;
        // Returns nullopt when the queue is empty, which lets tests assert that nothing was
        // answered.
        if (!lib().responses.pop(m))
            return std::nullopt;
        return m;
    }
    std::unique_ptr<WavetableBank> waves() const
    {
        auto bank = std::make_unique<WavetableBank>();
        // Reads the raw bytes of waves.bin into the struct, so checks see what the worker left on
        // disk.
        std::ifstream(ram.path() / "waves.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(bank.get()), sizeof(WavetableBank));
        return bank;
    }
    std::unique_ptr<GranularBank> grains() const
    {
        auto bank = std::make_unique<GranularBank>();
        std::ifstream(ram.path() / "grains.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(bank.get()), sizeof(GranularBank));
        return bank;
    }
};

// Fills the cache with 32 entries from a project that is not on the card, so the next load cannot
// be remembered.
std::vector<CachedPadSource> fullCache()
{
    std::vector<CachedPadSource> entries;
    for (std::uint32_t pad = 0; pad < 32; ++pad)
        entries.push_back({"MPC-Sample/Elsewhere.xpj", 0, pad, 0});
    return entries;
}

TEST(PadSourceWorker, ListsProjectTracksAndPublishesTheSelection)
{
    Session s;
    ASSERT_TRUE(s.region.ok());
    // Set before start, so the first pump publishes pad 17's name and availability.
    s.lib().sourcePad.store(17);
    s.start();
    ASSERT_TRUE(s.worker->banksMapped());
    EXPECT_EQ(s.lib().projectCount.load(), 2u);
    EXPECT_EQ(text(s.lib().projectNames[0], bankNameBytes), "Kit/Drums");
    EXPECT_EQ(text(s.lib().projectNames[1], bankNameBytes), "Kit/Bass");
    EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::Idle));
    EXPECT_EQ(text(s.lib().sourceName, 64), "tone.wav");
    std::vector<std::uint32_t> available;
    for (std::uint32_t pad = 0; pad < libraryPadCount; ++pad)
        if (s.lib().sourceAvailable[pad].load() != 0)
            available.push_back(pad);
    // In the generated kit, pads 0 to 3 and 17 have sources.
    EXPECT_EQ(available, (std::vector<std::uint32_t>{0, 1, 2, 3, 17}));

    struct Case {
        std::uint32_t project, pad, layer, mode, factoryBank;
        const char* name;
    };
    // In mode 0 the name comes from the project's pad layer; project 5 does not exist. In mode 1
    // it comes from the factory bank stored at pad % 16, so pad 18 reads factoryBanks[2] holding
    // bank 3.
    const Case cases[] = {
        {1, 4, 2, 0, 0, "fifth.wav"},
        {1, 4, 0, 0, 0, "EMPTY PAD / LAYER"},
        {5, 0, 0, 0, 0, "EMPTY PAD / LAYER"},  // no such entry
        {0, 2, 0, 1, 0, "EMPTY FACTORY PAD"},
        {0, 18, 0, 1, 3, "VOWEL SWEEP"},        // pad 18 is the second bank's third
        {0, 22, 0, 1, 3, "PLUCKED KEYS"},
        {0, 9, 0, 1, 3, "EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.lib().sourceProject.store(c.project);
        s.lib().sourcePad.store(c.pad);
        s.lib().sourceLayer.store(c.layer);
        s.lib().sourceMode.store(c.mode);
        s.lib().factoryBanks[c.pad % 16].store(c.factoryBank);
        // Each pump republishes the name after the selection fields change.
        s.worker->pump();
        EXPECT_EQ(text(s.lib().sourceName, 64), c.name);
    }
}

TEST(PadSourceWorker, LoadAppendsAnswersAndRemembers)
{
    Session s;
    s.start();
    // Project 0, pad 17, layer 0, oscillator 1. The answer echoes oscillator 1 and gets slot 1,
    // the first index after the single entry the fresh bank starts with.
    s.ask(0, 17, 0, 1);
    const auto r = s.response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, static_cast<std::uint32_t>(LibraryKind::GiveBank));
    EXPECT_EQ(r->slot, 1u);
    EXPECT_EQ(r->oscillator, 1u);
    EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::Cached));
    EXPECT_EQ(s.lib().waveCount.load(), 2u);

    // The live bank file holds the entry, named as the published name.
    const auto waves = s.waves();
    const auto grains = s.grains();
    EXPECT_EQ(waves->count, 2u);
    EXPECT_EQ(grains->count, 2u);
    EXPECT_EQ(grains->frames[1], 2000u);
    // Names are 1-based with pads grouped by 16: pad 17 is 16+1, so B02, and layer 0 prints as L1.
    EXPECT_EQ(std::string(waves->names[1]).substr(0, 6), "B02L1-");
    EXPECT_EQ(text(s.lib().waveNames[1], bankNameBytes), waves->names[1]);
    EXPECT_EQ(s.out.lines(), (std::vector<std::string>{
                                 "pad_source_load=READY project=Kit.xpj pad=B02 layer=1 bank=1 cache=SAVED"}));
    // The cache stores the project path under MPC-Sample, while the printed line shows only the
    // file name.
    EXPECT_EQ(readPadSourceCache(s.cacheFile()),
              (std::vector<CachedPadSource>{{"MPC-Sample/Kit.xpj", 0, 17, 0}}));
}

// The bank-side edges, each in a session of its own.
TEST(PadSourceWorker, EdgeCases)
{
    struct Case {
        const char* what;
        std::function<void(FreshBanks&)> banks;
        std::function<void(Session&)> before; // after the session's files exist, before the worker starts
        std::function<void(Session&)> act;
        std::function<void(Session&)> check;
    };
    const Case cases[] = {
        {"the same layer twice gives the same index without growth", nullptr, nullptr,
         [](Session& s) {
             s.ask(0, 0);
             s.ask(0, 0);
         },
         [](Session& s) {
             // The repeated request returns the same slot, the file count stays at 2, and the
             // cache keeps one entry: duplicates are found before anything is appended.
             EXPECT_EQ(s.response()->slot, 1u);
             EXPECT_EQ(s.response()->slot, 1u);
             EXPECT_EQ(s.waves()->count, 2u);
             EXPECT_EQ(s.lib().waveCount.load(), 2u);
             EXPECT_EQ(s.worker->cache().size(), 1u);
         }},
        {"byte-identical audio shares one pool region under two names", nullptr, nullptr,
         [](Session& s) {
             s.ask(0, 0);
             s.ask(0, 1);
         },
         [](Session& s) {
             EXPECT_EQ(s.response()->slot, 1u);
             EXPECT_EQ(s.response()->slot, 2u);
             const auto grains = s.grains();
             // Equal offsets show that identical audio is stored once in the pool, while each pad
             // keeps its own name.
             EXPECT_EQ(grains->offsets[1], grains->offsets[2]);
             EXPECT_NE(text(s.lib().waveNames[1], bankNameBytes), text(s.lib().waveNames[2], bankNameBytes));
             EXPECT_EQ(s.worker->cache().size(), 2u);
         }},
        {"41 entries: BANKS_FULL and status 6", [](FreshBanks& b) { b.fillTo(41); }, nullptr,
         [](Session& s) { s.ask(0, 0); },
         [](Session& s) {
             // With the bank already at 41 entries, nothing is answered, nothing is appended, and
             // one FAILED line is printed.
             EXPECT_FALSE(s.response());
             EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::BanksFull));
             EXPECT_EQ(s.out.lines(), (std::vector<std::string>{"pad_source_load=FAILED reason=BANKS_FULL"}));
             EXPECT_EQ(s.waves()->count, 41u);
         }},
        {"a 33rd cached source is loaded but UNSAVED", nullptr,
         [](Session& s) { ASSERT_TRUE(savePadSourceCache(s.cacheFile(), fullCache())); },
         [](Session& s) { s.ask(1, 4, 2); },
         [](Session& s) {
             // The source still loads into slot 1, but the cache already holds 32 entries. The
             // file stays unchanged and the status is Uncached. Pad 4 with layer index 2 prints as
             // A05 layer=3.
             EXPECT_EQ(s.response()->slot, 1u);
             EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::Uncached));
             EXPECT_EQ(s.out.lines(), (std::vector<std::string>{
                                          "pad_source_load=READY project=Kit.xpj pad=A05 layer=3 bank=1 cache=UNSAVED"}));
             EXPECT_EQ(readPadSourceCache(s.cacheFile()), fullCache());
         }},
        {"a cache entry with '..' is ignored", nullptr,
         [](Session& s) {
             // A hand-written cache whose second entry climbs out of the folder with ".."; only
             // the first entry survives loading.
             writeFile(s.cacheFile().string(),
                       R"([{"project":"MPC-Sample/Kit.xpj","track":0,"pad":0,"layer":0},)"
                       R"({"project":"MPC-Sample/../../Kit.xpj","track":0,"pad":1,"layer":0}])");
         },
         nullptr,
         [](Session& s) {
             EXPECT_EQ(s.worker->cache(), (std::vector<CachedPadSource>{{"MPC-Sample/Kit.xpj", 0, 0, 0}}));
         }},
        {"a pad pressed during a scan is served after it", nullptr, nullptr,
         [](Session& s) {
             // The panel asks for a rescan, then a pad is pressed while the
             // worker reports the scan: the library leaves it pending.
             s.lib().sourceScan.store(2);
             // The worker sees Scanning with pad 3 pending, preview serial 7 and oscillator editor
             // 2 when it pumps.
             s.lib().sourceStatus.store(code(SourceStatus::Scanning));
             s.lib().sourcePendingPad.store(3);
             s.lib().sourcePreviewSerial.store(7);
             s.lib().oscEditor.store(2);
             s.worker->pump();
         },
         [](Session& s) {
             // After the scan, the pending pad is served: PadReady carries the preview serial 7 in
             // its pad field and oscEditor's 2 as the oscillator. The pending value is cleared,
             // and the bank name matches project 0's pads[2].
             const auto r = s.response();
             ASSERT_TRUE(r);
             EXPECT_EQ(r->kind, static_cast<std::uint32_t>(LibraryKind::PadReady));
             EXPECT_EQ(r->slot, 1u);
             EXPECT_EQ(r->pad, 7u);
             EXPECT_EQ(r->oscillator, 2u);
             EXPECT_EQ(s.lib().sourcePendingPad.load(), 0u);
             EXPECT_EQ(s.waves()->names[1], padSourceIdentity(s.worker->projects()[0], s.worker->projects()[0].pads[2]));
         }},
    };
    // before runs once the files exist but before start, so it can place or break files the worker
    // reads as it starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.banks);
        if (c.before)
            c.before(s);
        s.start();
        if (c.act)
            c.act(s);
        c.check(s);
    }
}

TEST(PadSourceWorker, RequestsThatAreNotServed)
{
    struct Case {
        const char* what;
        std::function<void(Session&)> act;
        std::uint32_t status;
    };
    // Project 1 has pad 4 layer 2 (other tests load it), so the NoSuchLayer case relies on project
    // 0 lacking that layer. Entry 2 lies past the two listed projects.
    const Case cases[] = {
        {"a request from an older scan", [](Session& s) {
             // A scan stamp of 0 is stale, so the request is dropped and the status stays Idle.
             PadSourceRequest r{0, 0, 0, 0, 0, 0, false};
             PadSourceWorker::request(s.worker.get(), padSourceMessage(r));
         }, code(SourceStatus::Idle)},
        {"a request while a rescan is pending", [](Session& s) {
             // The library's scan has moved past the request's stamp of 1, so the worker reports
             // Scanning instead of loading.
             s.lib().sourceScan.store(5);
             PadSourceRequest r{0, 0, 0, 0, 1, 0, false};
             PadSourceWorker::request(s.worker.get(), padSourceMessage(r));
         }, code(SourceStatus::Scanning)},
        {"a preview overtaken by a newer press", [](Session& s) {
             // The request carries preview serial 3 while the library is at 4, so the preview is
             // dropped and Loading stays as it was set.
             s.lib().sourceStatus.store(code(SourceStatus::Loading));
             PadSourceRequest r{0, 0, 0, 0, 1, 3, true};
             s.lib().sourcePreviewSerial.store(4);
             PadSourceWorker::request(s.worker.get(), padSourceMessage(r));
         }, code(SourceStatus::Loading)},
        {"an entry beyond the list", [](Session& s) { s.ask(2, 0); }, code(SourceStatus::Failed)},
        {"an oscillator beyond the noise", [](Session& s) { s.ask(0, 0, 0, 4); }, code(SourceStatus::Failed)},
        {"a pad layer the entry does not have", [](Session& s) { s.ask(0, 4, 2); }, code(SourceStatus::NoSuchLayer)},
        {"a sample that is not on the card", [](Session& s) { s.ask(0, 3); }, code(SourceStatus::Failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.start();
        c.act(s);
        EXPECT_EQ(s.lib().sourceStatus.load(), c.status);
        EXPECT_FALSE(s.response());
        // Count 1 is the fresh bank's own entry, so no case appended anything.
        EXPECT_EQ(s.waves()->count, 1u);
    }
}

TEST(PadSourceWorker, WithoutBanksOrCacheFolder)
{
    // No banks in the run folder: every load fails.
    Session s;
    // Removing only waves.bin is enough to leave the banks unmapped.
    fs::remove(s.ram.path() / "waves.bin");
    s.start();
    EXPECT_FALSE(s.worker->banksMapped());
    s.ask(0, 0);
    EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::Failed));

    // The presets folder is a link: the source is loaded, never remembered.
    Session linked;
    // presets becomes a link to another folder. The load succeeds, but the empty target shows that
    // no cache was written through the link.
    fs::remove_all(linked.card.path() / "TALVO-8" / "presets");
    TempFolder elsewhere{"zolt-padelse"};
    fs::create_directory_symlink(elsewhere.path(), linked.card.path() / "TALVO-8" / "presets");
    linked.start();
    linked.ask(0, 0);
    EXPECT_EQ(linked.response()->slot, 1u);
    EXPECT_EQ(linked.lib().sourceStatus.load(), code(SourceStatus::Uncached));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(PadSourceWorker, PrintedNamesAreEscapedAndAFullQueueIsReported)
{
    Session s;
    // A second kit whose name holds a newline and a space. The printed project name replaces both
    // with underscores: Bad_Name_kit.xpj.
    writePadKit(s.card.path(), "Bad\nName kit");
    s.start();
    // Both projects have the same time or the new one is newer; find it.
    std::uint32_t entry = 0;
    // The kit is found by file name, since the project order is not fixed here.
    while (entry < s.worker->projects().size() &&
           s.worker->projects()[entry].path.filename() != "Bad\nName kit.xpj")
        ++entry;
    ASSERT_LT(entry, s.worker->projects().size());
    // Pushes empty messages until the queue refuses, so the worker's answer cannot be queued.
    while (s.lib().responses.push(LibraryMessage{})) {
    }
    s.ask(entry, 2);
    // The load and the save both succeed (READY, cache=SAVED); only the reply fails, reported as
    // QueueFull.
    EXPECT_EQ(s.lib().sourceStatus.load(), code(SourceStatus::QueueFull));
    EXPECT_EQ(s.out.lines(), (std::vector<std::string>{
                                 "pad_source_load=READY project=Bad_Name_kit.xpj pad=A03 layer=1 bank=1 cache=SAVED"}));
}

TEST(PadSourceRestore, RebuildsTheSameEntriesFromTheCache)
{
    Session s;
    s.start();
    // Pads 0 and 1 share audio. With project 1 pad 4 layer 2 and pad 17, the bank holds five
    // entries counting its starting one.
    s.ask(0, 0);
    s.ask(0, 1);
    s.ask(1, 4, 2);
    s.ask(0, 17);
    const auto live = s.waves();
    ASSERT_EQ(live->count, 5u);
    // An entry whose project no longer has the layer, and one whose project
    // is gone, are skipped.
    auto cache = readPadSourceCache(s.cacheFile());
    // Pad 30 prints as B15 (16+14) and has no layer in the kit. Gone.xpj is not on the card. Both
    // print SKIPPED with bank 0.
    cache.push_back({"MPC-Sample/Kit.xpj", 0, 30, 0});
    cache.push_back({"MPC-Sample/Gone.xpj", 0, 0, 0});
    ASSERT_TRUE(savePadSourceCache(s.cacheFile(), cache));

    FreshBanks banks;
    CapturedOutput out;
    // Restores into fresh in-memory banks without a worker or library region, reading only the
    // cache on the card.
    restorePadSourceCache(s.card.path(), *banks.waves, *banks.grains, out.file());
    ASSERT_EQ(banks.waves->count, live->count);
    for (std::uint32_t i = 1; i < live->count; ++i)
        EXPECT_STREQ(banks.waves->names[i], live->names[i]) << i;
    EXPECT_EQ(banks.grains->offsets[1], banks.grains->offsets[2]) << "shared audio stays shared";
    EXPECT_TRUE(banks.accepted());
    // Entries are restored in cache order, so bank numbers 1 to 4 match the live indices.
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               "pad_source_restore=READY pad=A01 layer=1 bank=1",
                               "pad_source_restore=READY pad=A02 layer=1 bank=2",
                               "pad_source_restore=READY pad=A05 layer=3 bank=3",
                               "pad_source_restore=READY pad=B02 layer=1 bank=4",
                               "pad_source_restore=SKIPPED pad=B15 layer=1 bank=0",
                               "pad_source_restore=SKIPPED pad=A01 layer=1 bank=0",
                           }));
}

} // namespace
