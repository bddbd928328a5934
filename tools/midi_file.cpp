/*
 * Parses a standard MIDI file held in memory into a MidiFile. The header is checked first; then
 * chunks are read in turn, with each track chunk handed to parseTrack through a Cursor bounded to
 * that chunk and any other chunk skipped. Every malformed spot throws a Failure carrying a byte
 * offset and a message, which parseMidiFile catches, copies into MidiError, and answers by
 * resetting the file. Once all declared tracks are read, events are stably sorted by tick and
 * given times in seconds by walking the tempo events. readMidiFile checks the path and size, loads
 * the bytes and runs the parser.
 */
#include "midi_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zolt::tools {

namespace {

// Every chunk starts with a four-letter type followed by a 4-byte big-endian body length.
constexpr std::size_t chunkHeaderBytes = 8;
// The header body holds format, track count and division, two bytes each.
constexpr std::uint32_t headerBytes = 6;
constexpr unsigned maxLengthBytes = 4; // a variable-length number holds at most 28 bits

// Thrown only by fail and caught in parseMidiFile, so parsing stops at the first fault found.
struct Failure {
    std::size_t offset;
    std::string what;
};

[[noreturn]] void fail(std::size_t offset, std::string what)
{
    throw Failure{offset, std::move(what)};
}

// Masks to the low byte, so 0x1F5 prints as "0xF5"; eight chars hold "0xFF" and the terminator.
std::string hexByte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// A chunk's four-letter type as text, odd bytes as escapes.
std::string chunkName(const std::uint8_t* type)
{
    // Printable ASCII is kept and other bytes become "\xNN" (the "0x" of hexByte dropped by
    // substr), so bytes 'M','T',0x00,'d' give 'MT\x00d'. The caller must have four bytes readable
    // at type.
    std::string name;
    for (int i = 0; i < 4; ++i) {
        if (type[i] >= 0x20 && type[i] < 0x7F)
            name += static_cast<char>(type[i]);
        else
            name += "\\x" + hexByte(type[i]).substr(2);
    }
    return "'" + name + "'";
}

// Most significant byte first, so 00 00 01 E0 gives 480; at most four bytes fit in the result.
std::uint32_t bigEndian(const std::uint8_t* p, unsigned bytes)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Reads within [pos, end) of the file; every read past `end` is an error
// naming what was being read.
class Cursor {
public:
    // Positions are absolute file offsets, so every failure offset points into the whole file and
    // not the chunk.
    Cursor(const std::uint8_t* data, std::size_t begin, std::size_t end) : data_(data), pos_(begin), end_(end) {}

    std::size_t offset() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }

    // Reports the offset where the missing byte should have been, naming what was being read.
    std::uint8_t peek(const char* inside) const
    {
        if (pos_ >= end_)
            fail(pos_, std::string("track ends inside ") + inside);
        return data_[pos_];
    }

    std::uint8_t byte(const char* inside)
    {
        const std::uint8_t b = peek(inside);
        ++pos_;
        return b;
    }

    // Saves the offset before reading, so a failure points at the status byte itself, which
    // usually means a message was cut short.
    std::uint8_t dataByte(const char* message)
    {
        const std::size_t at = pos_;
        const std::uint8_t b = byte(message);
        if (b & 0x80u)
            fail(at, "status byte " + hexByte(b) + " where a data byte of " + message + " was expected");
        return b;
    }

