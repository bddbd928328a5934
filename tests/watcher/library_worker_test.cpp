// The library worker against a capture region in memory: the test plays the
// library's part (publishing bank names, pushing requests, reading responses
// and the published fields) over a card folder under /tmp.
#include "library_worker.h"

#include "support/capture_region.h"
#include "support/temp_folder.h"
#include "zolt/factory_bank.h"
#include "zolt/library_io.h"
#include "zolt/mpc_parameters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zolt;
using namespace zolt::host;
using zolt::test::CaptureRegion;
using zolt::test::exists;
using zolt::test::readFile;
using zolt::test::TempFolder;
using zolt::test::writeFile;

namespace {

// A status as the uint32 the region's status field holds.
std::uint32_t code(LibraryStatus s)
{
    return static_cast<std::uint32_t>(s);
}

// Reads a region text field through loadText and returns it up to its first zero byte.
std::string text(const std::atomic<std::uint8_t>* field, std::size_t size)
{
    char out[256];
    loadText(field, size, out, sizeof out);
    return out;
}

// Each parameter's normalized value on a 14-bit scale, 0 to 16383, rounded, so patches compare
// equal when they differ by less than half a step; 0.5 gives lround(8191.5) = 8192.
std::vector<std::uint32_t> knobWords(const Preset& p)
{
    std::vector<std::uint32_t> words;
    for (unsigned i = 0; i < mpc::parameterCount; ++i)
        words.push_back(static_cast<std::uint32_t>(
            std::lround(mpc::parameterNormalized(p, static_cast<mpc::Parameter>(i)) * 16383.0)));
    return words;
}

// A card with its presets folder path and a capture region whose library
// publishes three banks.
class LibraryWorkerTest : public ::testing::Test {
protected:
    // Builds the card folder and the region, then publishes names for banks 1 and 2; SetUp writes
    // no name for entry 0, and waveCount 3 spans all three.
    void SetUp() override
    {
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(region.ok());
        PerformanceLibrary& lib = region.library();
        storeText(lib.waveNames[1], bankNameBytes, "PADS");
        storeText(lib.waveNames[2], bankNameBytes, "GRAIN A");
        lib.waveCount.store(3);
    }

    // card/TALVO-8/presets, which exists only after makeFolders or once a worker has made it.
    std::string presets() const { return card.at("TALVO-8/presets"); }
    std::string preset(const std::string& file) const { return presets() + "/" + file; }
    PerformanceLibrary& lib() { return region.library(); }

