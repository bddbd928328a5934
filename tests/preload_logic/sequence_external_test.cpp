// The sequencer on the host's MIDI clock: waiting for a locked clock, the bar
// line, the count-in, the first loop's frames, and the stops the clock
// forces.
#include "sequence_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt {
namespace {

using testing::onWord;
using testing::patternConfig;
using testing::SequenceDriver;
using C = NativeSequence::Command;
using Status = MpcClockFollower::Status;

// A steady locked clock: `bpm` from beat `offset` at frame 0.
struct SteadyClock {
    // The defaults give 120 BPM from beat 1.25 at frame 0, locked and running; the lost and jump
    // cases below raise epoch while the clock keeps going.
    double bpm = 120.0;
    double offset = 1.25;
    Status status = Status::Locked;
    bool running = true;
    std::uint64_t epoch = 1;

    // 2646000 is 44100 frames times 60 seconds, so at 120 BPM one beat is 22050 frames, and frame
    // 60638 reads beat 1.25 + 60638/22050, about 4.0. Pulses count 24 per beat, truncated. When
    // the status is not Locked, only status, running and epoch are set and the other fields keep
    // Sample's defaults.
    MpcClockFollower::Sample at(std::uint64_t frame) const
    {
        MpcClockFollower::Sample s;
        s.status = status;
        s.running = running;
        s.epoch = epoch;
        if (status == Status::Locked) {
            s.bpm = bpm;
            s.beatsPerFrame = bpm / 2646000.0;
            s.beat = offset + s.beatsPerFrame * static_cast<double>(frame);
            s.pulses = static_cast<std::uint64_t>(s.beat * 24);
        }
        return s;
    }
};

// A SequenceDriver with a SteadyClock that the tests change between blocks.
struct ClockedDriver : SequenceDriver {
    SteadyClock clock;
    std::uint32_t lastWait = 0;
    using SequenceDriver::SequenceDriver;