    // Seven bits per byte, high bit meaning more follows: 0x81 0x40 gives (1 << 7) | 0x40 = 192. A
    // fifth continuation fails at the number's first byte; since fail never returns, no return is
    // needed after the loop.
    std::uint32_t length(const char* of)
    {
        const std::size_t start = pos_;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < maxLengthBytes; ++i) {
            const std::uint8_t b = byte(of);
            v = (v << 7) | (b & 0x7Fu);
            if (!(b & 0x80u))
                return v;
        }
        fail(start, std::string("variable-length number (") + of + ") longer than four bytes");
    }

    void skip(std::uint32_t bytes, const char* what)
    {
        // Comparing against the bytes left, not pos_ + bytes, keeps a huge length from wrapping
        // the sum; pos_ never passes end_, so the subtraction stays valid.
        if (bytes > end_ - pos_)
            fail(pos_, std::string(what) + " of " + std::to_string(bytes) + " bytes runs past the end of the track (" +
                           std::to_string(end_ - pos_) + " left)");
        pos_ += bytes;
    }

    // Points into the caller's buffer; parseTrack takes it before skip so the tempo body can be
    // read once its length is known to fit.
    const std::uint8_t* here() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t pos_;
    std::size_t end_;
};

const char* messageName(std::uint8_t status)
{
    // Callers pass only channel statuses 0x80..0xEF, so the default case is reached only by 0xE0.
    switch (status & 0xF0u) {
    case 0x80: return "a note-off";
    case 0x90: return "a note-on";
    case 0xA0: return "a key pressure";
    case 0xB0: return "a controller";
    case 0xC0: return "a program change";
    case 0xD0: return "a channel pressure";
    default: return "a pitch bend";
    }
}

// One track chunk's events (tick from the track's start). Returns the
// track's end tick.
std::uint64_t parseTrack(Cursor in, unsigned track, std::vector<MidiEvent>& events)
{
    // 64 bits, so a long run of 28-bit deltas cannot wrap the running sum as 32 bits could.
    std::uint64_t tick = 0;
    std::uint8_t running = 0; // status of the last channel message; 0: none yet
    // A chunk that ends without an end-of-track event still ends the track, at the tick of its
    // last delta.
    while (!in.atEnd()) {
        tick += in.length("a delta time");
        const std::size_t statusAt = in.offset();
        std::uint8_t status = in.peek("an event");
        if (status & 0x80u) {
            // Cannot fail, since peek just found this byte.
            in.skip(1, "");
        } else if (running) {
            status = running; // running status: the byte is the first data byte
        } else {
            fail(statusAt, "running status with no previous status (data byte " + hexByte(status) + ")");
        }
        if (status < 0xF0) {
            // Only channel messages set running status, as the comment further down explains.
            running = status;
            MidiEvent e;
            e.tick = tick;
            e.track = track;
            e.status = status;
            const char* name = messageName(status);
            e.data1 = in.dataByte(name);
            const unsigned type = status & 0xF0u;
            // Program change and channel pressure carry one data byte; data2 stays 0 for them.
            if (type != 0xC0 && type != 0xD0)
                e.data2 = in.dataByte(name);
            events.push_back(e);
            continue;
        }
        // System exclusive and meta events: lengths checked, contents
        // skipped but for tempo and end of track. They leave the running
        // status as it was: files that send running data after a meta event
        // are common enough, and the data cannot mean anything else.
        if (status == 0xF0 || status == 0xF7) {
            // Both the 0xF0 and 0xF7 forms are a length followed by that many bytes, all skipped.
            in.skip(in.length("a system exclusive length"), "a system exclusive message");
            continue;
        }
        // 0xF1..0xFE are system common and real-time bytes, which carry no length and cannot be
        // skipped here.
        if (status != 0xFF)
            fail(statusAt, "status byte " + hexByte(status) + " has no place in a MIDI file");
        const std::uint8_t type = in.byte("a meta event");
        const std::size_t lengthAt = in.offset();
        const std::uint32_t bytes = in.length("a meta event length");
        const std::uint8_t* body = in.here();
        in.skip(bytes, "a meta event");
        // Bytes after it in the chunk are never read: parseMidiFile has already moved past the
        // whole chunk.
        if (type == 0x2F)
            return tick; // end of track: anything after it is not played
        if (type != 0x51)
            continue;
        // The offset points at the length, the field that is wrong.
        if (bytes != 3)
            fail(lengthAt, "tempo event of " + std::to_string(bytes) + " bytes, expected 3");
        MidiEvent e;
        e.kind = MidiEvent::Kind::Tempo;
        e.tick = tick;
        e.track = track;
        // For example 07 A1 20 gives 500000 microseconds, 120 BPM.
        e.microsPerQuarter = bigEndian(body, 3);
        // Zero would make the seconds per tick zero and freeze every later event's time.
        if (e.microsPerQuarter == 0)
            fail(lengthAt + 1, "tempo of 0 microseconds per quarter note");
        events.push_back(e);
    }
    return tick;
}

} // namespace

