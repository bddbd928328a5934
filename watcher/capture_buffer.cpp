/*
 * Moves one take's stereo audio from the producer to a writer through a single-producer,
 * single-consumer queue of fixed-size chunks, with atomic flags that record whether the take is
 * active, whether it has finished, how many frames it has and which error ended it. reset and
 * clear prepare the buffer while no writer reads, begin opens the take, and push copies and checks
 * blocks until the frame limit or a failure stops it. The consumer pops chunks and reads the flags
 * to decide when the take is over.
 */
#include "capture_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zolt {

void CaptureBuffer::reset(std::uint32_t limit)
{
    active_.store(false);
    finished_.store(false);
    frames_.store(0);
    error_.store(CaptureError::None);
    // For example, a limit of 10,000,000 is cut to 7,938,000, and a limit of 0 becomes 1.
    limit_ = limit == 0 ? 1 : std::min(limit, maxFrames);
}

void CaptureBuffer::clear()
{
    Chunk chunk;
    while (queue_.pop(chunk)) {
    }
}

void CaptureBuffer::stop()
{
    active_.store(false);
    finished_.store(true);
}

void CaptureBuffer::begin() { active_.store(true); }

void CaptureBuffer::finish() { stop(); }

void CaptureBuffer::fail(CaptureError error)
{
    error_.store(error);
    stop();
}

bool CaptureBuffer::push(const float* input, std::uint32_t frames)
{
    if (!active_.load())
        return false;
    if (input == nullptr || frames == 0 || frames > blockFrames) {
        fail(CaptureError::InvalidAudio);
        return false;
    }
    // frames_ is stored only by the producer, so loading it once here is enough for the whole
    // push.
    const std::uint32_t accepted = frames_.load();
    // For example, with a limit of 1000 and 950 frames accepted, a 128-frame block is cut to 50
    // frames.
    frames = std::min(frames, limit_ - accepted);
    Chunk chunk;
    for (std::uint32_t i = 0; i < 2 * frames; ++i) {
        if (!std::isfinite(input[i])) {
            fail(CaptureError::InvalidAudio);
            return false;
        }
        chunk.audio[i] = input[i];
    }
    chunk.frames = frames;
    if (!queue_.push(chunk)) {
        fail(CaptureError::Overflow);
        return false;
    }
    // The count grows only after the chunk is actually queued, so a failed push leaves frames_
    // unchanged.
    frames_.store(accepted + frames);
    if (accepted + frames >= limit_)
        stop();
    return true;
}

bool CaptureBuffer::pop(Chunk& chunk) { return queue_.pop(chunk); }

} // namespace zolt
