/*
 * Publishes the current preset and its parameter words under a revision counter, and lets another
 * thread read them back as one consistent set. publishSound brackets its relaxed stores with
 * beginRevision and endRevision. readPublishedSound takes a revision, copies every word, and keeps
 * the copy only if revisionHeld shows the revision did not move. It retries up to `attempts` times
 * and returns false when every attempt is torn, or at once when `attempts` is zero or less.
 */
#include "zolt/native_observer.h"

namespace zolt::host {

void publishSound(PerformanceState& state, std::uint64_t preset,
                  const std::uint16_t (&parameters)[publishedParameterCount])
{
    beginRevision(state.sequence);
    state.preset.store(preset, std::memory_order_relaxed);
    for (unsigned i = 0; i < publishedParameterCount; ++i)
        state.parameters[i].store(parameters[i], std::memory_order_relaxed);
    endRevision(state.sequence);
}

bool readPublishedSound(const PerformanceState& state, PublishedSound& out, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::uint64_t start = readRevision(state.sequence);
        // An odd revision is treated as a publish in progress, so that attempt is spent without
        // reading.
        if (start & 1u)
            continue;
        PublishedSound sound;
        sound.sequence = start;
        sound.preset = state.preset.load(std::memory_order_relaxed);
        for (unsigned i = 0; i < publishedParameterCount; ++i)
            sound.parameters[i] = state.parameters[i].load(std::memory_order_relaxed);
        if (revisionHeld(state.sequence, start)) {
            out = sound;
            return true;
        }
    }
    return false;
}

} // namespace zolt::host
