/*
 * Sorts each snd_pcm_writei outcome into the shared PcmMetrics counters and tallies block sizes.
 * Every update is a relaxed atomic, so each counter is exact on its own, but a reader can see one
 * counter updated before another.
 */
#include "pcm_statistics.h"

#include <cerrno>

namespace zolt::host {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Raises field to value only if value is larger. A failed compare-exchange reloads seen, so the
// loop ends as soon as any thread has stored something at least as large.
void raiseTo(u64a& field, std::uint64_t value)
{
    std::uint64_t seen = field.load(relaxed);
    while (seen < value && !field.compare_exchange_weak(seen, value, relaxed))
        ;
}

} // namespace

void countWrite(PcmMetrics& m, unsigned long frames, long result)
{
    m.calls.fetch_add(1, relaxed);
    m.requested.fetch_add(frames, relaxed);
    raiseTo(m.maxFrames, frames);
    if (result < 0) {
        m.errors.fetch_add(1, relaxed);
        if (result == -EPIPE)
            m.xruns.fetch_add(1, relaxed);
        else if (result == -EAGAIN)
            m.wouldBlock.fetch_add(1, relaxed);
        else if (result == -EINTR)
            m.interrupted.fetch_add(1, relaxed);
        return;
    }
    const auto accepted = static_cast<unsigned long>(result);
    // A non-negative result larger than the request is counted only as invalid and adds nothing to
    // accepted, so accepted can never exceed requested.
    if (accepted > frames) {
        m.invalidReturns.fetch_add(1, relaxed);
        return;
    }
    m.accepted.fetch_add(accepted, relaxed);
    // A request of 0 frames that returns 0 counts as neither a zero nor a short write.
    if (accepted == 0 && frames != 0)
        m.zeroWrites.fetch_add(1, relaxed);
    else if (accepted < frames)
        m.shortWrites.fetch_add(1, relaxed);
}

void countBlock(u64a& blocks128, u64a& blocks24, u64a& otherBlocks, unsigned long frames)
{
    (frames == 128 ? blocks128 : frames == 24 ? blocks24 : otherBlocks).fetch_add(1, relaxed);
}

} // namespace zolt::host
