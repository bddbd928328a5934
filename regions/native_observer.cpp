/*
 * Keeps the table of observed stream handles: it hands out slots, finds live ones, publishes each
 * slot's configuration under the odd/even revision protocol, and copies slots out as consistent
 * records. A writer calls createSlot once per handle, then configureSlot, or begin, write and end
 * in that order, whenever the configuration changes. The publishing flag lets one writer at a time
 * hold a slot's revision; a writer that loses the claim marks the slot conflicted and invalid. A
 * false return from a read means the slot was not ready, was mid-publication or changed during the
 * copy.
 */
#include "zolt/native_observer.h"

namespace zolt::host {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

} // namespace

// Each counter is loaded separately, so the counters may come from slightly different moments.
ObserverSnapshot snapshotMetrics(const PcmMetrics& m)
{
    ObserverSnapshot s;
    s.calls = m.calls.load(relaxed);
    s.requested = m.requested.load(relaxed);
    s.accepted = m.accepted.load(relaxed);
    s.shortWrites = m.shortWrites.load(relaxed);
    s.zeroWrites = m.zeroWrites.load(relaxed);
    s.errors = m.errors.load(relaxed);
    s.wouldBlock = m.wouldBlock.load(relaxed);
    s.interrupted = m.interrupted.load(relaxed);
    s.xruns = m.xruns.load(relaxed);
    s.invalidReturns = m.invalidReturns.load(relaxed);
    s.maxFrames = m.maxFrames.load(relaxed);
    s.unresolved = m.unresolved.load(relaxed);
    return s;
}

bool HandleSlot::live() const
{
    return ready.load(std::memory_order_acquire) == 1 && closed.load(std::memory_order_acquire) == 0;
}

bool HandleSlot::read(std::uint32_t id, HandleRecord& r, bool counters) const
{
    // The revision is taken before every other load and checked again at the end. An odd value
    // means a writer sits between beginRevision and endRevision.
    const std::uint32_t before = readRevision(revision);
    if (ready.load(std::memory_order_acquire) == 0 || (before & 1u) != 0)
        return false;
    r.id = id;
    r.closed = closed.load(relaxed);
    r.revision = before;
    r.valid = valid.load(relaxed);
    r.stream = stream.load(relaxed);
    r.card = card.load(relaxed);
    r.device = device.load(relaxed);
    r.subdevice = subdevice.load(relaxed);
    r.kind = kind.load(relaxed);
    r.configs = configs.load(relaxed);
    r.configFailed = configFailed.load(relaxed);
    r.closeResult = closeResult.load(relaxed);
    r.config.format = format.load(relaxed);
    r.config.subformat = subformat.load(relaxed);
    r.config.access = access.load(relaxed);
    r.config.channels = channels.load(relaxed);
    r.config.rate = rate.load(relaxed);
    r.config.period = period.load(relaxed);
    r.config.buffer = buffer.load(relaxed);
    if (counters) {
        r.metrics = snapshotMetrics(metrics);
        r.blocks128 = blocks128.load(relaxed);
        r.blocks24 = blocks24.load(relaxed);
        r.otherBlocks = otherBlocks.load(relaxed);
        r.unconfiguredWrites = unconfiguredWrites.load(relaxed);
    }
    return revisionHeld(revision, before);
}

// Reads into a local so that `out` is left unchanged when the read fails.
bool HandleSlot::snapshot(std::uint32_t id, HandleRecord& out) const
{
    HandleRecord r;
    if (!read(id, r, true))
        return false;
    out = r;
    return true;
}

bool HandleSlot::snapshotConfiguration(std::uint32_t id, HandleRecord& out) const
{
    return read(id, out, false);
}

HandleSlot* createSlot(HandleObserver& table, const SlotIdentity& identity)
{
    // The counter keeps rising past handleSlotCount, so `issued` can exceed the table size and
    // readers clamp it, as findLiveSlot does. Each index is handed out at most once.
    const std::uint32_t index = table.issued.fetch_add(1);
    if (index >= handleSlotCount) {
        table.dropped.fetch_add(1);
        return nullptr;
    }
    HandleSlot& slot = table.handles[index];
    slot.handle.store(identity.handle, relaxed);
    // A negative stream is stored as 2, which never matches pcmStreamPlayback (0).
    slot.stream.store(identity.stream < 0 ? 2u : static_cast<std::uint32_t>(identity.stream), relaxed);
    slot.card.store(identity.card, relaxed);
    slot.device.store(identity.device, relaxed);
    slot.subdevice.store(identity.subdevice, relaxed);
    slot.kind.store(static_cast<std::uint32_t>(identity.kind), relaxed);
    // Released last, so a reader that acquires ready == 1 also sees the identity fields stored
    // above.
    slot.ready.store(1, std::memory_order_release);
    return &slot;
}

