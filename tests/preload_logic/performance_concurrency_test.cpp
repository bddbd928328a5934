// The performance's queues under real concurrency (run under
// ThreadSanitizer too): two host input threads and the audio thread at
// once, the host's clock from an output thread, and two output threads
// tracing at once. No note is lost or doubled, the order of each source is
// kept, and every busy guard is counted, never waited on.
#include "seq_records.h"

#include "zolt/clock_gate.h"
#include "zolt/clock_output.h"
#include "zolt/midi_clock_probe.h"
#include "zolt/performance_midi.h"
#include "zolt/performance_target.h"
#include "zolt/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace zolt {
namespace {

constexpr std::uint8_t sourceClient = 42, ownClient = 129;

// The mixer stand-in of the audio thread: checks that the notes of each
// source arrive once each and in the order they were sent.
struct CheckingTarget : PerformanceTarget {
    std::unique_ptr<Synth> engine = std::make_unique<Synth>(44100.0f);
    std::uint64_t expected[2] = {0, 0}; // next note number of each source
    std::uint64_t misordered = 0;
    std::uint64_t rendered = 0;

    Synth& synth() override { return *engine; }
    std::uint32_t remainingFrames() const override { return 0; }
    std::uint64_t renderedFrames() const override { return rendered; }
    std::uint64_t acceptedFrames() const override { return rendered; }
    std::uint64_t xrunCount() const override { return 0; }
    void midi(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) override
    {
        if (kind != engine_midi::noteOn)
            return;
        // Note i of a source is key i mod 128 with velocity 1 + (i / 128) mod 127.
        std::uint64_t& next = expected[channel == padChannel ? 1 : 0];
        if (note != next % 128 || value != 1 + (next / 128) % 127)
            ++misordered;
        ++next;
    }
    void setEnabled(bool) override {}
    void setMasterTarget(float) override {}
    void connect(NativeSequence*, TapFunction, void*) override {}
    bool previewActive() const override { return false; }
    void preview(unsigned) override {}
    bool admitBankSlot(unsigned) override { return true; }
    void stopPreview() override {}
};

struct Stress {
    host::SeqStats stats;
    host::PerformanceState state;
    host::PerformanceConfig cfg;
    std::unique_ptr<PerformanceMidi> midi;
    CheckingTarget target;
    std::mutex inputMutex; // the library's process-wide input mutex
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> applies{0};
    std::uint64_t blockFrames = 128; // frames the audio side renders per block
    const int handle = 0;

    Stress()
    {
        cfg.capture = 0;
        midi = std::make_unique<PerformanceMidi>(stats, state, nullptr, cfg);
        midi->opened(&handle, sourceClient, ownClient, 0, true);
    }

    void audio()
    {
        while (!done.load(std::memory_order_acquire)) {
            midi->apply(target);
            target.rendered += blockFrames;
            applies.fetch_add(1, std::memory_order_release);
        }
        midi->apply(target); // what is left
        midi->apply(target);
        midi->apply(target);
        midi->apply(target);
    }

