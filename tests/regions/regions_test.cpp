// Shared regions: record layouts as the other process sees the bytes, initial
// values, the handle slot protocol, the snapshot entry points and the queue's
// capacity and fault handling.
#include "zolt/clock_probe.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/performance_library.h"
#include "zolt/queue.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <new>
#include <string>

using namespace zolt::host;

namespace {

// A zeroed, shared mapping like the region files the library creates.
class Mapping {
public:
    explicit Mapping(std::size_t bytes) : bytes_(bytes)
    {
        base_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED)
            base_ = nullptr;
    }
    ~Mapping()
    {
        if (base_)
            munmap(base_, bytes_);
    }
    unsigned char* bytes() const { return static_cast<unsigned char*>(base_); }

private:
    void* base_ = nullptr;
    std::size_t bytes_;
};

std::uint64_t word64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint32_t word32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
bool allZero(const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}
std::string text(const std::atomic<std::uint8_t>* field, std::size_t size)
{
    char out[128];
    loadText(field, size, out, sizeof out);
    return out;
}

} // namespace

TEST(RegionMagic, FirstByteOfTheFileIsTheLastCharacter)
{
    struct Case {
        std::uint64_t word;
        const char* stored;
    } cases[] = {
        {observerMagic, "5SBOTLOZ"},    {handleTableMagic, "6DNHTLOZ"}, {bassTrialMagic, "7XIMTLOZ"},
        {seqStatsMagic, "AQESTLOZ"},    {performanceMagic, "CREPTLOZ"}, {captureMagic, "APACTLOZ"},
        {sequenceStateMagic, "5EQSTLOZ"}, {clockProbeMagic, "1KLCTLOZ"}, {displayStatsMagic, "2EIVTLOZ"},
    };
    for (const Case& c : cases) {
        unsigned char bytes[8];
        std::memcpy(bytes, &c.word, 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), c.stored);
    }
}

TEST(ObserverRegion, RecordsConstructedAtTheirOffsetsHoldTheirInitialValues)
{
    Mapping region(observerRegionBytes);
    unsigned char* base = region.bytes();
    ASSERT_NE(base, nullptr);
    auto* observer = new (base + handleObserverOffset) HandleObserver;
    new (base + bassTrialStatsOffset) BassTrialStats;
    new (base + seqStatsOffset) SeqStats;
    auto* state = new (base + performanceStateOffset) PerformanceState;
    new (base + displayStatsOffset) zolt::native_view::Stats;

    // Header and handle table, read the way the watcher reads them: as bytes.
    EXPECT_EQ(word64(base + 0), observerMagic);
    EXPECT_EQ(word32(base + 8), 1u);   // version
    EXPECT_EQ(word32(base + 12), 192u); // bytes
    EXPECT_EQ(word32(base + 24), 0u);  // ready only after construction
    EXPECT_EQ(word64(base + 192), handleTableMagic);
    EXPECT_EQ(word32(base + 200), 1u);
    EXPECT_EQ(word32(base + 204), 16u);
    for (unsigned k = 0; k < handleSlotCount; ++k) {
        const unsigned char* slot = base + 256 + 256 * k;
        EXPECT_EQ(word32(slot + 8), 0u) << k;           // ready
        EXPECT_EQ(word32(slot + 28), 2u) << k;          // stream unknown
        EXPECT_EQ(word32(slot + 32), 0xFFFFFFFFu) << k; // card -1
        EXPECT_EQ(word32(slot + 36), 0xFFFFFFFFu) << k;
        EXPECT_EQ(word32(slot + 40), 0xFFFFFFFFu) << k;
        EXPECT_EQ(word32(slot + 44), 0u) << k; // Unknown
        EXPECT_EQ(word32(slot + 48), 0xFFFFFFFFu) << k;
        EXPECT_EQ(word32(slot + 52), 0xFFFFFFFFu) << k;
        EXPECT_EQ(word32(slot + 56), 0xFFFFFFFFu) << k;
        EXPECT_TRUE(allZero(slot + 60, 196)) << k;
    }
    EXPECT_TRUE(allZero(base + 4352, bassTrialStatsOffset - 4352));

    EXPECT_EQ(word64(base + 6144), bassTrialMagic);
    EXPECT_TRUE(allZero(base + 6152, 56));

    const unsigned char* seq = base + seqStatsOffset;
    EXPECT_EQ(word64(seq), seqStatsMagic);
    for (std::size_t off : {80, 88, 96, 168, 192})
        EXPECT_EQ(word64(seq + off), 256u) << off;
    EXPECT_EQ(word64(seq + 64), 0u);

    const unsigned char* perf = base + performanceStateOffset;
    struct Initial {
        std::size_t offset;
        std::uint64_t value;
    } initial[] = {{0, performanceMagic}, {8, 0},     {16, 1},   {24, 1},    {32, 1},     {72, 0},
                   {80, 1},               {1152, 1},  {1168, 27}, {1224, 15}, {1288, 8},   {1312, 48},
                   {1352, 16383},         {1360, 1}};
    for (const Initial& i : initial)
        EXPECT_EQ(word64(perf + i.offset), i.value) << "offset " << i.offset;
    EXPECT_TRUE(allZero(perf + 128, 1024)); // parameters
    EXPECT_TRUE(allZero(perf + 1368, 40));
    EXPECT_EQ(state->page.load(), 27u);

    EXPECT_EQ(word64(base + displayStatsOffset), displayStatsMagic);
    EXPECT_TRUE(allZero(base + displayStatsOffset + 8, 184));
    EXPECT_TRUE(allZero(base + displayStatsOffset + 192, observerRegionBytes - displayStatsOffset - 192));
    (void)observer;
}

