// Observer records as the watcher reads them: which files qualify, the
// double read that rejects torn slots, the bounds of the handle table, and
// the status lines a record prints.
#include <gtest/gtest.h>

#include "observer_records.h"
#include "support/captured_output.h"
#include "support/observer_image.h"
#include "support/temp_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::host;
using namespace zolt::test;
using linux_platform::Record;

namespace {

// Builds the only file name form the listing accepts; for example "4242" gives
// "observer-4242.bin". Passing the digits as text lets a test form names no pid would print, such
// as "04246" or eleven digits.
std::string observerName(const std::string& digits)
{
    return "observer-" + digits + ".bin";
}

// A host record: the main output written three times and a 48 kHz stream
// beside it.
ObserverImage hostImage(std::uint32_t pid, bool mixer = true, bool display = true)
{
    // The result holds two slots: the primary output, written three times (printed later as
    // calls=3 with id=1), and a USB slot with handle 0x2000 that prints primary_candidate=no.
    ObserverImage image(pid, scopeHost, mixer, display);
    image.addPrimaryOutput(3);
    SlotIdentity other;
    other.handle = 0x2000;
    other.stream = 0;
    other.card = 1;
    other.device = 0;
    other.subdevice = 0;
    other.kind = CardKind::Usb;
    // Starts from the primary configuration and changes only the rate, so the second slot prints
    // rate=48000 while its other configuration fields match the primary's.
    HandleConfig config = ObserverImage::primaryConfig();
    config.rate = 48000;
    image.addSlot(other, &config);
    return image;
}

// Keeps the order in which records() returned the records, so callers sort before comparing.
std::vector<std::uint32_t> pids(const std::vector<Record>& records)
{
    std::vector<std::uint32_t> v;
    for (const Record& r : records)
        v.push_back(r.pid);
    return v;
}

// Treats the two images as the two reads of one file. The record is returned whatever the decoder
// reported, so a caller that passes no ok pointer cannot tell a failed decode from a valid one.
HandleFileRecord decodeImages(const ObserverImage& first, const ObserverImage& second, bool* ok = nullptr)
{
    HandleFileRecord r;
    const bool decoded = decodeHandleFile(first.data(), second.data(), observerRegionBytes, r);
    if (ok)
        *ok = decoded;
    return r;
}

// Sends print into a captured stream and returns the whole text for substring checks.
std::string printed(const Record& r)
{
    CapturedOutput out;
    linux_platform::print(r, out.file());
    return out.text();
}

// The record of one image written as its file and read back.
Record readBack(const ObserverImage& image)
{
    TempFolder dir;
    // Takes the pid from the image's own header, so the file name always matches the pid written
    // inside it. The listing rejects a file whose name carries another pid.
    const std::uint32_t pid = reinterpret_cast<const NativeObserver*>(image.data())->pid.load();
    image.write(dir.at(observerName(std::to_string(pid))));
    const std::vector<Record> found = linux_platform::records(dir.path().string());
    // A rejected file yields a default Record, which is why callers assert the pid before reading
    // other fields.
    return found.empty() ? Record{} : found[0];
}

// The decoded table of two images (the other blocks' words stay zero).
Record recordOf(const ObserverImage& first, const ObserverImage& second)
{
    Record r;
    // Assigns through a base-class reference, so only the handle-table part of the Record is
    // overwritten.
    static_cast<HandleFileRecord&>(r) = decodeImages(first, second);
    return r;
}

} // namespace