    void makeFolders()
    {
        // mkdir fails on an existing path, so a test calls this at most once and before any worker
        // is built.
        ASSERT_EQ(::mkdir(card.at("TALVO-8").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(presets().c_str(), 0700), 0);
    }

    // A sound saved as file `file` in the presets folder.
    void saveSound(const std::string& file, const Preset& p, const std::string& name,
                   const std::string& wave = "FACTORY", const std::string* waves = nullptr,
                   const std::string* noise = nullptr)
    {
        // waves and noise stay null unless a test needs bank names stored alongside the sound.
        ASSERT_TRUE(saveLibraryPreset(preset(file).c_str(), p, name, wave, waves, false, noise));
    }

    // Queues one request as the library would, naming the list generation it was made on and
    // cutting the name to fit m.name, then sets status to Working.
    void request(LibraryKind kind, std::uint32_t slot, const char* name = "", std::uint32_t edited = 0,
                 const Preset& patch = makePreset(), std::int32_t generationOffset = 0)
    {
        LibraryMessage m;
        m.kind = static_cast<std::uint32_t>(kind);
        m.slot = slot;
        // An offset of −1 becomes 0xFFFFFFFF and the unsigned sum wraps to one below the current
        // generation, e.g. 1 + 0xFFFFFFFF = 0: a request made on the list before this one.
        m.generation = lib().generation.load() + static_cast<std::uint32_t>(generationOffset);
        m.edited = edited;
        m.patch = patch;
        std::snprintf(m.name, sizeof m.name, "%s", name);
        // push fails once the request queue is full; the test stops there rather than lose a
        // request unnoticed.
        ASSERT_TRUE(lib().requests.push(m));
        lib().status.store(code(LibraryStatus::Working));
    }

    // False when the worker has queued no answer.
    bool response(LibraryMessage& out) { return lib().responses.pop(out); }

    std::vector<std::string> listedNames(const LibraryWorker& w)
    {
        std::vector<std::string> names;
        // Names in the worker's list order, which is what slot numbers index.
        for (const auto& e : w.entries())
            names.push_back(e.name);
        return names;
    }

    // A fresh folder and region per test, so no list or generation carries over between tests.
    TempFolder card;
    CaptureRegion region;
};

} // namespace

TEST_F(LibraryWorkerTest, ListsLibraryFilesByNameThenFileName)
{
    makeFolders();
    const Preset p = mpc::factoryPreset(2);
    for (const char* file : {"Piano.TALVO", "piano.talvo", "bass.talvo", "Zed.talvo"})
        saveSound(file, p, "Whatever");
    saveSound("slot-07.talvo", p, "Alpha pad"); // an older file: its name is inside
    // A .talvo that is not a library file still lists, under its stem SLOT-08.
    writeFile(preset("SLOT-08.talvo"), "not a library file at all\n");
    writeFile(preset("notes.txt"), "x");
    writeFile(preset("pad-sources.json"), "[]");
    // A link to a listed file and a folder with the extension are left out, as are the .txt and
    // .json files: six entries remain.
    ASSERT_EQ(::symlink(preset("Zed.talvo").c_str(), preset("link.talvo").c_str()), 0);
    ASSERT_EQ(::mkdir(preset("dir.talvo").c_str(), 0700), 0);

    LibraryWorker worker(presets(), lib());
    // Sorted without regard to case, ties broken by file name in byte order, where 'P' (0x50)
    // precedes 'p' (0x70).
    EXPECT_EQ(listedNames(worker), (std::vector<std::string>{"Alpha pad", "bass", "Piano", "piano", "SLOT-08", "Zed"}));
    EXPECT_EQ(worker.entries()[2].path, preset("Piano.TALVO"));
    EXPECT_EQ(worker.entries()[3].path, preset("piano.talvo"));
    EXPECT_EQ(lib().total.load(), 6u);
    // The first listing publishes generation 1 and selects slot 0, which names an existing entry.
    EXPECT_EQ(lib().generation.load(), 1u);
    EXPECT_EQ(lib().displayedGeneration.load(), 1u);
    EXPECT_EQ(lib().displayed.load(), 0u);
    EXPECT_EQ(lib().selectedExists.load(), 1u);
    EXPECT_EQ(text(lib().selectedName, libraryNameBytes), "Alpha pad");
    EXPECT_EQ(text(lib().name, libraryNameBytes), "Alpha pad");
}

TEST_F(LibraryWorkerTest, MakesTheFoldersButNeverThroughALink)
{
    {
        // With no TALVO-8 folder on the card the worker makes both levels itself.
        LibraryWorker worker(presets(), lib());
        struct stat st { };
        ASSERT_EQ(::lstat(presets().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(lib().total.load(), 0u);
        EXPECT_EQ(lib().status.load(), code(LibraryStatus::Ready));
        // Slot 0 of an empty list is the new-preset position, published with these placeholder
        // names.
        EXPECT_EQ(text(lib().selectedName, libraryNameBytes), "NEW PRESET");
        EXPECT_EQ(text(lib().name, libraryNameBytes), "User-New sound");
    }
    struct Case {
        const char* what;
        // Each plant puts a link or a plain file where a folder is expected, at TALVO-8 or at
        // TALVO-8/presets.
        void (*plant)(const TempFolder& elsewhere, const std::string& app);
    };
    const Case cases[] = {
        {"TALVO-8 a link",
         [](const TempFolder& elsewhere, const std::string& app) {
             ASSERT_EQ(::symlink(elsewhere.path().c_str(), app.c_str()), 0);
         }},
        {"presets a link",
         [](const TempFolder& elsewhere, const std::string& app) {
             ASSERT_EQ(::mkdir(app.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(elsewhere.path().c_str(), (app + "/presets").c_str()), 0);
         }},
        {"TALVO-8 a file", [](const TempFolder&, const std::string& app) { writeFile(app, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder otherCard, elsewhere;
        // A separate card per case, so the fixture's own folders play no part.
        c.plant(elsewhere, otherCard.at("TALVO-8"));
        CaptureRegion r;
        LibraryWorker worker(otherCard.at("TALVO-8/presets"), r.library());
        EXPECT_EQ(r.library().status.load(), code(LibraryStatus::SdError));
        EXPECT_TRUE(worker.entries().empty());
        // No presets folder appears in the link's target, so the worker made nothing by following
        // the link.
        EXPECT_FALSE(exists(elsewhere.at("presets")));
        // Requests are answered with SD ERROR, and nothing is written.
        LibraryMessage store;
        store.kind = static_cast<std::uint32_t>(LibraryKind::StoreSound);
        store.generation = r.library().generation.load();
        std::strcpy(store.name, "Lost");
        ASSERT_TRUE(r.library().requests.push(store));
        // Cleared so the SdError checked next comes from this pump and not from the constructor.
        r.library().status.store(0);
        worker.pump();
        EXPECT_EQ(r.library().status.load(), code(LibraryStatus::SdError));
        EXPECT_FALSE(exists(elsewhere.at("Lost.talvo")));
    }
}

TEST_F(LibraryWorkerTest, LoadAnswersWithTheSoundAndItsBanks)
{
    makeFolders();
    Preset sound = mpc::factoryPreset(75);
    sound.osc[1].source = OscSource::Granular;
    sound.osc[1].level = 0.5f;
    // The file stores banks by name; loading maps each to the index the region publishes it under:
    // FACTORY 0, PADS 1, GRAIN A 2.
    const std::string waves[3] = {"PADS", "GRAIN A", "FACTORY"};
    saveSound("Cloud.talvo", sound, "Cloud", "PADS", waves);
    LibraryWorker worker(presets(), lib());

    request(LibraryKind::LoadSound, 0);
    worker.pump();
    LibraryMessage r;
    ASSERT_TRUE(response(r));
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.slot, 0u);
    // The answer quotes the current list generation.
    EXPECT_EQ(r.generation, lib().generation.load());
    EXPECT_STREQ(r.name, "Cloud");
    EXPECT_EQ(r.patch.wtBank, 1u);
    EXPECT_EQ(r.patch.osc[0].bank, 1u);
    EXPECT_EQ(r.patch.osc[1].bank, 2u);
    EXPECT_EQ(r.patch.osc[2].bank, 0u);
    // Compared on knobWords' 14-bit scale rather than as floats.
    EXPECT_EQ(knobWords(r.patch)[static_cast<unsigned>(mpc::Parameter::Cutoff)],
              knobWords(sound)[static_cast<unsigned>(mpc::Parameter::Cutoff)]);
    EXPECT_EQ(r.patch.osc[1].source, OscSource::Granular);
    // A load yields exactly one answer.
    EXPECT_FALSE(response(r));
}

TEST_F(LibraryWorkerTest, AMissingBankMattersOnlyWhereTheSoundPlaysIt)
{
    makeFolders();
    struct Case {
        const char* what;
        void (*shape)(Preset&);
        std::uint32_t kind;
    };
    const Case cases[] = {
        {"granular oscillator 2 playing",
         [](Preset& p) {
             p.osc[1].source = OscSource::Granular;
             p.osc[1].level = 0.6f;
         },
         3},
        {"granular oscillator 2 at level 0",
         [](Preset& p) {
             p.osc[1].source = OscSource::Granular;
             p.osc[1].level = 0.0f;
         },
         1},
        {"oscillator 2 analog",
         [](Preset& p) {
             p.osc[1].source = OscSource::Analog;
             p.osc[1].level = 0.6f;
         },
         1},
        {"sampled noise playing",
         [](Preset& p) {
             p.noiseColor = 3;
             p.noiseLevel = 0.3f;
         },
         3},
        {"white noise",
         [](Preset& p) {
             p.noiseColor = 0;
             p.noiseLevel = 0.3f;
         },
         1},
        {"legacy sound on a missing table", [](Preset& p) { p = mpc::legacyFactoryPreset(64); }, 3},
    };
    // Oscillator 2 plays bank GONE and the noise plays GONE TOO; neither name is among those SetUp
    // publishes.
    const std::string waves[3] = {"FACTORY", "GONE", "FACTORY"};
    const std::string noise = "GONE TOO";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preset p = mpc::factoryPreset(75);
        // Oscillator 3 and the noise start silent, so only the change each case makes can bring a
        // missing bank into earshot.
        p.osc[2].level = 0.0f;
        p.noiseLevel = 0.0f;
        c.shape(p);
        // The legacy sound stores its main table under a name no longer published.
        const bool legacy = !p.hybrid;
        ::unlink(preset("Sound.talvo").c_str());
        saveSound("Sound.talvo", p, "Sound", legacy ? "OLD TABLE" : "FACTORY", waves, &noise);
        LibraryWorker worker(presets(), lib());
        request(LibraryKind::LoadSound, 0);
        worker.pump();
        LibraryMessage r;
        ASSERT_TRUE(response(r));
        // Kind 3 only where the missing bank would be heard: a granular oscillator 2 above level
        // 0, sampled noise above level 0, or the legacy sound's main table; otherwise kind 1.
        EXPECT_EQ(r.kind, c.kind);
        // In every case the missing bank is replaced by index 0.
        EXPECT_EQ(r.patch.osc[1].bank, 0u);
    }
}

TEST_F(LibraryWorkerTest, RequestsOnAnOlderListOrTheNewPositionTouchNothing)
{
    makeFolders();
    saveSound("Keys.talvo", mpc::factoryPreset(1), "Keys");
    const std::string before = readFile(preset("Keys.talvo"));
    // One entry, so slot 1 is the new-preset position and slot 2 lies past it.
    LibraryWorker worker(presets(), lib());
    LibraryMessage r;

    // The new-preset position (slot = count) has nothing to load.
    request(LibraryKind::LoadSound, 1);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::NewPreset));
    EXPECT_FALSE(response(r));

    // A load made on an older list.
    request(LibraryKind::LoadSound, 0, "", 0, makePreset(), -1);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Changed));
    EXPECT_FALSE(response(r));

    // A store made on an older list: status 9, nothing written, nothing sent.
    request(LibraryKind::StoreSound, 0, "Keys", 0, mpc::factoryPreset(40), -1);
    // Both stores are queued before one pump, which takes two requests; each is rejected for its
    // old generation.
    request(LibraryKind::StoreSound, 1, "Fresh", 1, mpc::factoryPreset(40), -1);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Changed));
    EXPECT_FALSE(response(r));
    EXPECT_EQ(readFile(preset("Keys.talvo")), before);
    EXPECT_FALSE(exists(preset("Fresh.talvo")));
    // Neither rejected store advanced the generation.
    EXPECT_EQ(lib().generation.load(), 1u);

    // A slot beyond the new-preset position.
    request(LibraryKind::LoadSound, 2);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::SdError));
}

