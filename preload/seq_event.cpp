/*
 * Decodes the 28-byte sequencer event record into SeqEvent by fixed offsets and maps clock-type
 * events to MIDI status bytes. The static_asserts tie every offset and type code used here to the
 * system's own header, so a layout change fails the build instead of misreading events.
 */
#include "zolt/seq_event.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace zolt {

namespace {

// The record's documented layout, checked against the system's own header.
constexpr std::size_t timeOffset = 4;
constexpr std::size_t sourceOffset = 12;
constexpr std::size_t dataOffset = 16;
constexpr std::size_t paramOffset = 20;
constexpr std::size_t valueOffset = 24;

static_assert(sizeof(snd_seq_event_t) == seqEventBytes);
static_assert(offsetof(snd_seq_event_t, time) == timeOffset);
static_assert(offsetof(snd_seq_event_t, source) == sourceOffset);
static_assert(offsetof(snd_seq_event_t, data) == dataOffset);
static_assert(offsetof(snd_seq_event_t, data.control.param) == paramOffset);
static_assert(offsetof(snd_seq_event_t, data.control.value) == valueOffset);
static_assert(offsetof(snd_seq_event_t, data.note.velocity) == dataOffset + 2);
static_assert(SND_SEQ_EVENT_NOTEON == seq_type::noteOn && SND_SEQ_EVENT_NOTEOFF == seq_type::noteOff);
static_assert(SND_SEQ_EVENT_KEYPRESS == seq_type::keyPressure && SND_SEQ_EVENT_CONTROLLER == seq_type::controller);
static_assert(SND_SEQ_EVENT_PGMCHANGE == seq_type::program && SND_SEQ_EVENT_CHANPRESS == seq_type::channelPressure);
static_assert(SND_SEQ_EVENT_PITCHBEND == seq_type::pitchBend && SND_SEQ_EVENT_SONGPOS == seq_type::songPosition);
static_assert(SND_SEQ_EVENT_START == seq_type::start && SND_SEQ_EVENT_CONTINUE == seq_type::resume);
static_assert(SND_SEQ_EVENT_STOP == seq_type::stop && SND_SEQ_EVENT_CLOCK == seq_type::clock);
static_assert(SND_SEQ_EVENT_NONE == seq_type::none);
static_assert(SND_SEQ_QUEUE_DIRECT == seqQueueDirect && SND_SEQ_ADDRESS_SUBSCRIBERS == seqAddressSubscribers);
static_assert(SND_SEQ_ADDRESS_UNKNOWN == seqAddressUnknown);
// Every length-mode flag bit must lie within seqVariableFlags.
static_assert((SND_SEQ_EVENT_LENGTH_MASK & ~seqVariableFlags) == 0);

// Reads through memcpy, so offsets need no alignment. A field that would run past `size` reads as
// zero.
template <class T>
T field(const unsigned char* bytes, std::size_t size, std::size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= size)
        std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

} // namespace

// Song position, clock, start, continue and stop give their MIDI status bytes, and every other
// type, such as a note-on, returns 0.
std::uint32_t seqClockStatus(std::uint8_t type)
{
    switch (type) {
    case seq_type::songPosition: return 0xF2;
    case seq_type::clock: return 0xF8;
    case seq_type::start: return 0xFA;
    case seq_type::resume: return 0xFB;
    case seq_type::stop: return 0xFC;
    default: return 0;
    }
}

bool decodeSeqEvent(const void* data, std::size_t bytes, SeqEvent& out)
{
    if (!data || bytes < seqEventHeaderBytes)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    // Longer input is clamped to one record for field reads, while e.bytes keeps the caller's full
    // length. With a 20-byte input, the channel at offset 16 is read, but param and value stay
    // zero because 20+4 and 24+4 exceed 20.
    const std::size_t size = bytes < seqEventBytes ? bytes : seqEventBytes;
    SeqEvent e;
    e.type = b[0];
    e.flags = b[1];
    e.tag = b[2];
    e.queue = b[3];
    e.time = field<std::uint64_t>(b, size, timeOffset);
    e.sourceClient = b[sourceOffset];
    e.sourcePort = b[sourceOffset + 1];
    e.destClient = b[sourceOffset + 2];
    e.destPort = b[sourceOffset + 3];
    e.channel = field<std::uint8_t>(b, size, dataOffset);
    e.note = field<std::uint8_t>(b, size, dataOffset + 1);
    e.velocity = field<std::uint8_t>(b, size, dataOffset + 2);
    e.param = field<std::uint32_t>(b, size, paramOffset);
    e.value = field<std::int32_t>(b, size, valueOffset);
    e.bytes = bytes;
    // out is written only on success, in a single assignment.
    out = e;
    return true;
}

} // namespace zolt
