// The MIDI file reader: timing through the tempo map, the messages it keeps,
// and a clear error with the byte offset for every kind of broken file.
#include "midi_file.h"
#include "midi_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zolt::tools;

namespace {

using Bytes = std::vector<std::uint8_t>;

// a is taken by value, so the caller's vector is left unchanged.
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A header chunk as written, fields free to be wrong.
Bytes header(std::uint32_t length, unsigned format, unsigned tracks, unsigned division)
{
    // Only the low byte of length, format and tracks is written, so values above 255 lose their
    // high bits; division is written big-endian in two bytes.
    return {'M', 'T', 'h', 'd', 0, 0, 0, static_cast<std::uint8_t>(length), 0, static_cast<std::uint8_t>(format),
            0, static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
            static_cast<std::uint8_t>(division)};
}

// A track chunk holding `body`, its length field `length` (default: true).
Bytes track(const Bytes& body, std::uint32_t length = ~0u)
{
    // ~0u serves as the marker for "use the body's size", so a declared length of 0xFFFFFFFF
    // cannot be asked for.
    if (length == ~0u)
        length = static_cast<std::uint32_t>(body.size());
    return cat({'M', 'T', 'r', 'k', static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)},
               body);
}

// EXPECT rather than ASSERT: a parse failure is reported, and the test continues with whatever
// file then holds.
MidiFile parse(const Bytes& bytes)
{
    MidiFile file;
    MidiError error;
    EXPECT_TRUE(parseMidiFile(bytes.data(), bytes.size(), file, error)) << "byte " << error.offset << ": " << error.what;
    return file;
}

} // namespace

TEST(MidiFile, TempoChangesInTheFirstTrackTimeTheNotesOfTheOthers)
{
    // 480 ticks a quarter: 120 BPM, from tick 960 90 BPM, from 1920 150 BPM.
    MidiTrackWriter tempo, notes;
    tempo.tempo(0, 120);
    tempo.tempo(960, 90);
    tempo.tempo(1920, 150);
    // One note each quarter, at ticks 0, 480, ..., 2400.
    for (std::uint32_t i = 0; i < 6; ++i)
        notes.noteOn(480 * i, 0, 60 + i, 100);
    // The note track ends at tick 3360 = 1920 + 3 × 480.
    const MidiFile file = parse(midiFileBytes(1, 480, {tempo.bytes(), notes.bytes(3360)}));
    EXPECT_EQ(file.format, 1u);
    EXPECT_EQ(file.tracks, 2u);
    const double quarterAt90 = 0.666667; // the file holds whole microseconds
    // Ticks 0 and 480 at 0.5 s a quarter give 0 and 0.5 s, and tick 960 gives 1.0 s. Ticks 1440
    // and 1920 each add one 90 BPM quarter, and tick 2400 adds a 150 BPM quarter of 0.4 s.
    const double expected[] = {0.0, 0.5, 1.0, 1.0 + quarterAt90, 1.0 + 2 * quarterAt90, 1.0 + 2 * quarterAt90 + 0.4};
    std::vector<double> starts;
    for (const MidiEvent& e : file.events)
        if (e.kind == MidiEvent::Kind::Channel)
            starts.push_back(e.seconds);
    ASSERT_EQ(starts.size(), 6u);
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], expected[i], 1e-12) << "note " << i;
    // The last track ends 3 quarters at 150 BPM after the last tempo change.
    EXPECT_NEAR(file.seconds, 1.0 + 2 * quarterAt90 + 1.2, 1e-12);
    // A tempo event at the same tick as a note of a later track comes first.
    EXPECT_EQ(file.events[3].kind, MidiEvent::Kind::Tempo);
    // Index 3 is the tempo change at tick 960, which sorts before the note at that tick; 60e6/90 =
    // 666666.67, and the file stores it rounded to 666667.
    EXPECT_EQ(file.events[3].microsPerQuarter, 666667u);
}

