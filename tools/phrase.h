// A scripted performance for the render tool: timed note, pedal and
// controller events applied to a Synth while it renders.
#pragma once

#include "zolt/synth.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace zolt::tools {

struct PhraseEvent {
    enum class Kind { NoteOn, NoteOff, Sustain, Bend, Wheel, Pressure, Program, Tempo };
    double seconds;  // when, from the start of the render
    Kind kind;
    int note;        // note, the bend value for Bend, the factory sound for Program
    float value;     // velocity, wheel position or pressure 0..1, 1/0 for the pedal, BPM for Tempo
    int channel;
};

struct Phrase {
    std::vector<PhraseEvent> events;  // in time order
    double seconds = 0;               // total length, release tails included
    // When above 0, `seconds` is where the music ends, and the render goes on
    // past it until the output falls silent, for at most this long.
    double tailLimitSeconds = 0;
};

// How long the output must stay below one step of a 16-bit file, with no
// voice sounding, to count as fallen silent: longer than the longest delay
// echo, so a tail of echoes is not cut between two of them.
inline constexpr double silenceSeconds = 1.5;

// The demonstration phrase: a chord, a held note with its release, a pitch
// bend, a sustain-pedal passage.
Phrase demoPhrase();

// Told the seconds rendered so far, about once a second of sound.
using RenderProgress = std::function<void(double renderedSeconds)>;

// Renders `phrase` through `synth` at `rate` into interleaved stereo frames.
// A phrase with a tail limit ends at its last audible frame after the music
// (never before `seconds`).
std::vector<float> renderPhrase(Synth& synth, const Phrase& phrase, float rate, const RenderProgress& progress = {});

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

// Level in dB relative to full scale (1.0); -infinity for 0.
double dbfs(float level);

// Multiplies every sample by 10^(db / 20).
void applyGain(std::vector<float>& stereo, double db);

} // namespace zolt::tools
