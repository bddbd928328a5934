// Playing the pattern on the internal clock: the audio block is cut into
// segments that end where the sequencer has something to do (a step edge, a
// release, a beat of the metronome), so every note starts on its own frame.
#include "zolt/native_sequence.h"

#include "zolt/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zolt {

namespace {

// The first beat of each bar (beats_ a multiple of beatsPerBar) clicks at accentHz and the other
// beats click at beatHz.
constexpr float accentHz = 1500.0f;
constexpr float beatHz = 1000.0f;
constexpr float clickGain = 0.012f;
// Each frame the click's level is multiplied by clickDecay. Once it falls below clickFloor it is
// set to zero, so the click ends instead of fading forever.
constexpr float clickDecay = 0.996f;
constexpr float clickFloor = 0.0000001f;
constexpr unsigned beatsPerBar = 4;

// Whole frames from `now` until `at` has been reached (0 when it has).
double framesUntil(double at, std::uint64_t now)
{
    // Rounded up so that a segment ends on the first whole frame at or past `at`: at 10.3 and now
    // 8 give 3 frames. An infinite `at` stays infinite.
    const double d = at - static_cast<double>(now);
    return d > 0.0 ? std::ceil(d) : 0.0;
}

std::uint32_t segmentLength(double frames, std::uint32_t maximum)
{
    // The negated comparison makes NaN and values below one return 1. A segment is therefore never
    // empty, which keeps the caller's loop moving. An infinite count gives `maximum`.
    if (!(frames >= 1.0))
        return 1;
    return frames < maximum ? static_cast<std::uint32_t>(frames) : maximum;
}

} // namespace

bool NativeSequence::clicksWanted(bool countingIn) const
{
    // The count-in always clicks. Metronome mode 2 clicks throughout, and mode 1 clicks only while
    // recording is armed.
    return countingIn || cfg_.metronome == 2 || (cfg_.metronome == 1 && armed_);
}

void NativeSequence::startClick(bool accent)
{
    click_ = 1.0f;
    // The phase restarts at zero, so each click begins at the start of its sine.
    clickPhase_ = 0.0f;
    clickHz_ = accent ? accentHz : beatHz;
}

void NativeSequence::click(float* stereo, std::uint32_t frames)
{
    if (!stereo)
        return;
    for (std::uint32_t i = 0; i < frames; ++i) {
        float c = 0.0f;
        if (click_ > 0.0f) {
            c = static_cast<float>(std::sin(zolt::twoPi * clickPhase_)) * click_ * clickGain;
            clickPhase_ += clickHz_ / static_cast<float>(clickSampleRate);
            // Wraps the phase into [0, 1), so the float never grows and never loses precision.
            clickPhase_ -= std::floor(clickPhase_);
            click_ *= clickDecay;
            if (click_ < clickFloor)
                click_ = 0.0f;
        }
        // Both channels are written on every frame, with zero once the click has died, so the
        // caller's whole range is overwritten.
        stereo[2 * i] = c;
        stereo[2 * i + 1] = c;
    }
}

void NativeSequence::trigger(Synth& synth, std::uint32_t step, double at, double length)
{
    step %= host::sequenceStepCount;
    for (std::uint32_t lane = 0; lane < host::sequenceLanes; ++lane) {
        const std::uint32_t w = word(step, lane);
        if (!host::stepOn(w))
            continue;
        unsigned slot = heldSlots;
        // Takes the first free slot, meaning the first whose note is negative.
        for (unsigned k = 0; k < heldSlots && slot == heldSlots; ++k)
            if (held_[k].note < 0)
                slot = k;
        if (slot == heldSlots) {
            // All eight sound: the one that would end first makes room.
            slot = 0;
            for (unsigned k = 1; k < heldSlots; ++k)
                if (held_[k].off < held_[slot].off)
                    slot = k;
            // The stolen voice is released before its slot and channel are reused.
            synth.noteOff(held_[slot].note, held_[slot].channel);
        }
        const std::uint32_t recorded = cfg_.duration[step][lane];
        // A recorded length in durationUnits wins over the step's gate. With no recording, a gate
        // of 64 gives 64/127, about half the step.
        const double fraction = recorded ? static_cast<double>(recorded) / durationUnits : host::stepGate(w) / 127.0;
        const int note = static_cast<int>(host::stepNote(w));
        // Each slot owns its own channel, so stealing or releasing a slot reaches only that voice.
        const int channel = firstChannel + static_cast<int>(slot);
        synth.noteOn(note, static_cast<float>(host::stepVelocity(w)) / 127.0f, channel);
        // The release time counts from the step edge `at`, not from the frame where the segment
        // started.
        held_[slot] = {note, channel, at + length * fraction};
    }
}