HandleSlot* findLiveSlot(HandleObserver& table, std::uint64_t handle)
{
    std::uint32_t used = table.issued.load(std::memory_order_acquire);
    if (used > handleSlotCount)
        used = handleSlotCount;
    for (std::uint32_t i = 0; i < used; ++i) {
        HandleSlot& slot = table.handles[i];
        if (slot.live() && slot.handle.load(relaxed) == handle)
            return &slot;
    }
    return nullptr;
}

bool beginSlotConfiguration(HandleObserver& table, HandleSlot& slot)
{
    std::uint32_t expected = 0;
    // Only one writer may hold the slot between begin and end. The acquire pairs with the release
    // of publishing in endSlotConfiguration.
    if (!slot.publishing.compare_exchange_strong(expected, 1, std::memory_order_acquire, relaxed)) {
        table.metadataConflicts.fetch_add(1);
        // Sequentially consistent, like the claim holder's end: either it
        // sees the mark, or this store of valid comes after its own.
        slot.conflicted.store(1);
        slot.valid.store(0);
        return false;
    }
    slot.conflicted.store(0);
    beginRevision(slot.revision);
    slot.valid.store(0, relaxed);
    return true;
}

void writeSlotConfiguration(HandleSlot& slot, const HandleConfig& c)
{
    slot.format.store(c.format, relaxed);
    slot.subformat.store(c.subformat, relaxed);
    slot.access.store(c.access, relaxed);
    slot.channels.store(c.channels, relaxed);
    slot.rate.store(c.rate, relaxed);
    slot.period.store(c.period, relaxed);
    slot.buffer.store(c.buffer, relaxed);
}

void endSlotConfiguration(HandleSlot& slot, bool accepted)
{
    if (accepted) {
        slot.configs.fetch_add(1, relaxed);
        // Pairs with the conflicted mark in beginSlotConfiguration. If writer A holds the claim
        // and writer B fails, B stores conflicted = 1, then valid = 0. Either A's valid = 1 comes
        // before B's valid = 0, or A sees the mark here and clears valid itself.
        slot.valid.store(1);
        if (slot.conflicted.load() != 0)
            slot.valid.store(0);
    } else {
        slot.configFailed.fetch_add(1, relaxed);
    }
    // The revision becomes even again before the claim is released, so the next claimant starts
    // from an even count.
    endRevision(slot.revision);
    slot.publishing.store(0, std::memory_order_release);
}

bool configureSlot(HandleObserver& table, HandleSlot& slot, const HandleConfig* config)
{
    if (!beginSlotConfiguration(table, slot))
        return false;
    if (config)
        writeSlotConfiguration(slot, *config);
    // A null config counts as a failed configuration: configFailed rises and valid stays 0.
    endSlotConfiguration(slot, config != nullptr);
    return true;
}

bool observerSnapshot(const ObserverProcess& process, ObserverSnapshot* out, std::size_t bytes)
{
    if (!out || bytes != sizeof(ObserverSnapshot))
        return false;
    // Without a shared table the metrics come from `fallback`. The result only tells whether a
    // writer is registered; the copy is made in either case.
    const HandleObserver* shared = process.shared.load(std::memory_order_acquire);
    *out = snapshotMetrics(shared ? shared->header.metrics : process.fallback);
    return process.writer.load(std::memory_order_acquire) != nullptr;
}

bool handleSnapshot(const ObserverProcess& process, unsigned index, HandleRecord* out, unsigned bytes)
{
    if (index >= handleSlotCount || bytes != sizeof(HandleRecord) || !out)
        return false;
    const HandleObserver* shared = process.shared.load(std::memory_order_acquire);
    if (!shared)
        return false;
    // Record ids are one-based, so index 0 is reported as id 1.
    return shared->handles[index].snapshot(index + 1, *out);
}

} // namespace zolt::host
