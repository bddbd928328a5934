// The fake ALSA library's sequencer and raw-MIDI side; see fake_alsa.h.
#include "support/fake_alsa.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Gives each fake entry point unmangled C linkage and default visibility, so it is exported under
// the ALSA name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zolt::test::FakeRawParams;

// One entry of the sequencer's client table; card -1 marks a client without a card.
struct Client {
    int card = -1;
    int type = SND_SEQ_KERNEL_CLIENT;
    std::string name;
};

// The record snd_seq_client_info_t points at.
struct ClientInfo {
    int card;
    int type;
    char name[64];
};

// One queued input event and the value snd_seq_event_input returns with it.
struct Scripted {
    snd_seq_event_t event;
    int result;
};

// The record behind each raw-MIDI handle. An open asking for both sides makes two records with the
// same name, told apart by `input`. readMode starts at 0 and holds whatever snd_rawmidi_params
// last stored.
struct RawPort {
    std::string name;
    int card = 0;
    bool input = false;
    int readMode = 0;
};

struct RawInfo {
    int card;
};

// Host threads may read the sequencer and raw MIDI at once.
std::mutex fakeLock;
// Added to fakeSeqErrno and fakeRawErrno. They are raised only while fakeLock is held, so callers
// on different threads each get a distinct errno.
int seqCalls = 0, rawCalls = 0;

std::map<int, Client>& clients()
{
    // Starts as the header's default table; zolt_fake_seq_client edits it for the rest of the
    // process.
    static std::map<int, Client> table = {
        {0, {-1, SND_SEQ_KERNEL_CLIENT, "System"}},
        {14, {-1, SND_SEQ_KERNEL_CLIENT, "Midi Through"}},
        {zolt::test::fakeExternalClient, {zolt::test::fakeExternalCard, SND_SEQ_KERNEL_CLIENT, "External MIDI"}},
    };
    return table;
}

std::deque<Scripted>& seqInput()
{
    // Shared by every sequencer handle and thread: whichever snd_seq_event_input call comes next
    // takes the front entry.
    static std::deque<Scripted> q;
    return q;
}

std::map<std::string, std::deque<unsigned char>>& rawInput()
{
    // Queued bytes per port name, so every input handle opened on one name reads from the same
    // queue.
    static std::map<std::string, std::deque<unsigned char>> m;
    return m;
}

// Handles stay valid records after their close.
template <class T>
T* newRecord()
{
    // A static in a function template exists once per T, so each record type has its own deque.
    // Appending keeps earlier elements in place.
    static std::deque<T> all;
    return &all.emplace_back();
}

int cardOf(const char* name)
{
    // For "hw:3,0,0", atoi stops at the comma and gives 3; names not starting with "hw:" give card
    // 0.
    return std::strncmp(name, "hw:", 3) == 0 ? std::atoi(name + 3) : 0;
}

RawPort* port(snd_rawmidi_t* rawmidi)
{
    return reinterpret_cast<RawPort*>(rawmidi);
}

int seqErrno()
{
    // Returns the base plus the calls so far and counts this one; every caller holds fakeLock.
    return zolt::test::fakeSeqErrno + seqCalls++;
}

ssize_t rawRead(snd_rawmidi_t* rawmidi, void* buffer, size_t size)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    // The counter errno is set first and replaced by EAGAIN only on an empty queue, so a read that
    // returns bytes leaves the counter value.
    errno = zolt::test::fakeRawErrno + rawCalls++;
    RawPort* p = port(rawmidi);
    // An output handle cannot be read; it fails before its queue is touched.
    if (!p || !p->input || !buffer)
        return -EBADFD;
    // Indexing creates an empty queue for a name never queued, which then reads as EAGAIN.
    std::deque<unsigned char>& q = rawInput()[p->name];
    if (q.empty()) {
        errno = EAGAIN;
        return -EAGAIN;
    }
    size_t n = 0;
    // Copies up to `size` bytes in queue order and leaves the rest: with 5 bytes queued, a 3-byte
    // read returns 3 and the next read returns 2.
    for (; n < size && !q.empty(); ++n) {
        static_cast<unsigned char*>(buffer)[n] = q.front();
        q.pop_front();
    }
    return static_cast<ssize_t>(n);
}

} // namespace

FAKE_EXPORT void zolt_fake_seq_client(int id, int card, int type, const char* name)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    // A null name removes the id; removing an id that is not there does nothing. Otherwise the
    // entry is added or replaced.
    if (!name)
        clients().erase(id);
    else
        clients()[id] = Client{card, type, name};
}