TEST(CaptureRegion, ConstructionFillsTheLibrarySequenceAndQueueAndKeepsThePaddingZero)
{
    Mapping region(captureRegionBytes);
    unsigned char* base = region.bytes();
    ASSERT_NE(base, nullptr);
    std::memset(base, 0xA5, captureRegionBytes); // construction must not rely on a zeroed file
    auto* capture = new (base) PerformanceCapture;

    EXPECT_EQ(word64(base), captureMagic);
    EXPECT_EQ(word64(base + 8), 0u);
    const unsigned char* lib = base + 48;
    EXPECT_EQ(word32(lib + 16), 1u);          // waveCount
    EXPECT_EQ(word32(lib + 36), 0xFFFFFFFFu); // displayed
    EXPECT_EQ(word32(lib + 1352), 1u);        // sourceScan
    EXPECT_EQ(word32(lib + 2024), 1u);        // workflowType
    EXPECT_EQ(word32(lib + 2016), 0u);        // workflowEnabled
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lib + 156)), "MY SOUND");
    EXPECT_TRUE(allZero(lib + 156 + 8, 96 - 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lib + 348)), "FACTORY");
    EXPECT_TRUE(allZero(lib + 348 + 7, 24 * 41 - 7));
    EXPECT_EQ(text(capture->library.name, libraryNameBytes), "MY SOUND");

    EXPECT_TRUE(allZero(base + 26584, 40));
    const unsigned char* sq = base + 26624;
    EXPECT_EQ(word64(sq), sequenceStateMagic);
    EXPECT_EQ(word64(sq + 72), 120u);
    EXPECT_EQ(word64(sq + 80), 64u);
    EXPECT_EQ(word64(sq + 88), 6u);
    EXPECT_EQ(word64(sq + 4336), 1u);
    EXPECT_TRUE(allZero(sq + 4360, 56));
    EXPECT_TRUE(allZero(base + 2152792, 40));

    // Both library queues and the chunk queue start empty with zeroed indices.
    for (std::size_t q : {std::size_t(48 + 2056), std::size_t(48 + 14296)}) {
        EXPECT_EQ(word64(base + q + LibraryQueue::writeIndexOffset), 0u);
        EXPECT_EQ(word64(base + q + LibraryQueue::readIndexOffset), 0u);
    }
    EXPECT_EQ(word64(base + 31048 + ChunkQueue::writeIndexOffset), 0u);
    EXPECT_TRUE(capture->queue.empty());
    // A default message: every integer 0, the default preset, an empty name.
    LibraryMessage m;
    m.kind = 9;
    ASSERT_EQ(capture->library.requests.tryPop(m), QueueStatus::Empty);
    EXPECT_EQ(m.kind, 9u);
    const LibraryMessage fresh;
    EXPECT_TRUE(zolt::samePresetBytes(fresh.patch, zolt::makePreset()));
    EXPECT_EQ(fresh.name[0], '\0');
}

TEST(ClockRegion, LanesStartWithNoCardClientOrPort)
{
    Mapping region(clockRegionBytes);
    ASSERT_NE(region.bytes(), nullptr);
    new (region.bytes()) ClockProbeState;
    EXPECT_EQ(word64(region.bytes()), clockProbeMagic);
    for (unsigned lane = 0; lane < clockLaneCount; ++lane) {
        const unsigned char* l = region.bytes() + 64 + 1824 * lane;
        EXPECT_EQ(word64(l + 16), 256u);
        EXPECT_EQ(word64(l + 24), 256u);
        EXPECT_EQ(word64(l + 32), 256u);
        EXPECT_TRUE(allZero(l + 40, 1824 - 40));
    }
}

