/*
 * Keeps a table of sequencer ports and selects the first port whose events pass as clock messages.
 * A try-only flag guards the table, so no caller ever waits. When a table change cannot take the
 * flag, it sets disabled_, and accept() then rejects every event; nothing shown clears it.
 */
#include "zolt/clock_gate.h"

#include "zolt/seq_event.h"

namespace zolt {

bool MpcClockGate::tryLock()
{
    return !busy_.test_and_set(std::memory_order_acquire);
}

MpcClockGate::Port* MpcClockGate::find(const void* handle)
{
    // Closed ports stay in the table as inactive entries, so used_ only grows and slots are not
    // reused.
    for (unsigned i = 0; i < used_ && i < portCount; ++i)
        if (ports_[i].active && ports_[i].handle == handle)
            return &ports_[i];
    return nullptr;
}

bool MpcClockGate::lockForChange()
{
    if (tryLock())
        return true;
    // The table may now miss a handle or keep a closed one: no more following.
    dropped_.fetch_add(1, std::memory_order_relaxed);
    disabled_.store(true, std::memory_order_release);
    return false;
}

bool MpcClockGate::add(const void* handle, int client)
{
    // Client ids outside 0..255 are refused before any locking.
    if (!handle || client < 0 || client > 255 || !lockForChange())
        return false;
    bool added = false;
    if (!find(handle)) {
        if (used_ >= portCount) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        } else {
            ports_[used_++] = {handle, static_cast<std::uint32_t>(client), true};
            added = true;
        }
    }
    unlock();
    return added;
}

bool MpcClockGate::closed(const void* handle)
{
    if (!handle || !lockForChange())
        return false;
    bool wasSelected = false;
    if (Port* port = find(handle)) {
        port->active = false;
        // Closing the selected port frees the selection for another port.
        wasSelected = selected_ == handle;
        if (wasSelected)
            selected_ = nullptr;
    }
    unlock();
    return wasSelected;
}

bool MpcClockGate::accept(const void* handle, const void* event, std::size_t bytes, long result, MpcClockEvent& out)
{
    if (result < 0 || disabled())
        return false;
    SeqEvent e;
    if (!decodeSeqEvent(event, bytes, e))
        return false;
    const std::uint32_t type = seqClockStatus(e.type);
    // A contended lookup drops the event and counts it instead of waiting.
    if (!tryLock()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    bool accepted = false;
    const Port* port = find(handle);
    // Accepts only direct-queue broadcasts to subscribers that come from the port's own client (or
    // client 0) on clockSourcePort, with any song position in the 14-bit range 0..16383.
    if (port && e.complete() && e.flags == 0 && e.queue == seqQueueDirect &&
        (e.sourceClient == 0 || e.sourceClient == port->client) && e.sourcePort == clockSourcePort &&
        e.destClient == seqAddressSubscribers && e.destPort == seqAddressUnknown && type != 0 &&
        (type != clock_message::songPosition || (e.value >= 0 && e.value <= 16383)) &&
        (!selected_ || selected_ == handle)) {
        // The first accepted port is followed from then on; other ports are rejected until it
        // closes.
        selected_ = handle;
        out = {};
        out.type = type;
        out.position = type == clock_message::songPosition ? static_cast<std::uint32_t>(e.value) : 0;
        accepted = true;
    }
    unlock();
    // Only events of a clock type count as rejected.
    if (!accepted && type != 0)
        rejected_.fetch_add(1, std::memory_order_relaxed);
    return accepted;
}

} // namespace zolt
