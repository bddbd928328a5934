/*
 * Passes sequencer and raw MIDI calls on to an optional clock gate and probe. Each sequencer
 * handle opens two probe lanes, one direct and one buffered, and the probe sees every event. Only
 * direct-API events that the gate accepts reach the performance, stamped here with their audio
 * frame and time.
 */
#include "zolt/clock_output.h"

#include "zolt/clock_gate.h"
#include "zolt/clock_probe.h"
#include "zolt/midi_clock_probe.h"
#include "zolt/performance_midi.h"

namespace zolt {

namespace {

constexpr auto rawApi = static_cast<std::uint64_t>(host::ClockProbeApi::ClockRaw);
constexpr auto directApi = static_cast<std::uint64_t>(host::ClockProbeApi::ClockSeqDirect);
constexpr auto bufferedApi = static_cast<std::uint64_t>(host::ClockProbeApi::ClockSeqBuffered);

// A client id (0..255), else none.
std::uint64_t clientOrNone(int id)
{
    // noPort doubles as the bound, so an id must lie below it to count as a client.
    return id >= 0 && id < static_cast<int>(host::noPort) ? static_cast<std::uint64_t>(id) : host::noPort;
}

// A card number (the self-check's fixture cards lie above 255), else none.
std::uint64_t cardOrNone(int card)
{
    return card >= 0 ? static_cast<std::uint64_t>(card) : host::noPort;
}

} // namespace

void ClockOutput::sequencerOpened(const void* handle, int client, const char* name)
{
    if (!handle)
        return;
    if (gate_)
        gate_->add(handle, client);
    if (probe_) {
        // One handle serves both output calls, so it gets one lane for each API.
        probe_->opened(handle, directApi, host::noPort, clientOrNone(client), host::noPort, name);
        probe_->opened(handle, bufferedApi, host::noPort, clientOrNone(client), host::noPort, name);
    }
}

void ClockOutput::sequencerClosed(const void* handle)
{
    if (!handle)
        return;
    // clockDropped() is called only when the closed handle was the one being followed.
    if (gate_ && gate_->closed(handle) && performance_)
        performance_->clockDropped(); // the followed clock is gone
    if (probe_) {
        probe_->closed(handle, directApi);
        probe_->closed(handle, bufferedApi);
    }
}

void ClockOutput::sequencerEvent(const void* handle, std::uint64_t api, const void* record, std::size_t bytes,
                                 long result, std::uint64_t ns, std::uint64_t audioFrame)
{
    // The probe sees every event, including failed and rejected ones.
    if (probe_)
        probe_->seq(handle, api, record, bytes, result, ns, audioFrame);
    MpcClockEvent e;
    // Buffered output never reaches the follower.
    if (api == directApi && gate_ && performance_ && gate_->accept(handle, record, bytes, result, e)) {
        // accept() zeroes the time fields, so they are filled in here.
        e.frame = audioFrame;
        e.ns = ns;
        performance_->pushClock(e);
    }
}

void ClockOutput::rawOpened(const void* handle, int card, const char* name)
{
    if (handle && probe_)
        probe_->opened(handle, rawApi, cardOrNone(card), host::noPort, host::noPort, name);
}

void ClockOutput::rawClosed(const void* handle)
{
    if (handle && probe_)
        probe_->closed(handle, rawApi);
}

void ClockOutput::rawWrite(const void* handle, const void* data, std::size_t size, long result, std::uint64_t ns,
                           std::uint64_t audioFrame)
{
    if (probe_)
        probe_->raw(handle, data, size, result, ns, audioFrame);
}

} // namespace zolt