TEST(LibraryQueue, HoldsSevenMessagesAndKeepsTheirOrder)
{
    auto queue = std::make_unique<LibraryQueue>();
    LibraryMessage m;
    for (std::uint32_t i = 0; i < 7; ++i) {
        m.slot = i;
        m.patch.cutoff = 100.0f + static_cast<float>(i);
        std::snprintf(m.name, sizeof m.name, "SOUND %u", i);
        EXPECT_EQ(queue->tryPush(m), QueueStatus::Ok) << i;
    }
    m.slot = 7;
    EXPECT_EQ(queue->tryPush(m), QueueStatus::Full);
    EXPECT_FALSE(queue->faulted());
    for (std::uint32_t i = 0; i < 7; ++i) {
        LibraryMessage out;
        ASSERT_TRUE(queue->pop(out)) << i;
        EXPECT_EQ(out.slot, i);
        EXPECT_FLOAT_EQ(out.patch.cutoff, 100.0f + static_cast<float>(i));
        EXPECT_EQ(std::string(out.name), "SOUND " + std::to_string(i));
    }
    LibraryMessage out;
    EXPECT_EQ(queue->tryPop(out), QueueStatus::Empty);
    // After draining, the ring wraps and again takes exactly 7.
    int pushed = 0;
    while (queue->push(m))
        ++pushed;
    EXPECT_EQ(pushed, 7);
}

