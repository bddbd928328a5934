// Standard MIDI files of types 0 and 1 for the render tool. The reader keeps
// the channel messages and tempo changes of every track, merged into one list
// in time order, each with its time in seconds from the file's tempo map.
// Every length it reads is checked against what is left of its chunk and of
// the file, so any byte string yields either a file or an error that names
// the byte offset and what was wrong there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

// Larger files are refused before reading: real songs are far smaller, and
// this bounds the event list (at most one event per two bytes).
inline constexpr std::size_t midiFileMaxBytes = 8u << 20;
inline constexpr std::uint32_t midiDefaultMicrosPerQuarter = 500000; // 120 BPM until a tempo event

struct MidiEvent {
    enum class Kind : std::uint8_t { Channel, Tempo };
    double seconds = 0;      // from the start of the file, through the tempo map
    std::uint64_t tick = 0;  // from the start of its track
    Kind kind = Kind::Channel;
    std::uint8_t status = 0; // Channel: message type and channel, 0x80..0xEF
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;  // 0 for the one-byte messages (program, channel pressure)
    std::uint32_t microsPerQuarter = 0; // Tempo
    unsigned track = 0;
};

struct MidiFile {
    unsigned format = 0;            // 0 or 1
    unsigned tracks = 0;
    std::uint16_t division = 0;     // the header's word: ticks per quarter note, or SMPTE when bit 15 is set
    std::vector<MidiEvent> events;  // every track's, in time order; at the same tick, earlier tracks first
    double seconds = 0;             // the file's length: its latest end of track or event
};

struct MidiError {
    std::size_t offset = 0; // byte offset in the file
    std::string what;
};

// Parses a whole file held in memory.
bool parseMidiFile(const std::uint8_t* data, std::size_t size, MidiFile& file, MidiError& error);

// Reads `path` (at most midiFileMaxBytes) and parses it. On failure `message`
// tells why: "byte N: what" for a malformed file.
bool readMidiFile(const char* path, MidiFile& file, std::string& message);

} // namespace zolt::tools
