// The arpeggiator: collects the keys played into the engine and, ticked once
// per output sample, decides when the notes it played end and which notes to
// play next, in one of twenty figures, on a tempo grid, over one to four
// octaves. It produces no sound and knows nothing of voices: the engine plays
// the notes of each Event on its reserved arpeggiator channel.
#pragma once

#include <array>
#include <cstdint>

namespace zolt {

inline constexpr unsigned arpKeyCapacity = 64;  // a 65th key is ignored
inline constexpr unsigned arpChordLimit = 8;    // most notes one step can start

// Figures, in the order of the preset's arpFigure.
enum class ArpFigure : std::uint32_t {
    Up = 0, Down, UpDown, DownUp, AsPlayed, Random, Converge, Diverge, ThumbUp, ThumbDown,
    SkipTwo, Up2Down1, OctaveJump, FifthWalk, Chord, ThreeThreeTwo, Euclid5of8, Brownian,
    UpRepeat, RandomOct,
};

class Arpeggiator {
public:
    struct Key {
        std::uint32_t note = 0;
        std::uint32_t ch = 0;     // channel the key came from
        std::uint32_t count = 0;  // presses still held (0: kept by latch or pedal)
        float velocity = 0.0f;    // 0..1
    };

    // What the engine does this sample: first, when release is set, end every
    // note played so far; then start notes[0..count) with their velocities.
    struct Event {
        bool release = false;
        std::uint32_t count = 0;
        std::array<std::uint32_t, arpChordLimit> notes{};
        std::array<float, arpChordLimit> velocity{};
    };

    // One output sample. figure 0..19, grid 0..14 (grid texts of the preset),
    // octaves 1..4 (0 counts as 1), gate 0..1 of the step length, tempo in
    // BPM (held to 40..240), rate in Hz.
    Event tick(bool enabled, unsigned figure, unsigned grid, unsigned octaves, float gate, bool latch,
               float tempo, float rate);

    // Key list. press: with latch on and no key still pressed, the list is
    // emptied first, so a new chord replaces the latched one. release: keep is
    // true while latch is on or the channel's sustain pedal is down.
    void press(std::uint32_t note, float velocity, std::uint32_t channel, bool latch);
    void release(std::uint32_t note, std::uint32_t channel, bool keep);
    void releaseSustained(std::uint32_t channel);  // pedal up with latch off
    void clearChannel(std::uint32_t channel);      // channel panic

    // Clears the running state: key list, step, walk, clock, next step time,
    // pending note end and the enabled memory (the random state carries on).
    void reset();

    // Read-only views (screens, tests).
    unsigned size() const { return size_; }
    const Key& key(unsigned i) const { return keys_[i]; }
    std::uint32_t step() const { return step_; }

private:
    std::uint32_t draw();
    void removeAt(unsigned index);
    void removeReleased(bool anyChannel, std::uint32_t channel);

    std::array<Key, arpKeyCapacity> keys_{};  // in the order first pressed
    std::uint32_t size_ = 0;
    std::uint32_t step_ = 0;     // steps since switched on
    std::uint32_t walk_ = 0;     // position of the BROWNIAN figure
    std::uint32_t random_ = 1369920289u;  // xorshift state
    double clock_ = 0.0;         // samples since switched on
    double next_ = 0.0;          // sample time of the next step
    double off_ = -1.0;          // when the current notes end, -1 when none pending
    bool wasEnabled_ = false;
    bool latch_ = false;
};

} // namespace zolt