TEST(ObserverRecords, OnlyExactRegularFilesNamedByTheirPid)
{
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    // Of everything written below, only 4242 and the self-check image 4252 should be listed. Each
    // other entry breaks one rule: file size, symlink, exact digits, name form, digit count, ready
    // flag, or not being a regular file.
    hostImage(4242).write(dir.at(observerName("4242")));
    // One byte short of the region here and one byte over on the next line: only the exact region
    // size qualifies.
    hostImage(4243).write(dir.at(observerName("4243")), observerRegionBytes - 1);
    hostImage(4244).write(dir.at(observerName("4244")), observerRegionBytes + 1);
    // A link to a valid file of its pid never qualifies.
    hostImage(4245).write(dir.at("elsewhere"));
    fs::create_symlink(dir.at("elsewhere"), dir.at(observerName("4245")));
    hostImage(4246).write(dir.at(observerName("04246"))); // leading zero
    hostImage(4248).write(dir.at(observerName("4247"))); // another pid inside
    hostImage(4249).write(dir.at("observer-4249.bin.part")); // not the name form
    hostImage(42).write(dir.at(observerName("12345678901"))); // 11 digits
    ObserverImage notReady = hostImage(4250);
    // Clearing only the ready flag rejects a file whose name, size and pid are all right.
    notReady.header().ready.store(0);
    notReady.write(dir.at(observerName("4250")));
    // A directory that carries a valid name is still rejected.
    fs::create_directory(dir.at(observerName("4251")));
    // A self-check scope image with no slots added is still listed, so a record need not be host
    // scope or have any slot.
    ObserverImage selfCheck(4252, scopeSelfCheck);
    selfCheck.write(dir.at(observerName("4252")));

    std::vector<std::uint32_t> found = pids(linux_platform::records(dir.path().string()));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::uint32_t>{4242, 4252}));
    // A folder that cannot be read yields nothing.
    EXPECT_TRUE(linux_platform::records(dir.at("missing")).empty());
}

// Each case overwrites one header field at its byte offset with a rejected value. The decode must
// fail and leave out untouched, which the sentinel pid 77 surviving shows.
TEST(ObserverRecords, HeaderRulesLeaveTheOutputUntouched)
{
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t value;
        unsigned width;
    } cases[] = {
        {"magic", 0, 0x1234, 8}, {"version", 8, 2, 4},  {"size", 12, 191, 4},    {"pid 1", 16, 1, 4},
        {"scope 0", 20, 0, 4},   {"scope 3", 20, 3, 4}, {"not ready", 24, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObserverImage image = hostImage(4242);
        // Copies only the first c.width bytes of the 64-bit value, so a 4-byte field is replaced
        // without touching the field after it.
        std::memcpy(image.data() + c.offset, &c.value, c.width);
        NativeRecord out;
        out.pid = 77;
        EXPECT_FALSE(decodeNativeRecord(image.data(), observerRegionBytes, out));
        EXPECT_EQ(out.pid, 77u);
    }
    const ObserverImage good = hostImage(4242);
    NativeRecord out;
    // With 191 bytes the decode fails and with 192 it succeeds, so the native record needs at
    // least the first 192 bytes of the region.
    EXPECT_FALSE(decodeNativeRecord(good.data(), 191, out));
    EXPECT_FALSE(decodeNativeRecord(nullptr, observerRegionBytes, out));
    ASSERT_TRUE(decodeNativeRecord(good.data(), 192, out));
    EXPECT_EQ(out.pid, 4242u);
    // The three writes from addPrimaryOutput(3) appear both as three PCM calls and as 3 in the
    // first b word.
    EXPECT_EQ(out.c[pcmCalls], 3u);
    EXPECT_EQ(out.b[0], 3u);
    HandleFileRecord table;
    // A 4351-byte length is too short for the handle file, and a missing second image fails too:
    // both reads are required.
    EXPECT_FALSE(decodeHandleFile(good.data(), good.data(), 4351, table));
    EXPECT_FALSE(decodeHandleFile(good.data(), nullptr, observerRegionBytes, table));
}