TEST_F(LibraryWorkerTest, StoreNameRules)
{
    makeFolders();
    saveSound("Taken.talvo", mpc::factoryPreset(1), "Taken");
    writeFile(preset("Other file.talvo"), "someone's half-made file");
    const std::string taken = readFile(preset("Taken.talvo"));
    struct Case {
        const char* name;
        LibraryStatus status;
        const char* file; // written, when the store succeeds
    };
    // Rejected: a lone dot, a trailing dot, a colon, spaces only; any existing .talvo, even one
    // that is not a library file, counts as taken.
    const Case cases[] = {
        {".", LibraryStatus::InvalidName, nullptr},      {"Pad.", LibraryStatus::InvalidName, nullptr},
        {"Pad:2", LibraryStatus::InvalidName, nullptr},  {"   ", LibraryStatus::InvalidName, nullptr},
        {"Taken", LibraryStatus::NameExists, nullptr},   {"Other file", LibraryStatus::NameExists, nullptr},
        {"Warm   ", LibraryStatus::Saved, "Warm.talvo"}, // trailing spaces go before the test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A worker per case lists the folder afresh, and its total is the new-preset position, so
        // every store here is one under a new name.
        LibraryWorker worker(presets(), lib());
        const std::uint32_t count = lib().total.load();
        request(LibraryKind::StoreSound, count, c.name, 1, mpc::factoryPreset(33));
        worker.pump();
        EXPECT_EQ(lib().status.load(), code(c.status));
        if (c.file != nullptr) {
            Preset loaded = makePreset();
            std::string name, wave;
            ASSERT_TRUE(loadLibraryPreset(preset(c.file).c_str(), loaded, name, wave, nullptr, nullptr));
            // The name inside the file is the trimmed one as well.
            EXPECT_EQ(name, "Warm");
        }
    }
    // No failed store touched the existing files, and "." never became ".talvo".
    EXPECT_EQ(readFile(preset("Taken.talvo")), taken);
    EXPECT_EQ(readFile(preset("Other file.talvo")), "someone's half-made file");
    EXPECT_FALSE(exists(preset(".talvo")));
}