bool parseMidiFile(const std::uint8_t* data, std::size_t size, MidiFile& file, MidiError& error)
{
    // Reset first because events are appended with push_back, and an earlier call's events would
    // otherwise remain.
    file = MidiFile{};
    try {
        if (size < chunkHeaderBytes)
            fail(0, "file of " + std::to_string(size) + " bytes ends inside the header chunk");
        if (std::string(reinterpret_cast<const char*>(data), 4) != "MThd")
            fail(0, "not a standard MIDI file: starts with " + chunkName(data) + ", not 'MThd'");
        // Exactly 6 bytes is required; a longer header is refused rather than skipped.
        const std::uint32_t declared = bigEndian(data + 4, 4);
        if (declared != headerBytes)
            fail(4, "header length is " + std::to_string(declared) + " bytes, not 6");
        // Checked only after the type and length, so a short file that is not MIDI at all is named
        // as such first.
        if (size < chunkHeaderBytes + headerBytes)
            fail(size, "header chunk cut short: " + std::to_string(size - chunkHeaderBytes) + " of 6 bytes");
        file.format = bigEndian(data + 8, 2);
        file.tracks = bigEndian(data + 10, 2);
        file.division = static_cast<std::uint16_t>(bigEndian(data + 12, 2));
        if (file.format == 2)
            fail(8, "type 2 (independent patterns) is not played; only types 0 and 1");
        if (file.format > 2)
            fail(8, "file type " + std::to_string(file.format) + " is not a MIDI file type");
        if (file.tracks == 0)
            fail(10, "the header declares no tracks");
        if (file.format == 0 && file.tracks != 1)
            fail(10, "a type-0 file has one track; this one declares " + std::to_string(file.tracks));

        // Seconds per tick: SMPTE divisions give it directly (29 stands for
        // 29.97 frames a second), quarter-note divisions through the tempo.
        double smpteSecondsPerTick = 0;
        // With bit 15 set, the high byte is minus the frames per second and the low byte the ticks
        // per frame: 0xE728 gives 0xE7 = -25, so 25 fps, and 0x28 = 40 ticks, so 1/1000 s a tick.
        if (file.division & 0x8000u) {
            const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(file.division >> 8));
            const unsigned ticksPerFrame = file.division & 0xFFu;
            if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
                fail(12, "SMPTE division of " + std::to_string(framesPerSecond) + " frames a second (24, 25, 29 or 30)");
            if (ticksPerFrame == 0)
                fail(13, "SMPTE division of 0 ticks a frame");
            // The code 29 stands for 30000/1001, about 29.97 frames a second.
            const double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
            smpteSecondsPerTick = 1.0 / (fps * ticksPerFrame);
        } else if (file.division == 0) {
            // A zero division would divide by zero in the seconds per tick below.
            fail(12, "division of 0 ticks per quarter note");
        }

        // Only the declared number of MTrk chunks is read; anything after the last of them is
        // never looked at.
        std::size_t pos = chunkHeaderBytes + headerBytes;
        unsigned found = 0;
        std::uint64_t endTick = 0;
        while (found < file.tracks) {
            if (pos == size)
                fail(pos, "file ends after " + std::to_string(found) + " of " + std::to_string(file.tracks) + " tracks");
            if (size - pos < chunkHeaderBytes)
                fail(pos, "chunk header cut short: " + std::to_string(size - pos) + " of 8 bytes");
            // The length is read before the type is checked, so any chunk, track or not, must fit
            // in the file.
            const std::uint32_t bytes = bigEndian(data + pos + 4, 4);
            const bool isTrack = std::string(reinterpret_cast<const char*>(data + pos), 4) == "MTrk";
            // Bytes after this chunk's header; the check below keeps pos at or below size.
            const std::size_t left = size - pos - chunkHeaderBytes;
            if (bytes > left)
                fail(pos + 4, (isTrack ? "track " + std::to_string(found + 1) : "chunk " + chunkName(data + pos)) +
                                  " is " + std::to_string(bytes) + " bytes long, but only " + std::to_string(left) +
                                  " bytes are left in the file");
            const std::size_t begin = pos + chunkHeaderBytes;
            pos = begin + bytes;
            if (!isTrack)
                continue; // a chunk of another kind: skipped, as the format asks
            // Track indices count track chunks only, from 0; the file's end tick is the latest of
            // the tracks' end ticks.
            endTick = std::max(endTick, parseTrack(Cursor(data, begin, pos), found, file.events));
            ++found;
        }

        // Tracks merged in time order, then timed through the tempo changes.
        std::stable_sort(file.events.begin(), file.events.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
        // Time is piecewise linear: each tempo event becomes a new anchor. With division 480 and
        // the default 500000 microseconds, tick 960 lands at 1.0 s; a tempo of 1000000 at tick 960
        // puts tick 1440 at 1.0 + 480 × (1/480) = 2.0 s.
        std::uint64_t anchorTick = 0;
        double anchorSeconds = 0;
        // SMPTE timing is fixed and ignores tempo events.
        double secondsPerTick = smpteSecondsPerTick ? smpteSecondsPerTick
                                                    : midiDefaultMicrosPerQuarter * 1e-6 / file.division;
        // Needs tick at or after anchorTick; the sort and the end tick (never before the last
        // event) keep that true.
        const auto at = [&](std::uint64_t tick) {
            return anchorSeconds + static_cast<double>(tick - anchorTick) * secondsPerTick;
        };
        for (MidiEvent& e : file.events) {
            e.seconds = at(e.tick);
            // The tempo event's own time is taken at the old rate before the rate changes.
            if (e.kind == MidiEvent::Kind::Tempo && !smpteSecondsPerTick) {
                anchorTick = e.tick;
                anchorSeconds = e.seconds;
                secondsPerTick = e.microsPerQuarter * 1e-6 / file.division;
            }
        }
        if (!file.events.empty())
            endTick = std::max(endTick, file.events.back().tick);
        file.seconds = at(endTick);
        return true;
    } catch (const Failure& f) {
        error.offset = f.offset;
        error.what = f.what;
        file = MidiFile{};
        return false;
    }
}

bool readMidiFile(const char* path, MidiFile& file, std::string& message)
{
    std::error_code ec;
    // Status first, so a missing path reports the system's reason and a directory or device is
    // refused before its size is asked for.
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        message = "cannot open: " + ec.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        message = "not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is checked before any buffer is allocated, bounding memory to midiFileMaxBytes.
    if (ec || size > midiFileMaxBytes) {
        message = ec ? "cannot read: " + ec.message()
                     : "file of " + std::to_string(size) + " bytes; MIDI files of more than " +
                           std::to_string(midiFileMaxBytes >> 20) + " MiB are refused";
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    // Fails if the file cannot be opened or delivers fewer bytes than its size said.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        message = "cannot read the file";
        return false;
    }
    MidiError error;
    if (parseMidiFile(bytes.data(), bytes.size(), file, error))
        return true;
    // For example "byte 4: header length is 7 bytes, not 6".
    message = "byte " + std::to_string(error.offset) + ": " + error.what;
    return false;
}

} // namespace zolt::tools
