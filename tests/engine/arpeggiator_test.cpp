#include "zolt/arpeggiator.h"

#include "zolt/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using zolt::Arpeggiator;
using zolt::arpFigureText;

namespace {

constexpr float rate = 48000.0f;
constexpr float tempo = 120.0f;
constexpr unsigned sixteenth = 6;  // grid "1/16": 6000 samples at 120 BPM and 48 kHz

struct Settings {
    unsigned figure = 0;
    unsigned grid = sixteenth;
    unsigned octaves = 1;
    float gate = 0.6f;
    bool latch = false;
    float tempo = ::tempo;
};

Arpeggiator::Event tick(Arpeggiator& a, const Settings& s, bool enabled = true)
{
    return a.tick(enabled, s.figure, s.grid, s.octaves, s.gate, s.latch, s.tempo, rate);
}

std::vector<std::uint32_t> notesOf(const Arpeggiator::Event& e)
{
    return {e.notes.begin(), e.notes.begin() + e.count};
}

// Ticks until `steps` steps were taken; one entry per step (empty on a rest).
std::vector<std::vector<std::uint32_t>> runSteps(Arpeggiator& a, const Settings& s, unsigned steps)
{
    std::vector<std::vector<std::uint32_t>> out;
    for (long guard = 0; out.size() < steps && guard < 10'000'000; ++guard) {
        const std::uint32_t before = a.step();
        const auto e = tick(a, s);
        if (a.step() != before)
            out.push_back(notesOf(e));
    }
    return out;
}

// The next `count` notes started (the first note of each step that plays).
std::vector<std::uint32_t> melody(Arpeggiator& a, const Settings& s, unsigned count)
{
    std::vector<std::uint32_t> out;
    for (long guard = 0; out.size() < count && guard < 10'000'000; ++guard) {
        const auto e = tick(a, s);
        if (e.count > 0)
            out.push_back(e.notes[0]);
    }
    return out;
}

void pressAll(Arpeggiator& a, const std::vector<std::uint32_t>& notes, std::uint32_t channel = 0,
              bool latch = false)
{
    for (auto n : notes)
        a.press(n, 0.8f, channel, latch);
}

std::vector<std::uint32_t> keyNotes(const Arpeggiator& a)
{
    std::vector<std::uint32_t> out;
    for (unsigned i = 0; i < a.size(); ++i)
        out.push_back(a.key(i).note);
    return out;
}

} // namespace