    // Blocks of 128 frames, the clock fed before each as the audio side
    // does; `seen` after every segment with its first frame.
    void blocksTo(std::uint64_t target, const std::function<void(std::uint64_t)>& seen = {})
    {
        // The clock is sampled once per 128-frame block, at the block's first frame. The inner
        // loop calls step until the block is used up, however many segments that takes. Whole
        // blocks are always run, so frame stays a multiple of 128 and can end past target.
        while (frame < target) {
            sequence.externalClock(clock.at(frame), frame);
            const std::uint64_t end = frame + 128;
            while (frame < end) {
                const std::uint64_t start = frame;
                step(static_cast<std::uint32_t>(end - frame));
                if (seen)
                    seen(start);
            }
        }
    }
};

// Tempo 100 differs from the clock's 120, so a test can see whether the clock's tempo was taken.
// Steps 0 and 4 hold notes 60 and 64.
host::NativeSequenceConfig syncConfig(std::uint32_t length = 16)
{
    auto cfg = patternConfig(100, 6, length);
    cfg.syncMode = 1;
    cfg.steps[0] = onWord(60);
    cfg.steps[4] = onWord(64);
    return cfg;
}

TEST(NativeSequenceExternal, PlayStartsOnTheNextBarLineAndMarksTheFirstLoop)
{
    // Worked numbers: beat 4 falls at frame (4 − 1.25) × 22050 = 60637.5, so bar is 60638. A
    // sixteenth is 5512.5 frames, step 4 lies one beat (22050 frames) later, and 16 sixteenths
    // make the 88200-frame loop. The run goes 200 frames past the first loop's end.
    ClockedDriver d(syncConfig(16));
    ASSERT_TRUE(d.run(C::TogglePlay));
    EXPECT_EQ(d.state.syncWait.load(), 1u);
    // At 120 BPM from beat 1.25: the bar line (beat 4) is 2.75 beats on.
    const std::uint64_t bar = static_cast<std::uint64_t>(std::ceil(2.75 * 22050));
    std::uint64_t firstNote = 0, secondNote = 0;
    bool waitedForBar = false;
    d.blocksTo(bar + 4 * 22050 + 200, [&](std::uint64_t start) {
        // syncWait reads 1 right after play and must read 2 at some segment before the bar line.
        if (start < bar)
            waitedForBar = waitedForBar || d.state.syncWait.load() == 2;
        // Zero means not found yet. This works because bar is nonzero.
        for (unsigned k = 0; k < NativeSequence::heldSlots; ++k) {
            if (!firstNote && d.sequence.held(k).note == 60)
                firstNote = start;
            if (!secondNote && d.sequence.held(k).note == 64)
                secondNote = start;
        }
    });
    EXPECT_TRUE(waitedForBar);
    EXPECT_EQ(firstNote, bar);
    EXPECT_EQ(secondNote, bar + 22050); // step 4 of sixteenths: one beat later
    EXPECT_EQ(d.sequence.loopBeginFrame(), bar);
    EXPECT_EQ(d.sequence.loopEndFrame(), bar + 4 * 22050); // 16 sixteenths
    EXPECT_EQ(d.state.syncWait.load(), 0u);
    EXPECT_EQ(d.state.tempo.load(), 120u); // the clock's tempo
    EXPECT_EQ(d.state.syncStatus.load(), 3u);
    EXPECT_EQ(d.state.syncBpmMilli.load(), 120000u);
    EXPECT_EQ(d.sequence.loopFrames(), 88200u);
}

TEST(NativeSequenceExternal, ArmedPlayCountsInABarFromTheBarLine)
{
    auto cfg = syncConfig(16);
    cfg.countIn = 1;
    ClockedDriver d(cfg);
    // Arming with value 1 and countIn 1 counts in one bar, four clicks from the bar line, before
    // the pattern starts at bar + 88200.
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    const std::uint64_t bar = static_cast<std::uint64_t>(std::ceil(2.75 * 22050));
    std::vector<std::pair<std::uint64_t, float>> clicks;
    std::uint64_t firstNote = 0;
    std::uint64_t countdownAtBar = 0;
    d.blocksTo(bar + 5 * 22050 + 10, [&](std::uint64_t start) {
        if (d.clickStarted)
            clicks.emplace_back(start, d.sequence.clickHz());
        if (start == bar)
            countdownAtBar = d.state.countdown.load();
        if (!firstNote && d.sequence.held(0).note == 60)
            firstNote = start;
    });
    ASSERT_GE(clicks.size(), 6u);
    // The clicks come one per beat. Clicks 0 and 4 fall on bar lines at 1500 Hz and the others are
    // at 1000 Hz. Clicks 4 and 5 sound after the count-in, with the pattern running. The one-frame
    // tolerance covers true beats on half frames, such as 60637.5.
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_NEAR(static_cast<double>(clicks[k].first), bar + k * 22050.0, 1.0) << k;
        EXPECT_EQ(clicks[k].second, k % 4 == 0 ? 1500.0f : 1000.0f) << k;
    }
    EXPECT_EQ(countdownAtBar, 4u);
    EXPECT_NEAR(static_cast<double>(firstNote), bar + 4 * 22050.0, 1.0);
    EXPECT_NEAR(static_cast<double>(d.sequence.loopBeginFrame()), bar + 4 * 22050.0, 1.0);
}

TEST(NativeSequenceExternal, WithoutALockedRunningClockItWaits)
{
    ClockedDriver d(syncConfig());
    // Unlocked, at() gives no beat or bpm, so no bar line comes, although the run passes 60638.
    d.clock.status = Status::WaitClock;
    ASSERT_TRUE(d.run(C::TogglePlay));
    bool played = false;
    // A held note of −1 marks an empty slot, so any value of 0 or above means a note sounded.
    d.blocksTo(100000, [&](std::uint64_t) { played = played || d.sequence.held(0).note >= 0; });
    EXPECT_FALSE(played);
    EXPECT_EQ(d.state.syncWait.load(), 1u);
    EXPECT_EQ(d.state.playing.load(), 1u);
    EXPECT_EQ(d.state.tempo.load(), 100u); // not locked: the tempo stays
}