FAKE_EXPORT void zolt_fake_seq_queue(const void* event, int result)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    Scripted s;
    // Copies sizeof(snd_seq_event_t) bytes, so `event` must point at that many readable bytes.
    std::memcpy(&s.event, event, sizeof s.event);
    s.result = result;
    seqInput().push_back(s);
}

FAKE_EXPORT void zolt_fake_raw_queue(const char* name, const unsigned char* bytes, std::size_t count)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    std::deque<unsigned char>& q = rawInput()[name];
    q.insert(q.end(), bytes, bytes + count);
}

FAKE_EXPORT int snd_seq_open(snd_seq_t** seq, const char* name, int, int)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = seqErrno();
    if (!seq || !name)
        return -EINVAL;
    *seq = reinterpret_cast<snd_seq_t*>(newRecord<int>());
    return 0;
}

FAKE_EXPORT int snd_seq_close(snd_seq_t* seq)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = seqErrno();
    // Any non-null handle closes with 0, including one closed before.
    return seq ? 0 : -EINVAL;
}

FAKE_EXPORT int snd_seq_client_id(snd_seq_t* seq)
{
    // Every handle reports the same own client and leaves errno as it was.
    return seq ? zolt::test::fakeOwnClient : -EINVAL;
}

FAKE_EXPORT size_t snd_seq_client_info_sizeof()
{
    return sizeof(ClientInfo);
}

FAKE_EXPORT int snd_seq_get_any_client_info(snd_seq_t*, int client, snd_seq_client_info_t* info)
{
    // The handle is ignored and the lookup is by client number alone; neither success nor -ENOENT
    // changes errno.
    std::lock_guard<std::mutex> hold(fakeLock);
    const auto it = clients().find(client);
    if (it == clients().end() || !info)
        return -ENOENT;
    auto* record = reinterpret_cast<ClientInfo*>(info);
    record->card = it->second.card;
    record->type = it->second.type;
    std::snprintf(record->name, sizeof record->name, "%s", it->second.name.c_str());
    return 0;
}

FAKE_EXPORT int snd_seq_client_info_get_card(const snd_seq_client_info_t* info)
{
    return reinterpret_cast<const ClientInfo*>(info)->card;
}

FAKE_EXPORT snd_seq_client_type_t snd_seq_client_info_get_type(const snd_seq_client_info_t* info)
{
    return static_cast<snd_seq_client_type_t>(reinterpret_cast<const ClientInfo*>(info)->type);
}

FAKE_EXPORT const char* snd_seq_client_info_get_name(snd_seq_client_info_t* info)
{
    return reinterpret_cast<const ClientInfo*>(info)->name;
}

FAKE_EXPORT int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** ev)
{
    // Each reading thread gets its record back, as from its own buffer.
    thread_local snd_seq_event_t record;
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = seqErrno();
    if (!seq || !ev)
        return -EINVAL;
    if (seqInput().empty()) {
        errno = EAGAIN;
        return -EAGAIN;
    }
    const Scripted s = seqInput().front();
    seqInput().pop_front();
    // A negative scripted result is returned without touching *ev and keeps the counter errno, and
    // its queued event is dropped.
    if (s.result < 0)
        return s.result;
    // The record is overwritten by this thread's next successful input, so the caller is done with
    // *ev only until it reads again.
    record = s.event;
    *ev = &record;
    return s.result;
}

FAKE_EXPORT int snd_seq_event_output(snd_seq_t* seq, snd_seq_event_t* ev)
{
    // The three output calls take no lock and count nothing. Each leaves its fixed errno, the base
    // plus 0, 1 or 2, and accepts any non-null event.
    errno = zolt::test::fakeSeqOutputErrno;
    return seq && ev ? 0 : -EINVAL;
}

FAKE_EXPORT int snd_seq_event_output_buffer(snd_seq_t* seq, snd_seq_event_t* ev)
{
    errno = zolt::test::fakeSeqOutputErrno + 1;
    return seq && ev ? 0 : -EINVAL;
}

FAKE_EXPORT int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev)
{
    errno = zolt::test::fakeSeqOutputErrno + 2;
    // Success here is the event's size in bytes, where the other two return 0.
    return seq && ev ? static_cast<int>(sizeof *ev) : -EINVAL;
}