// Keys pressed 64, 60, 67 over two octaves: every figure from its first step.
TEST(ArpeggiatorTest, FigureSequencesForThreeKeysOverTwoOctaves)
{
    using V = std::vector<std::uint32_t>;
    struct Case {
        unsigned figure;
        V expected;
    };
    const Case cases[] = {
        {0, {60, 64, 67, 72, 76, 79, 60}},
        {1, {79, 76, 72, 67, 64, 60, 79}},
        {2, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {3, {79, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 76}},
        {4, {64, 60, 67, 76, 72, 79, 64}},
        // xorshift from seed 1369920289, entry = draw mod 6
        {5, {76, 64, 67, 79, 67, 64, 76, 72, 72, 76, 60, 79}},
        {6, {60, 79, 64, 76, 67, 72, 60}},
        {7, {67, 72, 64, 76, 60, 79, 67}},
        {8, {60, 64, 60, 67, 60, 72, 60, 76, 60, 79, 60, 64}},
        {9, {79, 76, 79, 72, 79, 67, 79, 64, 79, 60, 79, 76}},
        {10, {60, 67, 76, 60, 67, 76}},
        {11, {60, 67, 76, 64, 72, 79, 67, 76, 60, 72, 79, 64}},
        {12, {60, 72, 64, 76, 67, 79, 60}},
        {13, {60, 71, 67, 79, 76, 86, 60}},
        // CHORD: first note of each step (the full chord is checked below)
        {14, {60, 60, 60}},
        // 3-3-2 plays steps 0, 3, 6, 8, 11, 14 (entry = step mod 6)
        {15, {60, 72, 60, 67, 79, 67}},
        // EUCLID 5/8 plays steps 0, 2, 4, 5, 7, 8, 10, 12, 13, 15
        {16, {60, 67, 76, 79, 64, 67, 76, 60, 64, 72}},
        // a random walk of one entry up, down or in place
        {17, {60, 60, 64, 67, 72, 72, 72, 67, 64, 64, 60, 64}},
        {18, {60, 60, 64, 64, 67, 67, 72, 72, 76, 76, 79, 79, 60}},
        {19, {76, 79, 79, 76, 60, 72, 64, 79, 67, 72, 72, 76}},
    };
    static_assert(std::size(cases) == zolt::arpFigureCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(arpFigureText(c.figure));
        Arpeggiator a;
        pressAll(a, {64, 60, 67});
        Settings s;
        s.figure = c.figure;
        s.octaves = 2;
        EXPECT_EQ(melody(a, s, static_cast<unsigned>(c.expected.size())), c.expected);
    }
}

TEST(ArpeggiatorTest, RhythmFiguresRestOnTheirOffSteps)
{
    struct Case {
        unsigned figure;
        std::vector<unsigned> playing;  // of the first 16 steps
    };
    const Case cases[] = {
        {15, {0, 3, 6, 8, 11, 14}},
        {16, {0, 2, 4, 5, 7, 8, 10, 12, 13, 15}},
    };
    for (const auto& c : cases) {
        Arpeggiator a;
        pressAll(a, {60, 64, 67});
        Settings s;
        s.figure = c.figure;
        const auto steps = runSteps(a, s, 16);
        std::vector<unsigned> playing;
        for (unsigned i = 0; i < steps.size(); ++i)
            if (!steps[i].empty())
                playing.push_back(i);
        EXPECT_EQ(playing, c.playing) << arpFigureText(c.figure);
    }
}

TEST(ArpeggiatorTest, ChordPlaysAtMostEightNotesWithTheirVelocities)
{
    Arpeggiator a;
    a.press(67, 0.3f, 0, false);
    a.press(60, 0.9f, 0, false);
    a.press(64, 0.5f, 0, false);
    Settings s;
    s.figure = 14;
    s.octaves = 3;
    const auto e = tick(a, s);
    EXPECT_TRUE(e.release);
    ASSERT_EQ(e.count, 8u);
    EXPECT_EQ(notesOf(e), (std::vector<std::uint32_t>{60, 64, 67, 72, 76, 79, 84, 88}));
    EXPECT_FLOAT_EQ(e.velocity[0], 0.9f);
    EXPECT_FLOAT_EQ(e.velocity[1], 0.5f);
    EXPECT_FLOAT_EQ(e.velocity[5], 0.3f);
}

TEST(ArpeggiatorTest, OctavesAreHeldToOneToFourAndNotesTo127)
{
    struct Case {
        unsigned octaves;
        std::uint32_t key;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {0, 60, {60, 60, 60}},
        {1, 60, {60, 60}},
        {3, 60, {60, 72, 84, 60}},
        {4, 60, {60, 72, 84, 96, 60}},
        {9, 60, {60, 72, 84, 96, 60}},
        {3, 110, {110, 122, 127, 110}},
    };
    for (const auto& c : cases) {
        Arpeggiator a;
        a.press(c.key, 1.0f, 0, false);
        Settings s;
        s.octaves = c.octaves;
        EXPECT_EQ(melody(a, s, static_cast<unsigned>(c.expected.size())), c.expected) << "octaves " << c.octaves;
    }
}

// The first sample at or after a time: steps and note ends fall on the
// first sample whose clock has reached them.
long sampleAt(double t) { return static_cast<long>(std::ceil(t)); }

// Sample times of every note start and release over the first steps.
TEST(ArpeggiatorTest, GridAndGateTimingAtATempo)
{
    struct Case {
        unsigned grid;
        float tempo;
        double spacing;
    };
    const Case cases[] = {
        {6, 120.0f, 6000.0},   // 1/16
        {7, 120.0f, 4000.0},   // 1/16T
        {8, 120.0f, 9000.0},   // 1/16D
        {0, 120.0f, 24000.0},  // 1/4: one beat
        {3, 120.0f, 12000.0},  // 1/8
        {0, 20.0f, 72000.0},   // tempo held to 40
        {0, 300.0f, 12000.0},  // tempo held to 240
        {14, 240.0f, 1125.0},  // 1/64D: 750 x 1.5
        {20, 240.0f, 1125.0},  // larger grids count as the last one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        SCOPED_TRACE(c.tempo);
        Arpeggiator a;
        a.press(60, 1.0f, 0, false);
        Settings s;
        s.grid = c.grid;
        s.tempo = c.tempo;
        s.gate = 0.5f;
        std::vector<long> starts, releases;
        const long length = static_cast<long>(c.spacing * 3.5);
        for (long t = 0; t < length; ++t) {
            const auto e = tick(a, s);
            if (e.count > 0)
                starts.push_back(t);
            else if (e.release)
                releases.push_back(t);
        }
        const double g = c.spacing;
        EXPECT_EQ(starts, (std::vector<long>{0, sampleAt(g), sampleAt(2 * g), sampleAt(3 * g)}));
        EXPECT_EQ(releases, (std::vector<long>{sampleAt(0.5 * g), sampleAt(1.5 * g), sampleAt(2.5 * g)}));
    }
}

TEST(ArpeggiatorTest, GateIsHeldBetweenFivePercentAnd98Percent)
{
    // The end is the step start plus spacing x gate computed from the float
    // gate; 0.6f lies a hair above 0.6, so its note ends on sample 3601.
    const std::pair<float, float> cases[] = {
        {0.0f, 0.05f}, {0.01f, 0.05f}, {0.6f, 0.6f}, {1.0f, 0.98f}, {0.98f, 0.98f}, {-3.0f, 0.05f},
    };
    for (const auto& [gate, held] : cases) {
        Arpeggiator a;
        a.press(60, 1.0f, 0, false);
        Settings s;
        s.gate = gate;
        long released = -1;
        for (long t = 0; t < 6000 && released < 0; ++t) {
            const auto e = tick(a, s);
            if (t > 0 && e.release)
                released = t;
        }
        EXPECT_EQ(released, sampleAt(6000.0 * held)) << "gate " << gate;
        EXPECT_LE(std::fabs(released - 6000.0 * held), 1.0);
    }
}

TEST(ArpeggiatorTest, FreshlyEnabledArpeggiatorPlaysAtOnceEvenWhenKeysComeLater)
{
    Arpeggiator a;
    Settings s;
    // Enabled with no keys: nothing happens, then the first key plays on the
    // very next sample.
    for (int t = 0; t < 5000; ++t) {
        const auto e = tick(a, s);
        EXPECT_FALSE(e.release);
        EXPECT_EQ(e.count, 0u);
    }
    a.press(62, 0.7f, 3, false);
    const auto e = tick(a, s);
    EXPECT_TRUE(e.release);
    ASSERT_EQ(e.count, 1u);
    EXPECT_EQ(e.notes[0], 62u);
    EXPECT_FLOAT_EQ(e.velocity[0], 0.7f);
}

TEST(ArpeggiatorTest, SwitchingOffReleasesOnceAndSwitchingOnRestartsTheFigure)
{
    Arpeggiator a;
    pressAll(a, {60, 64, 67});
    Settings s;
    EXPECT_EQ(melody(a, s, 2), (std::vector<std::uint32_t>{60, 64}));
    tick(a, s);  // mid-step, the note still sounds
    auto off = tick(a, s, false);
    EXPECT_TRUE(off.release);
    EXPECT_EQ(off.count, 0u);
    off = tick(a, s, false);
    EXPECT_FALSE(off.release);
    // Back on: step 0 again, played at once even though the old next step
    // time lay in the future.
    const auto on = tick(a, s);
    ASSERT_EQ(on.count, 1u);
    EXPECT_EQ(on.notes[0], 60u);
    EXPECT_EQ(a.step(), 1u);
}

TEST(ArpeggiatorTest, ReleasingEveryKeyEndsTheNoteAtOnceAndTheNextKeyStartsAtOnce)
{
    Arpeggiator a;
    pressAll(a, {60, 64});
    Settings s;
    ASSERT_EQ(tick(a, s).count, 1u);
    for (int t = 0; t < 100; ++t)
        tick(a, s);
    a.release(60, 0, false);
    a.release(64, 0, false);
    EXPECT_EQ(a.size(), 0u);
    auto e = tick(a, s);
    EXPECT_TRUE(e.release);
    e = tick(a, s);
    EXPECT_FALSE(e.release);
    a.press(67, 1.0f, 0, false);
    e = tick(a, s);
    ASSERT_EQ(e.count, 1u);
    // The step counter carries on: step 1 of UP over the one key.
    EXPECT_EQ(e.notes[0], 67u);
    EXPECT_EQ(a.step(), 2u);
}

TEST(ArpeggiatorTest, AChangedChordContinuesTheFigure)
{
    Arpeggiator a;
    pressAll(a, {60, 64, 67});
    Settings s;
    EXPECT_EQ(melody(a, s, 2), (std::vector<std::uint32_t>{60, 64}));
    a.press(62, 1.0f, 0, false);  // 60 62 64 67: step 2 is the third entry
    EXPECT_EQ(melody(a, s, 2), (std::vector<std::uint32_t>{64, 67}));
}

TEST(ArpeggiatorTest, LatchKeepsTheFigureRunningAndANewChordReplacesIt)
{
    Arpeggiator a;
    Settings s;
    s.latch = true;
    pressAll(a, {60, 64}, 0, true);
    tick(a, s);
    a.release(60, 0, true);
    a.release(64, 0, true);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{60, 64}));
    EXPECT_EQ(melody(a, s, 3), (std::vector<std::uint32_t>{64, 60, 64}));

    // A key pressed while none is held starts a new chord...
    a.press(67, 1.0f, 0, true);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{67}));
    // ...and keys added while it is held join it.
    a.press(70, 1.0f, 0, true);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{67, 70}));

    // Latch off: the released keys go at the next tick, the held one stays.
    a.release(67, 0, true);
    s.latch = false;
    tick(a, s);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{70}));
}

