// The recording side of a performance: takes, the loop export and the
// library and pad-source exchange with the watcher, all through the capture
// region. PerformanceMidi owns the moments (a note that starts an armed
// take, the record control, the sequencer starting and stopping, the end of
// the performance) and calls these on the audio thread; the recorder owns
// the chunk and library queues and the take's bookkeeping.
#pragma once

#include "zolt/performance_event.h"

#include <cstdint>

namespace zolt {

class PerformanceMidi;
class PerformanceTarget;

class PerformanceRecorder {
public:
    // The performance it records (called once, by PerformanceMidi's
    // constructor).
    virtual void attach(PerformanceMidi& performance) = 0;
    virtual bool exporting() const = 0;
    // Opens a take of at most `limitFrames` frames, skipping the first
    // `skipFrames` (a count-in).
    virtual void startRecording(std::uint32_t limitFrames, std::uint32_t skipFrames) = 0;
    virtual void stopRecording() = 0;
    virtual void cancelExport() = 0;
    // The synth's frames that the device accepted (the mixer's tap); `frame`
    // is the render frame of the first of them.
    virtual void accepted(const float* samples, std::uint32_t frames, std::uint64_t frame) = 0;
    // Once per block, before the input events: the watcher's answers.
    virtual void responses(PerformanceTarget& target) = 0;
    // Events 100..107: library, pad-source, preview and export requests.
    virtual void request(const Event& e, PerformanceTarget& target) = 0;

protected:
    ~PerformanceRecorder() = default;
};

} // namespace zolt
