// Recording into the pattern: live (a note lands on the nearest step and its
// length is measured until its release) or step by step while stopped.
#include "zolt/native_sequence.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

// Masks for the step word as written below: the note sits in bits 0–6, the velocity in 7–13, the
// kept gate in 14–20 and the on flag at bit 21.
constexpr std::uint32_t sevenBits = 0x7F;
constexpr std::uint32_t gateBits = sevenBits << 14;
constexpr std::uint32_t onBit = 1u << 21;

} // namespace

double NativeSequence::recordPosition() const
{
    // Returns a fractional position in steps. With external sync it is beats since the pattern
    // started divided by beats per step; otherwise it is frames divided by frames per step.
    if (cfg_.syncMode)
        return std::max(extNow_ - extPatternStart_, 0.0) / stepBeats();
    return static_cast<double>(cursor_) / stepFrames();
}

void NativeSequence::finish(Input& in)
{
    // The held length is measured in durationUnits, rounded and clamped to 1..sequenceDurationMax.
    // A release half a step after the press gives durationUnits/2.
    const double held = (recordPosition() - in.start) * durationUnits;
    const auto units = static_cast<std::uint32_t>(
        std::clamp<double>(std::llround(held), 1.0, static_cast<double>(host::sequenceDurationMax)));
    cfg_.duration[in.step % host::sequenceStepCount][in.lane % host::sequenceLanes] = units;
    in.active = false;
}

void NativeSequence::finishInputs()
{
    bool any = false;
    for (Input& in : inputs_)
        if (in.active) {
            finish(in);
            any = true;
        }
    if (any)
        publish();
}

void NativeSequence::input(std::uint32_t note, std::uint32_t velocity, std::uint32_t channel)
{
    // Input is ignored when recording is not armed, during the count-in, at velocity 0, or when a
    // value does not fit in seven bits.
    if (!armed_ || velocity < 1 || velocity > sevenBits || note > sevenBits || counting())
        return;
    std::uint32_t step = selected_;
    std::uint32_t lane = 0;
    double position = 0.0;
    if (playing_) {
        position = recordPosition();
        // Rounds to the nearest step: position 3.6 lands on step 4, wrapped by the pattern length.
        step = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(position)) % cfg_.length);
        // The main word unless it holds another note, else the first extra
        // lane that is off or holds this note.
        for (lane = 0; lane < host::sequenceLanes; ++lane) {
            const std::uint32_t w = word(step, lane);
            if (!host::stepOn(w) || host::stepNote(w) == note)
                break;
        }
        // When every lane holds a different note, the press is counted as overflow and nothing is
        // written.
        if (lane == host::sequenceLanes) {
            state_.overflow.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    std::uint32_t& w = word(step, lane);
    w = (w & gateBits) | onBit | velocity << 7 | note;
    // Zero means no recorded length, so the step's gate is used until a release measures one.
    cfg_.duration[step][lane] = 0;
    if (playing_) {
        // A second press of a note that is already held closes the earlier press first.
        for (Input& in : inputs_)
            if (in.active && in.note == note && in.channel == channel)
                finish(in);
        Input* free = std::find_if(std::begin(inputs_), std::end(inputs_), [](const Input& in) { return !in.active; });
        if (free == std::end(inputs_))
            state_.overflow.fetch_add(1, std::memory_order_relaxed);
        else
            *free = {true, note, channel, step, lane, position};
    } else {
        // Step entry while stopped moves the selection on to the next step.
        selectStep(selected_ + 1);
    }
    publish();
}

void NativeSequence::inputOff(std::uint32_t note, std::uint32_t channel)
{
    bool any = false;
    for (Input& in : inputs_)
        if (in.active && in.note == note && in.channel == channel) {
            finish(in);
            any = true;
        }
    if (any)
        publish();
}

} // namespace zolt