TEST(ObserverRecords, SlotChangedBetweenTheReadsIsKeptInvalidAndTheTableUnstable)
{
    const ObserverImage first = hostImage(4242);
    bool ok = false;
    // Decoding an image against itself models two identical reads. This is the steady baseline
    // that each case below perturbs.
    const HandleFileRecord steady = decodeImages(first, first, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(steady.tableStable);
    EXPECT_TRUE(steady.present[0] && steady.present[1]);
    EXPECT_EQ(steady.handles[0].valid, 1u);
    // Both slots are present, but only one of them counts as an accepted primary slot.
    EXPECT_EQ(linux_platform::acceptedPrimarySlots(steady), 1u);

    // Each case changes slot 0 in one or both copies. The slot must stay present but be marked
    // invalid, and the whole table is marked unstable.
    struct Case {
        const char* name;
        void (*change)(HandleSlot& first, HandleSlot& second);
    } cases[] = {
        {"revision moved", [](HandleSlot&, HandleSlot& s) { s.revision.fetch_add(2); }},
        {"closed meanwhile", [](HandleSlot&, HandleSlot& s) { s.closed.store(1); }},
        {"valid changed", [](HandleSlot&, HandleSlot& s) { s.valid.store(0); }},
        {"being published", [](HandleSlot&, HandleSlot& s) { s.publishing.store(1); }},
        {"odd revision",
         [](HandleSlot& f, HandleSlot& s) {
             // Both copies move by one, so the reads still agree, but the revision becomes odd (2
             // in the baseline, then 3). An odd revision alone rejects the slot.
             f.revision.fetch_add(1);
             s.revision.fetch_add(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies of the steady image, so every case starts from the same two reads.
        ObserverImage a = first, b = first;
        c.change(a.table().handles[0], b.table().handles[0]);
        const Record r = recordOf(a, b);
        EXPECT_TRUE(r.present[0]);
        EXPECT_EQ(r.handles[0].valid, 0u);
        EXPECT_FALSE(r.tableStable);
        EXPECT_EQ(linux_platform::acceptedPrimarySlots(r), 0u); // no longer the host's output
        const std::string text = printed(r);
        // A rejected slot is still printed, with valid=0 and stable=no, rather than being hidden.
        EXPECT_NE(text.find("pcm_handle scope=ORIGINAL id=1 closed="), std::string::npos) << text;
        EXPECT_NE(text.find(" valid=0 direction=PLAYBACK"), std::string::npos) << text;
        EXPECT_NE(text.find(" stable=no\n"), std::string::npos) << text;
        EXPECT_NE(text.find("primary_candidate=no\n"), std::string::npos);
    }

    // A slot ready in one image only is left out.
    ObserverImage late = first;
    late.table().handles[1].ready.store(0);
    // Unlike a torn slot, a slot that is ready in only one read is not present at all, and the
    // table is still unstable.
    const HandleFileRecord r = decodeImages(first, late);
    EXPECT_TRUE(r.present[0]);
    EXPECT_FALSE(r.present[1]);
    EXPECT_FALSE(r.tableStable);
    // A slot opened between the reads.
    ObserverImage more = first;
    // Only the issued count differs between the reads, which is enough to make the table unstable.
    more.table().issued.store(3);
    EXPECT_FALSE(decodeImages(first, more).tableStable);
}

TEST(ObserverRecords, IssuedBeyondTheTableDecodesSixteenSlots)
{
    ObserverImage image(4242, scopeHost);
    for (unsigned i = 0; i < handleSlotCount; ++i)
        image.addPrimaryOutput(1);
    // The issued count is set past handleSlotCount. The decoder reads only the table's slots and
    // marks the table unstable, yet keeps the raw count of 20.
    image.table().issued.store(20);
    const Record r = recordOf(image, image);
    for (unsigned i = 0; i < handleSlotCount; ++i)
        EXPECT_TRUE(r.present[i]) << i;
    EXPECT_EQ(r.issued, 20u);
    EXPECT_FALSE(r.tableStable);
    CapturedOutput out;
    linux_platform::print(r, out.file());
    // One pcm_handle line per decoded slot, and one handle_table line that still shows issued=20.
    EXPECT_EQ(out.linesStarting("pcm_handle ").size(), handleSlotCount);
    ASSERT_EQ(out.linesStarting("handle_table ").size(), 1u);
    EXPECT_EQ(out.linesStarting("handle_table ")[0],
              "handle_table issued=20 dropped=0 untracked_writes=0 untracked_config=0 conflicts=0 open_failures=0 "
              "missing_symbols=0 stable=no");
}

TEST(ObserverRecords, PrintsEveryBlockThatCarriesItsMagic)
{
    ObserverImage image = hostImage(4242);
    // on becomes note_on=5 and reserved[0] becomes received=9 in the printed lines below.
    image.seq().on.store(5);
    image.seq().reserved[0].store(9);
    // The packed values split as a high part times 128 plus a low part: 74*128+100 prints
    // last_cc=74 last_value=100, and 12*128+5 prints last_parameter=12 applied_value=5.
    image.seq().reserved[1].store(74 * 128 + 100);
    image.seq().reserved[5].store(12 * 128 + 5);
    image.performance().preset.store(17);
    image.performance().padBase.store(36);
    // readBack goes through a file on disk, so the listing and the print are checked together.
    const Record r = readBack(image);
    ASSERT_EQ(r.pid, 4242u);
    CapturedOutput out;
    linux_platform::print(r, out.file());
    std::vector<std::string> heads;
    for (const std::string& line : out.lines())
        heads.push_back(line.substr(0, line.find(' ')));
    // The first word of each line fixes the block order: the header blocks first, then
    // handle_table, then one pcm_handle per slot.
    EXPECT_EQ(heads,
              (std::vector<std::string>{"view_contract", "native_view", "master_volume", "seq_synth", "panel_controls",
                                        "performance", "observer", "bass_trial", "handle_table", "pcm_handle",
                                        "pcm_handle"}));
    const std::vector<std::string> lines = out.lines();
    EXPECT_EQ(lines[2], "master_volume value=16383 seen=1");
    EXPECT_NE(lines[1].find(" page=27 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" pad_base=36 pad_held=0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("seq_synth opens=0 reads=0 events=0 note_on=5 "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(" source_client=256 "), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4],
              "panel_controls received=9 last_cc=74 last_value=100 context=0 queued=0 applied=0 "
              "last_parameter=12 applied_value=5");
    EXPECT_EQ(lines[5].rfind("performance preset=17 channel=1 active=1 ", 0), 0u) << lines[5];
    // Three writes of 128 frames give requested=384 and accepted=384 (3*128), with max_frames=128
    // and req128=3.
    EXPECT_EQ(lines[6],
              "observer scope=ORIGINAL pid=4242 prior_calls=0 prior_unresolved=0 calls=3 requested=384 "
              "accepted=384 short=0 zero=0 errors=0 again=0 intr=0 xrun=0 invalid=0 max_frames=128 "
              "unresolved=0 req128=3 req24=0 reqOther=0");
    EXPECT_EQ(lines[7],
              "bass_trial calls=3 accepted=384 prepared=384 attempted_clips=0 faults=0 started=0 "
              "owner_slot=1");
    EXPECT_EQ(lines[9],
              "pcm_handle scope=ORIGINAL id=1 closed=0 revision=2 valid=1 direction=PLAYBACK "
              "card_kind=I2S card=0 device=0 subdevice=0 format=10 subformat=0 access=3 channels=2 "
              "rate=44100 period=128 buffer=512 configs=1 config_unverified_or_failed=0 calls=3 "
              "accepted=384 max_frames=128 errors=0 again=0 xrun=0 req128=3 req24=0 reqOther=0 "
              "unconfigured_writes=0 primary_candidate=yes");
    EXPECT_NE(lines[10].find(" card_kind=USB card=1 "), std::string::npos) << lines[10];
    EXPECT_NE(lines[10].find(" rate=48000 "), std::string::npos) << lines[10];
    EXPECT_NE(lines[10].find("primary_candidate=no"), std::string::npos) << lines[10];

    // Without the mixer and the display blocks their lines are left out.
    const Record bare = readBack(hostImage(4242, false, false));
    ASSERT_EQ(bare.pid, 4242u);
    const std::string text = printed(bare);
    EXPECT_EQ(text.find("bass_trial "), std::string::npos);
    EXPECT_EQ(text.find("view_contract"), std::string::npos);
    EXPECT_NE(text.find("observer scope=ORIGINAL pid=4242 "), std::string::npos);
}
