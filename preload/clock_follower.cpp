/*
 * Follows an external MIDI clock by audio frame. Start, resume, stop and song position set the
 * pulse count and running state, and each clock adds its frame to a ring of recent points. Once
 * enough points are held, a least-squares line through them gives the pulse period, the tempo and
 * an anchor from which sample() extrapolates the beat. Every discontinuity clears the fit and
 * raises epoch_, so readers can tell a jump from steady motion.
 */
#include "zolt/clock_follower.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {
constexpr double framesPerMinute = 2646000.0; // 44100 x 60
} // namespace

void MpcClockFollower::clearFit()
{
    size_ = 0;
    at_ = 0;
}

void MpcClockFollower::lose()
{
    status_ = Status::Lost;
    clearFit();
    ++epoch_;
    running_ = false;
    phase_ = false;
    first_ = true;
    locked_ = false;
}

void MpcClockFollower::event(const MpcClockEvent& e)
{
    const auto frame = static_cast<double>(e.frame);
    switch (e.type) {
    case clock_message::songPosition: {
        // Song position counts sixteenth notes of six clocks each, so position 4 becomes pulse 24.
        const std::uint64_t pulses = static_cast<std::uint64_t>(e.position) * 6;
        // Repeating the current position keeps the fit; only a new position restarts it.
        if (!phase_ || pulses != pulses_) {
            clearFit();
            pulses_ = pulses;
            phase_ = true;
            first_ = true;
            locked_ = false;
            ++epoch_;
        }
        lastFrame_ = frame;
        break;
    }
    case clock_message::start:
        clearFit();
        pulses_ = 0;
        status_ = Status::WaitClock;
        // first_ makes the next clock the anchor at pulse 0 rather than pulse 1.
        running_ = phase_ = first_ = true;
        locked_ = false;
        lastFrame_ = frame;
        ++epoch_;
        break;
    case clock_message::resume:
        running_ = true;
        // Without a known position, resume waits for a start or a song position.
        if (phase_) {
            clearFit();
            first_ = true;
            locked_ = false;
            ++epoch_;
            status_ = Status::WaitClock;
        } else {
            status_ = Status::WaitStart;
        }
        lastFrame_ = frame;
        break;
    case clock_message::stop:
        status_ = Status::Stopped;
        running_ = locked_ = false;
        lastFrame_ = frame;
        ++epoch_;
        break;
    case clock_message::lost:
        lose();
        break;
    case clock_message::clock:
        clock(frame);
        break;
    default:
        break;
    }
}

void MpcClockFollower::clock(double frame)
{
    ++total_;
    seen_ = true;
    // Clocks are only counted until the transport runs with a known position.
    if (!running_ || !phase_) {
        if (status_ != Status::Stopped && status_ != Status::Lost)
            status_ = Status::WaitStart;
        return;
    }
    if (size_ > 0 && frame < lastFrame_) {
        lose(); // a clock running backwards
        return;
    }
    lastFrame_ = frame;
    // The anchor clock is the first point of the fit; only its pulse is
    // already counted (by the start or the song position).
    if (first_)
        first_ = false;
    else
        ++pulses_;
    frames_[at_] = frame;
    at_ = (at_ + 1) % ringSize;
    size_ = std::min(size_ + 1, ringSize);
    if (size_ < lockClocks) {
        status_ = Status::WaitClock;
        return;
    }
    fit();
}

void MpcClockFollower::fit()
{
    // Least squares through the last size_ clocks in arrival order: x = 0..n-1,
    // y = frame (taken relative to the oldest point to keep the precision).
    const unsigned n = size_;
    const unsigned oldest = (at_ + ringSize - n) % ringSize;
    const double origin = frames_[oldest];
    double meanY = 0.0;
    for (unsigned i = 0; i < n; ++i)
        meanY += frames_[(oldest + i) % ringSize] - origin;
    meanY /= n;
    // For x = 0..n-1 the mean is (n-1)/2, e.g. 1.5 for n = 4.
    const double meanX = (n - 1) / 2.0;
    double sxy = 0.0, sxx = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double dx = i - meanX;
        sxy += dx * (frames_[(oldest + i) % ringSize] - origin - meanY);
        sxx += dx * dx;
    }
    const double slope = sxy / sxx;
    // slope is frames per clock, so pulsesPerBeat × slope is frames per beat. A tempo that is not
    // finite or lies outside the limits unlocks the follower and leaves the previous period and
    // anchor unused.
    const double bpm = framesPerMinute / (pulsesPerBeat * slope);
    if (!std::isfinite(bpm) || bpm > maximumBpm || bpm < minimumBpm) {
        locked_ = false;
        status_ = Status::OutOfRange;
        return;
    }
    period_ = slope;
    // This is the fitted frame at the newest point (x = n-1), paired with the newest clock's pulse
    // count.
    anchorFrame_ = origin + meanY + slope * (n - 1 - meanX);
    anchorPulse_ = static_cast<double>(pulses_);
    locked_ = true;
    status_ = Status::Locked;
}

void MpcClockFollower::checkSilence(std::uint64_t frame)
{
    if (!running_ || !phase_)
        return;
    // The gap allowed is eight periods, but never less than silenceFrames.
    const double limit = std::max(8.0 * period_, silenceFrames);
    if (static_cast<double>(frame) - lastFrame_ > limit)
        lose();
}

MpcClockFollower::Sample MpcClockFollower::sample(std::uint64_t frame) const
{
    Sample s;
    s.status = status_;
    s.running = running_;
    s.epoch = epoch_;
    s.pulses = pulses_;
    if (locked_ && period_ > 0.0) {
        s.beat = (anchorPulse_ + (static_cast<double>(frame) - anchorFrame_) / period_) / pulsesPerBeat;
        s.beatsPerFrame = 1.0 / (pulsesPerBeat * period_);
        s.bpm = framesPerMinute / (pulsesPerBeat * period_);
    }
    return s;
}

} // namespace zolt
