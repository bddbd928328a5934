/*
 * Records how the host's own MIDI clock goes out on each output handle it opens, as atomics in
 * shared lanes that another reader polls. `opened` and `closed` register and retire a lane per
 * handle and API. `seq` and `raw` run after each sequencer or raw-MIDI output call, find the lane,
 * vet the call's result in `begin`, and pass each clock, transport or song-position message to
 * `event`. `event` updates the counters and appends to the lane's history ring. Every entry point
 * only tries the lock and counts contention instead of waiting; lanes are only appended, so a
 * closed lane keeps its slot.
 */
#include "zolt/midi_clock_probe.h"

#include "zolt/clock_follower.h"
#include "zolt/seq_event.h"

#include <cstdint>
#include <cstring>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

void bump(host::u64a& word, std::uint64_t by = 1)
{
    word.fetch_add(by, relaxed);
}

// A start, continue or stop: counted, with its time and audio frame.
template <class Call>
void transport(host::u64a& count, host::u64a& ns, host::u64a& audio, const Call& call)
{
    bump(count);
    ns.store(call.ns, relaxed);
    audio.store(call.audio, relaxed);
}

bool validApi(std::uint64_t api)
{
    return api >= static_cast<std::uint64_t>(host::ClockProbeApi::ClockRaw) &&
           api <= static_cast<std::uint64_t>(host::ClockProbeApi::ClockSeqBuffered);
}

} // namespace

// Linear search over the issued lanes, skipping closed ones, so a handle reopened after closing
// gets a fresh lane; -1 when none matches.
int MidiClockProbe::find(const void* handle, std::uint64_t api)
{
    for (unsigned i = 0; i < issued_ && i < host::clockLaneCount; ++i)
        if (lanes_[i].handle == handle && lanes_[i].api == api && !lanes_[i].closed)
            return static_cast<int>(i);
    return -1;
}

void MidiClockProbe::opened(const void* handle, std::uint64_t api, std::uint64_t card, std::uint64_t client,
                            std::uint64_t port, const char* name)
{
    // A missed open leaves the handle untracked, so its later calls count as untracked.
    if (!tryLock()) {
        bump(state_.contention);
        return;
    }
    // A null handle, an API outside the probe's range or an already open lane registers nothing.
    if (handle && validApi(api) && find(handle, api) < 0) {
        if (issued_ >= host::clockLaneCount) {
            bump(state_.dropped);
        } else {
            const unsigned i = issued_;
            lanes_[i] = {handle, api, false, 0, 0};
            host::ClockProbeLane& lane = state_.lanes[i];
            lane.api.store(api, relaxed);
            lane.card.store(card, relaxed);
            lane.client.store(client, relaxed);
            lane.port.store(port, relaxed);
            // The name is cut to one byte less than the field and zero-padded, then published as
            // four 64-bit words.
            char text[sizeof lane.name] = {};
            if (name)
                std::strncpy(text, name, sizeof text - 1);
            for (unsigned w = 0; w < 4; ++w) {
                std::uint64_t word = 0;
                std::memcpy(&word, text + 8 * w, 8);
                lane.name[w].store(word, relaxed);
            }
            lane.closed.store(0, relaxed);
            // `ready` is released after every field, and `issued` after `ready`, so a reader
            // bounded by `issued` sees only filled lanes.
            lane.ready.store(1, std::memory_order_release);
            issued_ = i + 1;
            state_.issued.store(issued_, std::memory_order_release);
        }
    }
    unlock();
}

void MidiClockProbe::closed(const void* handle, std::uint64_t api)
{
    if (!tryLock()) {
        bump(state_.contention);
        return;
    }
    const int i = find(handle, api);
    if (i >= 0) {
        lanes_[i].closed = true;
        state_.lanes[i].closed.store(1, std::memory_order_release);
    }
    unlock();
}

// Every call counts; a negative result is an error and one above `limit` is invalid, and neither
// adds units or times. `firstNs` uses 0 as unset, so a call stamped 0 leaves it unset.
bool MidiClockProbe::begin(host::ClockProbeLane& lane, long result, std::size_t limit, std::size_t units,
                           std::uint64_t ns)
{
    bump(lane.calls);
    if (result < 0) {
        bump(lane.errors);
        return false;
    }
    if (static_cast<std::size_t>(result) > limit) {
        bump(lane.invalid);
        return false;
    }
    bump(lane.units, units);
    if (lane.firstNs.load(relaxed) == 0)
        lane.firstNs.store(ns, relaxed);
    lane.lastNs.store(ns, relaxed);
    return true;
}

// On success the lock stays held and the caller must unlock; on -1 it is already released or was
// never taken.
int MidiClockProbe::lockLane(const void* handle, std::uint64_t api)
{
    if (!tryLock()) {
        bump(state_.contention);
        return -1;
    }
    const int i = find(handle, api);
    if (i < 0) {
        bump(state_.untracked);
        unlock();
    }
    return i;
}

