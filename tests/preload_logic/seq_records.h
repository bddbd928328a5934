// Sequencer event records as the host's ALSA library lays them out, built
// with the system's own structure.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

namespace zolt::testing {

// A record sent directly (not scheduled) from source to destination.
inline snd_seq_event_t directRecord(std::uint8_t type, snd_seq_addr_t source, snd_seq_addr_t dest)
{
    snd_seq_event_t ev{};
    ev.type = type;
    ev.queue = SND_SEQ_QUEUE_DIRECT;
    ev.source = source;
    ev.dest = dest;
    return ev;
}

// The host's own clock message: from its port 2 to its subscribers.
inline snd_seq_event_t hostClock(std::uint8_t type, std::uint8_t client = 0)
{
    return directRecord(type, {client, 2}, {SND_SEQ_ADDRESS_SUBSCRIBERS, SND_SEQ_ADDRESS_UNKNOWN});
}

inline snd_seq_event_t songPosition(int sixteenths)
{
    snd_seq_event_t ev = hostClock(SND_SEQ_EVENT_SONGPOS);
    ev.data.control.value = sixteenths;
    return ev;
}

// An input event from `source` (port 0) to `dest`:`destPort`.
inline snd_seq_event_t inputEvent(std::uint8_t type, std::uint8_t source, std::uint8_t dest, std::uint8_t destPort = 0)
{
    return directRecord(type, {source, 0}, {dest, destPort});
}

} // namespace zolt::testing
