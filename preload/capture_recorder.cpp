// Takes and the loop export: what the device accepted of the synth's own
// output goes as chunks into the capture region's queue, framed by a start
// chunk and an end (or cancel) chunk.
#include "zolt/capture_recorder.h"

#include "zolt/native_sequence.h"
#include "zolt/performance_midi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t chunkQueueFault = 1;
constexpr std::uint64_t takeLimitFault = 2;

std::uint32_t frameCount(std::uint64_t frames)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, CaptureRecorder::takeLimitFrames));
}

} // namespace

CaptureRecorder::CaptureRecorder(host::PerformanceCapture& capture, host::PerformanceState& state)
    : capture_(capture), state_(state)
{
    audio_.kind = static_cast<std::uint32_t>(host::ChunkKind::Audio);
}

bool CaptureRecorder::producing() const
{
    // Any fault, the library's overflow (1) or the watcher's failure (2),
    // means: no more chunks.
    return capture_.fault.load(std::memory_order_acquire) == 0;
}

bool CaptureRecorder::chunk(const host::PerformanceChunk& c)
{
    if (!producing())
        return false;
    if (capture_.queue.push(c)) {
        capture_.produced.fetch_add(1, relaxed);
        return true;
    }
    // A full (or broken) queue ends recording for the process; the open
    // take is closed without its end chunk, which could not be queued.
    capture_.fault.store(chunkQueueFault);
    state_.captureFault.store(chunkQueueFault, relaxed);
    closeFaulted();
    return false;
}

void CaptureRecorder::closeFaulted()
{
    close();
    // An export cannot complete any more: it is given up, so that notes and
    // the record control work again.
    if (exporting_)
        endExport(WavState::Cancelled);
}

bool CaptureRecorder::marker(host::ChunkKind kind)
{
    host::PerformanceChunk c;
    c.kind = static_cast<std::uint32_t>(kind);
    c.take = take_;
    return chunk(c);
}

void CaptureRecorder::close()
{
    recording_ = false;
    state_.recording.store(0, relaxed);
}

void CaptureRecorder::setWav(WavState state)
{
    capture_.sequence.wavState.store(static_cast<std::uint32_t>(state), relaxed);
}

void CaptureRecorder::endExport(WavState state)
{
    exporting_ = false;
    exportingSync_ = false;
    setWav(state);
}

std::uint32_t CaptureRecorder::loopFrames() const
{
    return performance_ ? frameCount(performance_->sequence().loopFrames()) : 0;
}

void CaptureRecorder::startRecording(std::uint32_t limitFrames, std::uint32_t skipFrames)
{
    if (!producing() || recording_ || !performance_ || performance_->ended() || !performance_->audioActive())
        return;
    if (take_ >= maxTakes) {
        state_.captureFault.store(takeLimitFault, relaxed);
        return;
    }
    skipCapture_ = skipFrames;
    recordLimit_ = std::min(limitFrames, takeLimitFrames);
    ++take_;
    if (!marker(exporting_ ? host::ChunkKind::ExportStart : host::ChunkKind::TakeStart))
        return;
    recorded_ = 0;
    silentFrames_ = 0;
    recording_ = true;
    state_.recording.store(1, relaxed);
    state_.takes.store(take_, relaxed);
}

void CaptureRecorder::stopRecording()
{
    if (exporting_ && (!recording_ || recorded_ < recordLimit_)) {
        // The loop did not complete: the watcher drops the file.
        if (recording_)
            marker(host::ChunkKind::ExportCancelled);
        close();
        endExport(WavState::Cancelled);
        return;
    }
    if (!recording_)
        return;
    marker(host::ChunkKind::TakeEnd);
    close();
    if (exporting_)
        endExport(WavState::Ended);
}

void CaptureRecorder::cancelExport()
{
    if (!exporting_)
        return;
    if (recording_)
        marker(host::ChunkKind::ExportCancelled);
    close();
    endExport(WavState::Cancelled);
}

bool CaptureRecorder::followLoop(const float*& samples, std::uint32_t& frames, std::uint64_t frame)
{
    const NativeSequence& sequence = performance_->sequence();
    const std::uint64_t begin = sequence.loopBeginFrame();
    const std::uint64_t end = sequence.loopEndFrame();
    const std::uint64_t pieceEnd = frame + frames;
    if (begin == NativeSequence::unknownFrame || begin >= pieceEnd)
        return false; // the loop has not started
    if (!recording_) {
        startRecording(takeLimitFrames, 0);
        if (!recording_) {
            cancelExport();
            setWav(WavState::Failed);
            return false;
        }
        setWav(WavState::Recording);
        capture_.sequence.wavTake.store(take_, relaxed);
        capture_.sequence.wavTotal.store(loopFrames(), relaxed);
    }
    if (end != NativeSequence::unknownFrame && end > begin) {
        const std::uint32_t exact = frameCount(end - begin);
        if (end <= frame) {
            // Wholly after the loop: what was recorded is the loop.
            recordLimit_ = recorded_;
            capture_.sequence.wavTotal.store(recorded_, relaxed);
            stopRecording();
            return false;
        }
        if (end <= pieceEnd) {
            recordLimit_ = exact;
            capture_.sequence.wavTotal.store(exact, relaxed);
            frames = static_cast<std::uint32_t>(end - frame);
        }
    }
    if (begin > frame) {
        const auto before = static_cast<std::uint32_t>(begin - frame);
        samples += 2 * before;
        frames -= before;
    }
    return frames > 0;
}

void CaptureRecorder::accepted(const float* samples, std::uint32_t frames, std::uint64_t frame)
{
    if (!performance_ || !samples || frames == 0)
        return;
    if (exportingSync_ && !followLoop(samples, frames, frame))
        return;
    if (!recording_)
        return;
    if (!producing()) {
        // The watcher gave up (or the queue overflowed): the take is closed
        // without an end chunk.
        if (state_.captureFault.load(relaxed) == 0)
            state_.captureFault.store(chunkQueueFault, relaxed);
        closeFaulted();
        return;
    }
    record(samples, frames);
}

void CaptureRecorder::record(const float* samples, std::uint32_t frames)
{
    const std::uint32_t skipped = std::min(skipCapture_, frames); // the count-in
    skipCapture_ -= skipped;
    samples += 2 * skipped;
    const std::uint32_t n = std::min(recordLimit_ - recorded_, frames - skipped);
    if (n > 0) {
        audio_.take = take_;
        audio_.frames = n;
        bool silent = true;
        for (std::uint32_t i = 0; i < 2 * n; ++i) {
            audio_.audio[i] = samples[i];
            silent = silent && std::fabs(samples[i]) <= silenceLevel;
        }
        std::memset(audio_.audio + 2 * n, 0, sizeof(float) * (host::chunkSamples - 2 * n));
        if (!chunk(audio_))
            return;
        recorded_ += n;
        // Silence ends a take only once nothing is held and the sequencer
        // is stopped: a held note or a running pattern may sound again.
        const bool quiet = silent && !performance_->audioHolding() && !performance_->sequence().playing();
        silentFrames_ = quiet ? silentFrames_ + n : 0;
    }
    if (exporting_)
        capture_.sequence.wavProgress.store(recorded_, relaxed);
    if (recorded_ >= recordLimit_ || silentFrames_ > silenceEndFrames) {
        stopRecording();
        performance_->setAutoArmed(performance_->captureConfigured() && !performance_->sequence().playing());
    }
}

} // namespace zolt
