#include "midi_calls.h"
#include "midi_selftests.h"
#include "take_chunks.h"
#include "trial_backend.h"

#include "zolt/performance_midi.h"

#include <cerrno>

namespace zolt::host {

namespace {

// The fixture's script (its external source, own client and first note).
constexpr std::uint64_t fixtureSource = 42;
constexpr std::uint64_t fixtureOwnClient = 129;
constexpr unsigned char fixtureNote = 36;
constexpr unsigned char fixtureVelocity = 100;
constexpr unsigned trialWrites = 256;
constexpr std::uint64_t hiddenEvents = 4;

// One input read: its result and errno as the script expects them.
bool readInput(ObserverLibrary& lib, snd_seq_t* seq, snd_seq_event_t*& ev, int result, int error)
{
    const int got = observedSeqEventInput(lib, seq, &ev);
    return got == result && errno == error;
}

// The take the played note opened: one start chunk, audio chunks of the
// recorder's level adding up to `accepted` frames, one end chunk; the queue
// is left empty. 0, or the code of what was wrong.
int checkTake(ChunkQueue& queue, std::uint64_t accepted)
{
    const TakeChunks t = drainTakeChunks(queue);
    if (t.badAudio != 0)
        return 14;
    if (t.others != 0)
        return 15;
    return t.chunks == 0 || t.starts != 1 || t.ends != 1 || t.frames != accepted ? 16 : 0;
}

} // namespace

int seqSelfTest(ObserverLibrary& lib)
{
    SeqStats* stats = lib.midiStats.load(std::memory_order_acquire);
    PerformanceMidi* midi = lib.midi.load(std::memory_order_acquire);
    if (lib.scope != Scope::SelfCheck || !lib.observer.shared.load(std::memory_order_acquire) || !stats || !midi)
        return 1;

    snd_seq_t* seq = nullptr;
    if (observedSeqOpen(lib, &seq, "OWN_SEQ", SND_SEQ_OPEN_DUPLEX, 0) != 0 || errno != 801 ||
        stats->source.load() != fixtureSource || stats->dest.load() != fixtureOwnClient ||
        stats->eligible.load() != 1)
        return 2;

    snd_seq_event_t* ev = nullptr;
    if (!readInput(lib, seq, ev, 0, 802) || !ev)
        return 3;
    if (ev->type != SND_SEQ_EVENT_NONE || ev->source.client != fixtureSource || ev->dest.client != fixtureOwnClient ||
        ev->data.note.note != fixtureNote || ev->data.note.velocity != fixtureVelocity)
        return 4;

    const PrivateTrial privateTrial(false, true);
    BassTrial* trial = privateTrial.get();
    if (!trial)
        return 5;
    midi->apply(*trial); // plays the note; the first apply connects the sequencer and the recorder
    const TrialWrites w = writeTrialBlocks(*trial, trialWrites);
    if (!w.heardSound || trial->counters().faults != 0 || trial->counters().soundingFrames == 0)
        return 5;

    if (!readInput(lib, seq, ev, 17, 803))
        return 6;
    if (!readInput(lib, seq, ev, 0, 803))
        return 7;
    if (!readInput(lib, seq, ev, 0, 803))
        return 8;
    snd_seq_event_t* const before = ev;
    if (!readInput(lib, seq, ev, -11, 804) || ev != before)
        return 9;

    midi->apply(*trial);
    if (stats->on.load() != 1 || stats->off.load() != 2 || stats->sustain.load() != 1 || stats->faults.load() != 0 ||
        stats->invalid.load() != 0)
        return 10;

    if (observedSeqClose(lib, seq) != 0 || errno != 805 || stats->eligible.load() != 0)
        return 11;

    PerformanceState* performance = lib.performance.load(std::memory_order_acquire);
    PerformanceCapture* capture = lib.captureShared.load(std::memory_order_acquire);
    if (!performance || !capture || performance->filtered.load() != hiddenEvents)
        return 12;
    performance->exitRequested.store(1);
    midi->apply(*trial);
    if (capture->ended.load() == 0 || capture->fault.load() != 0)
        return 13;
    if (const int failed = checkTake(capture->queue, trial->counters().accepted))
        return failed;
    // Left for the watcher's self-check, which looks for it first.
    if (!capture->queue.push(selfCheckMarkerChunk()))
        return 17;
    return 0;
}

} // namespace zolt::host
