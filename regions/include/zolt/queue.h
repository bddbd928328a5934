// The single-producer single-consumer ring used for every stream between
// threads and between the two processes. Layout: N elements of T, then the
// 64-bit indices write_ and read_. The element slots are plain memory handed
// from producer to consumer by the index protocol (release on publish,
// acquire on consume); only the indices are atomics.
//
// An index comes from the other side (possibly another process) and is not
// trusted: an index of N or more means the queue is corrupt. The side that
// sees it stores N into its own index, so the queue stays faulted for both
// sides: every later push and pop fails with Faulted and no slot is ever
// addressed with a bad index.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt::host {

enum class QueueStatus : std::uint32_t {
    Ok = 0,
    Full,    // push: capacity reached, nothing changed
    Empty,   // pop: nothing to take, nothing changed
    Faulted, // an index was out of range; the queue is dead for good
};

template <class T, std::size_t N>
class SpscQueue {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the ring size is a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as plain memory");

public:
    static constexpr std::size_t size = N;
    static constexpr std::size_t capacity = N - 1;
    // Byte offsets of the indices, as the other process sees them.
    static constexpr std::size_t writeIndexOffset = sizeof(T) * N;
    static constexpr std::size_t readIndexOffset = sizeof(T) * N + 8;

    SpscQueue() : slots_{} {}
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // Producer only.
    QueueStatus tryPush(const T& item)
    {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);
        if (w >= N)
            return QueueStatus::Faulted;
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        if (r >= N) {
            write_.store(N, std::memory_order_release);
            return QueueStatus::Faulted;
        }
        const std::uint64_t next = (w + 1) & (N - 1);
        if (next == r)
            return QueueStatus::Full;
        slots_[w] = item;
        write_.store(next, std::memory_order_release);
        return QueueStatus::Ok;
    }

    // Consumer only.
    QueueStatus tryPop(T& item)
    {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        if (r >= N)
            return QueueStatus::Faulted;
        const std::uint64_t w = write_.load(std::memory_order_acquire);
        if (w >= N) {
            read_.store(N, std::memory_order_release);
            return QueueStatus::Faulted;
        }
        if (r == w)
            return QueueStatus::Empty;
        item = slots_[r];
        read_.store((r + 1) & (N - 1), std::memory_order_release);
        return QueueStatus::Ok;
    }

    bool push(const T& item) { return tryPush(item) == QueueStatus::Ok; }
    bool pop(T& item) { return tryPop(item) == QueueStatus::Ok; }

    // Either side may ask; true once either index is out of range.
    bool faulted() const
    {
        return write_.load(std::memory_order_acquire) >= N || read_.load(std::memory_order_acquire) >= N;
    }

    // Consumer side: nothing to pop (a faulted queue reads as empty).
    bool empty() const
    {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::uint64_t w = write_.load(std::memory_order_acquire);
        return r >= N || w >= N || r == w;
    }

    // Producer side: no room for another element (a faulted queue counts as
    // full).
    bool full() const
    {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        return w >= N || r >= N || ((w + 1) & (N - 1)) == r;
    }

    static constexpr bool layoutHolds();

private:
    T slots_[N];
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
};

template <class T, std::size_t N>
constexpr bool SpscQueue<T, N>::layoutHolds()
{
    return std::is_standard_layout_v<SpscQueue> && offsetof(SpscQueue, write_) == writeIndexOffset &&
           offsetof(SpscQueue, read_) == readIndexOffset && sizeof(SpscQueue) == sizeof(T) * N + 16;
}

} // namespace zolt::host
