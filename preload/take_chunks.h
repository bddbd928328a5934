// What a capture queue holds, drained: the self-tests check the takes their
// private or shared capture regions received.
#pragma once

#include "zolt/performance.h"

#include <cstdint>

namespace zolt::host {

struct TakeChunks {
    unsigned chunks = 0;
    unsigned starts = 0;      // take starts (kind 1)
    unsigned ends = 0;        // take ends (kind 3)
    unsigned others = 0;      // any other kind
    unsigned badAudio = 0;    // audio chunks the watcher would refuse
    std::uint64_t frames = 0; // audio frames of the valid audio chunks
};

inline TakeChunks drainTakeChunks(ChunkQueue& queue)
{
    TakeChunks t;
    PerformanceChunk chunk;
    while (queue.pop(chunk)) {
        ++t.chunks;
        switch (static_cast<ChunkKind>(chunk.kind)) {
        case ChunkKind::TakeStart:
            ++t.starts;
            break;
        case ChunkKind::TakeEnd:
            ++t.ends;
            break;
        case ChunkKind::Audio:
            if (audioChunkValid(chunk))
                t.frames += chunk.frames;
            else
                ++t.badAudio;
            break;
        default:
            ++t.others;
            break;
        }
    }
    return t;
}

} // namespace zolt::host