TEST(MidiFile, KeepsChannelMessagesThroughRunningStatusAndSkipsTheRest)
{
    const Bytes body = {
        0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,             // system exclusive
        0x00, 0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd',       // track name
        0x00, 0x91, 60, 100,                              // note on, channel 2
        0x10, 64, 90,                                     // running status: another note on
        0x00, 0xFF, 0x01, 0x00,                           // empty text: running status survives it
        0x81, 0x00, 60, 0,                                // 128 ticks later, velocity 0
        0x00, 0xC1, 5,                                    // program change (one data byte)
        0x00, 0xD1, 70,                                   // channel pressure
        0x00, 0xE1, 0x00, 0x40,                           // pitch bend, centre
        0x00, 0xB1, 64, 127,                              // sustain pedal
        0x00, 0xFF, 0x2F, 0x00,                           // end of track
        0x00, 0x91, 1, 1,                                 // after the end: not played
    };
    // A chunk of another kind between header and track is skipped.
    const Bytes alien = {'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2};
    // The alien chunk declares 2 bytes and holds 2 bytes, so the track chunk follows it directly.
    const MidiFile file = parse(cat(cat(header(6, 0, 1, 96), alien), track(body)));
    // Seven channel messages precede the end of track; the system exclusive, the meta events, the
    // end-of-track event and the note after it are not kept.
    ASSERT_EQ(file.events.size(), 7u);
    // A note-on with velocity 0 stays a note-on, and messages with one data byte read back 0 for
    // data2.
    const std::uint8_t expected[7][3] = {
        {0x91, 60, 100}, {0x91, 64, 90}, {0x91, 60, 0}, {0xC1, 5, 0}, {0xD1, 70, 0}, {0xE1, 0x00, 0x40}, {0xB1, 64, 127},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(file.events[i].status, expected[i][0]) << i;
        EXPECT_EQ(file.events[i].data1, expected[i][1]) << i;
        EXPECT_EQ(file.events[i].data2, expected[i][2]) << i;
    }
    // The delta 0x10 (16 ticks) is followed by 0x81 0x00, a two-byte number worth 128 ticks.
    EXPECT_EQ(file.events[2].tick, 0x10u + 128u);
    // 96 ticks a quarter at the default 120 BPM.
    EXPECT_NEAR(file.events[2].seconds, (16 + 128) / 96.0 * 0.5, 1e-12);
    // The end of track has delta 0, so the file ends at the last kept event: (16+128)/96 × 0.5 =
    // 0.75 s.
    EXPECT_NEAR(file.seconds, file.events[2].seconds, 1e-12);
}

TEST(MidiFile, SmpteDivisionCountsTicksOfFrames)
{
    // 25 frames a second, 40 ticks a frame: a millisecond a tick, whatever
    // the tempo says.
    MidiTrackWriter t;
    t.tempo(0, 60);
    t.noteOn(1500, 0, 60, 100);
    Bytes bytes = midiFileBytes(0, 0, {t.bytes()});
    // Byte 12 holds minus the frame rate as a signed byte and byte 13 the ticks per frame: 25 × 40
    // = 1000 ticks a second, so tick 1500 is at 1.5 s and the tempo of 60 has no effect.
    bytes[12] = static_cast<std::uint8_t>(-25);
    bytes[13] = 40;
    const MidiFile file = parse(bytes);
    // Two events: the tempo and the note-on.
    ASSERT_EQ(file.events.size(), 2u);
    EXPECT_NEAR(file.events[1].seconds, 1.5, 1e-12);
}

TEST(MidiFile, BrokenFilesAreRefusedWithTheOffsetAndTheFault)
{
    const Bytes good = header(6, 0, 1, 96);
    const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t offset;
        const char* what;
    };
    // Offsets count from the file's start: the header takes 14 bytes and a track's header 8 more,
    // so a track's first delta byte is at 22. In the SMPTE case, 0xE5 read as a signed byte is
    // -27.
    const std::vector<Case> cases = {
        {"empty file", {}, 0, "file of 0 bytes ends inside the header chunk"},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, 0, "not a standard MIDI file: starts with 'RIFF'"},
        {"wrong header length", header(8, 0, 1, 96), 4, "header length is 8 bytes, not 6"},
        {"header chunk cut short", Bytes(good.begin(), good.begin() + 11), 11, "header chunk cut short: 3 of 6 bytes"},
        {"type 2", header(6, 2, 1, 96), 8, "type 2 (independent patterns) is not played"},
        {"unknown type", header(6, 7, 1, 96), 8, "file type 7 is not a MIDI file type"},
        {"no tracks", header(6, 1, 0, 96), 10, "the header declares no tracks"},
        {"type 0 with two tracks", header(6, 0, 2, 96), 10, "a type-0 file has one track; this one declares 2"},
        {"division 0", header(6, 0, 1, 0), 12, "division of 0 ticks per quarter note"},
        {"SMPTE rate", header(6, 0, 1, 0xE528), 12, "SMPTE division of 27 frames a second"},
        {"truncated chunk", cat(good, {'M', 'T', 'r'}), 14, "chunk header cut short: 3 of 8 bytes"},
        {"track longer than the file", cat(good, track(endOfTrack, 100)), 18,
         "track 1 is 100 bytes long, but only 4 bytes are left in the file"},
        {"fewer tracks than declared", cat(header(6, 1, 2, 96), track(endOfTrack)), 26, "file ends after 1 of 2 tracks"},
        {"running status with no previous status", cat(good, track({0x00, 60, 100})), 23,
         "running status with no previous status (data byte 0x3C)"},
        {"variable-length number of five bytes", cat(good, track({0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 60, 1})), 22,
         "variable-length number (a delta time) longer than four bytes"},
        {"event cut off by the track's end", cat(good, track({0x00, 0x90, 60})), 25, "track ends inside a note-on"},
        {"status byte as data", cat(good, track({0x00, 0x90, 60, 0x80})), 25,
         "status byte 0x80 where a data byte of a note-on was expected"},
        {"system message", cat(good, track({0x00, 0xF8})), 23, "status byte 0xF8 has no place in a MIDI file"},
        {"system exclusive past the end", cat(good, track({0x00, 0xF0, 0x05, 1, 2})), 25,
         "a system exclusive message of 5 bytes runs past the end of the track (2 left)"},
        {"tempo of two bytes", cat(good, track({0x00, 0xFF, 0x51, 0x02, 1, 2})), 25, "tempo event of 2 bytes, expected 3"},
        {"tempo of zero", cat(good, track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})), 26,
         "tempo of 0 microseconds per quarter note"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        // format starts at a nonzero value so the test can see that a failed parse resets it to 0.
        file.format = 9;
        MidiError error;
        EXPECT_FALSE(parseMidiFile(c.bytes.data(), c.bytes.size(), file, error)) << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name << ": " << error.what;
        EXPECT_NE(error.what.find(c.what), std::string::npos) << c.name << ": " << error.what;
        EXPECT_EQ(file.format, 0u) << c.name;
        EXPECT_TRUE(file.events.empty()) << c.name;
    }
}