// The other process scribbles an index out of range: the side that loads it
// must not address a slot with it, and from then on the queue is dead for
// both sides.
TEST(SpscQueueFault, AnOutOfRangePeerIndexFaultsTheQueueForBothSides)
{
    using Queue = SpscQueue<std::uint64_t, 8>;
    struct Case {
        const char* what;
        std::size_t corruptOffset; // index the peer corrupts
        std::uint64_t value;
        bool producerNotices; // else the consumer does
    } cases[] = {
        {"read_ = 8 seen by push", Queue::readIndexOffset, 8, true},
        {"read_ huge seen by push", Queue::readIndexOffset, ~0ull, true},
        {"write_ = 8 seen by pop", Queue::writeIndexOffset, 8, false},
        {"write_ = 1<<40 seen by pop", Queue::writeIndexOffset, 1ull << 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        std::uint64_t v = 0;
        ASSERT_TRUE(q.push(11));
        ASSERT_TRUE(q.push(12));
        ASSERT_TRUE(q.pop(v));
        auto* index = reinterpret_cast<std::atomic<std::uint64_t>*>(reinterpret_cast<unsigned char*>(&q) +
                                                                    c.corruptOffset);
        index->store(c.value);
        if (c.producerNotices) {
            EXPECT_EQ(q.tryPush(13), QueueStatus::Faulted);
            EXPECT_EQ(q.tryPop(v), QueueStatus::Faulted); // the consumer now sees write_ poisoned
        } else {
            v = 99;
            EXPECT_EQ(q.tryPop(v), QueueStatus::Faulted);
            EXPECT_EQ(v, 99u); // nothing was read out of a slot
            EXPECT_EQ(q.tryPush(13), QueueStatus::Faulted); // the producer now sees read_ poisoned
        }
        EXPECT_TRUE(q.faulted());
        // Even if the peer puts its index back, the side that saw the fault stays out.
        index->store(0);
        EXPECT_EQ(c.producerNotices ? q.tryPush(14) : q.tryPop(v), QueueStatus::Faulted);
    }
}

TEST(HandleSlot, SnapshotFailsWhileAConfigurationIsBeingWritten)
{
    auto table = std::make_unique<HandleObserver>();
    HandleSlot* slot = createSlot(*table, {0x1000, 0, 900, 0, 0, CardKind::OwnI2s});
    ASSERT_EQ(slot, &table->handles[0]);
    HandleRecord record;
    ASSERT_TRUE(slot->snapshot(1, record));
    EXPECT_EQ(record.valid, 0u);
    EXPECT_EQ(record.config.format, 0xFFFFFFFFu);

    const HandleConfig first{10, 0, 3, 2, 44100, 128, 1024};
    ASSERT_TRUE(configureSlot(*table, *slot, &first));
    ASSERT_TRUE(slot->snapshot(1, record));
    EXPECT_EQ(record.revision, 2u);
    EXPECT_EQ(record.valid, 1u);
    EXPECT_EQ(record.configs, 1u);
    EXPECT_EQ(record.config.rate, 44100u);

    // A writer stopped halfway: revision odd, some fields new, some old.
    ASSERT_TRUE(beginSlotConfiguration(*table, *slot));
    const HandleConfig second{10, 0, 3, 2, 48000, 24, 96};
    slot->rate.store(second.rate);
    HandleRecord mixed = record;
    mixed.id = 77;
    EXPECT_FALSE(slot->snapshot(1, mixed));
    EXPECT_EQ(mixed.id, 77u); // out untouched
    writeSlotConfiguration(*slot, second);
    EXPECT_FALSE(slot->snapshot(1, mixed));
    endSlotConfiguration(*slot, true);
    ASSERT_TRUE(slot->snapshot(1, record));
    EXPECT_EQ(record.revision, 4u);
    EXPECT_EQ(record.config.rate, 48000u);
    EXPECT_EQ(record.config.period, 24u);
    EXPECT_EQ(record.configs, 2u);
    EXPECT_EQ(record.valid, 1u);

    // An unreadable configuration: counted, fields kept, not valid.
    ASSERT_TRUE(configureSlot(*table, *slot, nullptr));
    ASSERT_TRUE(slot->snapshot(1, record));
    EXPECT_EQ(record.valid, 0u);
    EXPECT_EQ(record.configFailed, 1u);
    EXPECT_EQ(record.config.rate, 48000u);
}

// Two configurations of one handle that overlap: the second one finds the
// slot claimed and counts a conflict. Whatever order the two finish in, the
// slot must not end up valid with the first one's fields (the device may run
// the second one's format); only a configuration without a conflict makes it
// valid again.
TEST(HandleSlot, OverlappingConfigurationsLeaveTheSlotInvalid)
{
    const HandleConfig first{10, 0, 3, 2, 44100, 128, 512};
    const HandleConfig second{10, 0, 3, 2, 48000, 128, 512};
    // A: the first writer's steps; B: a second configuration (the claim it
    // fails); C: a later configuration on its own.
    struct Case {
        const char* steps;
        std::uint32_t valid;
        std::uint64_t conflicts;
    } cases[] = {
        {"A+ A= A. C", 1, 0},          // no overlap
        {"A+ B A= A.", 0, 1},          // B while A writes its fields
        {"A+ A= B A.", 0, 1},          // B after A's fields, before its end
        {"A+ A= B B A.", 0, 2},        // two overlapping attempts
        {"A+ B A= A. C", 1, 1},        // a clean configuration follows
        {"A+ B A= A- C", 1, 1},        // A fails after the conflict; C clean
        {"A+ A= B A. A+ A= A.", 1, 1}, // the next clean one of A counts too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        auto table = std::make_unique<HandleObserver>();
        HandleSlot* slot = createSlot(*table, {0x77, 0, 0, 0, 0, CardKind::I2s});
        ASSERT_NE(slot, nullptr);
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            if (step == "A+") {
                ASSERT_TRUE(beginSlotConfiguration(*table, *slot));
            } else if (step == "A=") {
                writeSlotConfiguration(*slot, first);
            } else if (step == "A." || step == "A-") {
                endSlotConfiguration(*slot, step == "A.");
            } else if (step == "B") {
                EXPECT_FALSE(configureSlot(*table, *slot, &second));
            } else {
                ASSERT_TRUE(configureSlot(*table, *slot, &first));
            }
        }
        HandleRecord record;
        ASSERT_TRUE(slot->snapshot(1, record));
        EXPECT_EQ(record.valid, c.valid);
        EXPECT_EQ(table->metadataConflicts.load(), c.conflicts);
        EXPECT_EQ(slot->publishing.load(), 0u);
    }
}

TEST(HandleSlot, CreationFillsInOrderAndCountsOverflow)
{
    auto table = std::make_unique<HandleObserver>();
    for (unsigned k = 0; k < handleSlotCount; ++k)
        ASSERT_EQ(createSlot(*table, {0x2000 + k, k == 3 ? -5 : 1, 0, 0, 0, CardKind::I2s}), &table->handles[k]);
    EXPECT_EQ(createSlot(*table, {0x9999, 0, 0, 0, 0, CardKind::I2s}), nullptr);
    EXPECT_EQ(table->issued.load(), 17u);
    EXPECT_EQ(table->dropped.load(), 1u);
    EXPECT_EQ(table->handles[3].stream.load(), 2u); // negative stream is unknown
    EXPECT_EQ(findLiveSlot(*table, 0x2005), &table->handles[5]);
    table->handles[5].closed.store(1);
    EXPECT_EQ(findLiveSlot(*table, 0x2005), nullptr);
    EXPECT_EQ(findLiveSlot(*table, 0x9999), nullptr);
}

