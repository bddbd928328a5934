// The MIDI interposers' part over the library's state, in-process: the
// missing-function rule of every one of them, and nested calls (a real
// function that calls an interposed one again) observed once.
#include <gtest/gtest.h>

#include "midi_calls.h"
#include "panel_wiring.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace zolt;
using namespace zolt::host;

TEST(MidiCalls, MissingRealFunctionsAnswerEnosys)
{
    // The library passive, nothing resolved.
    auto lib = std::make_unique<ObserverLibrary>();
    snd_seq_t* seq = nullptr;
    snd_seq_event_t* ev = nullptr;
    snd_rawmidi_t* raw = nullptr;
    unsigned char bytes[4] = {};
    struct Case {
        const char* name;
        std::function<long()> call;
    } cases[] = {
        {"snd_seq_open", [&] { return observedSeqOpen(*lib, &seq, "default", SND_SEQ_OPEN_DUPLEX, 0); }},
        {"snd_seq_close", [&] { return observedSeqClose(*lib, seq); }},
        {"snd_seq_event_input", [&] { return observedSeqEventInput(*lib, seq, &ev); }},
        {"snd_seq_event_output",
         [&] { return observedSeqOutput(*lib, lib->real.seqEventOutput, ClockProbeApi::ClockSeqBuffered, seq, ev); }},
        {"snd_rawmidi_open", [&] { return observedRawmidiOpen(*lib, &raw, nullptr, "hw:4,0,0", 0); }},
        {"snd_rawmidi_close", [&] { return observedRawmidiClose(*lib, raw); }},
        {"snd_rawmidi_read", [&] { return observedRawmidiRead(*lib, raw, bytes, sizeof bytes); }},
        {"snd_rawmidi_tread", [&] { return observedRawmidiTread(*lib, raw, nullptr, bytes, sizeof bytes); }},
        {"snd_rawmidi_params", [&] { return observedRawmidiParams(*lib, raw, nullptr); }},
        {"snd_rawmidi_write", [&] { return observedRawmidiWrite(*lib, raw, bytes, sizeof bytes); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(c.call(), -ENOSYS);
        EXPECT_EQ(errno, ENOSYS);
    }
}

namespace {

// The library in the host with a control surface and the clock probe, over
// regions of the test's own.
struct Library {
    std::unique_ptr<ObserverLibrary> lib = std::make_unique<ObserverLibrary>();
    std::unique_ptr<HandleObserver> observer = std::make_unique<HandleObserver>();
    std::unique_ptr<SeqStats> stats = std::make_unique<SeqStats>();
    std::unique_ptr<PerformanceState> state = std::make_unique<PerformanceState>();
    std::unique_ptr<ClockProbeState> clock = std::make_unique<ClockProbeState>();
    std::unique_ptr<MidiClockProbe> probe = std::make_unique<MidiClockProbe>(*clock);
    std::unique_ptr<PerformanceMidi> midi;
    std::unique_ptr<PanelWiring> panel;

    Library()
    {
        midi = std::make_unique<PerformanceMidi>(*stats, *state, nullptr, PerformanceConfig{});
        panel = std::make_unique<PanelWiring>(*state, *stats, nullptr, *midi);
        lib->scope = Scope::Host;
        lib->midiStats.store(stats.get());
        lib->performance.store(state.get());
        lib->midi.store(midi.get());
        lib->clockProbe.store(probe.get());
        lib->panel = &panel->panel;
        lib->observer.shared.store(observer.get());
    }
};

Library* current = nullptr;
unsigned char surfaceHandle;
unsigned char outputHandle;
int nestedReads = 0;

snd_rawmidi_t* surfacePort() { return reinterpret_cast<snd_rawmidi_t*>(&surfaceHandle); }
snd_seq_t* output() { return reinterpret_cast<snd_seq_t*>(&outputHandle); }

// A real read that reads again through the interposer before it returns
// the main volume knob at 127.
ssize_t nestingRead(snd_rawmidi_t* rawmidi, void* buffer, size_t size)
{
    if (nestedReads++ == 0)
        observedRawmidiRead(*current->lib, rawmidi, buffer, size);
    const unsigned char knob[] = {0xB0, 19, 127};
    std::memcpy(buffer, knob, sizeof knob);
    errno = 1234;
    return sizeof knob;
}

int bufferedOutput(snd_seq_t*, snd_seq_event_t*)
{
    errno = 4321;
    return 0;
}

// snd_seq_event_output as ALSA builds it on the buffered call.
int nestingOutput(snd_seq_t* seq, snd_seq_event_t* ev)
{
    return observedSeqOutput(*current->lib, bufferedOutput, ClockProbeApi::ClockSeqBuffered, seq, ev);
}

} // namespace

TEST(MidiCalls, ANestedSurfaceReadReachesThePanelOnce)
{
    Library l;
    current = &l;
    l.lib->real.rawmidiRead = nestingRead;
    l.lib->input.surface.store(surfacePort());
    l.lib->input.surfaceStream = true;
    l.state->masterVolume.store(0);
    unsigned char buffer[16] = {};
    EXPECT_EQ(observedRawmidiRead(*l.lib, surfacePort(), buffer, sizeof buffer), 3);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(nestedReads, 2);
    EXPECT_EQ(l.state->surfaceReads.load(), 1u);
    EXPECT_EQ(l.state->masterVolume.load(), 16383u);

    // Another handle's bytes never reach the panel.
    unsigned char other;
    nestedReads = 1;
    EXPECT_EQ(observedRawmidiRead(*l.lib, reinterpret_cast<snd_rawmidi_t*>(&other), buffer, sizeof buffer), 3);
    EXPECT_EQ(l.state->surfaceReads.load(), 1u);
}

TEST(MidiCalls, ANestedOutputCallIsTracedOnce)
{
    Library l;
    current = &l;
    l.probe->opened(output(), static_cast<std::uint64_t>(ClockProbeApi::ClockSeqBuffered), noPort, 129, noPort, "");
    snd_seq_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = SND_SEQ_EVENT_CLOCK;
    ev.queue = SND_SEQ_QUEUE_DIRECT;
    EXPECT_EQ(observedSeqOutput(*l.lib, nestingOutput, ClockProbeApi::ClockSeqBuffered, output(), &ev), 0);
    EXPECT_EQ(errno, 4321);
    EXPECT_EQ(l.clock->lanes[0].calls.load(), 1u);
    EXPECT_EQ(l.clock->lanes[0].clocks.load(), 1u);
}
