/*
 * Builds the showcase sounds. Each preset starts from hybridBase's shared settings, has one or two
 * oscillators set through osc, and then overrides its own fields. showcaseSounds pairs each preset
 * with a name and a phrase. makeDemoSampleBank builds a two-slot sample bank in one calloc'd
 * block, synthesising the second slot sample by sample; FreeBank releases it with std::free.
 */
#include "showcase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zolt::tools {

namespace {

// Full turn in radians, used for the sine phases of the synthesised sample.
constexpr double twoPi = 6.283185307179586;

// Sets the source and level of oscillator i and returns it so the caller can set the rest; i must
// be a valid index of p.osc.
HybridOscillator& osc(Preset& p, unsigned i, OscSource source, float level)
{
    p.osc[i].source = source;
    p.osc[i].level = level;
    return p.osc[i];
}

// Common starting point of every showcase preset: makePreset's defaults with the hybrid path on
// and moderate cutoff, resonance, chorus, gain and reverb, which each sound below overrides as
// needed.
Preset hybridBase()
{
    Preset p = makePreset();
    p.hybrid = true;
    p.cutoff = 6000;
    p.resonance = 0.15f;
    p.filterEnv = 1.0f;
    p.chorus = 0.2f;
    p.gain = 0.35f;
    p.reverbMix = 0.15f;
    return p;
}

Preset unisonSaws()
{
    Preset p = hybridBase();
    HybridOscillator& a = osc(p, 0, OscSource::Analog, 0.8f);
    a.unison = 3;
    a.unisonDetune = 22;
    a.stereo = 0.9f;
    a.drift = 4;
    HybridOscillator& b = osc(p, 1, OscSource::Analog, 0.5f);
    b.wave = Wave::Pulse;
    b.tune = -12;
    b.pwm = 0.2f;
    p.cutoff = 3200;
    p.amp = {0.3f, 0.4f, 0.8f, 0.8f};
    p.delayMix = 0.2f;
    return p;
}

Preset sixOperatorBell()
{
    Preset p = hybridBase();
    HybridOscillator& f = osc(p, 0, OscSource::FM, 0.9f);
    f.fmMode = 1;
    f.fmSix = 1;
    f.algorithm = 7;  // SPLIT BELL
    const float ratios[6] = {1, 3.5f, 1, 7, 2, 14};
    const float levels[6] = {1, 0.55f, 0.8f, 0.35f, 0.6f, 0.2f};
    // Operator k decays for 1.5 + 0.4·k, so operator 0 gets 1.5 and operator 5 gets 3.5; ratios
    // and levels come from the two tables in operator order.
    for (unsigned k = 0; k < 6; ++k) {
        f.operators[k].ratio = ratios[k];
        f.operators[k].level = levels[k];
        f.operators[k].decay = 1.5f + 0.4f * k;
        f.operators[k].sustain = 0.1f;
        f.operators[k].release = 1.2f;
        f.operators[k].velocity = 0.5f;
    }
    f.feedback = 0.2f;
    p.cutoff = 12000;
    p.amp = {0.002f, 2.5f, 0.0f, 1.5f};
    p.reverbMix = 0.3f;
    return p;
}

Preset warpedWavetable()
{
    Preset p = hybridBase();
    HybridOscillator& w = osc(p, 0, OscSource::Wavetable, 0.9f);
    w.position = 0.2f;
    w.scan = 0.6f;
    w.warpMode = 2;  // FOLD
    w.warp = 0.5f;
    p.lfoRate = 0.3f;
    // Matrix slot 0 routes the filter envelope to oscillator A's warp with amount 0.4.
    p.matrix[0] = {ModSource::FilterEnvelope, ModTarget::AWarp, 0.4f};
    p.cutoff = 5000;
    p.amp = {0.05f, 0.5f, 0.7f, 0.9f};
    return p;
}

Preset granularCloud()
{
    Preset p = hybridBase();
    HybridOscillator& g = osc(p, 0, OscSource::Granular, 1.0f);
    g.bank = 1;
    g.grainSize = 0.12f;
    g.grainDensity = 28;
    g.grainSpray = 0.5f;
    g.grainShape = 1;  // HANN
    g.stereo = 0.7f;
    g.position = 0.3f;
    g.scan = 0.3f;
    p.lfoRate = 0.2f;
    p.cutoff = 9000;
    p.amp = {0.6f, 0.5f, 0.9f, 1.5f};
    p.reverbMix = 0.4f;
    p.delayMix = 0.25f;
    return p;
}

Preset noiseColours()
{
    Preset p = hybridBase();
    osc(p, 0, OscSource::Analog, 0.5f).wave = Wave::Triangle;
    p.noiseLevel = 0.6f;
    p.noiseColor = 1;  // PINK
    p.noiseTone = 6000;
    p.noiseEnvelope = {0.002f, 0.4f, 0.2f, 0.3f};
    p.cutoff = 8000;
    return p;
}

Preset arpeggio()
{
    Preset p = hybridBase();
    HybridOscillator& a = osc(p, 0, OscSource::Analog, 0.8f);
    a.wave = Wave::Pulse;
    a.width = 0.3f;
    HybridOscillator& f = osc(p, 1, OscSource::FM, 0.4f);
    f.ratio = 3;
    f.depth = 1.5f;
    p.arpEnabled = true;
    p.arpFigure = 3;
    p.arpGrid = 6;  // 1/16
    p.arpOctaves = 2;
    p.arpGate = 0.5f;
    p.amp = {0.002f, 0.15f, 0.3f, 0.1f};
    p.filter = {0.001f, 0.12f, 0.1f, 0.1f};
    p.filterEnv = 3;
    p.cutoff = 900;
    p.resonance = 0.45f;
    p.delayMix = 0.3f;
    p.delayTime = 0.375f;
    return p;
}

} // namespace

