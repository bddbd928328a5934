// zolt_make_demo_midi FILE: writes the demonstration song, a type-1 MIDI file
// of nine bars in A minor: a tempo track that slows down for the last two
// bars, pedalled chords (channel 1), a melody with a pitch bend, the
// modulation wheel and channel pressure (channel 3), and a bass line
// (channel 2).
#include "midi_writer.h"

#include <cstdio>
#include <fstream>

namespace {

using zolt::tools::MidiTrackWriter;

constexpr std::uint32_t beat = 480; // ticks per quarter note
constexpr std::uint32_t bar = 4 * beat;
constexpr unsigned bars = 9;

constexpr unsigned chordChannel = 0, bassChannel = 1, melodyChannel = 2;

// Beats as ticks (halves and quarters of a beat occur).
constexpr std::uint32_t at(unsigned barIndex, double beats)
{
    return barIndex * bar + static_cast<std::uint32_t>(beats * beat);
}

struct Note {
    double start, length; // beats within the bar
    unsigned note;
};

MidiTrackWriter tempoTrack()
{
    MidiTrackWriter t;
    t.tempo(0, 96);
    t.tempo(at(7, 0), 84);
    t.tempo(at(8, 0), 70);
    return t;
}

// One chord a bar, released after a beat and held on by the pedal, which
// changes just before each new chord.
MidiTrackWriter chordTrack()
{
    static const unsigned chords[bars][3] = {
        {57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}, {57, 60, 64},
        {57, 60, 65}, {57, 62, 65}, {56, 59, 62}, {57, 60, 64},
    };
    MidiTrackWriter t;
    for (unsigned b = 0; b < bars; ++b) {
        for (unsigned n : chords[b])
            t.noteOn(at(b, 0), chordChannel, n, 64);
        t.controller(at(b, 0.05), chordChannel, 64, 127);
        for (unsigned n : chords[b])
            t.noteOff(at(b, 1), chordChannel, n);
        t.controller(at(b, 3.9), chordChannel, 64, 0);
    }
    return t;
}

MidiTrackWriter melodyTrack()
{
    static const std::vector<std::vector<Note>> melody = {
        {{0, 1.5, 76}, {1.5, 0.5, 74}, {2, 1, 72}, {3, 1, 71}},
        {{0, 1.5, 72}, {1.5, 0.5, 69}, {2, 1, 72}, {3, 1, 77}},
        {{0, 2, 76}, {2, 1, 79}, {3, 1, 76}},
        {{0, 3, 74}, {3, 1, 71}},
        {{0, 1, 72}, {1, 1, 76}, {2, 2, 81}},
        {{0, 1, 79}, {1, 1, 77}, {2, 1, 76}, {3, 1, 72}},
        {{0, 1, 74}, {1, 1, 77}, {2, 2, 76}},
        {{0, 1, 71}, {1, 1, 74}, {2, 2, 68}},
        {{0, 4, 69}},
    };
    MidiTrackWriter t;
    for (unsigned b = 0; b < melody.size(); ++b) {
        for (const Note& n : melody[b]) {
            t.noteOn(at(b, n.start), melodyChannel, n.note, 96);
            if (b == 3 && n.start == 0) {
                // The long D bends up a whole tone to E and back.
                for (int i = 1; i <= 16; ++i)
                    t.bend(at(b, 1 + i / 32.0), melodyChannel, 8191 * i / 16);
                for (int i = 15; i >= 0; --i)
                    t.bend(at(b, 2 + (16 - i) / 32.0), melodyChannel, 8191 * i / 16);
            }
            if (b == 4 && n.start == 2) {
                for (int i = 1; i <= 8; ++i) // the wheel in for the high A
                    t.controller(at(b, 2 + i / 8.0), melodyChannel, 1, 100 * i / 8);
            }
            if (b == 6 && n.start == 2) {
                for (int i = 0; i <= 8; ++i) // a pressure swell on the long E
                    t.pressure(at(b, 2 + i / 8.0), melodyChannel, 127 * i / 8);
            }
            t.noteOff(at(b, n.start + n.length) - 12, melodyChannel, n.note);
            if (b == 4 && n.start == 2)
                t.controller(at(b, 4) - 6, melodyChannel, 1, 0);
            if (b == 6 && n.start == 2)
                t.pressure(at(b, 4) - 6, melodyChannel, 0);
        }
    }
    return t;
}

// Root, root, fifth, octave each bar; the last bar holds the root.
MidiTrackWriter bassTrack()
{
    static const unsigned roots[bars] = {45, 41, 48, 43, 45, 41, 38, 40, 45};
    MidiTrackWriter t;
    for (unsigned b = 0; b < bars; ++b) {
        const unsigned r = roots[b];
        const std::vector<Note> line = b + 1 == bars ? std::vector<Note>{{0, 4, r}}
                                                     : std::vector<Note>{{0, 1.4, r}, {1.5, 0.4, r}, {2, 0.9, r + 7}, {3, 0.9, r + 12}};
        for (const Note& n : line) {
            t.noteOn(at(b, n.start), bassChannel, n.note, 90);
            t.noteOff(at(b, n.start + n.length), bassChannel, n.note);
        }
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zolt_make_demo_midi FILE.mid\n");
        return 2;
    }
    const std::uint32_t end = at(bars, 0);
    const auto bytes = zolt::tools::midiFileBytes(
        1, beat, {tempoTrack().bytes(end), chordTrack().bytes(end), melodyTrack().bytes(end), bassTrack().bytes(end)});
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "zolt_make_demo_midi: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
