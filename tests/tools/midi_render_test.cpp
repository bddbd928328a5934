// MIDI files played through the engine: note starts on the frames the tempo
// map gives, every track of a type-1 file, the pedal, the controllers and
// program changes, and the release tail after the file's end.
#include "midi_phrase.h"
#include "midi_writer.h"

#include "zolt/factory_bank.h"
#include "zolt/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zolt::tools;
using K = PhraseEvent::Kind;

namespace {

constexpr float rate = 44100.0f;
constexpr std::uint16_t tpq = 480;

MidiFile parse(const std::vector<std::uint8_t>& bytes)
{
    MidiFile file;
    MidiError error;
    EXPECT_TRUE(parseMidiFile(bytes.data(), bytes.size(), file, error)) << "byte " << error.offset << ": " << error.what;
    return file;
}

// A plain tone that starts at full level on its first frames and stops a few
// milliseconds after its release: a pulse wave through an open filter, no
// modulation and no effects.
zolt::Preset clickTone()
{
    zolt::Preset p = zolt::makePreset();
    p.wave1 = zolt::Wave::Pulse;
    p.oscMix = 0.0f;
    p.detune = 0.0f;
    p.pwm = 0.0f;
    p.vibrato = 0.0f;
    p.chorus = 0.0f;
    p.cutoff = 18000.0f;
    p.resonance = 0.0f;
    p.filterEnv = 0.0f;
    p.amp = {0.0f, 0.0f, 1.0f, 0.005f};
    return p;
}

std::vector<float> render(const zolt::Preset& preset, const Phrase& phrase)
{
    auto synth = std::make_unique<zolt::Synth>(rate);
    synth->setPreset(preset);
    return renderPhrase(*synth, phrase, rate);
}

// Frames at which the left channel turns audible after at least `gap`
// silent frames.
std::vector<std::size_t> onsets(const std::vector<float>& stereo, std::size_t gap = 200)
{
    std::vector<std::size_t> found;
    std::size_t silent = gap;
    for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
        if (std::fabs(stereo[2 * f]) < 1e-4f) {
            ++silent;
            continue;
        }
        if (silent >= gap)
            found.push_back(f);
        silent = 0;
    }
    return found;
}

double rmsBetween(const std::vector<float>& stereo, double from, double to)
{
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    double sum = 0;
    for (std::size_t i = 2 * a; i < 2 * b && i < stereo.size(); ++i)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return std::sqrt(sum / static_cast<double>(2 * (b - a)));
}

// Goertzel power of `hz` in the left channel between two times.
double toneLevel(const std::vector<float>& stereo, double hz, double from, double to)
{
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    const double w = 2.0 * M_PI * hz / rate;
    double s1 = 0, s2 = 0;
    for (std::size_t f = a; f < b; ++f) {
        const double s = stereo[2 * f] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / static_cast<double>(b - a);
}

double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

} // namespace

TEST(MidiRender, NotesStartOnTheFramesOfTheTempoMap)
{
    // A short note on beats 1 to 8 (after the sound has settled): 120 BPM,
    // then 100 BPM from beat 3, then 140 from beat 6; the tempo sits in its
    // own track.
    MidiTrackWriter tempo, notes;
    tempo.tempo(0, 120);
    tempo.tempo(3 * tpq, 100);
    tempo.tempo(6 * tpq, 140);
    for (std::uint32_t beat = 1; beat < 9; ++beat) {
        notes.noteOn(beat * tpq + 7, 0, 69, 127);
        notes.noteOff(beat * tpq + 7 + tpq / 8, 0, 69);
    }
    const MidiFile file = parse(midiFileBytes(1, tpq, {tempo.bytes(), notes.bytes()}));
    const Phrase phrase = midiPhrase(file);

    std::vector<double> expected;
    const double micros[3] = {500000, 600000, std::round(60e6 / 140)};
    double t = 0;
    for (int beat = 0; beat < 9; ++beat) {
        const double quarter = micros[beat / 3] * 1e-6;
        if (beat > 0)
            expected.push_back(t + 7.0 / tpq * quarter);
        t += quarter;
    }
    std::vector<double> starts;
    for (const PhraseEvent& e : phrase.events)
        if (e.kind == K::NoteOn)
            starts.push_back(e.seconds);
    ASSERT_EQ(starts.size(), expected.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], expected[i], 1e-9) << "note " << i;

    // The engine's own delay from a note-on to its first audible frame, from
    // a note played on frame 4410 (after the sound's first settling).
    Phrase first;
    first.events = {{0.1, K::NoteOn, 69, 1.0f, midiEngineChannelBase}};
    first.seconds = 0.11;
    const std::vector<std::size_t> calibration = onsets(render(clickTone(), first));
    ASSERT_EQ(calibration.size(), 1u);
    const std::size_t latency = calibration[0] - 4410;
    EXPECT_LE(latency, 2u);

    const std::vector<std::size_t> heard = onsets(render(clickTone(), phrase));
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double frame = expected[i] * rate;
        EXPECT_NEAR(static_cast<double>(heard[i] - latency), frame, 1.0) << "note " << i;
    }
}

