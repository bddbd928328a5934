/*
 * Turns the capture region's chunk stream into WAV files. pump pops up to chunksPerPump chunks,
 * and handle routes each one by kind and take number to start, audio, end or cancel. Those four
 * drive one Recorder through prepare, begin, capture, finish and wait. Across pumps the writer
 * keeps the open take, an export's skipped take, one held-back audio chunk, and failed_; once
 * failed_ is set, every later chunk is still popped but dropped. Results go back through the
 * region's wavState, wavTake, wavName and fault fields, and as status lines on report_.
 */
#include "performance_writer.h"

#include "card_folders.h"
#include "folder_access.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace zolt::host {

namespace fs = std::filesystem;
using linux_platform::Descriptor;

namespace {

constexpr std::size_t wavNameBytes = sizeof(NativeSequenceState::wavName);

void setWavState(PerformanceCapture& capture, WavState state)
{
    capture.sequence.wavState.store(static_cast<std::uint32_t>(state));
}

// snprintf truncates to 31 characters; for example, "take-%04u.wav" with 7 gives "take-0007.wav".
std::string numberedName(const char* format, std::uint32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

// The first SEQ-NNN.wav (1..9999) whose name and ".part" name are both free.
std::string nextExportName(int folder)
{
    // A leftover ".part" also blocks its number, so a part kept by a failed take is never reused
    // or overwritten.
    for (std::uint32_t n = 1; n <= PerformanceWriter::maxExportNumber; ++n) {
        const std::string name = numberedName("SEQ-%03u.wav", n);
        if (!linux_platform::nameTaken(folder, name.c_str()) &&
            !linux_platform::nameTaken(folder, (name + ".part").c_str()))
            return name;
    }
    // Empty when all 9999 numbers are in use; takePath then fails only this export.
    return {};
}

} // namespace

PerformanceWriter::PerformanceWriter(std::string output, std::string exports, std::string exportPrefix,
                                     std::FILE* report, const FileCalls& calls)
    : output_(std::move(output)),
      exports_(std::move(exports)),
      exportPrefix_(std::move(exportPrefix)),
      report_(report),
      recorder_(std::make_unique<Recorder>(calls))
{
    // With no export folder, nothing is opened and exportsReady_ stays false. The descriptor only
    // probes the folder and closes at the end of this block.
    if (!exports_.empty()) {
        const Descriptor folder(linux_platform::openCardFolder(exports_, true));
        exportsReady_ = folder.open();
    }
}

bool PerformanceWriter::settled(PerformanceCapture& capture)
{
    const bool ended = capture.ended.load(std::memory_order_acquire) != 0;
    // ended is sampled before the pump, so true means the library had ended before this drain
    // started.
    return pump(capture) && ended;
}

bool PerformanceWriter::pump(PerformanceCapture& capture)
{
    // `ended` is read before the queue: the library pushes its last chunk
    // before it sets `ended`, so a queue found empty afterwards is final.
    const bool ended = capture.ended.load(std::memory_order_acquire) != 0;
    // Any nonzero fault from the other side gives capture up once; abort then stores 2, and
    // failed_ keeps this from repeating.
    if (capture.fault.load() != 0 && !failed_)
        fail(capture);
    // A block kept back for want of room goes first; until it fits, the
    // chunk queue holds the rest (the library sees it fill, not a lost take).
    if (hasPending_ && !failed_) {
        // False only for audio that still has no room; hasPending_ stays set, so the chunk keeps
        // its place ahead of the queue.
        if (!handle(capture, pending_))
            return false;
    }
    hasPending_ = false;
    bool drained = false;
    PerformanceChunk chunk;
    // Stopping at the count leaves drained false, so the caller knows chunks may remain.
    for (std::uint32_t taken = 0; taken < chunksPerPump; ++taken) {
        const QueueStatus status = capture.queue.tryPop(chunk);
        if (status == QueueStatus::Empty) {
            drained = true;
            break;
        }
        if (status == QueueStatus::Faulted) { // a broken index from the other side
            if (!failed_)
                fail(capture);
            drained = true;
            break;
        }
        // After a failure, chunks are popped and discarded so the queue keeps emptying.
        if (failed_ || handle(capture, chunk))
            continue;
        pending_ = chunk;
        hasPending_ = true;
        return false;
    }
    // The stream ended with an empty queue while a take is still open, so its TakeEnd never came.
    if (ended && drained && current_ != 0 && !failed_)
        fail(capture); // the take can no longer end
    return drained;
}

// Any mismatch falls through to fail and still returns true, so the chunk counts as consumed.
// Examples are a start while a take is open, a take outside 1..maxTake, an unknown kind, or audio
// for take 4 while take 3 is open.
bool PerformanceWriter::handle(PerformanceCapture& capture, const PerformanceChunk& chunk)
{
    const bool open = current_ != 0;
    const bool matching = open && chunk.take == current_;
    // Chunks of an export that could not start are recognised only while no take is open.
    const bool skipped = !open && skippedTake_ != 0 && chunk.take == skippedTake_;
    switch (static_cast<ChunkKind>(chunk.kind)) {
    case ChunkKind::TakeStart:
    case ChunkKind::ExportStart:
        if (!open && chunk.take >= 1 && chunk.take <= maxTake) {
            start(capture, chunk);
            return true;
        }
        break;
    case ChunkKind::Audio:
        if (matching) {
            if (!recorder_->hasRoom())
                return false;
            audio(capture, chunk);
            return true;
        }
        if (skipped)
            return true;
        break;
    case ChunkKind::TakeEnd:
        if (matching) {
            end(capture);
            return true;
        }
        if (skipped) {
            skippedTake_ = 0;
            return true;
        }
        break;
    case ChunkKind::ExportCancelled:
        if (matching) {
            cancel(capture);
            return true;
        }
        // A cancel with nothing open is accepted, and it clears a skipped export it names.
        if (!open) { // nothing open: nothing to cancel
            if (skipped)
                skippedTake_ = 0;
            return true;
        }
        break;
    }
    fail(capture);
    return true;
}

std::string PerformanceWriter::takePath(PerformanceCapture& capture, const PerformanceChunk& chunk)
{
    const std::string takeName = numberedName("take-%04u.wav", chunk.take);
    // Plain takes, and exports when no export folder is set, go to the output folder. An export
    // placed there still reports its take-NNNN name in wavName.
    if (!sequenceTake_ || exports_.empty()) {
        if (sequenceTake_)
            storeText(capture.sequence.wavName, wavNameBytes, takeName.c_str());
        return (fs::path(output_) / takeName).string();
    }
    // The folder is checked (and made again if it went) for every export.
    const Descriptor folder(linux_platform::openCardFolder(exports_, true));
    exportsReady_ = folder.open();
    // exportsReady_ is refreshed on every export; a folder that will not open yields an empty
    // name.
    const std::string name = exportsReady_ ? nextExportName(folder.fd) : std::string();
    if (name.empty())
        return {};
    storeText(capture.sequence.wavName, wavNameBytes, name.c_str());
    return (fs::path(exports_) / name).string();
}

void PerformanceWriter::start(PerformanceCapture& capture, const PerformanceChunk& chunk)
{
    sequenceTake_ = chunk.kind == static_cast<std::uint32_t>(ChunkKind::ExportStart);
    skippedTake_ = 0;
    const std::string path = takePath(capture, chunk);
    if (path.empty()) {
        // Only this export fails; recording goes on for the connection.
        std::fprintf(report_, "synth_export=FAILED take=%u\n", chunk.take);
        setWavState(capture, WavState::Failed);
        // Later Audio, TakeEnd or cancel chunks of this take are then dropped instead of failing
        // the stream.
        skippedTake_ = chunk.take;
        return;
    }
    // Unlike a missing export name, a recorder that cannot prepare the file gives capture up for
    // the connection.
    if (!recorder_->prepare(path, CaptureBuffer::maxFrames, true))
        return fail(capture);
    hasSound_ = false;
    current_ = chunk.take;
    recorder_->begin();
}

void PerformanceWriter::audio(PerformanceCapture& capture, const PerformanceChunk& chunk)
{
    // Each frame carries two floats, so samples holds at most 2 * blockFrames values.
    if (chunk.frames < 1 || chunk.frames > CaptureBuffer::blockFrames)
        return fail(capture);
    float samples[2 * CaptureBuffer::blockFrames];
    for (std::uint32_t i = 0; i < 2 * chunk.frames; ++i) {
        const float x = chunk.audio[i];
        // One non-finite or over-range value fails capture; the earlier values of this chunk are
        // never passed on.
        if (!std::isfinite(x) || std::fabs(x) > chunkMaxMagnitude)
            return fail(capture);
        if (std::fabs(x) > silenceThreshold)
            hasSound_ = true;
        samples[i] = x * chunkScale;
    }
    if (!recorder_->capture(samples, chunk.frames))
        fail(capture);
}

void PerformanceWriter::end(PerformanceCapture& capture)
{
    const std::uint32_t take = current_;
    // A take with no value above silenceThreshold is aborted and reported as skipped. It counts
    // neither as completed nor as a failure.
    if (!hasSound_) {
        if (sequenceTake_)
            setWavState(capture, WavState::Failed);
        recorder_->abort(CaptureError::NoAudio);
        std::fprintf(report_, "synth_take=EMPTY_SKIPPED take=%u\n", take);
        current_ = 0;
        return;
    }
    if (sequenceTake_)
        setWavState(capture, WavState::Ended);
    recorder_->finish();
    // wait joins the writer thread, so state() below is final.
    recorder_->wait();
    if (recorder_->state() != Recorder::State::Ready)
        return fail(capture);
    // The line names the take's number, also for an export written as SEQ-NNN.wav.
    std::fprintf(report_, "synth_take=READY take=%u frames=%u filename=take-%04u.wav\n", take, recorder_->frames(),
                 take);
    // Only READY takes are counted in completed_.
    ++completed_;
    if (sequenceTake_) {
        capture.sequence.wavTake.store(take);
        setWavState(capture, WavState::Ready);
    }
    current_ = 0;
}

void PerformanceWriter::cancel(PerformanceCapture& capture)
{
    // Uses the same NoAudio error as an empty take.
    recorder_->abort(CaptureError::NoAudio);
    current_ = 0;
    setWavState(capture, WavState::Cancelled);
}

void PerformanceWriter::fail(PerformanceCapture& capture)
{
    // The error printed is the recorder's own, which can be None when the fault came from the
    // stream.
    std::fprintf(report_, "synth_capture=FAILED recorder_error=%u\n", static_cast<unsigned>(recorder_->error()));
    abort(capture);
}

void PerformanceWriter::abort(PerformanceCapture& capture)
{
    failed_ = true;
    capture.fault.store(2);
    setWavState(capture, WavState::Failed);
    if (current_ != 0) {
        // An open take is aborted as Overflow; the recorder keeps its ".part" file.
        recorder_->abort(CaptureError::Overflow);
        current_ = 0;
    }
}

} // namespace zolt::host
