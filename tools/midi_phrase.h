// A standard MIDI file as a phrase for the render tool: notes, sustain pedal,
// pitch bend, modulation wheel, channel pressure, program changes (factory
// sounds) and tempo changes, timed by the file's tempo map.
#pragma once

#include "midi_file.h"
#include "phrase.h"

namespace zolt::tools {

// MIDI channel c (0..15) plays on engine channel c + 16, as input from a
// keyboard does on the device, so every channel keeps its own pedal, bend,
// wheel and pressure.
inline constexpr int midiEngineChannelBase = 16;
// The longest the release tail may ring on after the file's end (a latched
// arpeggio or an endless drone would never fall silent).
inline constexpr double midiTailLimitSeconds = 30.0;

struct MidiPhraseOptions {
    int channel = -1;      // 0..15: only this channel is played; -1: every channel
    bool programs = true;  // program changes 0..87 select that factory sound
};

// The file's music; at its end every note still held is released and every
// pedal lifted, so the render ends with the release tail.
Phrase midiPhrase(const MidiFile& file, const MidiPhraseOptions& options = {});

} // namespace zolt::tools
