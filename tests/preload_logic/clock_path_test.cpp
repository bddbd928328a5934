// The host's clock from its sequencer output to the sequencer: traced by the
// probe, followed through the gate and the clock queue by the audio side.
#include "performance_fixture.h"

#include "zolt/clock_gate.h"
#include "zolt/clock_output.h"
#include "zolt/midi_clock_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt {
namespace {

using testing::hostClock;
using testing::Performance;

// The same call-kind numbers the probe tests use for direct and buffered sequencer output.
constexpr std::uint64_t direct = 2, buffered = 3;

// Wires the gate, the probe and the performance's MIDI side into one ClockOutput, so that each
// host event is traced, filtered and passed on to the sequencer.
struct ClockPath {
    Performance performance;
    MpcClockGate gate;
    std::unique_ptr<host::ClockProbeState> trace = std::make_unique<host::ClockProbeState>();
    MidiClockProbe probe{*trace};
    ClockOutput output{&gate, &probe, performance.midi.get()};
    // Two objects give two distinct handle addresses for two sequencer outputs.
    const int hostSeq = 0, otherSeq = 0;

    // The host sends `ev` directly at device frame `frame`.
    void send(const void* handle, snd_seq_event_t ev, std::uint64_t frame, std::uint64_t api = direct)
    {
        // The ns argument is the frame offset by 1000, so ns and audio frame move together. 28 is
        // a successful return for the full record.
        output.sequencerEvent(handle, api, &ev, sizeof ev, 28, 1000 + frame, frame);
    }
    // Start and `count` clocks at 120 BPM from device frame `from`.
    void play(const void* handle, std::uint64_t from, unsigned count, std::uint8_t queue = SND_SEQ_QUEUE_DIRECT)
    {
        snd_seq_event_t start = hostClock(SND_SEQ_EVENT_START);
        start.queue = queue;
        send(handle, start, from);
        // At 44100 frames a second, 120 BPM gives 2 beats x 24 clocks = 48 clocks a second, so one
        // clock every 44100 / 48 = 918.75 frames, rounded for each clock.
        for (unsigned k = 0; k < count; ++k) {
            snd_seq_event_t clock = hostClock(SND_SEQ_EVENT_CLOCK);
            clock.queue = queue;
            send(handle, clock, from + static_cast<std::uint64_t>(std::llround(k * 918.75)));
        }
    }
    std::uint32_t status() const { return performance.capture->sequence.syncStatus.load(); }
};

TEST(ClockPath, TheHostsDirectClockLocksTheSequencerAndTheEngine)
{
    ClockPath c;
    c.performance.block();
    // Opening one sequencer output gives it two lanes, direct and then buffered, both with its
    // client id 129.
    c.output.sequencerOpened(&c.hostSeq, 129, "OWN_SEQ");
    EXPECT_EQ(c.trace->issued.load(), 2u);
    EXPECT_EQ(c.trace->lanes[0].api.load(), direct);
    EXPECT_EQ(c.trace->lanes[1].api.load(), buffered);
    EXPECT_EQ(c.trace->lanes[0].client.load(), 129u);
    c.play(&c.hostSeq, 128, 24);
    c.performance.block();
    EXPECT_EQ(c.status(), 3u);
    EXPECT_NEAR(c.performance.target.engine->tempo(), 120.0f, 0.01f);
    EXPECT_EQ(c.trace->lanes[0].clocks.load(), 24u);
    EXPECT_EQ(c.trace->lanes[0].starts.load(), 1u);
    // startAudio is the device frame the start was sent at.
    EXPECT_EQ(c.trace->lanes[0].startAudio.load(), 128u);
}

TEST(ClockPath, AScheduledClockIsTracedButNotFollowed)
{
    ClockPath c;
    c.performance.block();
    c.output.sequencerOpened(&c.hostSeq, 129, "OWN_SEQ");
    c.play(&c.hostSeq, 128, 30, 0);
    c.performance.block();
    EXPECT_EQ(c.trace->lanes[0].clocks.load(), 30u);
    // 30 clocks plus the start, all on queue 0, are refused by the gate, yet the probe still
    // traces all 30 clocks.
    EXPECT_EQ(c.gate.rejected(), 31u);
    EXPECT_EQ(c.status(), 2u); // still waiting for a start
    // Buffered output is traced on its own lane and never followed.
    c.play(&c.hostSeq, 40000, 30);
    EXPECT_EQ(c.gate.rejected(), 31u);
    snd_seq_event_t clock = hostClock(SND_SEQ_EVENT_CLOCK);
    c.send(&c.hostSeq, clock, 70000, buffered);
    EXPECT_EQ(c.trace->lanes[1].clocks.load(), 1u);
}

TEST(ClockPath, ASecondOutputIsIgnoredAndClosingTheFollowedOneLosesTheClock)
{
    ClockPath c;
    c.performance.block();
    c.output.sequencerOpened(&c.hostSeq, 129, "OWN_SEQ");
    c.output.sequencerOpened(&c.otherSeq, 130, "OTHER");
    c.play(&c.hostSeq, 128, 24);
    c.play(&c.otherSeq, 128, 24); // a clock of another application
    // hostSeq's clock passes first and so is followed. The other output's start and 24 clocks make
    // 25 rejections.
    EXPECT_EQ(c.gate.rejected(), 25u);
    c.performance.block();
    EXPECT_EQ(c.status(), 3u);
    c.output.sequencerClosed(&c.otherSeq);
    c.performance.block();
    EXPECT_EQ(c.status(), 3u);
    // Closing the followed output closes both of its lanes and changes the sync status, with one
    // sync drop counted.
    c.output.sequencerClosed(&c.hostSeq);
    EXPECT_EQ(c.trace->lanes[0].closed.load(), 1u);
    EXPECT_EQ(c.trace->lanes[1].closed.load(), 1u);
    c.performance.block();
    EXPECT_EQ(c.status(), 5u);
    EXPECT_EQ(c.performance.capture->sequence.syncDrops.load(), 1u);
}

TEST(ClockPath, RawOutputIsTracedOnItsOwnLane)
{
    ClockPath c;
    const int raw = 0;
    // A raw open gets call kind 1 and keeps its card number, 900.
    c.output.rawOpened(&raw, 900, "OWN_RAW");
    EXPECT_EQ(c.trace->lanes[0].api.load(), 1u);
    EXPECT_EQ(c.trace->lanes[0].card.load(), 900u);
    const unsigned char bytes[] = {0xFA, 0xF8, 0xFC};
    c.output.rawWrite(&raw, bytes, 3, 2, 5000, 64);
    EXPECT_EQ(c.trace->lanes[0].starts.load(), 1u);
    EXPECT_EQ(c.trace->lanes[0].clocks.load(), 1u);
    EXPECT_EQ(c.trace->lanes[0].stops.load(), 0u);
    c.output.rawClosed(&raw);
    EXPECT_EQ(c.trace->lanes[0].closed.load(), 1u);
    // A card of -1 is recorded as 256. The reopen takes lane 1 because the closed lane 0 is not
    // reused.
    c.output.rawOpened(&raw, -1, "UNKNOWN");
    EXPECT_EQ(c.trace->lanes[1].card.load(), 256u);
}

} // namespace
} // namespace zolt
