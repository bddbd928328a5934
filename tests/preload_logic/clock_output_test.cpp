// What the host's MIDI output carries: the clock gate picks the host's own
// clock from one handle, the probe traces every clock message per lane.
#include "seq_records.h"

#include "zolt/clock_gate.h"
#include "zolt/midi_clock_probe.h"
#include "zolt/seq_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace zolt {
namespace {

using testing::hostClock;
using testing::songPosition;

// Two distinct objects give two distinct addresses to serve as handles, so the same value 0 in
// both does not matter.
const int handleA = 0, handleB = 0;
const void* const a = &handleA;
const void* const b = &handleB;

// Wraps the gate call so that each case only names the handle and the record. result is what the
// real send call returned: the default 28 is a successful return, and a negative value marks a
// failed call.
bool pass(MpcClockGate& gate, const void* h, const snd_seq_event_t& ev, MpcClockEvent& out, long result = 28)
{
    return gate.accept(h, &ev, sizeof ev, result, out);
}

TEST(SeqEvent, DecodesTheFieldsOfTheRecord)
{
    snd_seq_event_t ev = testing::inputEvent(SND_SEQ_EVENT_CONTROLLER, 42, 129, 3);
    // Sets a flags value that is neither the variable-length flag nor a time-stamp flag, so the
    // later fixedLength() check isolates that one bit.
    ev.flags = 0x10;
    ev.tag = 7;
    ev.time.tick = 0x01020304;
    ev.data.control.channel = 5;
    ev.data.control.param = 74;
    ev.data.control.value = -3;
    SeqEvent e;
    ASSERT_TRUE(decodeSeqEvent(&ev, sizeof ev, e));
    EXPECT_EQ(e.type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(e.flags, 0x10);
    EXPECT_EQ(e.tag, 7);
    EXPECT_EQ(e.queue, SND_SEQ_QUEUE_DIRECT);
    // Only the low 32 bits of the decoded time are compared, since only the tick half was written.
    EXPECT_EQ(e.time & 0xFFFFFFFFu, 0x01020304u);
    EXPECT_EQ(e.sourceClient, 42);
    EXPECT_EQ(e.destClient, 129);
    EXPECT_EQ(e.destPort, 3);
    EXPECT_EQ(e.channel, 5);
    EXPECT_EQ(e.param, 74u);
    EXPECT_EQ(e.value, -3);
    EXPECT_TRUE(e.complete());
    EXPECT_TRUE(e.fixedLength()); // the priority bit says nothing about the length
    // Switching to the variable-length flag must flip fixedLength(), which shows the decoder reads
    // the length bits of flags.
    ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    ASSERT_TRUE(decodeSeqEvent(&ev, sizeof ev, e));
    EXPECT_FALSE(e.fixedLength());
}

// A record shorter than the full event fills only the fields its bytes cover and marks the result
// incomplete.
TEST(SeqEvent, ShortRecordsReadOnlyTheirOwnBytes)
{
    snd_seq_event_t ev = testing::inputEvent(SND_SEQ_EVENT_NOTEON, 1, 2);
    ev.data.note.note = 60;
    // value shares the data union with the note fields, so a 99 here would show up in e.value if
    // the decoder read past the given length.
    ev.data.control.value = 99;
    SeqEvent e;
    // A null record and a 15-byte record, which is shorter than the header, both fail.
    EXPECT_FALSE(decodeSeqEvent(nullptr, 28, e));
    EXPECT_FALSE(decodeSeqEvent(&ev, 15, e));
    // With 18 bytes the record ends after the note byte, so the note decodes to 60 while velocity
    // and value stay zero.
    ASSERT_TRUE(decodeSeqEvent(&ev, 18, e));
    EXPECT_EQ(e.note, 60);
    EXPECT_EQ(e.velocity, 0);
    EXPECT_EQ(e.value, 0);
    EXPECT_FALSE(e.complete());
}

// Registers handle a with client 129, then maps each ALSA transport type to its MIDI status byte:
// 248 clock, 250 start, 251 continue, 252 stop, 242 song position.
TEST(MpcClockGate, OnlyTheHostsOwnDirectClockPasses)
{
    MpcClockGate gate;
    ASSERT_TRUE(gate.add(a, 129));
    // A second add of the same handle is refused.
    EXPECT_FALSE(gate.add(a, 129)); // once
    MpcClockEvent out;
    struct Case {
        std::uint8_t type;
        std::uint32_t message;
    };
    for (const Case c : {Case{SND_SEQ_EVENT_CLOCK, 248}, Case{SND_SEQ_EVENT_START, 250},
                         Case{SND_SEQ_EVENT_CONTINUE, 251}, Case{SND_SEQ_EVENT_STOP, 252}}) {
        ASSERT_TRUE(pass(gate, a, hostClock(c.type), out)) << int(c.type);
        EXPECT_EQ(out.type, c.message);
    }
    ASSERT_TRUE(pass(gate, a, hostClock(SND_SEQ_EVENT_CLOCK, 129), out)); // from its own client id
    // A song position is checked both for the status 242 and for the position it carries.
    ASSERT_TRUE(pass(gate, a, songPosition(16), out));
    EXPECT_EQ(out.type, 242u);
    EXPECT_EQ(out.position, 16u);
    EXPECT_EQ(gate.rejected(), 0u);

    // Refused, each counted as a rejected clock message.
    snd_seq_event_t scheduled = hostClock(SND_SEQ_EVENT_CLOCK);
    // Each copy changes one field away from the accepted record: a queue other than direct, a
    // source port of 0, another source client, a single destination client, or a real-time stamp
    // flag.
    scheduled.queue = 0;
    snd_seq_event_t otherPort = hostClock(SND_SEQ_EVENT_CLOCK);
    otherPort.source.port = 0;
    snd_seq_event_t otherClient = hostClock(SND_SEQ_EVENT_CLOCK, 77);
    snd_seq_event_t toOne = hostClock(SND_SEQ_EVENT_CLOCK);
    toOne.dest.client = 20;
    snd_seq_event_t flagged = hostClock(SND_SEQ_EVENT_CLOCK);
    flagged.flags = SND_SEQ_TIME_STAMP_REAL;
    int refused = 0;
    // Song positions of 16384 and -1 fall outside the 14-bit MIDI range of 0 to 16383, so they are
    // refused like the malformed clocks.
    for (const snd_seq_event_t& ev : {scheduled, otherPort, otherClient, toOne, flagged, songPosition(16384),
                                      songPosition(-1)}) {
        EXPECT_FALSE(pass(gate, a, ev, out));
        ++refused;
    }
    // A failed call is refused and counted.
    EXPECT_FALSE(pass(gate, a, hostClock(SND_SEQ_EVENT_CLOCK), out, -11)); // the real call failed
    // A 27-byte record, one byte short, is refused but not counted: seven refusals plus the failed
    // call give the expected 8.
    EXPECT_FALSE(gate.accept(a, &scheduled, 27, 28, out));                 // short record
    EXPECT_EQ(gate.rejected(), static_cast<std::uint32_t>(refused + 1));
    // Other types are not clock messages: refused, not counted.
    EXPECT_FALSE(pass(gate, a, hostClock(SND_SEQ_EVENT_NOTEON), out));
    EXPECT_EQ(gate.rejected(), static_cast<std::uint32_t>(refused + 1));
    // An unregistered handle.
    EXPECT_FALSE(pass(gate, b, hostClock(SND_SEQ_EVENT_CLOCK), out));
}

// Once one handle's clock has passed, only that handle is followed. Clocks from the other
// registered handles are refused and counted until the followed handle is closed.
TEST(MpcClockGate, TheFirstHandleWhoseClockPassesIsFollowedUntilItCloses)
{
    MpcClockGate gate;
    ASSERT_TRUE(gate.add(a, 129));
    ASSERT_TRUE(gate.add(b, 130));
    MpcClockEvent out;
    // b passes first, so it becomes the followed handle even though a was registered first.
    ASSERT_TRUE(pass(gate, b, hostClock(SND_SEQ_EVENT_CLOCK), out));
    EXPECT_FALSE(pass(gate, a, hostClock(SND_SEQ_EVENT_CLOCK), out));
    EXPECT_EQ(gate.rejected(), 1u);
    // closed() reports true only for the followed handle. After it, b's own clocks are refused as
    // well.
    EXPECT_FALSE(gate.closed(a)); // not the followed one
    EXPECT_TRUE(gate.closed(b));
    EXPECT_FALSE(pass(gate, b, hostClock(SND_SEQ_EVENT_CLOCK), out));
    // A new output may be followed now.
    const int c = 0;
    // Once b is closed, a handle added later can become the followed one.
    ASSERT_TRUE(gate.add(&c, 131));
    EXPECT_TRUE(pass(gate, &c, hostClock(SND_SEQ_EVENT_CLOCK), out));
}

// The 25th add fails and is counted in dropped(). A null handle and client id 256 are refused as
// well, and none of this disables the gate.
TEST(MpcClockGate, TwentyFourHandlesAtMost)
{
    MpcClockGate gate;
    int handles[25];
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(gate.add(&handles[i], i));
    EXPECT_FALSE(gate.add(&handles[24], 24));
    EXPECT_EQ(gate.dropped(), 1u);
    EXPECT_FALSE(gate.add(nullptr, 1));
    // 256 also serves as the no-client value in the probe's raw lanes.
    EXPECT_FALSE(gate.add(&handles[24], 256)); // no client id
    EXPECT_FALSE(gate.disabled());
}

// The probe keeps a reference to *state. Declaring state first makes it exist before probe is
// built.
struct ProbeFixture : ::testing::Test {
    std::unique_ptr<host::ClockProbeState> state = std::make_unique<host::ClockProbeState>();
    MidiClockProbe probe{*state};
    // The call kinds passed to the probe: 1 for raw, 2 for direct sequencer output, 3 for buffered
    // sequencer output.
    static constexpr std::uint64_t raw = 1, direct = 2, buffered = 3;

    const host::ClockProbeLane& lane(unsigned i) const { return state->lanes[i]; }
};

TEST_F(ProbeFixture, LanesOpenOncePerHandleAndCallKind)
{
    // Only the first open of each pair of handle and call kind gets a lane. A repeat, a null
    // handle, and kinds 0 and 4 open nothing, so two lanes are issued.
    probe.opened(a, direct, 256, 129, 256, "a very long device name that does not fit");
    probe.opened(a, buffered, 256, 129, 256, "seq");
    probe.opened(a, direct, 256, 129, 256, "again");
    probe.opened(nullptr, direct, 256, 1, 256, "none");
    probe.opened(b, 0, 256, 1, 256, "api 0");
    probe.opened(b, 4, 256, 1, 256, "api 4");
    EXPECT_EQ(state->issued.load(), 2u);
    EXPECT_EQ(lane(0).api.load(), direct);
    EXPECT_EQ(lane(0).client.load(), 129u);
    EXPECT_EQ(lane(0).ready.load(), 1u);
    // The name is stored in four 64-bit words, 32 bytes in all. The extra 33rd byte keeps the copy
    // terminated.
    char name[33] = {};
    for (unsigned w = 0; w < 4; ++w) {
        const std::uint64_t word = lane(0).name[w].load();
        std::memcpy(name + 8 * w, &word, 8);
    }
    // Only 31 characters are kept, which leaves the last stored byte for the terminator.
    EXPECT_STREQ(name, "a very long device name that do"); // 31 bytes
    probe.closed(a, direct);
    EXPECT_EQ(lane(0).closed.load(), 1u);
    probe.opened(a, direct, 256, 129, 256, "reopened"); // a closed lane is not reused
    EXPECT_EQ(state->issued.load(), 3u);

    // The three earlier lanes plus 24 new opens reach the limit of 24 issued lanes, and the 3
    // opens left over are counted as dropped.
    int more[24];
    for (int& h : more)
        probe.opened(&h, raw, 0, 256, 256, "raw");
    EXPECT_EQ(state->issued.load(), 24u);
    EXPECT_EQ(state->dropped.load(), 3u);
}

// Each call is counted, and clock messages are traced into per-lane totals, interval statistics
// and a history.
TEST_F(ProbeFixture, SequencerEventsAreCountedAndTheClockMessagesTraced)
{
    probe.opened(a, direct, 256, 129, 256, "seq");
    snd_seq_event_t clock = hostClock(SND_SEQ_EVENT_CLOCK);
    clock.time.tick = 1234;
    probe.seq(a, direct, &clock, sizeof clock, 28, 1000, 50);
    // Intervals are measured between the ns arguments: 21000-1000 = 20000 and 26000-21000 = 5000,
    // which gives a sum of 25000, a minimum of 5000 and a maximum of 20000.
    probe.seq(a, direct, &clock, sizeof clock, 28, 21000, 900);
    probe.seq(a, direct, &clock, sizeof clock, 28, 26000, 1000);
    const auto& l = lane(0);
    EXPECT_EQ(l.calls.load(), 3u);
    EXPECT_EQ(l.units.load(), 3u);
    EXPECT_EQ(l.clocks.load(), 3u);
    EXPECT_EQ(l.intervals.load(), 2u);
    EXPECT_EQ(l.intervalSum.load(), 25000u);
    EXPECT_EQ(l.intervalMin.load(), 5000u);
    EXPECT_EQ(l.intervalMax.load(), 20000u);
    EXPECT_EQ(l.firstNs.load(), 1000u);
    EXPECT_EQ(l.lastNs.load(), 26000u);
    ASSERT_EQ(l.historyCount.load(), 3u);
    const auto& first = l.history[0];
    EXPECT_EQ(first.serial.load(), 1u);
    EXPECT_EQ(first.type.load(), 248u);
    EXPECT_EQ(first.ns.load(), 1000u);
    EXPECT_EQ(first.audioFrame.load(), 50u);
    EXPECT_EQ(first.detail.load(), 1234u);
    // The whole expected schedule word is compared at once, in the packed form the probe records.
    EXPECT_EQ(first.schedule.load(), 36u | 253u << 24 | 2ull << 40 | 254ull << 48 | 253ull << 56);

    // A scheduled clock is traced too (the gate alone refuses it).
    snd_seq_event_t scheduled = clock;
    // The probe records what was sent, whatever the gate decides.
    scheduled.queue = 0;
    probe.seq(a, direct, &scheduled, sizeof scheduled, 28, 30000, 0);
    EXPECT_EQ(l.clocks.load(), 4u);

    snd_seq_event_t start = hostClock(SND_SEQ_EVENT_START);
    // A start also records its ns and its audio frame, here 40000 and 4410.
    probe.seq(a, direct, &start, sizeof start, 28, 40000, 4410);
    EXPECT_EQ(l.starts.load(), 1u);
    EXPECT_EQ(l.startNs.load(), 40000u);
    EXPECT_EQ(l.startAudio.load(), 4410u);
    snd_seq_event_t position = songPosition(16);
    probe.seq(a, direct, &position, sizeof position, 28, 41000, 0);
    EXPECT_EQ(l.positions.load(), 1u);
    EXPECT_EQ(l.sppValue.load(), 16u);
    snd_seq_event_t wild = songPosition(20000);
    // A position of 20000 is beyond 14 bits, and a 12-byte record is shorter than the header. Both
    // count as invalid and are not traced.
    probe.seq(a, direct, &wild, sizeof wild, 28, 42000, 0);
    probe.seq(a, direct, &clock, 12, 28, 43000, 0); // shorter than the header
    EXPECT_EQ(l.invalid.load(), 2u);
    snd_seq_event_t note = hostClock(SND_SEQ_EVENT_NOTEON);
    probe.seq(a, direct, &note, sizeof note, 28, 44000, 0); // counted, not traced
    // A negative result counts as an error. Ten calls in all, of which only three clocks, the
    // scheduled clock, the start and the position (six) reach the history.
    probe.seq(a, direct, &clock, sizeof clock, -32, 45000, 0);
    EXPECT_EQ(l.errors.load(), 1u);
    EXPECT_EQ(l.calls.load(), 10u);
    EXPECT_EQ(l.historyCount.load(), 6u);

    // Handle a has no buffered lane and b has no lane at all, so both calls count as untracked.
    probe.seq(a, buffered, &clock, sizeof clock, 0, 46000, 0); // no buffered lane for it
    probe.seq(b, direct, &clock, sizeof clock, 28, 46000, 0);
    EXPECT_EQ(state->untracked.load(), 2u);
}

// Only the first 2 of the 3 bytes were taken, so start and clock are traced but the stop byte is
// not. units counts the bytes taken.
TEST_F(ProbeFixture, ARawWriteTracesOnlyTheBytesTheDeviceTook)
{
    probe.opened(a, raw, 900, 256, 256, "OWN_RAW");
    const unsigned char bytes[] = {0xFA, 0xF8, 0xFC};
    probe.raw(a, bytes, 3, 2, 1000, 10);
    const auto& l = lane(0);
    EXPECT_EQ(l.starts.load(), 1u);
    EXPECT_EQ(l.clocks.load(), 1u);
    EXPECT_EQ(l.stops.load(), 0u);
    EXPECT_EQ(l.units.load(), 2u);
    probe.raw(a, bytes, 2, -11, 2000, 10); // a failed write traces nothing
    EXPECT_EQ(l.clocks.load(), 1u);
    EXPECT_EQ(l.errors.load(), 1u);
    // A return of 3 for a 2-byte write is counted as invalid and traces nothing, but still counts
    // as a call.
    probe.raw(a, bytes, 2, 3, 3000, 10); // more than asked: impossible
    EXPECT_EQ(l.invalid.load(), 1u);
    EXPECT_EQ(l.clocks.load(), 1u);
    EXPECT_EQ(l.calls.load(), 3u);
}

// Real-time bytes may appear between a song position's data bytes. A new status byte abandons the
// song position it interrupts.
TEST_F(ProbeFixture, RawSongPositionsAndRealTimeBytesBetweenItsDataBytes)
{
    probe.opened(a, raw, 0, 256, 256, "raw");
    const auto& l = lane(0);
    // Song position 0x81 = 129 sixteenths, split by a clock; then a note on
    // (not a clock message) and a song position interrupted by a status byte.
    const unsigned char bytes[] = {0xF2, 0x01, 0xF8, 0x01, 0x90, 0x40, 0x7F, 0xF2, 0x05, 0x80, 0x10, 0xF8};
    // The clock between the data bytes is traced before the position completes, so the history
    // reads clock, position, clock. The value is 0x01 + 0x01 x 128 = 129.
    probe.raw(a, bytes, sizeof bytes, sizeof bytes, 5000, 0);
    EXPECT_EQ(l.positions.load(), 1u);
    EXPECT_EQ(l.sppValue.load(), 129u);
    EXPECT_EQ(l.clocks.load(), 2u);
    // The second clock shares a call with the first, so it is counted in sameCallClocks instead of
    // giving an interval.
    EXPECT_EQ(l.sameCallClocks.load(), 1u);
    EXPECT_EQ(l.intervals.load(), 0u); // two clocks in one call have no interval
    EXPECT_EQ(l.historyCount.load(), 3u);
    EXPECT_EQ(l.history[1].type.load(), 242u);
    EXPECT_EQ(l.history[1].detail.load(), 129u);
    // A song position whose bytes come in two writes.
    const unsigned char head[] = {0xF2, 0x10};
    const unsigned char tail[] = {0x00};
    probe.raw(a, head, 2, 2, 6000, 0);
    // The parser keeps its state across calls, so the tail completes 0x10 + 0 x 128 = 16.
    probe.raw(a, tail, 1, 1, 7000, 0);
    EXPECT_EQ(l.positions.load(), 2u);
    EXPECT_EQ(l.sppValue.load(), 16u);
    // A write beyond 4096 bytes is not parsed and resets the parser.
    std::vector<unsigned char> big(5000, 0xF8);
    probe.raw(a, head, 2, 2, 8000, 0);
    // The 5000-byte write is counted invalid and none of its clocks are traced. The reset drops
    // the pending song position, so the later tail completes nothing.
    probe.raw(a, big.data(), big.size(), static_cast<long>(big.size()), 9000, 0);
    probe.raw(a, tail, 1, 1, 10000, 0);
    EXPECT_EQ(l.positions.load(), 2u);
    EXPECT_EQ(l.clocks.load(), 2u);
    EXPECT_EQ(l.invalid.load(), 1u);
}

// The history is a ring of 32 entries while historyCount keeps the total. Clock k lands at k % 32
// with serial k + 1, so after 40 clocks entries 8 to 39 remain.
TEST_F(ProbeFixture, TheHistoryKeepsTheLastThirtyTwoWithTheirSerials)
{
    probe.opened(a, raw, 0, 256, 256, "raw");
    const unsigned char clock[] = {0xF8};
    for (unsigned k = 0; k < 40; ++k)
        probe.raw(a, clock, 1, 1, 1000 + k, k);
    const auto& l = lane(0);
    EXPECT_EQ(l.historyCount.load(), 40u);
    for (unsigned k = 8; k < 40; ++k) {
        const auto& e = l.history[k % 32];
        EXPECT_EQ(e.serial.load(), k + 1);
        EXPECT_EQ(e.audioFrame.load(), k);
    }
}

} // namespace
} // namespace zolt
