// The hand-over of one take's audio from the watcher's main thread to the
// take's writer thread: a 512-slot ring of 128-frame chunks plus the flags
// that say whether audio is still accepted and whether more will come.
#pragma once

#include "zolt/queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt {

// Why a take was not written (the writer's final verdict).
enum class CaptureError : std::uint32_t {
    None = 0,
    Overflow = 1,     // the queue was full, or the capture was given up
    InvalidAudio = 2, // a bad block or a non-finite sample
    FileOpen = 3,     // the file exists or could not be created
    FileWrite = 4,
    Finalize = 5,     // fade-out, header, sync or close
    Publish = 6,      // the final name was taken, or the folder sync failed
    NoAudio = 7,      // nothing was recorded (or the take was dropped)
};

class CaptureBuffer {
public:
    static constexpr std::uint32_t blockFrames = 128;
    static constexpr std::size_t queueSlots = 512;
    static constexpr std::uint32_t maxFrames = 7938000; // 180 s at 44100 Hz

    struct Chunk {
        std::uint32_t frames = 0;
        float audio[2 * blockFrames] = {};
    };

    // Inactive, not finished, no frames, no error; `limit` frames allowed
    // (0 counts as 1, at most maxFrames). Only while no writer reads.
    void reset(std::uint32_t limit);
    // Takes out every chunk still queued (only while no writer reads).
    void clear();

    // Producer side. Accepts 1..128 interleaved stereo frames while active,
    // cut to what the limit leaves; a bad block or a non-finite sample fails
    // the buffer with InvalidAudio, a full queue with Overflow. Reaching the
    // limit ends the take (inactive, finished).
    bool push(const float* input, std::uint32_t frames);
    void begin();
    void finish();
    void fail(CaptureError error);

    // Consumer side.
    bool pop(Chunk& chunk);

    // Producer side: the queue has no room for another chunk.
    bool full() const { return queue_.full(); }
    bool active() const { return active_.load(); }
    std::uint32_t frames() const { return frames_.load(); }
    bool finished() const { return finished_.load(); }
    CaptureError error() const { return error_.load(); }

private:
    void stop();

    host::SpscQueue<Chunk, queueSlots> queue_;
    std::atomic<bool> active_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint32_t> frames_{0};
    std::atomic<CaptureError> error_{CaptureError::None};
    std::uint32_t limit_ = 1;
};

} // namespace zolt
