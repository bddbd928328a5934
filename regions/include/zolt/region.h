// Conventions shared by every region that the preloaded library and the
// watcher map together: magic words, atomic text fields and the odd/even
// revision protocol that publishes multi-word values without a lock.
#pragma once

#include "zolt/magic_word.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt::host {

// Every word of a region is an atomic of its stated width.
using u64a = std::atomic<std::uint64_t>;
using u32a = std::atomic<std::uint32_t>;
using i32a = std::atomic<std::int32_t>;
using u16a = std::atomic<std::uint16_t>;
using u8a = std::atomic<std::uint8_t>;

inline constexpr std::uint32_t noPort = 256; // "none" in a client, port or card field

static_assert(sizeof(std::atomic<std::uint64_t>) == 8 && std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::int32_t>) == 4 && std::atomic<std::int32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint16_t>) == 2 && std::atomic<std::uint16_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint8_t>) == 1 && std::atomic<std::uint8_t>::is_always_lock_free);

// Text in a region is a fixed array of byte atomics. storeText writes at most
// size - 1 characters and zero-fills the rest; loadText copies size bytes out
// and always terminates the copy.
inline void storeText(std::atomic<std::uint8_t>* field, std::size_t size, const char* text)
{
    std::size_t i = 0;
    for (; text && text[i] != '\0' && i + 1 < size; ++i)
        field[i].store(static_cast<std::uint8_t>(text[i]), std::memory_order_relaxed);
    for (; i < size; ++i)
        field[i].store(0, std::memory_order_relaxed);
}

inline void loadText(const std::atomic<std::uint8_t>* field, std::size_t size, char* out, std::size_t outSize)
{
    if (outSize == 0)
        return;
    std::size_t i = 0;
    for (; i < size && i + 1 < outSize; ++i) {
        out[i] = static_cast<char>(field[i].load(std::memory_order_relaxed));
        if (out[i] == '\0')
            break;
    }
    out[i < outSize ? i : outSize - 1] = '\0';
}

// Odd/even revision publication. The writer makes the counter odd, stores the
// words, and makes it even again; a reader takes the counter, reads, and
// accepts what it read only if the counter was even and has not moved. The
// fences keep the plain (relaxed) word accesses inside the two counter
// accesses on both sides.
template <class Word>
inline void beginRevision(std::atomic<Word>& counter)
{
    counter.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

template <class Word>
inline void endRevision(std::atomic<Word>& counter)
{
    counter.fetch_add(1, std::memory_order_release);
}

template <class Word>
inline Word readRevision(const std::atomic<Word>& counter)
{
    return counter.load(std::memory_order_acquire);
}

// True when the words read since readRevision returned `start` form one
// consistent picture.
template <class Word>
inline bool revisionHeld(const std::atomic<Word>& counter, Word start)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return (start & 1u) == 0 && counter.load(std::memory_order_relaxed) == start;
}

} // namespace zolt::host