FAKE_EXPORT int snd_rawmidi_open(snd_rawmidi_t** in, snd_rawmidi_t** out, const char* name, int)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = zolt::test::fakeRawErrno + rawCalls++;
    // At least one side is required. Asking for input only gives one record; asking for both gives
    // two with the same name and card.
    if ((!in && !out) || !name)
        return -EINVAL;
    for (snd_rawmidi_t** side : {in, out}) {
        if (!side)
            continue;
        RawPort* p = newRecord<RawPort>();
        p->name = name;
        p->card = cardOf(name);
        // Compares the caller's pointer slots, marking as input the record stored through `in`.
        p->input = side == in;
        *side = reinterpret_cast<snd_rawmidi_t*>(p);
    }
    return 0;
}

FAKE_EXPORT int snd_rawmidi_close(snd_rawmidi_t* rawmidi)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = zolt::test::fakeRawErrno + rawCalls++;
    // Only null is refused; the port record is left as it was.
    return rawmidi ? 0 : -EINVAL;
}

FAKE_EXPORT ssize_t snd_rawmidi_read(snd_rawmidi_t* rawmidi, void* buffer, size_t size)
{
    return rawRead(rawmidi, buffer, size);
}

FAKE_EXPORT ssize_t snd_rawmidi_tread(snd_rawmidi_t* rawmidi, struct timespec* tstamp, void* buffer, size_t size)
{
    // Every read gets a zero time stamp; the bytes come from the same queue as plain reads.
    if (tstamp)
        *tstamp = timespec{};
    return rawRead(rawmidi, buffer, size);
}

FAKE_EXPORT ssize_t snd_rawmidi_write(snd_rawmidi_t* rawmidi, const void* buffer, size_t size)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = zolt::test::fakeRawErrno + rawCalls++;
    // Writing to an input handle fails; otherwise all `size` bytes are reported written.
    if (!rawmidi || !buffer || port(rawmidi)->input)
        return -EBADFD;
    return static_cast<ssize_t>(size);
}

FAKE_EXPORT size_t snd_rawmidi_info_sizeof()
{
    return sizeof(RawInfo);
}

FAKE_EXPORT int snd_rawmidi_info(snd_rawmidi_t* rawmidi, snd_rawmidi_info_t* info)
{
    // Reports the card parsed from the name at open, without setting errno.
    if (!rawmidi || !info)
        return -EINVAL;
    reinterpret_cast<RawInfo*>(info)->card = port(rawmidi)->card;
    return 0;
}

FAKE_EXPORT int snd_rawmidi_info_get_card(const snd_rawmidi_info_t* info)
{
    return reinterpret_cast<const RawInfo*>(info)->card;
}

FAKE_EXPORT snd_rawmidi_type_t snd_rawmidi_type(snd_rawmidi_t* rawmidi)
{
    // Hardware for a name beginning "hw:", virtual for any other name and for a null handle.
    const bool hardware = rawmidi && port(rawmidi)->name.rfind("hw:", 0) == 0;
    return hardware ? SND_RAWMIDI_TYPE_HW : SND_RAWMIDI_TYPE_VIRTUAL;
}

FAKE_EXPORT size_t snd_rawmidi_params_sizeof()
{
    return sizeof(FakeRawParams);
}

FAKE_EXPORT int snd_rawmidi_params_current(snd_rawmidi_t* rawmidi, snd_rawmidi_params_t* params)
{
    if (!rawmidi || !params)
        return -EINVAL;
    // Fills only readMode, the field snd_rawmidi_params_get_read_mode reads back.
    reinterpret_cast<FakeRawParams*>(params)->readMode = port(rawmidi)->readMode;
    return 0;
}

FAKE_EXPORT snd_rawmidi_read_mode_t snd_rawmidi_params_get_read_mode(const snd_rawmidi_params_t* params)
{
    return static_cast<snd_rawmidi_read_mode_t>(reinterpret_cast<const FakeRawParams*>(params)->readMode);
}

FAKE_EXPORT int snd_rawmidi_params(snd_rawmidi_t* rawmidi, snd_rawmidi_params_t* params)
{
    std::lock_guard<std::mutex> hold(fakeLock);
    errno = zolt::test::fakeRawErrno + rawCalls++;
    if (!rawmidi || !params)
        return -EINVAL;
    // Stores the mode on this handle's record alone; another handle on the same name keeps its
    // own.
    port(rawmidi)->readMode = reinterpret_cast<const FakeRawParams*>(params)->readMode;
    return 0;
}