TEST_F(LibraryWorkerTest, StoreOverTheSelectedEntryOrUnderANewNameSelectsIt)
{
    makeFolders();
    saveSound("Bass.talvo", mpc::factoryPreset(1), "Bass");
    saveSound("Lead.talvo", mpc::factoryPreset(2), "Lead");
    LibraryWorker worker(presets(), lib());
    LibraryMessage r;

    // Unedited name on an existing entry: its own file is replaced.
    const Preset changed = mpc::factoryPreset(50);
    // edited = 0 keeps the entry's own name, so "ignored" goes unused and Lead.talvo is rewritten
    // in place.
    request(LibraryKind::StoreSound, 1, "ignored", 0, changed);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Saved));
    // The file must be byte for byte what formatLibraryPreset gives for the name Lead and the
    // factory bank.
    EXPECT_EQ(readFile(preset("Lead.talvo")), formatLibraryPreset(changed, "Lead", "FACTORY", nullptr, nullptr));
    // A successful store raises the generation to 2, and no answer is queued for a store.
    EXPECT_EQ(lib().generation.load(), 2u);
    EXPECT_EQ(lib().slot.load(), 1u);
    EXPECT_FALSE(response(r));

    // An edited name: a new file, which becomes the selection.
    Preset withBanks = mpc::factoryPreset(75);
    // Bank indices are written as the names SetUp published: 2 becomes GRAIN A, 1 becomes PADS.
    withBanks.osc[0].bank = 2;
    withBanks.noiseBank = 1;
    request(LibraryKind::StoreSound, 1, "Arp", 1, withBanks);
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Saved));
    ASSERT_EQ(worker.entries().size(), 3u);
    EXPECT_EQ(lib().slot.load(), 0u); // "Arp" sorts first
    EXPECT_EQ(text(lib().selectedName, libraryNameBytes), "Arp");
    // displayedGeneration follows the relisting to 3.
    EXPECT_EQ(lib().displayedGeneration.load(), 3u);
    Preset loaded = makePreset();
    std::string name, wave, waves[3], noise;
    ASSERT_TRUE(loadLibraryPreset(preset("Arp.talvo").c_str(), loaded, name, wave, waves, &noise));
    EXPECT_EQ(waves[0], "GRAIN A");
    EXPECT_EQ(noise, "PADS");

    // Renaming an entry onto its own file name overwrites it.
    request(LibraryKind::StoreSound, 0, "Arp", 1, mpc::factoryPreset(60));
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Saved));
    // The overwrite keeps the name Arp and the factory bank, as formatLibraryPreset gives them.
    EXPECT_EQ(readFile(preset("Arp.talvo")),
              formatLibraryPreset(mpc::factoryPreset(60), "Arp", "FACTORY", nullptr, nullptr));
}