TEST(MidiRender, BothTracksOfATypeOneFilePlay)
{
    // Track 1 plays C4 on channel 1, track 2 G4 on channel 2, both for a second.
    MidiTrackWriter low, high;
    low.noteOn(0, 0, 60, 100);
    low.noteOff(2 * tpq, 0, 60);
    high.noteOn(0, 1, 67, 100);
    high.noteOff(2 * tpq, 1, 67);
    zolt::Preset sine = clickTone();
    sine.wave1 = zolt::Wave::Sine;
    const MidiFile file = parse(midiFileBytes(1, tpq, {low.bytes(), high.bytes()}));

    const auto both = render(sine, midiPhrase(file));
    const double c = toneLevel(both, noteHz(60), 0.2, 0.9), g = toneLevel(both, noteHz(67), 0.2, 0.9);
    const double between = toneLevel(both, noteHz(63.5), 0.2, 0.9);
    EXPECT_GT(c, 0.02);
    EXPECT_GT(g, 0.02);
    EXPECT_LT(between, c / 20);

    // Choosing channel 2 leaves the first track out.
    MidiPhraseOptions only2;
    only2.channel = 1;
    const auto second = render(sine, midiPhrase(file, only2));
    EXPECT_LT(toneLevel(second, noteHz(60), 0.2, 0.9), c / 20);
    EXPECT_GT(toneLevel(second, noteHz(67), 0.2, 0.9), g / 2);
}

TEST(MidiRender, ThePedalHoldsANotePastItsNoteOff)
{
    // 120 BPM: note off after half a second; with the pedal, which lifts at
    // 1.5 s, the note rings until then.
    const auto file = [](bool pedal) {
        MidiTrackWriter t;
        if (pedal)
            t.controller(0, 0, 64, 127);
        t.noteOn(0, 0, 69, 100);
        t.noteOff(tpq, 0, 69);
        if (pedal)
            t.controller(3 * tpq, 0, 64, 0);
        t.noteOn(4 * tpq, 0, 72, 100); // keeps the file going
        t.noteOff(5 * tpq, 0, 72);
        return parse(midiFileBytes(0, tpq, {t.bytes()}));
    };
    const auto held = render(clickTone(), midiPhrase(file(true)));
    const auto plain = render(clickTone(), midiPhrase(file(false)));
    const double playing = rmsBetween(plain, 0.1, 0.45);
    EXPECT_GT(playing, 0.02);
    EXPECT_LT(rmsBetween(plain, 0.6, 1.4), 1e-4);
    EXPECT_NEAR(rmsBetween(held, 0.6, 1.4), playing, playing * 0.1);
    EXPECT_LT(rmsBetween(held, 1.6, 1.95), 1e-4);
}