TEST(NativeSequenceExternal, TheClockStoppingJumpingOrLeavingItsRangeStopsAndDisarms)
{
    struct Case {
        const char* name;
        void (*change)(SteadyClock&);
        std::uint64_t lost;
    };
    // Each change is applied between blocks. Only the lost case expects syncLost to be 1. The jump
    // stays Locked and running but raises epoch and moves the beat 8 beats on.
    const Case cases[] = {
        {"stop", [](SteadyClock& c) { c.running = false; c.status = Status::Stopped; }, 0},
        {"out of range", [](SteadyClock& c) { c.status = Status::OutOfRange; }, 0},
        {"lost", [](SteadyClock& c) { c.status = Status::Lost; c.running = false; c.epoch++; }, 1},
        {"jump", [](SteadyClock& c) { c.epoch++; c.offset += 8; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockedDriver d(syncConfig());
        ASSERT_TRUE(d.run(C::Arm, 0, 1));
        ASSERT_TRUE(d.run(C::TogglePlay));
        // Frame 88200 is past the bar line at 60638, so the loop has begun. The following 256
        // frames are two blocks, each fed the changed clock.
        d.blocksTo(88200);
        ASSERT_EQ(d.state.playing.load(), 1u);
        ASSERT_NE(d.sequence.loopBeginFrame(), NativeSequence::unknownFrame);
        c.change(d.clock);
        d.blocksTo(88200 + 256);
        EXPECT_EQ(d.state.playing.load(), 0u);
        EXPECT_EQ(d.state.armed.load(), 0u);
        EXPECT_EQ(d.state.syncLost.load(), c.lost);
        // Every held slot must be empty: stopping released all notes.
        for (unsigned k = 0; k < NativeSequence::heldSlots; ++k)
            EXPECT_EQ(d.sequence.held(k).note, -1);
    }
}

TEST(NativeSequenceExternal, AClockThatDriftsPullsThePatternSlowlyAndNeverBackwards)
{
    ClockedDriver d(syncConfig(64));
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.blocksTo(70000); // playing from the bar line at 60638
    ASSERT_NE(d.sequence.loopBeginFrame(), NativeSequence::unknownFrame);
    // The clock's beat suddenly lies half a beat behind (same epoch): the
    // pattern gives way by at most 16 frames a block and never steps back.
    d.clock.offset -= 0.5;
    // After the offset drops 0.5 beats, the clock reads 11025 frames behind the pattern. A drop of
    // under 32 between segments counts as stepping back, while a larger drop is taken as the loop
    // wrapping. Twenty blocks make 2560 frames.
    std::uint32_t last = d.sequence.position();
    bool backwards = false;
    d.blocksTo(70000 + 128 * 20, [&](std::uint64_t) {
        const std::uint32_t p = d.sequence.position();
        backwards = backwards || (p < last && last - p < 32);
        last = p;
    });
    EXPECT_FALSE(backwards);
    // The epoch is unchanged, so the shift is drift rather than a jump, and play goes on, unlike
    // the jump case above.
    EXPECT_EQ(d.state.playing.load(), 1u);
}

TEST(NativeSequenceExternal, RecordingFollowsTheClocksBeat)
{
    ClockedDriver d(syncConfig(16));
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    const std::uint64_t bar = static_cast<std::uint64_t>(std::ceil(2.75 * 22050));
    d.blocksTo(bar - 1000);
    d.sequence.input(70, 100, 16); // before the pattern starts: not recorded
    // Blocks end on multiples of 128, so the run stops at 73728. That is 13090 frames after the
    // bar, about 2.37 sixteenths, which puts note 72 on step 2.
    d.blocksTo(bar + 2 * 5512 + 2000); // 2.36 sixteenths into the pattern
    d.sequence.externalClock(d.clock.at(d.frame), d.frame); // the block's clock comes before its events
    d.sequence.input(72, 100, 16);
    // EXPECT_NE against true fails if any step holds note 70 switched on.
    for (unsigned s = 0; s < 16; ++s)
        EXPECT_NE(host::stepNote(d.state.steps[s].load()) == 70 && host::stepOn(d.state.steps[s].load()), true);
    EXPECT_TRUE(host::stepOn(d.state.steps[2].load()));
    EXPECT_EQ(host::stepNote(d.state.steps[2].load()), 72u);
}

} // namespace
} // namespace zolt
