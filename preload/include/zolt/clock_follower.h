// The MIDI clock follower: turns the host's own clock messages (start,
// continue, stop, song position, 24 clocks per quarter note), stamped with
// the audio frame at which they were sent, into a tempo and a beat position
// on the synth's audio timeline. Audio thread only; fixed arrays, no
// allocation.
#pragma once

#include <cstdint>

namespace zolt {

// One clock message for the audio thread (24 bytes).
struct MpcClockEvent {
    std::uint32_t type = 0;     // 242 song position, 248 clock, 250 start, 251 continue, 252 stop, 255 lost
    std::uint32_t position = 0; // song position in sixteenth notes, 0..16383
    std::uint64_t frame = 0;    // audio frame of the message
    std::uint64_t ns = 0;       // monotonic time, nanoseconds
};
static_assert(sizeof(MpcClockEvent) == 24);

namespace clock_message {
inline constexpr std::uint32_t songPosition = 242;
inline constexpr std::uint32_t clock = 248;
inline constexpr std::uint32_t start = 250;
inline constexpr std::uint32_t resume = 251; // "continue"
inline constexpr std::uint32_t stop = 252;
inline constexpr std::uint32_t lost = 255;
} // namespace clock_message

class MpcClockFollower {
public:
    enum class Status : std::uint32_t { WaitClock = 1, WaitStart = 2, Locked = 3, Stopped = 4, Lost = 5, OutOfRange = 6 };

    static constexpr unsigned ringSize = 48;   // clocks the fit remembers
    static constexpr unsigned lockClocks = 24; // clocks before a fit is trusted
    static constexpr unsigned pulsesPerBeat = 24;
    static constexpr double minimumBpm = 39.5;
    static constexpr double maximumBpm = 240.5;
    static constexpr double silenceFrames = 22050.0; // at least half a second at 44100 Hz

    struct Sample {
        double beat = 0.0;          // quarter notes since the anchor
        double beatsPerFrame = 0.0;
        double bpm = 0.0;
        Status status = Status::WaitStart;
        bool running = false;
        std::uint64_t epoch = 0;
        std::uint64_t pulses = 0;
    };

    void event(const MpcClockEvent& e);
    // The clock can no longer be trusted (a dropped message, an underrun, the
    // followed handle closed): as a "lost" message.
    void lose();
    // Lost when running and anchored and no clock came for max(8 clock
    // periods, half a second) before `frame`.
    void checkSilence(std::uint64_t frame);
    // Beat and tempo at render frame `frame` (zero unless locked).
    Sample sample(std::uint64_t frame) const;

    Status status() const { return status_; }
    bool locked() const { return locked_; }
    bool running() const { return running_; }
    std::uint64_t epoch() const { return epoch_; }
    std::uint64_t pulses() const { return pulses_; }
    std::uint64_t total() const { return total_; }
    bool seen() const { return seen_; }
    double period() const { return period_; }

private:
    void clearFit();
    void clock(double frame);
    void fit();

    double frames_[ringSize] = {};
    unsigned size_ = 0;
    unsigned at_ = 0;
    std::uint64_t pulses_ = 0;
    double lastFrame_ = 0.0;
    std::uint64_t epoch_ = 0;
    std::uint64_t total_ = 0;
    bool running_ = false;
    bool phase_ = false; // the pulse count is anchored
    bool first_ = false; // the next clock is the anchor itself
    bool locked_ = false;
    bool seen_ = false;
    double period_ = 0.0; // frames per clock of the last fit
    double anchorFrame_ = 0.0;
    double anchorPulse_ = 0.0;
    Status status_ = Status::WaitStart;
};

} // namespace zolt
