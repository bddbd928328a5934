// The sequencer interposers' part: input binding and reading under the
// input mutex, output handles and events to the clock gate and probe.
#include "midi_calls.h"

#include "card_identity.h"
#include "interposer_rules.h"
#include "midi_input.h"

#include "zolt/seq_event.h"

#include <cstring>

namespace zolt::host {

namespace {

constexpr auto acquire = std::memory_order_acquire;
constexpr auto relaxed = std::memory_order_relaxed;

static_assert(sizeof(snd_seq_event_t) == seqEventBytes, "the 28-byte sequencer event record");

constexpr std::size_t clientInfoBufferBytes = 2048;
constexpr int clientCount = 256;
constexpr char externalName[] = "External MIDI"; // the device's MIDI port as a sequencer client
constexpr char externalCardIdentifier[] = "MIDI";
constexpr int selfCheckExternalCard = 900;
constexpr int highestCard = 255;

// Output calls may nest (a real output function calling another interposed
// one): only the outermost call of a thread observes.
thread_local unsigned outputDepth __attribute__((tls_model("initial-exec"))) = 0;

// The external MIDI source an input is bound to: exactly one kernel client
// named "External MIDI" on the device's MIDI card.
struct ExternalSource {
    std::uint32_t matches = 0;
    std::uint32_t client = noPort;
    std::uint32_t card = noPort;
};

bool externalCard(const ObserverLibrary& lib, int card)
{
    if (lib.scope == Scope::SelfCheck)
        return card == selfCheckExternalCard;
    return card <= highestCard && cardIdentifierIs(card, externalCardIdentifier);
}

ExternalSource findExternalSource(const ObserverLibrary& lib, snd_seq_t* seq, SeqStats& stats)
{
    const RealFunctions& r = lib.real;
    ExternalSource found;
    if (!r.seqClientInfoSizeof || !r.seqGetAnyClientInfo || !r.seqClientInfoGetCard || !r.seqClientInfoGetType ||
        !r.seqClientInfoGetName)
        return found;
    const std::size_t bytes = r.seqClientInfoSizeof();
    stats.infoBytes.store(bytes, relaxed);
    if (bytes < 1 || bytes > clientInfoBufferBytes)
        return found;
    alignas(16) unsigned char buffer[clientInfoBufferBytes] = {};
    auto* info = reinterpret_cast<snd_seq_client_info_t*>(buffer);
    for (int client = 0; client < clientCount; ++client) {
        if (r.seqGetAnyClientInfo(seq, client, info) < 0)
            continue;
        const int card = r.seqClientInfoGetCard(info);
        if (card < 0 || r.seqClientInfoGetType(info) != SND_SEQ_KERNEL_CLIENT)
            continue;
        const char* name = r.seqClientInfoGetName(info);
        if (!name || std::strcmp(name, externalName) != 0 || !externalCard(lib, card))
            continue;
        ++found.matches;
        found.client = static_cast<std::uint32_t>(client);
        found.card = static_cast<std::uint32_t>(card);
    }
    return found;
}

std::uint32_t ownClient(const RealFunctions& r, snd_seq_t* seq)
{
    const int id = r.seqClientId ? r.seqClientId(seq) : -1;
    return id >= 0 && id < static_cast<int>(noPort) ? static_cast<std::uint32_t>(id) : noPort;
}

// A sequencer input the host opened: bound when its own client is known
// and exactly one external source exists.
void bindInput(ObserverLibrary& lib, snd_seq_t* seq)
{
    PerformanceMidi* midi = lib.midi.load(acquire);
    SeqStats* stats = lib.midiStats.load(acquire);
    if (!midi || !stats)
        return;
    InputLock lock(lib);
    const std::uint32_t own = ownClient(lib.real, seq);
    const ExternalSource source = findExternalSource(lib, seq, *stats);
    stats->matches.store(source.matches, relaxed);
    stats->client.store(own, relaxed);
    const bool verified = own < noPort && source.matches == 1;
    midi->opened(seq, verified ? source.client : noPort, own, verified ? source.card : noPort, verified);
}

} // namespace

int observedSeqOpen(ObserverLibrary& lib, snd_seq_t** seq, const char* name, int streams, int mode)
{
    if (!lib.real.seqOpen)
        return missingRealFunction();
    const int result = lib.real.seqOpen(seq, name, streams, mode);
    const int deviceErrno = errno;
    if (result >= 0 && seq && *seq && actingRegion(lib)) {
        if ((streams & SND_SEQ_OPEN_OUTPUT) != 0) {
            const int client = lib.real.seqClientId ? lib.real.seqClientId(*seq) : -1;
            clockOutput(lib).sequencerOpened(*seq, client, name);
        }
        if ((streams & SND_SEQ_OPEN_INPUT) != 0)
            bindInput(lib, *seq);
    }
    errno = deviceErrno;
    return result;
}

int observedSeqClose(ObserverLibrary& lib, snd_seq_t* seq)
{
    if (!lib.real.seqClose)
        return missingRealFunction();
    // Unregistered everywhere before the handle can be reused.
    if (seq && actingRegion(lib)) {
        if (PerformanceMidi* midi = lib.midi.load(acquire)) {
            InputLock lock(lib);
            midi->closed(seq);
        }
        clockOutput(lib).sequencerClosed(seq);
    }
    return lib.real.seqClose(seq);
}

int observedSeqEventInput(ObserverLibrary& lib, snd_seq_t* seq, snd_seq_event_t** ev)
{
    if (!lib.real.seqEventInput)
        return missingRealFunction();
    const int result = lib.real.seqEventInput(seq, ev);
    const int deviceErrno = errno;
    PerformanceMidi* midi = lib.midi.load(acquire);
    if (midi && actingRegion(lib)) {
        snd_seq_event_t* record = result >= 0 && ev ? *ev : nullptr;
        InputLock lock(lib);
        // An event the synth takes is hidden from the host: type "none".
        if (midi->read(seq, result, record, seqEventBytes) && record)
            record->type = SND_SEQ_EVENT_NONE;
    }
    errno = deviceErrno;
    return result;
}

int observedSeqOutput(ObserverLibrary& lib, SeqOutputFunction real, ClockProbeApi api, snd_seq_t* seq,
                      snd_seq_event_t* ev)
{
    if (!real)
        return missingRealFunction();
    ++outputDepth;
    const int result = real(seq, ev);
    const int deviceErrno = errno;
    --outputDepth;
    if (outputDepth == 0 && actingRegion(lib))
        clockOutput(lib).sequencerEvent(seq, static_cast<std::uint64_t>(api), ev, ev ? seqEventBytes : 0, result,
                                        monotonicNs(), deviceFrame(lib));
    errno = deviceErrno;
    return result;
}

} // namespace zolt::host
