/*
 * Decides, for each PCM write, whether the bass trial renders into it or the host's write passes
 * straight through. mixedOrPassedWrite takes a snapshot of the slot's configuration, requires it
 * to be the only primary candidate among the issued slots, binds the first such slot id and
 * revision through stats.owner and mixer.boundRevision, and takes the mixing flag. A later
 * mismatch, or a second write overlapping the first, disables the mixer for good. On the mixing
 * path it hands clock-gate drops and pending MIDI to PerformanceMidi, writes through BassTrial,
 * and then publishes the trial's counters, morph positions and sequencer statistics.
 * mixedOrPassedWrite dereferences bass and bassStats without a check, so it relies on the
 * conditions mixerMayEngage tests.
 */
#include "mixed_write.h"

#include "zolt/numeric.h"
#include "zolt/primary_stream.h"

#include <cerrno>

namespace zolt::host {

namespace {

constexpr auto acquire = std::memory_order_acquire;
constexpr auto relaxed = std::memory_order_relaxed;

std::uint32_t slotId(const HandleObserver& shared, const HandleSlot& slot)
{
    // 1-based from the slot's place in the table, e.g. handles[2] gives 3, which leaves 0 free to
    // mean "no owner" in stats.owner.
    return static_cast<std::uint32_t>(&slot - shared.handles) + 1;
}

// No slot but `id` (already found a candidate) is a primary candidate.
// `record` is scratch space.
bool onlyPrimary(const HandleObserver& shared, std::uint32_t id, HandleRecord& record)
{
    // Acquire pairs with whoever issues slots, so every slot counted here is fully set up. Slots
    // whose snapshot fails do not count as rivals.
    std::uint32_t issued = shared.issued.load(acquire);
    if (issued > handleSlotCount)
        issued = handleSlotCount;
    // Slots never issued are never ready: only the issued ones can count.
    for (std::uint32_t i = 0; i < issued; ++i)
        if (i + 1 != id && shared.handles[i].snapshotConfiguration(i + 1, record) && primaryCandidate(record, false))
            return false;
    return true;
}

// position (0..1) x 16383, rounded.
std::uint64_t morphValue(float position)
{
    // clampUnit keeps the result in range; for example, 0.5 gives 0.5 × 16383 + 0.5 = 8192 after
    // truncation.
    return static_cast<std::uint32_t>(clampUnit(position) * static_cast<float>(parameterValueMax) + 0.5f);
}

void publishTrial(const ObserverLibrary& lib, const BassTrial& bass, BassTrialStats& stats)
{
    const BassTrial::Counters& c = bass.counters();
    stats.calls.store(c.mixedCalls, relaxed);
    stats.accepted.store(c.accepted, relaxed);
    stats.prepared.store(c.prepared, relaxed);
    stats.clipped.store(c.clipped, relaxed);
    // The fault flag is latched at 1 the first time the trial reports faults, and is not cleared
    // here.
    if (c.faults != 0 && stats.faults.load(relaxed) == 0)
        stats.faults.store(1, relaxed);
    stats.started.store(bass.started() ? 1 : 0, relaxed);
    if (PerformanceState* performance = lib.performance.load(acquire)) {
        const Synth& synth = bass.synth();
        performance->wavetableMorph.store(morphValue(synth.wavetablePosition()), relaxed);
        for (unsigned i = 0; i < hybridOscillatorCount; ++i)
            performance->oscillatorMorph[i].store(morphValue(synth.oscillatorPosition(i)), relaxed);
    }
    if (SeqStats* seq = lib.midiStats.load(acquire)) {
        seq->xruns.store(c.xruns, relaxed);
        seq->sounding.store(c.soundingFrames, relaxed);
    }
}

// Before a block: the clock messages the gate dropped since the last
// block reach the follower (which then declares the clock lost), and the
// pending input is applied.
void applyInput(ObserverLibrary& lib, BassTrial& bass)
{
    PerformanceMidi* midi = lib.midi.load(acquire);
    if (!midi)
        return;
    if (const MpcClockGate* gate = lib.masterClockGate.load(acquire)) {
        const std::uint32_t dropped = gate->dropped();
        // Unsigned subtraction copes with the counter wrapping: with 4294967295 seen and 1 now
        // dropped, it forwards 2.
        if (dropped != lib.mixer.gateDropsSeen) {
            midi->clockDropped(dropped - lib.mixer.gateDropsSeen);
            lib.mixer.gateDropsSeen = dropped;
        }
    }
    midi->apply(bass);
}

} // namespace

bool mixerMayEngage(const ObserverLibrary& lib, const HandleObserver& shared)
{
    // Every listed counter must still be zero; one dropped, untracked, conflicting or missing
    // entry keeps the mixer out.
    return lib.scope == Scope::Host && lib.bass.load(acquire) != nullptr &&
           lib.bassStats.load(acquire) != nullptr && !lib.mixer.disabled.load(relaxed) &&
           shared.dropped.load(relaxed) == 0 && shared.untrackedWrites.load(relaxed) == 0 &&
           shared.untrackedConfig.load(relaxed) == 0 && shared.metadataConflicts.load(relaxed) == 0 &&
           shared.missingSymbols.load(relaxed) == 0;
}

long mixedOrPassedWrite(ObserverLibrary& lib, HandleObserver& shared, HandleSlot& slot, PcmWriteFunction real,
                        PcmHandle* pcm, const void* buffer, unsigned long frames, int hostErrno)
{
    // Restores the host's errno first, so the real write runs exactly as it would have without
    // interposition.
    auto passThrough = [&] {
        errno = hostErrno;
        return real(pcm, buffer, frames);
    };
    const std::uint32_t id = slotId(shared, slot);
    HandleRecord record;
    // A stream that is not primary passes through without disabling the mixer.
    if (!slot.snapshotConfiguration(id, record) || !primaryCandidate(record, false))
        return passThrough();
    // Saved here because onlyPrimary reuses record as scratch space and overwrites it.
    const std::uint32_t revision = record.revision;
    if (!onlyPrimary(shared, id, record))
        return passThrough();
    BassTrialStats& stats = *lib.bassStats.load(acquire);
    BassTrial& bass = *lib.bass.load(acquire);
    MixerSwitches& mixer = lib.mixer;

    std::uint64_t unbound = 0;
    // Only the first qualifying write binds the owner; later writes must match both the id and the
    // revision bound then.
    if (stats.owner.compare_exchange_strong(unbound, id))
        mixer.boundRevision.store(revision);
    const bool mixed = stats.owner.load() == id && mixer.boundRevision.load() == revision &&
                       !mixer.mixing.test_and_set(acquire);
    if (!mixed) {
        // Another stream, a new configuration or an overlapping write: the
        // mixer steps out for the rest of the process.
        mixer.disabled.store(true);
        stats.faults.fetch_add(1, relaxed);
        return passThrough();
    }
    applyInput(lib, bass);
    errno = hostErrno;
    const long result = bass.write(real, pcm, buffer, frames);
    // Saved before publishing and releasing the flag, so the host gets back the device's errno
    // rather than anything set afterwards.
    const int deviceErrno = errno;
    publishTrial(lib, bass, stats);
    // Release pairs with the acquire in test_and_set, so the next writer sees this block's effects
    // on the trial.
    mixer.mixing.clear(std::memory_order_release);
    errno = deviceErrno;
    return result;
}

} // namespace zolt::host