TEST(ObserverSnapshotEntry, ChecksItsArgumentsAndFallsBackBeforeTheRegionExists)
{
    ObserverProcess process;
    process.fallback.calls.store(5);
    process.fallback.unresolved.store(5);
    ObserverSnapshot out;
    out.calls = 1234;
    EXPECT_FALSE(observerSnapshot(process, &out, 103));
    EXPECT_FALSE(observerSnapshot(process, &out, 105));
    EXPECT_FALSE(observerSnapshot(process, nullptr, 104));
    EXPECT_EQ(out.calls, 1234u);

    // No real write function yet: the counters are copied, the answer is false.
    EXPECT_FALSE(observerSnapshot(process, &out, 104));
    EXPECT_EQ(out.version, 1u);
    EXPECT_EQ(out.size, 104u);
    EXPECT_EQ(out.calls, 5u);
    EXPECT_EQ(out.unresolved, 5u);

    process.writer.store(reinterpret_cast<PcmWriteFunction>(+[](void*, const void*, unsigned long) { return 0L; }));
    EXPECT_TRUE(observerSnapshot(process, &out, 104));
    EXPECT_EQ(out.calls, 5u);

    auto table = std::make_unique<HandleObserver>();
    table->header.metrics.calls.store(40);
    table->header.metrics.maxFrames.store(128);
    process.shared.store(table.get());
    EXPECT_TRUE(observerSnapshot(process, &out, 104));
    EXPECT_EQ(out.calls, 40u);
    EXPECT_EQ(out.maxFrames, 128u);
    EXPECT_EQ(out.unresolved, 0u);

}

TEST(HandleSnapshotEntry, ReadsOneSlotByIndex)
{
    ObserverProcess process;
    HandleRecord out;
    EXPECT_FALSE(handleSnapshot(process, 0, &out, 216)); // no region
    auto table = std::make_unique<HandleObserver>();
    process.shared.store(table.get());
    EXPECT_FALSE(handleSnapshot(process, 0, &out, 216)); // slot not ready
    createSlot(*table, {0xAB, 0, 900, 0, 0, CardKind::OwnI2s});
    HandleSlot* second = createSlot(*table, {0xCD, 1, 901, 0, 0, CardKind::OwnUsb});
    second->metrics.calls.store(3);
    second->closeResult.store(-19);
    ASSERT_TRUE(handleSnapshot(process, 1, &out, 216));
    EXPECT_EQ(out.id, 2u);
    EXPECT_EQ(out.stream, 1u);
    EXPECT_EQ(out.card, 901);
    EXPECT_EQ(out.kind, static_cast<std::uint32_t>(CardKind::OwnUsb));
    EXPECT_EQ(out.closeResult, -19);
    EXPECT_EQ(out.metrics.calls, 3u);
    EXPECT_EQ(out.metrics.version, 1u);
    EXPECT_EQ(out.metrics.size, 104u);
    EXPECT_FALSE(handleSnapshot(process, 16, &out, 216));
    EXPECT_FALSE(handleSnapshot(process, 1, &out, 215));
    EXPECT_FALSE(handleSnapshot(process, 1, nullptr, 216));
}

TEST(PresetPublication, ReaderSeesWholePublicationsOnly)
{
    auto state = std::make_unique<PerformanceState>();
    PublishedSound sound;
    ASSERT_TRUE(readPublishedSound(*state, sound, 4));
    EXPECT_EQ(sound.preset, 1u);
    EXPECT_EQ(sound.sequence, 0u);

    std::uint16_t params[publishedParameterCount];
    for (unsigned i = 0; i < publishedParameterCount; ++i)
        params[i] = static_cast<std::uint16_t>(i * 40);
    publishSound(*state, 17, params);
    ASSERT_TRUE(readPublishedSound(*state, sound, 1));
    EXPECT_EQ(sound.sequence, 2u);
    EXPECT_EQ(sound.preset, 17u);
    EXPECT_EQ(sound.parameters[351], 351u * 40u);
    EXPECT_EQ(state->parameters[352].load(), 0u);

    // A writer in the middle of publishing: every attempt is refused.
    state->sequence.fetch_add(1);
    sound.preset = 0;
    EXPECT_FALSE(readPublishedSound(*state, sound, 4));
    EXPECT_EQ(sound.preset, 0u);
}