TEST_F(LibraryWorkerTest, NamesAreBoundedByTheFieldAndByTheCard)
{
    makeFolders();
    // A stem of 245 bytes lists, but its ".talvo.part" name would be 256 bytes.
    const std::string tooLong(245, 'a');
    // 244 bytes plus the 11 of ".talvo.part" make 255, the usual limit for one file name on Linux.
    const std::string justFits(244, 'b');
    writeFile(preset(tooLong + ".talvo"), "x");
    writeFile(preset(justFits + ".talvo"), "x");
    LibraryWorker worker(presets(), lib());
    ASSERT_EQ(worker.entries().size(), 2u);
    // 'a' sorts before 'b', so the too-long stem is slot 0.
    ASSERT_EQ(worker.entries()[0].name, tooLong);

    // Storing over slot 0 with an unedited name would need a 256-byte temporary name, so it is
    // refused and the file kept.
    request(LibraryKind::StoreSound, 0, "", 0, mpc::factoryPreset(5));
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::InvalidName));
    EXPECT_EQ(readFile(preset(tooLong + ".talvo")), "x");

    // Slot 1's 244-byte stem still fits and saves.
    request(LibraryKind::StoreSound, 1, "", 0, mpc::factoryPreset(5));
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Saved));

    // A request name filling all 96 bytes without a terminator is read as
    // those 96 bytes and no further.
    LibraryMessage m;
    m.kind = static_cast<std::uint32_t>(LibraryKind::StoreSound);
    m.slot = lib().total.load();
    m.generation = lib().generation.load();
    m.edited = 1;
    std::memset(m.name, 'c', sizeof m.name);
    ASSERT_TRUE(lib().requests.push(m));
    worker.pump();
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Saved));
    EXPECT_TRUE(exists(preset(std::string(96, 'c') + ".talvo")));
    // The file name keeps all 96 bytes, but the published selection field shows only the first 95.
    EXPECT_EQ(text(lib().selectedName, libraryNameBytes), std::string(95, 'c'));
}

