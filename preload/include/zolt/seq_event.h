// The ALSA sequencer's 28-byte event record, read field by field from its
// bytes. The interposers hand over whatever record the host passed or got
// back; every reader here decodes it once and then works on plain fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

inline constexpr std::size_t seqEventBytes = 28;   // the fixed-length record
inline constexpr std::size_t seqEventHeaderBytes = 16; // type .. destination address

// Event types the synthesizer reads (the sequencer's own numbering).
namespace seq_type {
inline constexpr std::uint8_t noteOn = 6;
inline constexpr std::uint8_t noteOff = 7;
inline constexpr std::uint8_t keyPressure = 8;
inline constexpr std::uint8_t controller = 10;
inline constexpr std::uint8_t program = 11;
inline constexpr std::uint8_t channelPressure = 12;
inline constexpr std::uint8_t pitchBend = 13;
inline constexpr std::uint8_t songPosition = 20;
inline constexpr std::uint8_t start = 30;
inline constexpr std::uint8_t resume = 31; // "continue"
inline constexpr std::uint8_t stop = 32;
inline constexpr std::uint8_t clock = 36;
inline constexpr std::uint8_t none = 255; // a record the receiver ignores
} // namespace seq_type

inline constexpr std::uint8_t seqQueueDirect = 253;       // dispatched at once, not scheduled
inline constexpr std::uint8_t seqAddressSubscribers = 254; // to every subscriber
inline constexpr std::uint8_t seqAddressUnknown = 253;
// Flag bits that mark a record of variable length (or an unknown layout):
// such a record does not carry its data in the fixed 12 bytes.
inline constexpr std::uint8_t seqVariableFlags = 0x2C;

struct SeqEvent {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint8_t tag = 0;
    std::uint8_t queue = 0;
    std::uint64_t time = 0; // the 8-byte time stamp as stored (ticks or seconds and nanoseconds)
    std::uint8_t sourceClient = 0;
    std::uint8_t sourcePort = 0;
    std::uint8_t destClient = 0;
    std::uint8_t destPort = 0;
    // Note events: channel, note, velocity. Controller-style events: channel,
    // parameter (controller number) and value (controller value, program,
    // pressure, pitch bend, song position).
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint32_t param = 0;
    std::int32_t value = 0;
    std::size_t bytes = 0; // bytes the record had (at most 28 are read)

    bool complete() const { return bytes >= seqEventBytes; }
    bool fixedLength() const { return (flags & seqVariableFlags) == 0; }
};

// The MIDI status byte a sequencer clock event stands for: 0xF2 (242) song
// position, 0xF8 (248) clock, 0xFA/0xFB/0xFC (250..252) start, continue,
// stop; 0 for any other type.
std::uint32_t seqClockStatus(std::uint8_t type);

// Decodes the record at `data` of `bytes` bytes (at most 28 are read); the
// fields past its end read 0. False for a null record or one shorter than
// the 16-byte header.
bool decodeSeqEvent(const void* data, std::size_t bytes, SeqEvent& out);

} // namespace zolt
