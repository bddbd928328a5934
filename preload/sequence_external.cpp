// Playing the pattern on the host's MIDI clock: times are beats on the clock
// follower's timeline; play starts at the next bar line (after a count-in
// when armed), and the pattern stops when the clock stops, jumps or leaves
// its range.
#include "zolt/native_sequence.h"

#include "zolt/synth.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr double beatsPerBar = 4.0;
// A time counts as reached within a millionth of a frame: beats computed
// from frames carry rounding noise.
constexpr double reachedFrames = 1e-6;
constexpr double maximumPullFrames = 16.0; // per block, towards the clock's beat
constexpr std::uint32_t minimumTempo = 40, maximumTempo = 240;

} // namespace

NativeSequence::Segment NativeSequence::externalSegment(Synth& synth, std::uint32_t maximum,
                                                        std::uint64_t absoluteFrame)
{
    if (!(extLocked_ && extRunning_ && extRate_ > 0.0)) {
        setSyncWait(1);
        return {maximum, false};
    }
    double now = extBeat_ + extRate_ * (static_cast<double>(absoluteFrame) - static_cast<double>(extFrame_));
    if (extStarted_ && now < extLastBeat_)
        now = extLastBeat_;
    extLastBeat_ = now;
    extNow_ = now;
    // Frames (whole, 1..maximum) until `at`, and whether `at` has come.
    const auto framesTo = [&](double at) {
        const double frames = std::ceil((at - now) / extRate_ - reachedFrames);
        return frames < 1.0 ? 1u : frames < maximum ? static_cast<std::uint32_t>(frames) : maximum;
    };
    const auto reached = [&](double at) { return (at - now) / extRate_ <= reachedFrames; };

    if (extPending_) {
        extPending_ = false;
        extStarted_ = false;
        extStep_ = 0;
        position_ = cfg_.length - 1;
        publishPosition();
        extCountStart_ = (std::floor(now / beatsPerBar) + 1.0) * beatsPerBar;
        extPatternStart_ = extCountStart_ + (armed_ ? beatsPerBar * cfg_.countIn : 0.0);
        extNextClick_ = extCountStart_;
    }
    if (!reached(extCountStart_)) {
        setSyncWait(2);
        publishCountdown(0);
        return {framesTo(extCountStart_), false};
    }
    const bool countingIn = !reached(extPatternStart_);
    if (reached(extNextClick_)) {
        const bool accent = std::fmod(std::round(extNextClick_), beatsPerBar) == 0.0;
        if (clicksWanted(countingIn))
            startClick(accent);
        while (reached(extNextClick_))
            extNextClick_ += 1.0;
    }
    if (countingIn) {
        setSyncWait(3);
        publishCountdown(static_cast<std::uint64_t>(std::ceil(extPatternStart_ - now)));
        return {std::min(framesTo(extNextClick_), framesTo(extPatternStart_)), true};
    }
    if (!extStarted_) {
        extStarted_ = true;
        extBeginFrame_ = absoluteFrame;
        if (armed_ && cfg_.recordMode == 1) {
            clear();
            publish();
        }
    }
    setSyncWait(0);
    if (countdown_ != 0)
        publishCountdown(0);

    const double step = stepBeats();
    const double stepAt = extPatternStart_ + step * static_cast<double>(extStep_);
    if (reached(stepAt)) {
        position_ = static_cast<std::uint32_t>(extStep_ % cfg_.length);
        publishPosition();
        if (extStep_ == cfg_.length && extEndFrame_ == unknownFrame)
            extEndFrame_ = absoluteFrame; // one whole loop has played
        releaseDue(synth, now);
        trigger(synth, position_, stepAt, step);
        ++extStep_;
    }
    releaseDue(synth, now);
    const double nextStep = extPatternStart_ + step * static_cast<double>(extStep_);
    std::uint32_t n = std::min(framesTo(nextStep), framesTo(extNextClick_));
    const double release = nextRelease();
    if (std::isfinite(release))
        n = std::min(n, framesTo(release));
    return {n, true};
}

void NativeSequence::externalClock(const MpcClockFollower::Sample& sample, std::uint64_t frame)
{
    using Status = MpcClockFollower::Status;
    const double bpmMilli = std::round(sample.bpm * 1000.0);
    state_.syncStatus.store(static_cast<std::uint32_t>(sample.status), relaxed);
    state_.syncPulses.store(sample.pulses, relaxed);
    state_.syncBpmMilli.store(bpmMilli >= 0.0 && bpmMilli < 4294967295.0 ? static_cast<std::uint32_t>(bpmMilli) : 0,
                              relaxed);

    if (cfg_.syncMode && playing_) {
        const bool stopped = extRunning_ && !sample.running;
        const bool jumped = extStarted_ && sample.epoch != extEpoch_;
        if (sample.status == Status::OutOfRange || stopped || jumped) {
            if (sample.status == Status::Lost)
                state_.syncLost.fetch_add(1, relaxed);
            stop();
            armed_ = false;
            publish();
        } else if (!extStarted_ && sample.epoch != extEpoch_) {
            extPending_ = true; // the clock re-anchored before the pattern began: find the bar line again
        }
    }

    const bool follow = playing_ && extStarted_ && sample.epoch == extEpoch_ && extRate_ > 0.0 &&
                        sample.beatsPerFrame > 0.0;
    if (follow) {
        // The pattern keeps its own time and is pulled towards the clock a
        // little per block, never backwards.
        const double predicted = extBeat_ + extRate_ * (static_cast<double>(frame) - static_cast<double>(extFrame_));
        const double pull = maximumPullFrames * sample.beatsPerFrame;
        extBeat_ = std::max(predicted + std::clamp(sample.beat - predicted, -pull, pull), extLastBeat_);
    } else {
        extBeat_ = sample.beat;
    }
    extRate_ = sample.beatsPerFrame;
    extRunning_ = sample.running;
    extLocked_ = sample.status == Status::Locked;
    extFrame_ = frame;
    extEpoch_ = sample.epoch;
    if (extStarted_)
        extNow_ = std::max(extBeat_, extLastBeat_);

    if (cfg_.syncMode && extLocked_ && std::isfinite(sample.bpm)) {
        const double rounded = std::round(sample.bpm);
        const auto tempo = static_cast<std::uint32_t>(std::clamp(rounded, double{minimumTempo}, double{maximumTempo}));
        if (tempo != cfg_.tempo) {
            cfg_.tempo = tempo;
            publish();
        }
    }
}

} // namespace zolt
