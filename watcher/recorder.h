// One WAV file per take, written on a thread of its own so that the main
// loop never waits on the card. The file grows as name + ".part" (16-bit
// stereo, 44100 Hz, with a 5 ms fade in and out when asked) and takes its
// final name only when complete, never over an existing file.
#pragma once

#include "capture_buffer.h"

#include "zolt/atomic_save.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zolt {

class Recorder {
public:
    enum class State : std::uint32_t { Idle = 0, Armed = 1, Recording = 2, Finishing = 3, Ready = 4, Failed = 5 };

    static constexpr std::uint32_t fadeFrames = 220; // 5 ms at 44100 Hz

    explicit Recorder(const FileCalls& calls = realFileCalls()) : calls_(&calls) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Finishes the take in progress and waits for its writer.
    ~Recorder();

    // Creates finalPath + ".part" and starts the writer thread for a take of
    // at most `limit` frames. Refused while a take is armed, recording or
    // finishing; a final or ".part" name already taken is FileOpen.
    bool prepare(const std::string& finalPath, std::uint32_t limit, bool fade);
    void begin();
    // Queues 1..128 interleaved stereo frames (main thread).
    bool capture(const float* samples, std::uint32_t frames);
    // False while a recording take's queue is full: the writer thread is
    // behind, and a block handed over now would overflow it.
    bool hasRoom() const { return state_.load() != State::Recording || !buffer_.full(); }
    // No more audio: the writer completes and publishes the file.
    void finish();
    // Waits for the writer thread.
    void wait();
    // Gives the take up with `error` and waits for the writer.
    void abort(CaptureError error);

    State state() const { return state_.load(); }
    CaptureError error() const { return error_.load(); }
    std::uint32_t frames() const { return buffer_.frames(); }

private:
    void fail(CaptureError error);
    void write();
    // Fade-out of the last frames and the real header, then sync.
    bool finalizeFile(std::uint32_t frames);

    const FileCalls* calls_;
    CaptureBuffer buffer_;
    std::atomic<State> state_{State::Idle};
    std::atomic<CaptureError> error_{CaptureError::None};
    std::atomic<bool> writerFailed_{false};
    std::thread writer_;
    // Owned by the writer thread from prepare until the final state.
    std::unique_ptr<PartFile> file_;
    bool fade_ = false;
};

} // namespace zolt
