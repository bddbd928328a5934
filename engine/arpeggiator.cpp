/*
 * Keeps a list of the keys being pressed and, called once per tick, turns it into a stream of
 * arpeggio notes. press, release, releaseSustained and clearChannel edit a compact key list that
 * holds a count for each key; tick reads that list. Its clock, next-step and note-off times are
 * counted in ticks, rate of them per second, and decide when an event releases the sounding note
 * and when new notes start. The chosen step index ranges over keys times octaves: the index modulo
 * the key count picks a key from the sorted or pressed order, and the quotient picks the octave.
 * reset clears the keys and the timing but leaves the random state and the latch flag.
 */
#include "zolt/arpeggiator.h"

#include "zolt/numeric.h"
#include "zolt/preset.h"

#include <algorithm>

namespace zolt {

namespace {

constexpr unsigned maxOctaves = 4;
constexpr float minTempo = 40.0f;
constexpr float maxTempo = 240.0f;
constexpr float minGate = 0.05f;
constexpr float maxGate = 0.98f;
constexpr std::uint32_t highestNote = 127;
constexpr std::uint32_t fifth = 7;


} // namespace

std::uint32_t Arpeggiator::draw()
{
    random_ = xorshift32(random_);
    return random_;
}

// Shifts the later keys down by one and so keeps press order, which AS PLAYED depends on.
void Arpeggiator::removeAt(unsigned index)
{
    for (unsigned i = index + 1; i < size_; ++i)
        keys_[i - 1] = keys_[i];
    --size_;
}

// Stable in-place compaction: drops keys whose count is 0 on the given channel, or on every
// channel when anyChannel is set, and keeps the rest in press order.
void Arpeggiator::removeReleased(bool anyChannel, std::uint32_t channel)
{
    unsigned kept = 0;
    for (unsigned i = 0; i < size_; ++i) {
        const bool drop = keys_[i].count == 0 && (anyChannel || keys_[i].ch == channel);
        if (!drop)
            keys_[kept++] = keys_[i];
    }
    size_ = kept;
}

void Arpeggiator::press(std::uint32_t note, float velocity, std::uint32_t channel, bool latch)
{
    // With latch on, a press while no key is physically held starts a new chord, so the latched
    // keys are cleared first.
    if (latch) {
        bool anyHeld = false;
        for (unsigned i = 0; i < size_; ++i)
            anyHeld = anyHeld || keys_[i].count > 0;
        if (!anyHeld)
            size_ = 0;
    }
    // A repeated press of the same note on the same channel only raises its count and takes the
    // new velocity, so no key is listed twice; once arpKeyCapacity is reached, new keys are
    // dropped.
    for (unsigned i = 0; i < size_; ++i) {
        if (keys_[i].note == note && keys_[i].ch == channel) {
            ++keys_[i].count;
            keys_[i].velocity = velocity;
            return;
        }
    }
    if (size_ < arpKeyCapacity)
        keys_[size_++] = Key{note, channel, 1, velocity};
}

void Arpeggiator::release(std::uint32_t note, std::uint32_t channel, bool keep)
{
    for (unsigned i = 0; i < size_; ++i) {
        Key& k = keys_[i];
        if (k.note != note || k.ch != channel)
            continue;
        if (k.count > 0)
            --k.count;
        // keep leaves a fully released key in the list, where it still plays, until
        // releaseSustained or an unlatch drops it.
        if (k.count == 0 && !keep)
            removeAt(i);
        return;
    }
}

void Arpeggiator::releaseSustained(std::uint32_t channel) { removeReleased(false, channel); }

void Arpeggiator::clearChannel(std::uint32_t channel)
{
    unsigned kept = 0;
    for (unsigned i = 0; i < size_; ++i)
        if (keys_[i].ch != channel)
            keys_[kept++] = keys_[i];
    size_ = kept;
}

void Arpeggiator::reset()
{
    size_ = 0;
    step_ = 0;
    walk_ = 0;
    clock_ = 0.0;
    next_ = 0.0;
    off_ = -1.0;
    wasEnabled_ = false;
}

Arpeggiator::Event Arpeggiator::tick(bool enabled, unsigned figure, unsigned grid, unsigned octaves, float gate,
                                     bool latch, float tempo, float rate)
{
    Event event;

    // Disabling ends any sounding note with one release event and stops the clock; the keys stay.
    if (!enabled) {
        event.release = wasEnabled_;
        wasEnabled_ = false;
        off_ = -1.0;
        clock_ = 0.0;
        return event;
    }
    if (!wasEnabled_) {
        // A freshly enabled arpeggiator plays its first step at once.
        clock_ = 0.0;
        next_ = 0.0;
        off_ = -1.0;
        step_ = 0;
        wasEnabled_ = true;
    }
    // Turning latch off drops every released key on all channels at once.
    if (!latch && latch_)
        removeReleased(true, 0);
    latch_ = latch;

    // The last note's gate has run out, so it is released; with no keys left the timing restarts
    // and the next press plays at once.
    if (off_ >= 0.0 && off_ <= clock_) {
        event.release = true;
        off_ = -1.0;
        if (size_ == 0) {
            clock_ = 0.0;
            next_ = 0.0;
            return event;
        }
    }
    // With no keys there is nothing to play; a note still waiting for its gate end is released
    // now.
    if (size_ == 0) {
        if (off_ >= 0.0)
            event.release = true;
        clock_ = 0.0;
        next_ = 0.0;
        off_ = -1.0;
        return event;
    }

    // A step is due, and the event always releases the previous note first, even when this step
    // rests.
    if (clock_ >= next_) {
        event.release = true;
        // beat is ticks per quarter note, with tempo first held to 40..240: rate 48000 at tempo
        // 120 gives 24000 ticks.
        const double beat = static_cast<double>(rate) * 60.0 / clampOrLow(tempo, minTempo, maxTempo);
        const double spacing = beat * gridQuarterNotes(grid);

        // n indexes keys across octaves: 3 keys over 2 octaves give indices 0..5, and index 4 is
        // key 1 one octave up.
        const std::uint32_t E = std::clamp(octaves, 1u, maxOctaves);
        const std::uint32_t d = size_;
        const std::uint32_t n = d * E;

        // Key order: pressed order for AS PLAYED, ascending note otherwise
        // (insertion sort, stable, at most 64 keys once per step).
        std::array<std::uint8_t, arpKeyCapacity> order;
        for (unsigned i = 0; i < d; ++i)
            order[i] = static_cast<std::uint8_t>(i);
        const auto fig = static_cast<ArpFigure>(figure);
        if (fig != ArpFigure::AsPlayed) {
            // Only order is sorted, not keys_, so the list keeps press order for later edits and
            // for AS PLAYED.
            for (unsigned i = 1; i < d; ++i) {
                const std::uint8_t v = order[i];
                unsigned k = i;
                while (k > 0 && keys_[order[k - 1]].note > keys_[v].note) {
                    order[k] = order[k - 1];
                    --k;
                }
                order[k] = v;
            }
        }

        // The step count runs on across key changes, so a figure resumes mid-pattern instead of
        // restarting.
        const std::uint32_t s = step_++;
        std::uint32_t chosen[arpChordLimit];
        std::uint32_t count = 1;
        bool rest = false;
        std::uint32_t transpose = 0;
        switch (fig) {
        case ArpFigure::Down: chosen[0] = n - 1 - s % n; break;
        case ArpFigure::UpDown:
        case ArpFigure::DownUp: {
            // With n 3 the period is 4 and UpDown gives 0,1,2,1; with a single index the period is
            // 1, so the modulo never divides by zero.
            const std::uint32_t period = std::max(2 * n - 2, 1u);
            const std::uint32_t v = s % period;
            const std::uint32_t j = v < n ? v : 2 * n - 2 - v;
            chosen[0] = fig == ArpFigure::UpDown ? j : n - 1 - j;
            break;
        }
        case ArpFigure::Random: chosen[0] = draw() % n; break;
        case ArpFigure::Converge: {
            // Alternates between the two ends and moves inward: n 4 gives 0,3,1,2.
            const std::uint32_t i = s % n, g = i / 2;
            chosen[0] = i % 2 == 0 ? g : n - 1 - g;
            break;
        }
        case ArpFigure::Diverge: {
            // Starts near the middle and moves outward: n 4 gives 1,2,0,3.
            const std::uint32_t i = s % n, g = i / 2, half = n / 2;
            chosen[0] = i % 2 == 1 ? (half + g) % n : (half + n - 1 - g) % n;
            break;
        }
        case ArpFigure::ThumbUp: {
            // Even steps return to index 0 and odd steps climb through 1..n-1; with n 1 every step
            // stays on 0.
            const std::uint32_t t = std::max(n - 1, 1u);
            chosen[0] = s % 2 == 0 ? 0 : ((s / 2) % t + 1) % n;
            break;
        }
        case ArpFigure::ThumbDown: {
            // n - 2 - x taken mod n on non-negative values (x < t <= max(n - 1, 1)).
            const std::uint32_t t = std::max(n - 1, 1u);
            chosen[0] = s % 2 == 0 ? n - 1 : (2 * n - 2 - (s / 2) % t) % n;
            break;
        }
        // The 64-bit products keep 2*s from wrapping before the modulo.
        case ArpFigure::SkipTwo: chosen[0] = static_cast<std::uint32_t>((2ull * s) % n); break;
        case ArpFigure::Up2Down1: chosen[0] = static_cast<std::uint32_t>((s / 3 + 2ull * (s % 3)) % n); break;
        // Alternates each key between the lowest and the top octave: d 2 and E 3 give 0,4,1,5.
        case ArpFigure::OctaveJump: chosen[0] = (s % 2 == 0 ? 0 : n - d) + (s / 2) % d; break;
        case ArpFigure::FifthWalk:
            chosen[0] = s % n;
            transpose = s % 2 == 1 ? fifth : 0;
            break;
        case ArpFigure::Chord:
            count = std::min(n, arpChordLimit);
            for (std::uint32_t j = 0; j < count; ++j)
                chosen[j] = j;
            break;
        case ArpFigure::ThreeThreeTwo: {
            const std::uint32_t beat8 = s % 8;
            // Plays on steps 0, 3 and 6 of every 8 and rests on the others; the index still
            // advances through the rests.
            rest = !(beat8 == 0 || beat8 == 3 || beat8 == 6);
            chosen[0] = s % n;
            break;
        }
        case ArpFigure::Euclid5of8:
            // Plays on steps 0, 2, 4, 5 and 7 of every 8 and rests on 1, 3 and 6.
            rest = (5 * (s % 8)) % 8 > 4;
            chosen[0] = s % n;
            break;
        case ArpFigure::Brownian:
            // Moves the walk by -1, 0 or +1 with wraparound; adding n first keeps the sum from
            // going below zero, and the modulo also folds a walk left over from a larger n.
            walk_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(walk_) + n + draw() % 3 - 1) % n);
            chosen[0] = walk_;
            break;
        case ArpFigure::UpRepeat: chosen[0] = (s / 2) % n; break;
        case ArpFigure::RandomOct: {
            const std::uint32_t r1 = draw();
            const std::uint32_t r2 = draw();
            chosen[0] = r1 % d + d * (r2 % E);
            break;
        }
        case ArpFigure::Up:
        case ArpFigure::AsPlayed:
        default: chosen[0] = s % n; break;
        }

        if (!rest) {
            for (std::uint32_t i = 0; i < count; ++i) {
                const Key& k = keys_[order[chosen[i] % d]];
                // Adds the octave from the index's quotient and a fifth on FifthWalk's odd steps;
                // the result is capped at note 127.
                const std::uint32_t note = k.note + 12 * (chosen[i] / d) + transpose;
                event.notes[i] = std::min(note, highestNote);
                event.velocity[i] = k.velocity;
            }
            event.count = count;
            // The note-off falls a share of the step after the step's scheduled time, not after
            // the current tick; gate is held to 0.05..0.98, and rests set no note-off.
            off_ = next_ + spacing * clampOrLow(gate, minGate, maxGate);
        }
        // next_ advances in whole steps from its own value, so a step that starts a tick late does
        // not shift the ones after it.
        next_ += spacing;
    }
    // Each call is one tick of the clock.
    clock_ += 1.0;
    return event;
}

} // namespace zolt
