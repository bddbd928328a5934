// Writes standard MIDI files: the demonstration song and the files the
// tests play. Every event carries its full status byte (no running status).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zolt::tools {

class MidiTrackWriter {
public:
    // Times are ticks from the track's start; events come in time order.
    void noteOn(std::uint32_t tick, unsigned channel, unsigned note, unsigned velocity);
    void noteOff(std::uint32_t tick, unsigned channel, unsigned note);
    void controller(std::uint32_t tick, unsigned channel, unsigned number, unsigned value);
    void program(std::uint32_t tick, unsigned channel, unsigned program);
    void pressure(std::uint32_t tick, unsigned channel, unsigned value);
    void bend(std::uint32_t tick, unsigned channel, int value); // -8192..8191
    void tempo(std::uint32_t tick, double bpm);
    // Any bytes after the delta time (odd or broken events for tests).
    void raw(std::uint32_t tick, std::initializer_list<std::uint8_t> bytes);

    // The events followed by the end of track at `endTick` (or right after
    // the last event when earlier).
    std::vector<std::uint8_t> bytes(std::uint32_t endTick = 0) const;

private:
    void delta(std::uint32_t tick);
    std::vector<std::uint8_t> data_;
    std::uint32_t last_ = 0;
};

// Appends `value` as a variable-length number (7 bits a byte, high bit set
// on all but the last).
void appendMidiLength(std::vector<std::uint8_t>& out, std::uint32_t value);

// A whole file: header (type `format`, `ticksPerQuarter`) and the tracks'
// chunks (each one's bytes()).
std::vector<std::uint8_t> midiFileBytes(unsigned format, std::uint16_t ticksPerQuarter,
                                        const std::vector<std::vector<std::uint8_t>>& tracks);

} // namespace zolt::tools