TEST(ArpeggiatorTest, SustainPedalKeepsReleasedKeysUntilItGoesUp)
{
    Arpeggiator a;
    a.press(60, 1.0f, 1, false);
    a.press(64, 1.0f, 2, false);
    a.press(67, 1.0f, 1, false);
    // Pedal down on both channels: released keys stay with count 0.
    a.release(60, 1, true);
    a.release(64, 2, true);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.key(0).count, 0u);
    EXPECT_EQ(a.key(2).count, 1u);
    // Pedal up on channel 1: only its released key goes.
    a.releaseSustained(1);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{64, 67}));
    a.releaseSustained(2);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{67}));
}

TEST(ArpeggiatorTest, KeyListCountsPressesPerNoteAndChannel)
{
    Arpeggiator a;
    a.press(60, 0.5f, 0, false);
    a.press(60, 0.9f, 0, false);  // same key again: one entry, new velocity
    a.press(60, 0.4f, 1, false);  // same note, other channel: its own entry
    a.press(64, 0.4f, 0, false);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.key(0).count, 2u);
    EXPECT_FLOAT_EQ(a.key(0).velocity, 0.9f);
    EXPECT_EQ(a.key(1).ch, 1u);

    a.release(60, 0, false);
    EXPECT_EQ(a.size(), 3u);
    a.release(60, 0, false);  // last press: removed, later keys move up in order
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.key(0).ch, 1u);
    EXPECT_EQ(a.key(1).note, 64u);
    a.release(99, 0, false);  // unknown keys are ignored
    EXPECT_EQ(a.size(), 2u);

    // A latched key (count 0) released again without keep goes; its count
    // never wraps below 0.
    a.release(64, 0, true);
    a.release(64, 0, true);
    EXPECT_EQ(a.key(1).count, 0u);
    a.release(64, 0, false);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{60}));
}

