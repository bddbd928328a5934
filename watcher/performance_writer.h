// The watcher's reader of the capture region's chunk stream: it opens a take
// on a start chunk, hands its audio to the Recorder, and on the end chunk
// waits for the file and reports it. Takes go into the session's output
// folder as take-NNNN.wav, loop exports into card-root/TALVO-8/Exports as
// SEQ-NNN.wav. Any fault of the stream gives capture up for the connection:
// one FAILED line, the region's `fault` = 2, the rest of the stream dropped.
#pragma once

#include "recorder.h"

#include "zolt/atomic_save.h"
#include "zolt/performance.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zolt::host {

class PerformanceWriter {
public:
    static constexpr std::uint32_t chunksPerPump = 512;
    static constexpr std::uint32_t maxTake = 64;
    static constexpr std::uint32_t maxExportNumber = 9999;
    // Audio travels at 1/32 of its level.
    static constexpr float chunkScale = host::chunkScale;
    static constexpr float chunkMaxMagnitude = host::chunkMaxMagnitude;
    static constexpr float silenceThreshold = host::chunkSilenceLevel;

    // `exports` is made (with card-root/TALVO-8) when missing; when it
    // cannot be, loop exports fail on their own without ending recording.
    // Status lines go to `report`.
    PerformanceWriter(std::string output, std::string exports, std::string exportPrefix, std::FILE* report = stdout,
                      const FileCalls& calls = realFileCalls());
    PerformanceWriter(const PerformanceWriter&) = delete;
    PerformanceWriter& operator=(const PerformanceWriter&) = delete;

    // Handles up to 512 chunks; true when the queue was emptied.
    bool pump(PerformanceCapture& capture);
    // One pump at the end of a session: true when the library had already
    // ended the performance before the pump and the pump emptied the queue,
    // so nothing more will come.
    bool settled(PerformanceCapture& capture);

    // Prints the FAILED line and gives capture up (abort).
    void fail(PerformanceCapture& capture);
    // Gives capture up for this connection: `fault` 2, `wavState` failed,
    // the open take aborted (its ".part" file stays on the card).
    void abort(PerformanceCapture& capture);

    std::uint32_t completed() const { return completed_; }
    bool failed() const { return failed_; }
    bool takeOpen() const { return current_ != 0; }
    CaptureError recorderError() const { return recorder_->error(); }
    bool exportsReady() const { return exportsReady_; }

private:
    // False when the chunk is audio the take's writer has no room for yet:
    // it is kept back and handed over first in a later pump.
    bool handle(PerformanceCapture& capture, const PerformanceChunk& chunk);
    void start(PerformanceCapture& capture, const PerformanceChunk& chunk);
    void audio(PerformanceCapture& capture, const PerformanceChunk& chunk);
    void end(PerformanceCapture& capture);
    void cancel(PerformanceCapture& capture);
    // The file of a new take: take-NNNN.wav in the output folder, or the
    // next free SEQ-NNN.wav in the export folder. Empty when an export has
    // no folder or no free number.
    std::string takePath(PerformanceCapture& capture, const PerformanceChunk& chunk);

    std::string output_;
    std::string exports_;
    std::string exportPrefix_; // base output folder name, "-", host pid (no file name uses it)
    std::FILE* report_;
    bool exportsReady_ = false;
    bool sequenceTake_ = false;
    std::unique_ptr<Recorder> recorder_;
    std::uint32_t current_ = 0;     // open take, 0 = none
    std::uint32_t skippedTake_ = 0; // an export that could not start: its chunks are dropped
    std::uint32_t completed_ = 0;
    bool failed_ = false;
    bool hasSound_ = false;
    bool hasPending_ = false;
    PerformanceChunk pending_;
};

} // namespace zolt::host