    // Waits until the audio side is at most `window` events behind `sent`.
    void pace(std::uint64_t sent, std::uint64_t window)
    {
        while (sent > stats.consumed.load(std::memory_order_relaxed) + window)
            std::this_thread::yield();
    }
};

TEST(PerformanceConcurrency, TwoInputThreadsAndTheAudioThreadLoseNoNote)
{
    Stress s;
    constexpr std::uint64_t notes = 20000; // per source
    std::atomic<std::uint64_t> sent{0};
    std::thread audio([&] { s.audio(); });
    // The host's sequencer input.
    std::thread sequencer([&] {
        for (std::uint64_t i = 0; i < notes; ++i) {
            snd_seq_event_t on = testing::inputEvent(SND_SEQ_EVENT_NOTEON, sourceClient, ownClient);
            on.data.note.note = static_cast<std::uint8_t>(i % 128);
            on.data.note.velocity = static_cast<std::uint8_t>(1 + (i / 128) % 127);
            snd_seq_event_t off = on;
            off.type = SND_SEQ_EVENT_NOTEOFF;
            {
                std::lock_guard<std::mutex> lock(s.inputMutex);
                s.midi->read(&s.handle, 0, &on, sizeof on);
                s.midi->read(&s.handle, 0, &off, sizeof off);
            }
            s.pace(sent.fetch_add(2) + 2, 300);
        }
    });
    // The control surface's pads, through the panel.
    std::thread pads([&] {
        for (std::uint64_t i = 0; i < notes; ++i) {
            {
                std::lock_guard<std::mutex> lock(s.inputMutex);
                s.midi->panel(14, static_cast<std::uint32_t>(i % 128), static_cast<std::uint32_t>(1 + (i / 128) % 127));
                s.midi->panel(15, static_cast<std::uint32_t>(i % 128), 0);
            }
            s.pace(sent.fetch_add(2) + 2, 300);
        }
    });
    sequencer.join();
    pads.join();
    s.pace(sent.load(), 0);
    s.done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(s.target.expected[0], notes);
    EXPECT_EQ(s.target.expected[1], notes);
    EXPECT_EQ(s.target.misordered, 0u);
    EXPECT_EQ(s.stats.faults.load(), 0u);
    EXPECT_EQ(s.stats.dropped.load(), 0u);
    EXPECT_EQ(s.stats.consumed.load(), 4 * notes);
    EXPECT_EQ(s.stats.on.load(), notes);
}

TEST(PerformanceConcurrency, TheHostsClockReachesTheFollowerWithoutAGap)
{
    Stress s;
    s.blockFrames = 0; // the render timeline stands still: the clock is never silent for it
    MpcClockGate gate;
    ClockOutput output(&gate, nullptr, s.midi.get());
    const int hostSeq = 0;
    output.sequencerOpened(&hostSeq, ownClient, "OWN_SEQ");
    constexpr unsigned clocks = 6000;
    std::thread audio([&] { s.audio(); });
    std::thread sender([&] {
        snd_seq_event_t start = testing::hostClock(SND_SEQ_EVENT_START);
        output.sequencerEvent(&hostSeq, 2, &start, sizeof start, 28, 0, 0);
        for (unsigned k = 0; k < clocks; ++k) {
            snd_seq_event_t clock = testing::hostClock(SND_SEQ_EVENT_CLOCK);
            output.sequencerEvent(&hostSeq, 2, &clock, sizeof clock, 28, k, k * 918);
            if (k % 100 == 99) {
                // A burst is drained by the second block that starts after it.
                const std::uint64_t at = s.applies.load(std::memory_order_acquire);
                while (s.applies.load(std::memory_order_acquire) < at + 2)
                    std::this_thread::yield();
            }
        }
        const std::uint64_t at = s.applies.load(std::memory_order_acquire);
        while (s.applies.load(std::memory_order_acquire) < at + 2)
            std::this_thread::yield();
    });
    sender.join();
    s.done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(s.midi->clock().total(), clocks);
    EXPECT_EQ(s.midi->clock().status(), MpcClockFollower::Status::Locked);
}

TEST(PerformanceConcurrency, OutputThreadsTracingAtOnceCountEveryCall)
{
    auto trace = std::make_unique<host::ClockProbeState>();
    MidiClockProbe probe(*trace);
    MpcClockGate gate;
    ClockOutput output(&gate, &probe, nullptr);
    const int first = 0, second = 0;
    output.sequencerOpened(&first, 1, "A");
    output.sequencerOpened(&second, 2, "B");
    constexpr unsigned calls = 20000;
    auto send = [&](const void* handle) {
        for (unsigned k = 0; k < calls; ++k) {
            snd_seq_event_t clock = testing::hostClock(SND_SEQ_EVENT_CLOCK);
            output.sequencerEvent(handle, 2, &clock, sizeof clock, 28, k + 1, k);
        }
    };
    std::thread a(send, &first);
    std::thread b(send, &second);
    a.join();
    b.join();
    const std::uint64_t traced = trace->lanes[0].calls.load() + trace->lanes[2].calls.load();
    EXPECT_EQ(traced + trace->contention.load(), 2u * calls);
    EXPECT_EQ(trace->lanes[0].clocks.load(), trace->lanes[0].calls.load());
    EXPECT_EQ(trace->lanes[0].historyCount.load(), trace->lanes[0].clocks.load());
    EXPECT_FALSE(gate.disabled());
}

} // namespace
} // namespace zolt