TEST_F(LibraryWorkerTest, PumpHandlesTwoRequestsAndReportsAFullAnswerQueue)
{
    makeFolders();
    saveSound("Keys.talvo", mpc::factoryPreset(1), "Keys");
    LibraryWorker worker(presets(), lib());
    for (int i = 0; i < 3; ++i)
        request(LibraryKind::LoadSound, 0);
    worker.pump();
    LibraryMessage r;
    int answered = 0;
    while (response(r))
        ++answered;
    // Only two requests are taken per pump; the third waits for the next one.
    EXPECT_EQ(answered, 2);
    worker.pump();
    EXPECT_TRUE(response(r));

    // The library has not taken its answers: seven fill the queue.
    LibraryMessage filler;
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(lib().responses.push(filler));
    request(LibraryKind::LoadSound, 0);
    worker.pump();
    // With no room left for the answer, the load ends in QueueFull.
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::QueueFull));
}

namespace {

// What forward saw: how often it ran and a copy of the last message.
struct Forwarded {
    int calls = 0;
    LibraryMessage last;
};

// The context pointer given to setExternal comes back as the first argument.
void forward(void* context, const LibraryMessage& m)
{
    auto* f = static_cast<Forwarded*>(context);
    ++f->calls;
    f->last = m;
}

} // namespace

