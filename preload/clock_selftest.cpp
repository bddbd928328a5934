/*
 * Drives a fixed script through the observed sequencer and raw MIDI calls against the fixture,
 * checking each return value, errno and probe counter. It returns 0 on success, otherwise the code
 * of the first stage that failed (1 for a wrong scope or missing state).
 */
#include "midi_calls.h"
#include "midi_selftests.h"

#include <cerrno>
#include <cstring>

namespace zolt::host {

namespace {

constexpr auto rawApi = static_cast<std::uint64_t>(ClockProbeApi::ClockRaw);
constexpr auto directApi = static_cast<std::uint64_t>(ClockProbeApi::ClockSeqDirect);
constexpr auto bufferedApi = static_cast<std::uint64_t>(ClockProbeApi::ClockSeqBuffered);
constexpr std::uint64_t fixtureCard = 900;

// A raw-MIDI output of the test's own (the fixture accepts any handle).
unsigned char rawHandle;

} // namespace

int clockSelfTest(ObserverLibrary& lib)
{
    ClockProbeState* clock = lib.clockState.load(std::memory_order_acquire);
    MidiClockProbe* probe = lib.clockProbe.load(std::memory_order_acquire);
    if (lib.scope != Scope::SelfCheck || !lib.observer.shared.load(std::memory_order_acquire) || !clock || !probe)
        return 1;

    // Opening must issue exactly two new lanes starting at index i, direct first and then
    // buffered.
    const std::uint64_t i = clock->issued.load();
    snd_seq_t* seq = nullptr;
    if (observedSeqOpen(lib, &seq, "OWN_SEQ", SND_SEQ_OPEN_OUTPUT, 0) != 0 || errno != 801 ||
        clock->issued.load() != i + 2 || i + 2 > clockLaneCount || clock->lanes[i].api.load() != directApi ||
        clock->lanes[i + 1].api.load() != bufferedApi)
        return 2;
    const ClockProbeLane& direct = clock->lanes[i];
    const ClockProbeLane& buffered = clock->lanes[i + 1];

    snd_seq_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = SND_SEQ_EVENT_CLOCK;
    ev.queue = SND_SEQ_QUEUE_DIRECT;
    // This copy is kept to check afterwards that the observed output calls leave the event
    // untouched.
    const snd_seq_event_t copy = ev;
    if (observedSeqOutput(lib, lib.real.seqEventOutput, ClockProbeApi::ClockSeqBuffered, seq, &ev) != 0 ||
        errno != 903 || buffered.calls.load() != 1 || buffered.clocks.load() != 1)
        return 3;
    if (observedSeqOutput(lib, lib.real.seqEventOutputDirect, ClockProbeApi::ClockSeqDirect, seq, &ev) != 28 ||
        errno != 904 || direct.clocks.load() != 1)
        return 4;
    if (std::memcmp(&ev, &copy, sizeof ev) != 0)
        return 5;
    if (observedSeqClose(lib, seq) != 0 || errno != 805)
        return 6;

    // Raw lanes are opened directly on the probe, one lane per handle.
    const std::uint64_t j = clock->issued.load();
    auto* raw = reinterpret_cast<snd_rawmidi_t*>(&rawHandle);
    probe->opened(raw, rawApi, fixtureCard, noPort, noPort, "OWN_RAW");
    if (j >= clockLaneCount || clock->issued.load() != j + 1)
        return 7;
    const ClockProbeLane& lane = clock->lanes[j];
    const unsigned char bytes[] = {0xFA, 0xF8, 0xFC}; // start, clock, stop
    // The write reports 2 of the 3 bytes written. The check requires start and clock to be counted
    // but not stop.
    if (observedRawmidiWrite(lib, raw, bytes, 3) != 2 || errno != 906 || lane.starts.load() != 1 ||
        lane.clocks.load() != 1 || lane.stops.load() != 0)
        return 7;
    // A failed write counts nothing, so clocks stays at 1.
    if (observedRawmidiWrite(lib, raw, bytes, 2) != -11 || errno != 907 || lane.clocks.load() != 1)
        return 8;
    probe->closed(raw, rawApi);
    return 0;
}

} // namespace zolt::host
