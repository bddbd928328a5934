// The library's recorder over the capture region: takes and the loop export
// leave as chunks in the region's queue for the watcher, which writes them
// as WAV files; library and pad-source requests leave through `requests`
// and the watcher's answers come back through `responses`.
//
// Everything here runs on the host's audio thread (inside the mixed write):
// no allocation, lock, wait or system call. The audio thread is the only
// producer of the chunk queue and of `requests` and the only consumer of
// `responses`; every other shared word is read and written as an atomic.
// What comes back from the watcher is not trusted: bank entries and
// oscillators out of range are ignored and counted, names are bounded.
#pragma once

#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/performance_recorder.h"

#include <cstdint>

namespace zolt {

class CaptureRecorder final : public PerformanceRecorder {
public:
    static constexpr std::uint32_t maxTakes = 64;              // per process
    static constexpr std::uint32_t takeLimitFrames = 7938000;  // 180 s
    static constexpr std::uint32_t silenceEndFrames = 88199;   // a take ends after more silent frames
    static constexpr float silenceLevel = host::chunkSilenceLevel; // a silent sample's largest magnitude
    static constexpr unsigned responsesPerBlock = 2;
    static constexpr std::uint32_t lastBankSlot = 40;
    static constexpr std::uint32_t noiseOscillator = 3;

    // `capture` is the capture region (or a private one, in the self-test),
    // `state` the performance state that shows `recording`, `takes` and
    // `captureFault`.
    CaptureRecorder(host::PerformanceCapture& capture, host::PerformanceState& state);
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    void attach(PerformanceMidi& performance) override { performance_ = &performance; }
    bool exporting() const override { return exporting_; }
    void startRecording(std::uint32_t limitFrames, std::uint32_t skipFrames) override;
    void stopRecording() override;
    void cancelExport() override;
    void accepted(const float* samples, std::uint32_t frames, std::uint64_t frame) override;
    void responses(PerformanceTarget& target) override;
    void request(const Event& e, PerformanceTarget& target) override;

    // Views for the tests and the self-tests.
    bool recording() const { return recording_; }
    std::uint32_t take() const { return take_; }
    std::uint32_t recordedFrames() const { return recorded_; }
    std::uint32_t silentFrames() const { return silentFrames_; }

private:
    using WavState = host::WavState;

    // Pushes one chunk; a full queue faults the capture for the process.
    bool chunk(const host::PerformanceChunk& c);
    bool marker(host::ChunkKind kind);
    bool producing() const;
    void close();
    // Closes the take after a capture fault, without its end chunk.
    void closeFaulted();
    void endExport(WavState state);
    void setWav(WavState state);
    // The loop export on the external clock: opens the take at the loop's
    // start and trims the piece [frame, frame + frames) to the loop; false
    // when nothing of it is recorded.
    bool followLoop(const float*& samples, std::uint32_t& frames, std::uint64_t frame);
    void record(const float* samples, std::uint32_t frames);
    std::uint32_t loopFrames() const;

    // library exchange (library_exchange.cpp)
    void libraryRequest(const Event& e);
    void sourceRequest(const Event& e, PerformanceTarget& target);
    void padPressed(std::uint32_t pad, PerformanceTarget& target);
    void factorySource(std::uint32_t entry, PerformanceTarget& target);
    void exportLoop(PerformanceTarget& target);
    void recordButton(PerformanceTarget& target);
    void answer(const host::LibraryMessage& m, PerformanceTarget& target);
    bool assignSource(std::uint32_t bank, std::uint32_t oscillator, PerformanceTarget& target);
    bool bankEntry(std::uint32_t bank, PerformanceTarget& target) const;
    void rejected();

    host::PerformanceCapture& capture_;
    host::PerformanceState& state_;
    PerformanceMidi* performance_ = nullptr;
    host::PerformanceChunk audio_{}; // the audio chunk being filled
    bool recording_ = false;
    bool exporting_ = false;
    bool exportingSync_ = false;
    std::uint32_t take_ = 0;
    std::uint32_t recorded_ = 0;
    std::uint32_t recordLimit_ = 0;
    std::uint32_t skipCapture_ = 0;
    std::uint32_t silentFrames_ = 0;
};

} // namespace zolt