TEST(MidiFile, ReadingNamesWhatWentWrong)
{
    const auto dir = std::filesystem::temp_directory_path() / ("midi_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto bad = dir / "bad.mid";
    const Bytes bytes = header(5, 0, 1, 96);
    // The header declares 5 bytes, so the read fails at byte 4.
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto good = dir / "good.mid";
    MidiTrackWriter t;
    t.noteOn(0, 3, 60, 1);
    const Bytes song = midiFileBytes(0, 96, {t.bytes()});
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), song.size());

    MidiFile file;
    std::string message;
    // Parse errors come back prefixed with "byte N: ", failures to open with "cannot open: ", and
    // a directory gives "not a regular file".
    EXPECT_FALSE(readMidiFile(bad.c_str(), file, message));
    EXPECT_EQ(message, "byte 4: header length is 5 bytes, not 6");
    EXPECT_FALSE(readMidiFile((dir / "missing.mid").c_str(), file, message));
    EXPECT_EQ(message.rfind("cannot open: ", 0), 0u) << message;
    EXPECT_FALSE(readMidiFile(dir.c_str(), file, message));
    EXPECT_EQ(message, "not a regular file");
    ASSERT_TRUE(readMidiFile(good.c_str(), file, message)) << message;
    ASSERT_EQ(file.events.size(), 1u);
    // Channel index 3 passed to noteOn gives status 0x93.
    EXPECT_EQ(file.events[0].status, 0x93);
    std::filesystem::remove_all(dir);
}