TEST_F(LibraryWorkerTest, PadSourceRequestsGoToTheirWorker)
{
    LibraryWorker worker(presets(), lib());
    LibraryMessage m;
    m.kind = static_cast<std::uint32_t>(LibraryKind::PadSource);
    m.slot = 3;
    m.pad = 7;
    m.layer = 1;
    m.oscillator = 2;
    m.generation = 12345; // not the list's: pad sources do not quote it
    // Arbitrary bytes rather than text, so the memcmp below shows the whole name array is
    // forwarded byte for byte.
    m.name[0] = 9;
    m.name[8] = 1;
    ASSERT_TRUE(lib().requests.push(m));
    // With no external handler the pad-source request fails at once through sourceStatus.
    worker.pump();
    EXPECT_EQ(lib().sourceStatus.load(), sourceStatusFailed);

    Forwarded seen;
    // Once a handler is set, the same message is passed on unchanged instead.
    worker.setExternal(&seen, forward);
    ASSERT_TRUE(lib().requests.push(m));
    worker.pump();
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.last.kind, m.kind);
    EXPECT_EQ(seen.last.slot, 3u);
    EXPECT_EQ(seen.last.pad, 7u);
    EXPECT_EQ(seen.last.layer, 1u);
    EXPECT_EQ(seen.last.oscillator, 2u);
    EXPECT_EQ(seen.last.generation, 12345u);
    EXPECT_EQ(std::memcmp(seen.last.name, m.name, sizeof m.name), 0);
}

TEST_F(LibraryWorkerTest, SelectionIsPublishedWhenItMoves)
{
    makeFolders();
    saveSound("Bass.talvo", mpc::factoryPreset(1), "Bass");
    LibraryWorker worker(presets(), lib());
    lib().slot.store(9); // beyond the list: the new-preset position
    // nameEdited and confirm hold panel edits that a move of the selection clears.
    lib().nameEdited.store(3);
    lib().confirm.store(1);
    lib().status.store(code(LibraryStatus::Working));
    worker.pump();
    // 9 is pulled back to 1, the number of entries.
    EXPECT_EQ(lib().slot.load(), 1u);
    EXPECT_EQ(lib().displayed.load(), 1u);
    EXPECT_EQ(lib().selectedExists.load(), 0u);
    EXPECT_EQ(text(lib().name, libraryNameBytes), "User-New sound");
    EXPECT_EQ(text(lib().selectedName, libraryNameBytes), "NEW PRESET");
    EXPECT_EQ(lib().nameEdited.load(), 0u);
    EXPECT_EQ(lib().confirm.load(), 0u);
    EXPECT_EQ(lib().status.load(), code(LibraryStatus::Ready));

    // Unchanged selection: the panel's edits are left alone.
    lib().nameEdited.store(2);
    // Slot is still 1, so the selection has not moved.
    worker.pump();
    EXPECT_EQ(lib().nameEdited.load(), 2u);
}

TEST_F(LibraryWorkerTest, WaveNamesComeFromThePublishedBanks)
{
    LibraryWorker worker(presets(), lib());
    // Entry 0 has no published name yet still reads FACTORY.
    EXPECT_EQ(worker.waveName(0), "FACTORY");
    EXPECT_EQ(worker.waveName(2), "GRAIN A");
    EXPECT_EQ(worker.waveName(3), "FACTORY"); // not below waveCount
    lib().waveCount.store(41);
    // Fills the whole field with no zero byte; the read stops at the field's end instead of
    // running past it.
    for (std::size_t i = 0; i < bankNameBytes; ++i)
        lib().waveNames[40][i].store('Z'); // no terminator
    EXPECT_EQ(worker.waveName(40), std::string(23, 'Z'));
    // 1000 is past waveCount 41, so the default comes back.
    EXPECT_EQ(worker.waveName(1000), "FACTORY");
    lib().waveCount.store(5000); // whatever the other side publishes, entry 40 is the last
    // Once the published count exceeds the array, an index past the array is clamped to its last
    // entry instead.
    EXPECT_EQ(worker.waveName(1000), std::string(23, 'Z'));
}