void NativeSequence::releaseDue(Synth& synth, double now)
{
    for (Held& h : held_)
        if (h.note >= 0 && h.off <= now) {
            synth.noteOff(h.note, h.channel);
            h.note = -1;
        }
}

void NativeSequence::releaseAll(Synth& synth)
{
    for (Held& h : held_)
        if (h.note >= 0) {
            synth.noteOff(h.note, h.channel);
            h.note = -1;
        }
}

double NativeSequence::nextRelease() const
{
    // Returns infinity when nothing sounds. framesUntil keeps it infinite, and segmentLength then
    // turns it into `maximum`.
    double at = std::numeric_limits<double>::infinity();
    for (const Held& h : held_)
        if (h.note >= 0)
            at = std::min(at, h.off);
    return at;
}

NativeSequence::Segment NativeSequence::segment(Synth& synth, std::uint32_t maximum, std::uint64_t absoluteFrame)
{
    // A pending stop releases every held note at the start of the next segment, even when playing_
    // is already false.
    if (release_) {
        releaseAll(synth);
        if (synth.preset().arpEnabled)
            for (unsigned k = 0; k < heldSlots; ++k)
                synth.panicChannel(firstChannel + static_cast<int>(k));
        release_ = false;
    }
    if (!playing_ || maximum == 0)
        return {maximum, false};
    if (cfg_.syncMode)
        return externalSegment(synth, maximum, absoluteFrame);

    const double beat = beatFrames();
    // transport_ counts every frame since start, count-in included, while cursor_ counts only the
    // frames after it. Steps therefore begin once the count-in is over.
    const bool countingIn = transport_ < countFrames_;
    if (static_cast<double>(transport_) >= nextBeat_) {
        if (clicksWanted(countingIn))
            startClick(beats_ % beatsPerBar == 0);
        ++beats_;
        nextBeat_ += beat;
    }
    if (countingIn) {
        const std::uint64_t remaining = countFrames_ - transport_;
        // The remaining beats are rounded up, so 1.5 beats left shows as 2.
        publishCountdown(static_cast<std::uint64_t>(std::ceil(static_cast<double>(remaining) / beat)));
        // During the count-in, only the next beat and the end of the count-in bound the segment.
        const double until = std::min(framesUntil(nextBeat_, transport_), static_cast<double>(remaining));
        const std::uint32_t n = segmentLength(until, maximum);
        transport_ += n;
        return {n, true};
    }
    if (countdown_ != 0)
        publishCountdown(0);

    const double step = stepFrames();
    // next_ grows by the fractional step length instead of being reset to the cursor, so step
    // edges do not drift.
    if (static_cast<double>(cursor_) >= next_) {
        position_ = (position_ + 1) % cfg_.length;
        publishPosition();
        trigger(synth, position_, next_, step);
        next_ += step;
    }
    // Runs after trigger, so a note whose length comes to nothing is released within the same
    // segment.
    releaseDue(synth, static_cast<double>(cursor_));

    // The segment ends at the earliest of three events: the next step edge, the next release or
    // the next beat.
    double until = framesUntil(next_, cursor_);
    until = std::min(until, framesUntil(nextRelease(), cursor_));
    until = std::min(until, framesUntil(nextBeat_, transport_));
    const std::uint32_t n = segmentLength(until, maximum);
    cursor_ += n;
    transport_ += n;
    return {n, true};
}

} // namespace zolt
