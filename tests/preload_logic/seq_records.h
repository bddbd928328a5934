// Sequencer event records as the host's ALSA library lays them out, built
// with the system's own structure.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

namespace zolt::testing {

// The host's own clock message: sent directly (queue 253) from its port 2
// to its subscribers.
inline snd_seq_event_t hostClock(std::uint8_t type, std::uint8_t client = 0)
{
    snd_seq_event_t ev{};
    ev.type = type;
    ev.queue = SND_SEQ_QUEUE_DIRECT;
    ev.source.client = client;
    ev.source.port = 2;
    ev.dest.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
    ev.dest.port = SND_SEQ_ADDRESS_UNKNOWN;
    return ev;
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
    snd_seq_event_t ev{};
    ev.type = type;
    ev.queue = SND_SEQ_QUEUE_DIRECT;
    ev.source.client = source;
    ev.source.port = 0;
    ev.dest.client = dest;
    ev.dest.port = destPort;
    return ev;
}

} // namespace zolt::testing
