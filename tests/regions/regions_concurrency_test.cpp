// Two-thread checks of the lock-free region protocols: the SPSC ring, the
// handle slot's claim-and-revision write and the sound publication. Also run
// under ThreadSanitizer, where they are scaled down to stay within seconds.
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <thread>

using namespace zolt::host;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool underTsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underTsan = true;
#else
constexpr bool underTsan = false;
#endif
#else
constexpr bool underTsan = false;
#endif

// An element wide enough that a torn or stale copy shows up in its check words.
struct Item {
    std::uint64_t serial;
    std::uint32_t words[13];
    std::uint64_t check;
};

std::uint32_t wordFor(std::uint64_t serial, unsigned i)
{
    return static_cast<std::uint32_t>(serial * 2654435761u) ^ (i * 0x9E3779B9u);
}

std::uint64_t checkFor(std::uint64_t serial) { return ~serial * 0x9E3779B97F4A7C15ull; }

// Waiting on the other thread: a short spin keeps a tight hand-over going
// when both threads have a core, a yield gives the core away when not.
void pause(unsigned& idle)
{
    if (++idle > 256) {
        idle = 0;
        std::this_thread::yield();
    }
}

} // namespace

// Runs up to `total` items through a ring of N slots between two threads, for
// at most `budget` (the machine may be busy), and checks that every item sent
// arrives once, in order and intact. A small ring keeps the consumer right
// behind the producer, where a slot handed over too early would be read
// before it is written.
template <std::size_t N>
void stressRing(std::uint64_t total, std::chrono::milliseconds budget)
{
    auto queue = std::make_unique<SpscQueue<Item, N>>();
    std::atomic<bool> producerFaulted{false};
    std::atomic<bool> producerDone{false};
    std::atomic<std::uint64_t> sent{0};
    const auto deadline = std::chrono::steady_clock::now() + budget;

    std::thread producer([&] {
        Item item{};
        std::uint64_t s = 0;
        unsigned idle = 0;
        while (s < total) {
            if ((s & 1023) == 0 && std::chrono::steady_clock::now() > deadline)
                break;
            item.serial = s;
            for (unsigned i = 0; i < 13; ++i)
                item.words[i] = wordFor(s, i);
            item.check = checkFor(s);
            const QueueStatus st = queue->tryPush(item);
            if (st == QueueStatus::Ok)
                ++s;
            else if (st == QueueStatus::Full)
                pause(idle);
            else {
                producerFaulted = true;
                break;
            }
        }
        sent = s;
        producerDone = true;
    });

    std::uint64_t expected = 0;
    std::uint64_t bad = 0;
    unsigned idle = 0;
    Item item{};
    for (;;) {
        const QueueStatus st = queue->tryPop(item);
        if (st == QueueStatus::Empty) {
            if (producerDone.load() && queue->empty())
                break;
            pause(idle);
            continue;
        }
        if (st != QueueStatus::Ok) {
            ADD_FAILURE() << "pop faulted at item " << expected;
            break;
        }
        bool intact = item.serial == expected && item.check == checkFor(expected);
        for (unsigned i = 0; i < 13; ++i)
            intact = intact && item.words[i] == wordFor(expected, i);
        if (!intact && ++bad < 5)
            ADD_FAILURE() << "item " << expected << " arrived as serial " << item.serial;
        ++expected;
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(producerFaulted.load());
    EXPECT_EQ(expected, sent.load());
    EXPECT_GT(expected, 0u);
    EXPECT_FALSE(queue->faulted());
    std::printf("ring of %zu: %llu items\n", N, static_cast<unsigned long long>(expected));
}

TEST(SpscQueueStress, EveryItemArrivesOnceInOrderAndIntact)
{
    using std::chrono::milliseconds;
    stressRing<4>(underTsan ? 100000 : 1000000, milliseconds(underTsan ? 1500 : 3000));
    stressRing<1024>(underTsan ? 200000 : 3000000, milliseconds(underTsan ? 1500 : 3000));
}

// Each configuration carries one number k in every field; a successful
// snapshot must show one k throughout, never a mix of two.
TEST(HandleSlotStress, ConcurrentSnapshotsNeverMixTwoConfigurations)
{
    const std::uint32_t rounds = underTsan ? 20000 : 300000;
    auto table = std::make_unique<HandleObserver>();
    HandleSlot* slot = createSlot(*table, {0x42, 0, 0, 0, 0, CardKind::I2s});
    ASSERT_NE(slot, nullptr);
    std::atomic<bool> done{false};
    // The writer goes on until the reader has seen enough whole snapshots, so
    // a busy machine that starts the reader late cannot make the test pass
    // without looking.
    std::atomic<std::uint64_t> good{0};
    constexpr std::uint64_t enough = 1000;
    std::uint32_t written = 0;

    std::thread writer([&] {
        for (std::uint32_t k = 1; k <= rounds || good.load() < enough; ++k) {
            const HandleConfig c{k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6};
            configureSlot(*table, *slot, &c);
            written = k;
            if (k > rounds)
                std::this_thread::yield();
        }
        done = true;
    });

    std::uint64_t refused = 0, mixed = 0;
    HandleRecord r;
    while (!done.load()) {
        if (!slot->snapshot(1, r)) {
            ++refused;
            continue;
        }
        ++good;
        const std::uint32_t k = r.config.format;
        const bool same = r.config.subformat == k + 1 && r.config.access == k + 2 && r.config.channels == k + 3 &&
                          r.config.rate == k + 4 && r.config.period == k + 5 && r.config.buffer == k + 6;
        const bool fresh = k == 0xFFFFFFFFu && r.config.rate == 0; // before the first write
        if (!same && !fresh)
            ++mixed;
        // configs counts completed writes; the revision is twice that.
        if (r.revision != 2 * r.configs)
            ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0u);
    EXPECT_GE(good.load(), enough);
    EXPECT_EQ(table->metadataConflicts.load(), 0u);
    ASSERT_TRUE(slot->snapshot(1, r));
    EXPECT_EQ(r.configs, written);
    EXPECT_EQ(r.config.buffer, written + 6);
    (void)refused;
}

TEST(PublicationStress, ReadersNeverSeeHalfAPublishedSound)
{
    const std::uint64_t rounds = underTsan ? 2000 : 50000;
    auto state = std::make_unique<PerformanceState>();
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::uint16_t params[publishedParameterCount];
        for (std::uint64_t k = 1; k <= rounds; ++k) {
            for (unsigned i = 0; i < publishedParameterCount; ++i)
                params[i] = static_cast<std::uint16_t>((k + i) & 0x3FFF);
            publishSound(*state, k, params);
        }
        done = true;
    });

    std::uint64_t good = 0, torn = 0;
    PublishedSound sound;
    while (!done.load()) {
        if (!readPublishedSound(*state, sound, 4))
            continue;
        ++good;
        if (sound.preset == 1 && sound.sequence == 0)
            continue; // the initial state
        for (unsigned i = 0; i < publishedParameterCount; ++i)
            if (sound.parameters[i] != ((sound.preset + i) & 0x3FFF)) {
                ++torn;
                break;
            }
        if (sound.sequence != 2 * sound.preset)
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    ASSERT_TRUE(readPublishedSound(*state, sound, 1));
    EXPECT_EQ(sound.preset, rounds);
    (void)good;
}