TEST(ArpeggiatorTest, ListHoldsSixtyFourKeysAndIgnoresMore)
{
    Arpeggiator a;
    for (std::uint32_t k = 0; k < 70; ++k)
        a.press(k % 40, 1.0f, k / 40, false);  // notes 0..39 on ch 0, then 0..29 on ch 1
    ASSERT_EQ(a.size(), zolt::arpKeyCapacity);
    EXPECT_EQ(a.key(63).note, 23u);
    EXPECT_EQ(a.key(63).ch, 1u);
    // A key already listed still counts up when the list is full.
    a.press(23, 1.0f, 1, false);
    EXPECT_EQ(a.key(63).count, 2u);
    // Freeing a place lets a new key in at the end.
    a.release(0, 0, false);
    a.press(100, 1.0f, 5, false);
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(a.key(63).note, 100u);

    // All 64 keys take part in the figure: UP over 64 sorted entries.
    Settings s;
    const auto notes = melody(a, s, 65);
    ASSERT_EQ(notes.size(), 65u);
    EXPECT_EQ(notes.front(), 0u);   // note 0 of channel 1
    EXPECT_EQ(notes[63], 100u);
    EXPECT_EQ(notes[64], notes[0]);
    for (unsigned i = 1; i < 64; ++i)
        EXPECT_LE(notes[i - 1], notes[i]);
}

TEST(ArpeggiatorTest, ClearChannelAndResetEmptyTheList)
{
    Arpeggiator a;
    a.press(60, 1.0f, 4, false);
    a.press(62, 1.0f, 5, false);
    a.press(64, 1.0f, 4, false);
    a.clearChannel(4);
    EXPECT_EQ(keyNotes(a), (std::vector<std::uint32_t>{62}));

    Settings s;
    melody(a, s, 3);
    a.reset();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.step(), 0u);
    // After a reset the next enabled tick counts as freshly enabled.
    a.press(65, 1.0f, 0, false);
    const auto e = tick(a, s);
    ASSERT_EQ(e.count, 1u);
    EXPECT_EQ(e.notes[0], 65u);
}

TEST(ArpeggiatorTest, FigureTexts)
{
    const char* const expected[] = {"UP",        "DOWN",       "UP-DOWN",    "DOWN-UP",  "AS PLAYED",
                                    "RANDOM",    "CONVERGE",   "DIVERGE",    "THUMB UP", "THUMB DOWN",
                                    "SKIP TWO",  "UP2 DOWN1",  "OCTAVE JUMP", "FIFTH WALK", "CHORD",
                                    "3-3-2",     "EUCLID 5/8", "BROWNIAN",   "UP REPEAT", "RANDOM OCT"};
    for (unsigned i = 0; i < zolt::arpFigureCount; ++i)
        EXPECT_STREQ(arpFigureText(i), expected[i]);
    EXPECT_STREQ(arpFigureText(20), "?");
}
