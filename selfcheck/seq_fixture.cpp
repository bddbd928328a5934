// The fixture's sequencer and raw-MIDI side: one sequencer handle, an input
// script of four events, and output calls with distinctive results.
#include "fixture_state.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace zolt::fixture {

namespace {

// The one client with info; every scripted event comes from it.
constexpr unsigned char externalClient = 42;
// The id snd_seq_client_id reports, and the destination of every event.
constexpr unsigned char ownClient = 129;
constexpr int externalCard = 900;
constexpr int externalType = 2;
constexpr unsigned char scriptNote = 36;
constexpr unsigned char scriptVelocity = 100;

// The fixture's 8-byte client record.
struct Client {
    std::int32_t card;
    std::int32_t type;
};

// The one sequencer handle (opaque to every caller).
unsigned char handle[16];
// Counts snd_seq_event_input calls and is never reset, so the fifth and later calls return -11
// with errno 804.
std::uint32_t count = 0;
// One static event reused by every input call; the pointer handed out is overwritten by the next
// call.
snd_seq_event_t event;

static_assert(sizeof(snd_seq_event_t) == 28, "the 28-byte sequencer event record");

// Always channel 0 and note 36; only the type and velocity vary.
void noteEvent(snd_seq_event_type_t type, unsigned char velocity)
{
    event.type = type;
    event.data.note.channel = 0;
    event.data.note.note = scriptNote;
    event.data.note.velocity = velocity;
}

} // namespace

} // namespace zolt::fixture

using namespace zolt::fixture;

ZOLT_FIXTURE_EXPORT int snd_seq_open(snd_seq_t** out, const char* name, int, int)
{
    // Only "OWN_SEQ" opens, and every open returns the same handle; a refused open sets no errno.
    if (!out || !name || std::strcmp(name, "OWN_SEQ") != 0)
        return -22;
    *out = reinterpret_cast<snd_seq_t*>(handle);
    errno = 801;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_seq_close(snd_seq_t*)
{
    errno = 805;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_seq_client_id(snd_seq_t*)
{
    return ownClient;
}

ZOLT_FIXTURE_EXPORT size_t snd_seq_client_info_sizeof()
{
    return sizeof(Client);
}

ZOLT_FIXTURE_EXPORT int snd_seq_get_any_client_info(snd_seq_t*, int client, snd_seq_client_info_t* info)
{
    // Any client but 42 gets -2.
    if (client != externalClient)
        return -2;
    *reinterpret_cast<Client*>(info) = Client{externalCard, externalType};
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_seq_client_info_get_card(const snd_seq_client_info_t* info)
{
    return reinterpret_cast<const Client*>(info)->card;
}

ZOLT_FIXTURE_EXPORT snd_seq_client_type_t snd_seq_client_info_get_type(const snd_seq_client_info_t* info)
{
    return static_cast<snd_seq_client_type_t>(reinterpret_cast<const Client*>(info)->type);
}

ZOLT_FIXTURE_EXPORT const char* snd_seq_client_info_get_name(snd_seq_client_info_t*)
{
    return "External MIDI";
}

ZOLT_FIXTURE_EXPORT int snd_seq_event_input(snd_seq_t*, snd_seq_event_t** ev)
{
    const std::uint32_t n = count++;
    if (n >= 4) {
        errno = 804;
        return -11;
    }
    // Cleared on each call, so the previous event's fields are gone before the new ones are set.
    std::memset(&event, 0, sizeof event);
    event.source.client = externalClient;
    event.dest.client = ownClient;
    int result = 0;
    switch (n) {
    case 0:
        noteEvent(SND_SEQ_EVENT_NOTEON, scriptVelocity);
        break;
    case 1:
        noteEvent(SND_SEQ_EVENT_NOTEOFF, scriptVelocity);
        // The note-off is answered with 17, not 0.
        result = 17;
        break;
    case 2:
        // A controller over the bytes of the previous note (17 and 18 keep
        // the note and velocity).
        noteEvent(SND_SEQ_EVENT_CONTROLLER, scriptVelocity);
        event.data.control.param = 64;
        event.data.control.value = 127;
        break;
    default:
        // The fourth event is a note-on with velocity 0.
        noteEvent(SND_SEQ_EVENT_NOTEON, 0);
        break;
    }
    if (ev)
        *ev = &event;
    // errno is 802 after the first event and 803 after the second to fourth.
    errno = n == 0 ? 802 : 803;
    return result;
}

ZOLT_FIXTURE_EXPORT int snd_seq_event_output(snd_seq_t*, snd_seq_event_t*)
{
    errno = 903;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_seq_event_output_buffer(snd_seq_t*, snd_seq_event_t*)
{
    errno = 903;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_seq_event_output_direct(snd_seq_t*, snd_seq_event_t*)
{
    errno = 904;
    // Direct output reports 28, the asserted size of one event, with errno 904.
    return 28;
}

ZOLT_FIXTURE_EXPORT ssize_t snd_rawmidi_write(snd_rawmidi_t*, const void*, size_t size)
{
    // A 3-byte write reports only 2 bytes written with errno 906; any other size gets -11 with
    // errno 907.
    errno = size == 3 ? 906 : 907;
    return size == 3 ? 2 : -11;
}
