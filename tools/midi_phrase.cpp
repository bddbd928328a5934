#include "midi_phrase.h"

#include "zolt/factory_bank.h"

#include <array>
#include <cstdint>

namespace zolt::tools {

namespace {

constexpr unsigned midiChannels = 16;
constexpr float dataMax = 127.0f;
constexpr int bendCentre = 8192;

enum Controller : std::uint8_t {
    ModWheel = 1,
    SustainPedal = 64,
    AllSoundOff = 120,
    ResetControllers = 121,
    AllNotesOff = 123,
};

} // namespace

Phrase midiPhrase(const MidiFile& file, const MidiPhraseOptions& options)
{
    using K = PhraseEvent::Kind;
    Phrase phrase;
    // Keys pressed and not yet released, per channel and note (a key pressed
    // twice takes two releases), and the pedals down.
    std::array<std::array<std::uint32_t, 128>, midiChannels> held{};
    std::array<bool, midiChannels> pedal{};
    double now = 0;
    unsigned channel = 0;
    const auto add = [&](K kind, int note, float value) {
        phrase.events.push_back({now, kind, note, value, midiEngineChannelBase + static_cast<int>(channel)});
    };
    const auto releaseHeld = [&] {
        for (int note = 0; note < 128; ++note)
            for (; held[channel][note] > 0; --held[channel][note])
                add(K::NoteOff, note, 0.0f);
    };
    const auto setPedal = [&](bool down) {
        pedal[channel] = down;
        add(K::Sustain, 0, down ? 1.0f : 0.0f);
    };

    // The engine's tempo (synced LFOs, the arpeggiator) follows the file's,
    // which is 120 BPM until its first tempo event.
    add(K::Tempo, 0, static_cast<float>(60e6 / midiDefaultMicrosPerQuarter));
    for (const MidiEvent& e : file.events) {
        now = e.seconds;
        if (e.kind == MidiEvent::Kind::Tempo) {
            channel = 0;
            add(K::Tempo, 0, static_cast<float>(60e6 / e.microsPerQuarter));
            continue;
        }
        channel = e.status & 0x0Fu;
        if (options.channel >= 0 && static_cast<unsigned>(options.channel) != channel)
            continue;
        switch (e.status & 0xF0u) {
        case 0x90:
            if (e.data2 > 0) {
                ++held[channel][e.data1];
                add(K::NoteOn, e.data1, e.data2 / dataMax);
                break;
            }
            [[fallthrough]]; // a note-on of velocity 0 is a note-off
        case 0x80:
            if (held[channel][e.data1] > 0)
                --held[channel][e.data1];
            add(K::NoteOff, e.data1, 0.0f);
            break;
        case 0xB0:
            switch (e.data1) {
            case ModWheel: add(K::Wheel, 0, e.data2 / dataMax); break;
            case SustainPedal: setPedal(e.data2 >= 64); break;
            case AllSoundOff:
            case AllNotesOff: releaseHeld(); break;
            case ResetControllers:
                add(K::Bend, 0, 0.0f);
                add(K::Wheel, 0, 0.0f);
                add(K::Pressure, 0, 0.0f);
                setPedal(false);
                break;
            default: break; // the sound's own parameters are not the file's to change
            }
            break;
        case 0xC0:
            if (options.programs && e.data1 < mpc::factoryPresetCount)
                add(K::Program, e.data1, 0.0f);
            break;
        case 0xD0: add(K::Pressure, 0, e.data1 / dataMax); break;
        case 0xE0: add(K::Bend, ((e.data2 << 7) | e.data1) - bendCentre, 0.0f); break;
        default: break; // key pressure: the engine has none per key
        }
    }

    now = file.seconds;
    for (channel = 0; channel < midiChannels; ++channel) {
        releaseHeld();
        if (pedal[channel])
            setPedal(false);
    }
    phrase.seconds = file.seconds;
    phrase.tailLimitSeconds = midiTailLimitSeconds;
    return phrase;
}

} // namespace zolt::tools
