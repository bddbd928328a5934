/*
 * Builds standard MIDI file bytes. MidiTrackWriter appends each event to data_ as the delta time
 * since the last event followed by its bytes, with last_ holding that event's tick. bytes()
 * returns a copy ended by an end-of-track event, leaving the writer able to take more events.
 * midiFileBytes wraps a six-byte MThd header and each track body in an MTrk chunk.
 */
#include "midi_writer.h"

#include <algorithm>
#include <cmath>

namespace zolt::tools {

namespace {

// Writes the low `bytes` bytes, most significant first: 480 in two bytes gives 01 E0.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, unsigned bytes)
{
    for (unsigned i = bytes; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body)
{
    // Only the four type characters are copied, never a string literal's terminator.
    out.insert(out.end(), type, type + 4);
    appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

std::uint8_t data7(unsigned value)
{
    // Keeps the low seven bits so no value can set the high bit and be read as a status byte; 130
    // becomes 2.
    return static_cast<std::uint8_t>(value & 0x7Fu);
}

} // namespace

void appendMidiLength(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Groups are gathered least significant first, then emitted in reverse with the high bit on
    // all but the last: 192 gives 0x81 0x40. The do-while writes a single 0x00 for zero; five
    // groups hold 32 bits.
    std::uint8_t groups[5];
    unsigned n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7Fu);
        value >>= 7;
    } while (value);
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n ? 0x80u : 0u)));
}

void MidiTrackWriter::delta(std::uint32_t tick)
{
    // A tick before the last event is moved up to it and written as delta 0, rather than as a
    // wrapped unsigned difference.
    const std::uint32_t at = std::max(tick, last_);
    appendMidiLength(data_, at - last_);
    last_ = at;
}

void MidiTrackWriter::raw(std::uint32_t tick, std::initializer_list<std::uint8_t> bytes)
{
    delta(tick);
    // The bytes go in unchecked, so tests can write malformed events.
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void MidiTrackWriter::noteOn(std::uint32_t tick, unsigned channel, unsigned note, unsigned velocity)
{
    raw(tick, {static_cast<std::uint8_t>(0x90u | (channel & 15u)), data7(note), data7(velocity)});
}

void MidiTrackWriter::noteOff(std::uint32_t tick, unsigned channel, unsigned note)
{
    raw(tick, {static_cast<std::uint8_t>(0x80u | (channel & 15u)), data7(note), 0});
}

void MidiTrackWriter::controller(std::uint32_t tick, unsigned channel, unsigned number, unsigned value)
{
    raw(tick, {static_cast<std::uint8_t>(0xB0u | (channel & 15u)), data7(number), data7(value)});
}

void MidiTrackWriter::program(std::uint32_t tick, unsigned channel, unsigned program)
{
    raw(tick, {static_cast<std::uint8_t>(0xC0u | (channel & 15u)), data7(program)});
}

void MidiTrackWriter::pressure(std::uint32_t tick, unsigned channel, unsigned value)
{
    raw(tick, {static_cast<std::uint8_t>(0xD0u | (channel & 15u)), data7(value)});
}

void MidiTrackWriter::bend(std::uint32_t tick, unsigned channel, int value)
{
    // Clamped, then offset to 0..16383 and split into low and high seven bits: 0 gives 8192,
    // written 0x00 0x40; 8191 gives 0x7F 0x7F.
    const unsigned v = static_cast<unsigned>(std::clamp(value, -8192, 8191) + 8192);
    raw(tick, {static_cast<std::uint8_t>(0xE0u | (channel & 15u)), data7(v), data7(v >> 7)});
}

void MidiTrackWriter::tempo(std::uint32_t tick, double bpm)
{
    // Microseconds per quarter note, rounded: 96 BPM gives 625000.
    const auto micros = static_cast<std::uint32_t>(std::lround(60e6 / bpm));
    raw(tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
               static_cast<std::uint8_t>(micros)});
}

std::vector<std::uint8_t> MidiTrackWriter::bytes(std::uint32_t endTick) const
{
    // Works on a copy so the writer stays open; an endTick before the last event is raised to it
    // by delta.
    MidiTrackWriter copy = *this;
    copy.raw(endTick, {0xFF, 0x2F, 0x00});
    return copy.data_;
}

std::vector<std::uint8_t> midiFileBytes(unsigned format, std::uint16_t ticksPerQuarter,
                                        const std::vector<std::vector<std::uint8_t>>& tracks)
{
    std::vector<std::uint8_t> header;
    // Format, track count and division, two bytes each, which is the six-byte header the reader
    // requires.
    appendBigEndian(header, format, 2);
    appendBigEndian(header, static_cast<std::uint32_t>(tracks.size()), 2);
    appendBigEndian(header, ticksPerQuarter, 2);
    std::vector<std::uint8_t> out;
    appendChunk(out, "MThd", header);
    for (const auto& track : tracks)
        appendChunk(out, "MTrk", track);
    return out;
}

} // namespace zolt::tools