TEST(MidiRender, ControllersAndProgramChangesBecomeTheirEvents)
{
    MidiTrackWriter t;
    t.bend(0, 2, -8192);
    t.bend(1, 2, 0);
    t.bend(2, 2, 8191);
    t.controller(3, 2, 1, 127);
    t.pressure(4, 2, 64);
    t.program(5, 2, 12);
    t.program(6, 2, zolt::mpc::factoryPresetCount); // no such factory sound
    t.controller(7, 2, 7, 100);                      // volume: not the file's to change
    t.noteOn(8, 2, 60, 127);
    t.raw(9, {0xA2, 60, 50}); // key pressure: the engine has none
    const MidiFile file = parse(midiFileBytes(0, tpq, {t.bytes()}));
    const Phrase phrase = midiPhrase(file);
    struct Expected {
        K kind;
        int note;
        float value;
    };
    const std::vector<Expected> expected = {
        {K::Tempo, 0, 120.0f}, {K::Bend, -8192, 0}, {K::Bend, 0, 0},        {K::Bend, 8191, 0},  {K::Wheel, 0, 1.0f},
        {K::Pressure, 0, 64 / 127.0f}, {K::Program, 12, 0}, {K::NoteOn, 60, 1.0f}, {K::NoteOff, 60, 0},
    };
    ASSERT_EQ(phrase.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(phrase.events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(phrase.events[i].note, expected[i].note) << i;
        EXPECT_FLOAT_EQ(phrase.events[i].value, expected[i].value) << i;
        if (i > 0) {
            EXPECT_EQ(phrase.events[i].channel, midiEngineChannelBase + 2) << i;
        }
    }
    MidiPhraseOptions noPrograms;
    noPrograms.programs = false;
    for (const PhraseEvent& e : midiPhrase(file, noPrograms).events)
        EXPECT_NE(e.kind, K::Program);

    // The program change is heard: the file with it sounds like factory
    // sound 12, not like the sound it started with.
    MidiTrackWriter note;
    note.program(0, 0, 12);
    note.noteOn(0, 0, 57, 100);
    note.noteOff(2 * tpq, 0, 57);
    const auto switched = render(clickTone(), midiPhrase(parse(midiFileBytes(0, tpq, {note.bytes()}))));
    const auto direct = render(zolt::mpc::factoryPreset(12), midiPhrase(parse(midiFileBytes(0, tpq, {note.bytes()})), noPrograms));
    const auto tone = render(clickTone(), midiPhrase(parse(midiFileBytes(0, tpq, {note.bytes()})), noPrograms));
    const double sameSound = rmsBetween(direct, 0.5, 0.9);
    EXPECT_NEAR(rmsBetween(switched, 0.5, 0.9), sameSound, sameSound * 0.05);
    EXPECT_GT(std::fabs(rmsBetween(tone, 0.5, 0.9) - sameSound), sameSound * 0.5);
}

TEST(MidiRender, TheRenderEndsWithTheReleaseTailAfterTheFile)
{
    // A note still held at the file's end (no note-off) and a pedal still
    // down are let go there; the sound's release then ends the render.
    zolt::Preset slow = clickTone();
    slow.amp.release = 0.3f;
    MidiTrackWriter t;
    t.controller(0, 0, 64, 127);
    t.noteOn(0, 0, 69, 100);
    const MidiFile file = parse(midiFileBytes(0, tpq, {t.bytes(2 * tpq)}));
    const Phrase phrase = midiPhrase(file);
    EXPECT_DOUBLE_EQ(phrase.seconds, 1.0);
    const auto audio = render(slow, phrase);
    const double seconds = static_cast<double>(audio.size() / 2) / rate;
    EXPECT_GT(seconds, 1.2);
    EXPECT_LT(seconds, 1.0 + 10 * slow.amp.release);
    EXPECT_GT(rmsBetween(audio, 0.5, 0.9), 0.02);
    EXPECT_GT(rmsBetween(audio, 1.0, 1.05), rmsBetween(audio, 1.1, 1.15));
    // Its last frame is audible in a 16-bit file; no silence is kept after it.
    EXPECT_GE(std::fmax(std::fabs(audio[audio.size() - 2]), std::fabs(audio.back())), 1.0f / 32767.0f);

    // A file that ends in silence keeps its whole length.
    MidiTrackWriter quiet;
    quiet.noteOn(0, 0, 69, 100);
    quiet.noteOff(tpq / 4, 0, 69);
    const auto padded = render(slow, midiPhrase(parse(midiFileBytes(0, tpq, {quiet.bytes(8 * tpq)}))));
    EXPECT_EQ(padded.size() / 2, static_cast<std::size_t>(4.0 * rate));
}