void MidiClockProbe::seq(const void* handle, std::uint64_t api, const void* record, std::size_t bytes, long result,
                         std::uint64_t ns, std::uint64_t audio)
{
    const int i = lockLane(handle, api);
    if (i < 0)
        return;
    host::ClockProbeLane& lane = state_.lanes[i];
    SeqEvent e;
    // A sequencer call counts as one unit, and any non-negative result passes.
    if (begin(lane, result, SIZE_MAX, 1, ns)) {
        if (!decodeSeqEvent(record, bytes, e)) {
            bump(lane.invalid);
        } else if (const std::uint64_t type = seqClockStatus(e.type)) {
            // Packs the eight header bytes, type in the lowest byte up to the destination port in
            // the highest.
            const std::uint64_t schedule = std::uint64_t{e.type} | std::uint64_t{e.flags} << 8 |
                                           std::uint64_t{e.tag} << 16 | std::uint64_t{e.queue} << 24 |
                                           std::uint64_t{e.sourceClient} << 32 | std::uint64_t{e.sourcePort} << 40 |
                                           std::uint64_t{e.destClient} << 48 | std::uint64_t{e.destPort} << 56;
            std::uint64_t detail = e.time;
            bool valid = true;
            if (type == clock_message::songPosition) {
                // A song position counts only from a complete fixed-length record with a 14-bit
                // value (0..16383), which becomes the detail; other types keep the time stamp as
                // detail.
                valid = e.complete() && e.fixedLength() && e.value >= 0 && e.value < 16384;
                detail = valid ? static_cast<std::uint64_t>(e.value) : 0;
            }
            Call call{ns, audio, 0};
            if (valid)
                event(lane, type, detail, schedule, call);
            else
                bump(lane.invalid);
        }
    }
    unlock();
}

void MidiClockProbe::raw(const void* handle, const void* data, std::size_t size, long result, std::uint64_t ns,
                         std::uint64_t audio)
{
    const int i = lockLane(handle, static_cast<std::uint64_t>(host::ClockProbeApi::ClockRaw));
    if (i < 0)
        return;
    host::ClockProbeLane& lane = state_.lanes[i];
    Lane& own = lanes_[i];
    // Without a buffer the limit is 0, so any positive result is invalid.
    const std::size_t limit = data ? size : 0;
    if (begin(lane, result, limit, result > 0 ? static_cast<std::size_t>(result) : 0, ns)) {
        const auto taken = static_cast<std::size_t>(result);
        // Bytes past `rawWriteLimit` are not parsed, so a half-read song position is dropped
        // rather than finished with later bytes.
        if (taken > rawWriteLimit) {
            bump(lane.invalid);
            own.spp = 0;
        } else {
            Call call{ns, audio, 0};
            rawBytes(own, lane, static_cast<const unsigned char*>(data), taken, call);
        }
    }
    unlock();
}

void MidiClockProbe::rawBytes(Lane& own, host::ClockProbeLane& lane, const unsigned char* bytes, std::size_t count,
                              Call& call)
{
    // `spp` is 0 idle, 1 awaiting the low byte, 2 awaiting the high byte, and it persists across
    // calls on the lane. For example F2 10 02 gives 0x10 | 2 << 7 = 272. Other data bytes are
    // ignored.
    constexpr unsigned char songPositionStatus = 0xF2;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char b = bytes[k];
        // A byte from 0xF8 up goes to `event` as its own status without touching `spp`; other
        // status bytes reset it.
        if (b >= 0xF8) {
            event(lane, b, 0, 0, call); // real-time messages pass through a song position
        } else if (b >= 0x80) {
            own.spp = b == songPositionStatus ? 1 : 0;
        } else if (own.spp == 1) {
            own.sppAt = b;
            own.spp = 2;
        } else if (own.spp == 2) {
            own.spp = 0;
            event(lane, clock_message::songPosition, own.sppAt | std::uint64_t{b} << 7, 0, call);
        }
    }
}

void MidiClockProbe::event(host::ClockProbeLane& lane, std::uint64_t type, std::uint64_t detail,
                           std::uint64_t schedule, Call& call)
{
    switch (type) {
    case clock_message::songPosition:
        bump(lane.positions);
        lane.sppNs.store(call.ns, relaxed);
        lane.sppValue.store(detail, relaxed);
        break;
    case clock_message::clock: {
        bump(lane.clocks);
        // `call.clocks` counts clocks within one output call; the second and later also count in
        // `sameCallClocks`.
        if (++call.clocks > 1)
            bump(lane.sameCallClocks);
        const std::uint64_t last = lane.lastClockNs.load(relaxed);
        // An interval needs a previous clock and a later time; e.g. last 1,000,000 ns, now
        // 1,020,833 ns gives 20,833. A minimum of 0 means unset.
        if (last != 0 && call.ns > last) {
            const std::uint64_t interval = call.ns - last;
            bump(lane.intervals);
            bump(lane.intervalSum, interval);
            const std::uint64_t low = lane.intervalMin.load(relaxed);
            if (low == 0 || interval < low)
                lane.intervalMin.store(interval, relaxed);
            if (interval > lane.intervalMax.load(relaxed))
                lane.intervalMax.store(interval, relaxed);
        }
        lane.lastClockNs.store(call.ns, relaxed);
        break;
    }
    case clock_message::start:
        transport(lane.starts, lane.startNs, lane.startAudio, call);
        break;
    case clock_message::resume:
        transport(lane.continues, lane.continueNs, lane.continueAudio, call);
        break;
    case clock_message::stop:
        transport(lane.stops, lane.stopNs, lane.stopAudio, call);
        break;
    default:
        return; // other real-time messages are not recorded
    }
    // The history entry: serial 0 while it is written, count + 1 when done.
    const std::uint64_t count = lane.historyCount.load(relaxed);
    // `count` grows without bound and the slot wraps over `clockHistoryCount`; writers are
    // serialised by the lock.
    host::ClockProbeEvent& entry = lane.history[count % host::clockHistoryCount];
    // A reader that sees serial 0, or a serial that changes across its read, knows the entry is
    // being rewritten.
    entry.serial.store(0, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    entry.ns.store(call.ns, relaxed);
    entry.audioFrame.store(call.audio, relaxed);
    entry.type.store(type, relaxed);
    entry.detail.store(detail, relaxed);
    entry.schedule.store(schedule, relaxed);
    entry.serial.store(count + 1, std::memory_order_release);
    // The count is published only after the entry is complete.
    lane.historyCount.store(count + 1, std::memory_order_release);
}

} // namespace zolt
