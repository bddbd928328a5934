// A scripted performance for the render tool: timed note, pedal and
// controller events applied to a Synth while it renders.
#pragma once

#include "zolt/synth.h"

#include <cstddef>
#include <vector>

namespace zolt::tools {

struct PhraseEvent {
    enum class Kind { NoteOn, NoteOff, Sustain, Bend, Wheel };
    double seconds;  // when, from the start of the render
    Kind kind;
    int note;        // note, or the bend value for Bend
    float value;     // velocity, wheel position, or 1/0 for the pedal
    int channel;
};

struct Phrase {
    std::vector<PhraseEvent> events;  // in time order
    double seconds = 0;               // total length, release tails included
};

// The demonstration phrase: a chord, a held note with its release, a pitch
// bend, a sustain-pedal passage.
Phrase demoPhrase();

// Renders `phrase` through `synth` at `rate` into interleaved stereo frames.
std::vector<float> renderPhrase(Synth& synth, const Phrase& phrase, float rate);

// A fresh engine at `rate` with `samples` as its sample bank (may be null),
// `tempo` in BPM and `preset` as its sound, playing `phrase`.
std::vector<float> renderSound(const Preset& preset, const Phrase& phrase, const GranularBank* samples, float rate,
                               float tempo = 120.0f);

struct Levels {
    double seconds = 0;
    float peak = 0;
    float rms = 0;
};
Levels measure(const std::vector<float>& stereo, float rate);

} // namespace zolt::tools
