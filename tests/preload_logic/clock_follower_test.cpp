// The clock follower: locking on 24 regular clocks, tempo range, song
// position, silence, clocks out of order and the epochs.
#include "zolt/clock_follower.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt {
namespace {

using Status = MpcClockFollower::Status;
namespace msg = clock_message;

MpcClockEvent message(std::uint32_t type, double frame, std::uint32_t position = 0)
{
    MpcClockEvent e;
    e.type = type;
    e.position = position;
    e.frame = static_cast<std::uint64_t>(std::llround(frame));
    return e;
}

// Frames between clocks at `bpm` (24 per quarter note, 44100 Hz).
double clockPeriod(double bpm)
{
    return 2646000.0 / (24.0 * bpm);
}

// Start at `from`, then `count` clocks from `from` on, `period` apart;
// `after` is asked after every clock.
template <class After>
void startAndClock(MpcClockFollower& f, double from, double period, unsigned count, After after)
{
    f.event(message(msg::start, from));
    for (unsigned k = 0; k < count; ++k) {
        f.event(message(msg::clock, from + k * period));
        after(k + 1);
    }
}

TEST(MpcClockFollower, TwentyFourClocksAtOneHundredTwentyLockWithTheTwentyThirdStillWaiting)
{
    EXPECT_DOUBLE_EQ(clockPeriod(120), 918.75);
    MpcClockFollower f;
    EXPECT_EQ(f.status(), Status::WaitStart);
    const double from = 10000;
    startAndClock(f, from, 918.75, 24, [&](unsigned n) {
        if (n < 24) {
            EXPECT_EQ(f.status(), Status::WaitClock) << n;
        }
    });
    ASSERT_EQ(f.status(), Status::Locked);
    // The first clock after the start is beat 0; the 24th lies 23 clocks later.
    const auto s = f.sample(static_cast<std::uint64_t>(from + 23 * 918.75));
    EXPECT_EQ(s.status, Status::Locked);
    EXPECT_NEAR(s.bpm, 120.0, 0.01);
    EXPECT_NEAR(s.beatsPerFrame, 1.0 / 22050.0, 1e-9);
    EXPECT_NEAR(s.beat, 23.0 / 24.0, 1e-3);
    EXPECT_EQ(s.pulses, 23u);
    EXPECT_TRUE(s.running);
    // Half a second later the picture moves on with the fitted line.
    EXPECT_NEAR(f.sample(static_cast<std::uint64_t>(from + 23 * 918.75 + 11025)).beat, 23.0 / 24.0 + 0.5, 1e-3);
}

TEST(MpcClockFollower, TempoOutsideItsRangeIsNotFollowed)
{
    for (const double bpm : {260.0, 30.0}) {
        SCOPED_TRACE(bpm);
        MpcClockFollower f;
        startAndClock(f, 0, clockPeriod(bpm), 30, [](unsigned) {});
        EXPECT_EQ(f.status(), Status::OutOfRange);
        EXPECT_FALSE(f.locked());
        const auto s = f.sample(40000);
        EXPECT_EQ(s.bpm, 0.0);
        EXPECT_EQ(s.beatsPerFrame, 0.0);
    }
    // The edges of the range lock.
    for (const double bpm : {40.0, 240.0}) {
        MpcClockFollower f;
        startAndClock(f, 0, clockPeriod(bpm), 24, [](unsigned) {});
        EXPECT_EQ(f.status(), Status::Locked) << bpm;
    }
}

TEST(MpcClockFollower, SongPositionSetsThePulseCountAndReanchors)
{
    MpcClockFollower f;
    startAndClock(f, 0, 918.75, 30, [](unsigned) {});
    ASSERT_TRUE(f.locked());
    const std::uint64_t epoch = f.epoch();
    f.event(message(msg::songPosition, 30 * 918.75, 16));
    EXPECT_EQ(f.pulses(), 96u);
    EXPECT_FALSE(f.locked());
    EXPECT_EQ(f.epoch(), epoch + 1);
    // The same position again changes nothing.
    f.event(message(msg::songPosition, 30 * 918.75, 16));
    EXPECT_EQ(f.epoch(), epoch + 1);
    // Counting goes on from there: the next clock is the anchor (pulse 96).
    for (unsigned k = 0; k < 24; ++k)
        f.event(message(msg::clock, 31 * 918.75 + k * 918.75));
    EXPECT_EQ(f.status(), Status::Locked);
    EXPECT_EQ(f.pulses(), 96u + 23u);
    EXPECT_NEAR(f.sample(static_cast<std::uint64_t>(31 * 918.75)).beat, 4.0, 1e-3);
}

TEST(MpcClockFollower, HalfASecondWithoutClocksIsLost)
{
    MpcClockFollower f;
    startAndClock(f, 0, 918.75, 30, [](unsigned) {});
    const double last = 29 * 918.75;
    const std::uint64_t epoch = f.epoch();
    f.checkSilence(static_cast<std::uint64_t>(last) + 22050);
    EXPECT_EQ(f.status(), Status::Locked);
    f.checkSilence(static_cast<std::uint64_t>(last) + 22052);
    EXPECT_EQ(f.status(), Status::Lost);
    EXPECT_FALSE(f.running());
    EXPECT_EQ(f.epoch(), epoch + 1);
    // Clocks without a new start only wait for one.
    f.event(message(msg::clock, last + 30000));
    EXPECT_EQ(f.status(), Status::Lost);

    // A slow clock's silence limit is eight of its periods.
    MpcClockFollower slow;
    startAndClock(slow, 0, clockPeriod(40), 24, [](unsigned) {});
    ASSERT_TRUE(slow.locked());
    slow.checkSilence(static_cast<std::uint64_t>(23 * clockPeriod(40) + 7 * clockPeriod(40)));
    EXPECT_EQ(slow.status(), Status::Locked);
    slow.checkSilence(static_cast<std::uint64_t>(23 * clockPeriod(40) + 8.5 * clockPeriod(40)));
    EXPECT_EQ(slow.status(), Status::Lost);
}

TEST(MpcClockFollower, AClockEarlierThanTheLastIsLost)
{
    MpcClockFollower f;
    startAndClock(f, 5000, 918.75, 10, [](unsigned) {});
    f.event(message(msg::clock, 5000));
    EXPECT_EQ(f.status(), Status::Lost);
    EXPECT_FALSE(f.locked());
}

TEST(MpcClockFollower, TransportMessagesMoveTheStatusAndTheEpoch)
{
    MpcClockFollower f;
    f.event(message(msg::clock, 100));
    EXPECT_EQ(f.status(), Status::WaitStart); // no transport yet
    EXPECT_EQ(f.total(), 1u);
    f.event(message(msg::resume, 200)); // continue without a position to continue from
    EXPECT_EQ(f.status(), Status::WaitStart);
    EXPECT_TRUE(f.running());

    startAndClock(f, 1000, 918.75, 24, [](unsigned) {});
    ASSERT_EQ(f.status(), Status::Locked);
    std::uint64_t epoch = f.epoch();
    f.event(message(msg::stop, 30000));
    EXPECT_EQ(f.status(), Status::Stopped);
    EXPECT_FALSE(f.running());
    EXPECT_EQ(f.epoch(), ++epoch);
    f.event(message(msg::clock, 31000)); // clocks while stopped keep it stopped
    EXPECT_EQ(f.status(), Status::Stopped);

    f.event(message(msg::resume, 40000));
    EXPECT_EQ(f.status(), Status::WaitClock);
    EXPECT_EQ(f.epoch(), ++epoch);
    for (unsigned k = 0; k < 24; ++k)
        f.event(message(msg::clock, 40000 + k * 918.75));
    EXPECT_EQ(f.status(), Status::Locked);

    f.lose();
    EXPECT_EQ(f.status(), Status::Lost);
    EXPECT_EQ(f.epoch(), ++epoch);
    EXPECT_EQ(f.sample(50000).beat, 0.0);
}

TEST(MpcClockFollower, TheFitFollowsATempoChangeWithinItsWindow)
{
    MpcClockFollower f;
    startAndClock(f, 0, clockPeriod(100), 48, [](unsigned) {});
    EXPECT_NEAR(f.sample(0).bpm, 100.0, 0.01);
    const double from = 47 * clockPeriod(100);
    for (unsigned k = 1; k <= 48; ++k)
        f.event(message(msg::clock, from + k * clockPeriod(150)));
    EXPECT_NEAR(f.sample(0).bpm, 150.0, 0.05);
}

} // namespace
} // namespace zolt
