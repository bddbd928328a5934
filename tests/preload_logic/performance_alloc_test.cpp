// Nothing the audio thread runs here allocates, and neither do the input
// and output paths the host's MIDI threads run: this binary counts every
// allocation while a performance plays notes, controllers, panel requests,
// sequencer commands and a followed clock, records into the pattern, and
// while the output side traces and gates clock messages.
#include "performance_fixture.h"

#include "support/allocation_counter.h"

#include "zolt/clock_gate.h"
#include "zolt/clock_output.h"
#include "zolt/midi_clock_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zolt {
namespace {

using testing::controller;
using testing::hostClock;
using testing::note;
using testing::Performance;

std::uint32_t sequencerKind(NativeSequence::Command c)
{
    return event_kind::sequencerFirst + static_cast<std::uint32_t>(c);
}

void hybridSound(host::PerformanceConfig& c)
{
    c.preset = 73;
    c.countIn = 1;
    c.metronome = 2;
    for (unsigned i = 0; i < host::sequenceStepCount; i += 2)
        c.steps[i] = (1u << 21) | (100u << 14) | (100u << 7) | (48 + i % 24);
}

TEST(PerformanceAllocation, PlayingRecordingAndFollowingTheClockNeverAllocate)
{
    Performance p(hybridSound);
    MpcClockGate gate;
    auto trace = std::make_unique<host::ClockProbeState>();
    MidiClockProbe probe(*trace);
    ClockOutput output(&gate, &probe, p.midi.get());
    const int hostSeq = 0, raw = 0;
    p.bind();
    output.sequencerOpened(&hostSeq, 129, "OWN_SEQ");
    output.rawOpened(&raw, 0, "RAW");
    p.block(); // the first block loads the sound and connects the sequencer

    const long before = zolt::testing::allocationCount();
    // Live recording on the internal clock, with count-in and metronome.
    p.midi->panel(sequencerKind(NativeSequence::Command::Arm), 0, 1);
    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    for (unsigned b = 0; b < 2000; ++b) {
        if (b % 7 == 0) {
            auto on = note(true, static_cast<std::uint8_t>(40 + b % 30), 90);
            p.send(on);
        }
        if (b % 7 == 3) {
            auto off = note(false, static_cast<std::uint8_t>(40 + (b - 3) % 30));
            p.send(off);
        }
        if (b % 50 == 0) {
            auto cc = controller(16 + b % 40, static_cast<std::int32_t>(b % 128));
            auto bend = testing::control(SND_SEQ_EVENT_PITCHBEND, 0, static_cast<std::int32_t>(b % 8000));
            auto wheel = controller(1, static_cast<std::int32_t>(b % 128));
            p.send(cc);
            p.send(bend);
            p.send(wheel);
            p.midi->panel(2, b % 352, b % 128);
            p.midi->panel(14, 50, 100);
            p.midi->panel(15, 50, 0);
        }
        p.block(b % 3 == 0 ? 24 : 128);
    }
    p.midi->panel(sequencerKind(NativeSequence::Command::Stop), 0, 0);
    p.midi->panel(sequencerKind(NativeSequence::Command::SetSync), 0, 1);
    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    p.block();

    // The host's clock drives the sequencer in sync mode.
    const unsigned char rawClock[] = {0xF8, 0xF2, 0x10, 0x00};
    snd_seq_event_t start = hostClock(SND_SEQ_EVENT_START);
    output.sequencerEvent(&hostSeq, 2, &start, sizeof start, 28, 1, p.target.accepted);
    double next = static_cast<double>(p.target.accepted);
    for (unsigned b = 0; b < 3000; ++b) {
        const double blockEnd = static_cast<double>(p.target.accepted + 128);
        while (next < blockEnd) {
            snd_seq_event_t clock = hostClock(SND_SEQ_EVENT_CLOCK);
            output.sequencerEvent(&hostSeq, 2, &clock, sizeof clock, 28, static_cast<std::uint64_t>(next), static_cast<std::uint64_t>(next));
            output.rawWrite(&raw, rawClock, sizeof rawClock, sizeof rawClock, static_cast<std::uint64_t>(next), 0);
            next += 918.75;
        }
        if (b % 11 == 0) {
            auto on = note(true, static_cast<std::uint8_t>(60 + b % 12), 80);
            auto off = note(false, static_cast<std::uint8_t>(60 + b % 12));
            p.send(on);
            p.send(off);
        }
        p.block();
    }
    const long during = zolt::testing::allocationCount() - before;
    EXPECT_EQ(during, 0);

    // The run did what it says: notes were recorded and the clock followed.
    EXPECT_EQ(p.capture->sequence.syncStatus.load(), 3u);
    EXPECT_EQ(p.capture->sequence.syncMode.load(), 1u);
    EXPECT_GT(p.stats.on.load(), 300u);
    EXPECT_EQ(p.stats.faults.load(), 0u);
    EXPECT_NE(p.midi->sequence().loopBeginFrame(), NativeSequence::unknownFrame);
    EXPECT_GT(trace->lanes[0].clocks.load(), 400u); // 3000 blocks of 128 frames at 918.75 a clock
    unsigned recorded = 0;
    for (unsigned s = 0; s < host::sequenceStepCount; ++s)
        recorded += host::stepOn(p.capture->sequence.steps[s].load()) ? 1 : 0;
    EXPECT_GT(recorded, 32u);
}

TEST(PerformanceAllocation, RecordingExportingAndTheLibraryExchangeNeverAllocate)
{
    testing::RecordingPerformance p([](host::PerformanceConfig& c) {
        hybridSound(c);
        c.tempo = 240;
        c.grid = 12;
    });
    host::PerformanceLibrary& lib = p.capture->library;
    lib.total.store(4);
    lib.waveCount.store(3);
    lib.projectCount.store(1);
    p.bind();
    p.block();
    // The watcher's side: what it takes out and what it answers, in storage
    // made before the count starts.
    auto chunk = std::make_unique<host::PerformanceChunk>();
    auto message = std::make_unique<host::LibraryMessage>();
    std::uint64_t chunks = 0, requests = 0;
    const auto watcher = [&] {
        while (p.capture->queue.pop(*chunk))
            ++chunks;
        while (lib.requests.pop(*message)) {
            ++requests;
            message->kind = static_cast<std::uint32_t>(message->kind == 3 ? host::LibraryKind::PadReady
                                                                          : host::LibraryKind::LoadSound);
            message->slot = 2;
            message->pad = lib.sourcePreviewSerial.load();
            message->generation = lib.generation.load();
            lib.responses.push(*message);
        }
    };

    const long before = zolt::testing::allocationCount();
    for (unsigned b = 0; b < 3000; ++b) {
        if (b % 400 == 0) { // the first note opens a take
            auto on = note(true, static_cast<std::uint8_t>(48 + b % 24), 100);
            p.send(on);
        }
        if (b % 400 == 40) {
            auto off = note(false, static_cast<std::uint8_t>(48 + (b - 40) % 24));
            p.send(off);
        }
        if (b % 500 == 250) {
            p.midi->panel(event_kind::libraryLoad, b % 4, 0);
            p.midi->panel(event_kind::libraryStore, lib.slot.load(), 0);
            p.midi->panel(event_kind::sourcePad, b % 16, 100);
            p.midi->panel(event_kind::sourceEntry, 1, 0);
        }
        if (b == 1200)
            p.midi->panel(event_kind::exportLoop, 0, 0);
        if (b == 1900)
            p.midi->panel(3, 0, 1); // the record control opens a take
        if (b == 2300)
            p.midi->panel(3, 0, 0);
        p.block();
        watcher();
    }
    const long during = zolt::testing::allocationCount() - before;
    EXPECT_EQ(during, 0);

    // It did what it says: takes, one complete export, answers taken.
    EXPECT_GE(p.state.takes.load(), 3u); // a phrase, the export, the record control
    EXPECT_EQ(p.capture->sequence.wavState.load(), 3u);
    EXPECT_GT(chunks, 1000u);
    EXPECT_GT(requests, 10u);
    EXPECT_GT(p.state.programChanges.load(), 3u);
    EXPECT_EQ(p.capture->fault.load(), 0u);
    EXPECT_EQ(p.state.captureFault.load(), 0u);
}

TEST(PerformanceAllocation, TheCounterSeesAllocations)
{
    const long before = zolt::testing::allocationCount();
    std::vector<float> v(100);
    EXPECT_GE(zolt::testing::allocationCount() - before, 1);
    EXPECT_EQ(v.size(), 100u);
}

} // namespace
} // namespace zolt