// Two four-note chords, the first held from 0.0 to 4.0 and the second from 4.0 to 8.0, with
// seconds set to 10.0 to leave room after the last note-off. At 4.0 the note-offs are listed
// before the note-ons, and notes 57 and 60 belong to both chords.
Phrase arpeggioPhrase()
{
    using K = PhraseEvent::Kind;
    Phrase p;
    for (int n : {57, 60, 64, 67}) p.events.push_back({0.0, K::NoteOn, n, 0.8f, 0});
    for (int n : {57, 60, 64, 67}) p.events.push_back({4.0, K::NoteOff, n, 0, 0});
    for (int n : {53, 57, 60, 65}) p.events.push_back({4.0, K::NoteOn, n, 0.8f, 0});
    for (int n : {53, 57, 60, 65}) p.events.push_back({8.0, K::NoteOff, n, 0, 0});
    p.seconds = 10.0;
    return p;
}

// Names serve as file stems for zolt_render's <name>.wav files and as digest names; the arpeggio
// is the only sound with its own phrase, the rest play demoPhrase.
std::vector<ShowcaseSound> showcaseSounds()
{
    return {
        {"unison-saws", unisonSaws(), demoPhrase()},
        {"six-operator-bell", sixOperatorBell(), demoPhrase()},
        {"warped-wavetable", warpedWavetable(), demoPhrase()},
        {"granular-cloud", granularCloud(), demoPhrase()},
        {"pink-noise-pluck", noiseColours(), demoPhrase()},
        {"arpeggio", arpeggio(), arpeggioPhrase()},
    };
}

// Matches the std::calloc in makeDemoSampleBank; the bank is not built with new, so it must not be
// deleted.
void FreeBank::operator()(GranularBank* b) const { std::free(b); }

// Returns nullptr when the block cannot be allocated. calloc zeroes the whole bank, so offsets[0]
// stays 0 and every slot past count stays empty.
std::unique_ptr<GranularBank, FreeBank> makeDemoSampleBank(float rate)
{
    auto* bank = static_cast<GranularBank*>(std::calloc(1, sizeof(GranularBank)));
    if (bank == nullptr) return nullptr;
    bank->magic = granularBankMagic;
    bank->count = 2;
    // Slot 0 holds the built-in sample, as in every prepared grains.bin;
    // slot 1 the demonstration sample.
    bank->frames[0] = builtinGrainFrames;
    bank->rates[0] = builtinGrainRate;
    fillBuiltinGrainSample(bank->samples);
    // Two seconds of frames at the given rate (88200 at 44100), stored right after slot 0's
    // builtinGrainFrames samples.
    const std::uint32_t frames = static_cast<std::uint32_t>(2 * rate);
    bank->frames[1] = frames;
    bank->rates[1] = static_cast<std::uint32_t>(rate);
    bank->offsets[1] = builtinGrainFrames;
    float* s = bank->samples + bank->offsets[1];
    // Fixed seed, so every call yields the same sample and renders that use it stay reproducible.
    std::uint32_t seed = 12345u;
    float breath = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / static_cast<double>(rate);
        // Linear congruential step; the top 24 bits, divided by 2^23 and shifted down by one, give
        // white noise in [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        // One-pole low-pass of the noise with coefficient 0.05, which smooths it into a soft
        // breath.
        breath += 0.05f * (white - breath);
        // Pitch wobbles by ±0.4% at 5.5 cycles a second.
        const double f = 261.6255653 * (1.0 + 0.004 * std::sin(twoPi * 5.5 * t));
        double tone = 0;
        // Eight harmonics weighted 1/(h·(1 + 0.4·|h − 3|)): harmonic 1 gets about 0.56, 2 about
        // 0.36, 3 about 0.33, 4 about 0.18 and 8 about 0.04.
        for (int h = 1; h <= 8; ++h) tone += std::sin(twoPi * f * h * t) / (h * (1.0 + 0.4 * std::abs(h - 3)));
        // Half a sine over the two seconds: 0 at the start, 1 at one second and back to 0 at the
        // end, so the sample fades in and out.
        const double swell = std::sin(3.14159265 * t / 2.0);
        s[i] = static_cast<float>(0.6 * swell * (0.5 * tone + 0.8 * breath));
    }
    return std::unique_ptr<GranularBank, FreeBank>(bank);
}

} // namespace zolt::tools
