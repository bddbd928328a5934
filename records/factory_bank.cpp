/*
 * Builds a factory preset from its index, in groups. 0..47 apply a table row over makePreset.
 * 48..55 alter a base sound, 56..63 use the legacy FM engine and 64..71 the legacy wavetable
 * engine. 72..79 layer three hybrid oscillators, and 80 up to factoryPresetCount use one granular
 * oscillator. legacyFactoryPreset covers the first four groups in legacy form, and factoryPreset
 * converts those with hybridFromLegacy while building the last two groups directly as hybrid.
 * factoryName and factoryCategory use the same group boundaries.
 */
#include "zolt/factory_bank.h"

#include "zolt/preset_sanitize.h"

namespace zolt::mpc {

namespace {

// The twenty fields a base sound sets on top of a default preset.
struct BaseRow {
    Wave wave1;
    Wave wave2;
    float detune;
    float pulseWidth;
    float pwm;
    float cutoff;
    float resonance;
    float filterEnv;
    float lfoRate;
    float vibrato;
    float chorus;
    float gain;
    ADSRSettings amp;
    ADSRSettings filter;
};

// Columns: wave1, wave2, detune, pulseWidth, pwm, cutoff, resonance,
// filterEnv, lfoRate, vibrato, chorus, gain, amp {A, D, S, R},
// filter {A, D, S, R}.
constexpr BaseRow baseRows[baseFactoryPresetCount] = {
    {Wave::Pulse, Wave::Pulse, 2.0f, 0.42f, 0.025f, 260.0f, 0.28f, 3.5f, 1.4f, 0.0f, 0.0f, 0.68f, {0.004f, 0.18f, 0.65f, 0.12f}, {0.002f, 0.16f, 0.05f, 0.1f}}, // 0 Pulse Bass
    {Wave::Triangle, Wave::Triangle, 1.0f, 0.5f, 0.0f, 700.0f, 0.1f, 0.6f, 1.0f, 0.0f, 0.06f, 0.82f, {0.008f, 0.25f, 0.85f, 0.18f}, {0.01f, 0.3f, 0.4f, 0.2f}}, // 1 Round Bass
    {Wave::Saw, Wave::Pulse, 3.0f, 0.35f, 0.035f, 180.0f, 0.72f, 4.5f, 2.0f, 0.0f, 0.05f, 0.62f, {0.003f, 0.22f, 0.45f, 0.14f}, {0.002f, 0.24f, 0.02f, 0.12f}}, // 2 Rubber Bass
    {Wave::Saw, Wave::Saw, 9.0f, 0.5f, 0.0f, 4200.0f, 0.22f, 1.2f, 5.2f, 0.08f, 0.24f, 0.5f, {0.008f, 0.2f, 0.8f, 0.25f}, {0.015f, 0.3f, 0.45f, 0.3f}}, // 3 Bright Lead
    {Wave::Pulse, Wave::Triangle, -4.0f, 0.3f, 0.08f, 2600.0f, 0.38f, 1.0f, 4.8f, 0.12f, 0.22f, 0.56f, {0.02f, 0.25f, 0.8f, 0.32f}, {0.04f, 0.35f, 0.5f, 0.3f}}, // 4 Singing Pulse
    {Wave::Triangle, Wave::Triangle, 6.0f, 0.5f, 0.0f, 3400.0f, 0.12f, 0.4f, 4.5f, 0.09f, 0.3f, 0.65f, {0.035f, 0.3f, 0.75f, 0.42f}, {0.04f, 0.4f, 0.6f, 0.4f}}, // 5 Soft Triangle
    {Wave::Saw, Wave::Triangle, 11.0f, 0.5f, 0.0f, 850.0f, 0.16f, 1.8f, 0.35f, 0.04f, 0.65f, 0.43f, {0.75f, 0.8f, 0.78f, 1.6f}, {1.1f, 1.2f, 0.65f, 1.6f}}, // 6 Warm Pad
    {Wave::Pulse, Wave::Pulse, 8.0f, 0.5f, 0.22f, 1600.0f, 0.2f, 0.8f, 0.42f, 0.03f, 0.75f, 0.4f, {0.6f, 1.0f, 0.8f, 1.8f}, {0.9f, 1.1f, 0.65f, 1.7f}}, // 7 Moving PWM Pad
    {Wave::Saw, Wave::Pulse, -12.0f, 0.46f, 0.1f, 280.0f, 0.32f, 2.3f, 0.23f, 0.05f, 0.72f, 0.48f, {1.1f, 1.2f, 0.72f, 1.9f}, {1.5f, 1.3f, 0.55f, 1.9f}}, // 8 Dark Cloud
    {Wave::Saw, Wave::Saw, 6.0f, 0.5f, 0.0f, 1100.0f, 0.22f, 2.5f, 4.7f, 0.025f, 0.2f, 0.42f, {0.025f, 0.22f, 0.7f, 0.22f}, {0.035f, 0.3f, 0.32f, 0.25f}}, // 9 Classic Brass
    {Wave::Saw, Wave::Triangle, 5.0f, 0.5f, 0.0f, 850.0f, 0.15f, 2.0f, 4.3f, 0.03f, 0.35f, 0.49f, {0.09f, 0.4f, 0.75f, 0.48f}, {0.12f, 0.45f, 0.45f, 0.45f}}, // 10 Soft Brass
    {Wave::Saw, Wave::Pulse, 4.0f, 0.4f, 0.015f, 1500.0f, 0.32f, 3.0f, 3.8f, 0.015f, 0.12f, 0.4f, {0.008f, 0.16f, 0.5f, 0.18f}, {0.012f, 0.19f, 0.15f, 0.18f}}, // 11 Punch Brass
    {Wave::Triangle, Wave::Triangle, 0.0f, 0.42f, 0.025f, 190.0f, 0.28f, 0.2f, 1.4f, 0.0f, 0.0f, 0.68f, {0.004f, 0.2f, 0.8f, 0.14f}, {0.002f, 0.16f, 0.05f, 0.1f}}, // 12 Deep Triangle
    {Wave::Saw, Wave::Pulse, 1.0f, 0.5f, 0.0f, 180.0f, 0.72f, 4.8f, 1.0f, 0.0f, 0.06f, 0.82f, {0.002f, 0.2f, 0.3f, 0.1f}, {0.001f, 0.18f, 0.0f, 0.1f}}, // 13 Acid Pulse
    {Wave::Pulse, Wave::Pulse, -1.0f, 0.22f, 0.035f, 420.0f, 0.35f, 1.3f, 2.0f, 0.0f, 0.05f, 0.62f, {0.003f, 0.22f, 0.45f, 0.14f}, {0.002f, 0.24f, 0.02f, 0.12f}}, // 14 Hollow Bass
    {Wave::Triangle, Wave::Saw, 9.0f, 0.5f, 0.0f, 4200.0f, 0.22f, 1.0f, 5.2f, 0.08f, 0.2f, 0.5f, {0.002f, 0.6f, 0.0f, 0.24f}, {0.001f, 0.35f, 0.0f, 0.18f}}, // 15 Glass Pluck
    {Wave::Pulse, Wave::Pulse, -4.0f, 0.18f, 0.08f, 1800.0f, 0.38f, 1.0f, 4.8f, 0.12f, 0.08f, 0.56f, {0.002f, 0.16f, 0.0f, 0.08f}, {0.001f, 0.12f, 0.0f, 0.08f}}, // 16 Short Clav
    {Wave::Saw, Wave::Saw, 14.0f, 0.5f, 0.0f, 5200.0f, 0.12f, 0.4f, 4.5f, 0.09f, 0.42f, 0.65f, {0.014f, 0.2f, 0.8f, 0.25f}, {0.04f, 0.4f, 0.6f, 0.4f}}, // 17 Saw Stack
    {Wave::Pulse, Wave::Pulse, 11.0f, 0.45f, 0.19f, 2100.0f, 0.16f, 1.8f, 0.6f, 0.04f, 0.55f, 0.43f, {0.4f, 0.8f, 0.8f, 1.4f}, {1.1f, 1.2f, 0.65f, 1.6f}}, // 18 PWM Strings
    {Wave::Pulse, Wave::Pulse, 8.0f, 0.5f, 0.22f, 450.0f, 0.4f, 3.4f, 0.42f, 0.03f, 0.75f, 0.4f, {1.4f, 1.0f, 0.8f, 2.0f}, {2.2f, 1.1f, 0.55f, 2.0f}}, // 19 Slow Sweep
    {Wave::Triangle, Wave::Triangle, 15.0f, 0.46f, 0.1f, 4600.0f, 0.32f, 0.3f, 0.23f, 0.05f, 0.7f, 0.48f, {1.5f, 1.0f, 0.75f, 2.5f}, {1.5f, 1.3f, 0.55f, 1.9f}}, // 20 Air Pad
    {Wave::Triangle, Wave::Triangle, 0.0f, 0.5f, 0.0f, 1400.0f, 0.22f, 0.2f, 4.7f, 0.025f, 0.3f, 0.42f, {0.006f, 0.12f, 0.9f, 0.15f}, {0.035f, 0.3f, 0.32f, 0.25f}}, // 21 Soft Organ
    {Wave::Pulse, Wave::Saw, 3.0f, 0.12f, 0.0f, 3600.0f, 0.24f, 2.0f, 4.3f, 0.03f, 0.35f, 0.49f, {0.008f, 0.18f, 0.72f, 0.2f}, {0.12f, 0.45f, 0.45f, 0.45f}}, // 22 Narrow Lead
    {Wave::Triangle, Wave::Pulse, 4.0f, 0.4f, 0.015f, 650.0f, 0.18f, 1.8f, 3.8f, 0.015f, 0.4f, 0.4f, {0.012f, 0.7f, 0.35f, 0.8f}, {0.004f, 0.65f, 0.2f, 0.7f}}, // 23 Dusk Keys
    {Wave::Triangle, Wave::Triangle, 0.0f, 0.42f, 0.025f, 120.0f, 0.28f, 0.1f, 1.4f, 0.0f, 0.0f, 0.85f, {0.008f, 0.2f, 0.9f, 0.1f}, {0.002f, 0.16f, 0.05f, 0.1f}}, // 24 Sub Foundation
    {Wave::Triangle, Wave::Triangle, 1.0f, 0.5f, 0.0f, 240.0f, 0.1f, 2.8f, 1.0f, 0.0f, 0.0f, 0.82f, {0.002f, 0.12f, 0.15f, 0.06f}, {0.001f, 0.1f, 0.0f, 0.06f}}, // 25 Tight Sequence
    {Wave::Pulse, Wave::Pulse, 7.0f, 0.16f, 0.035f, 680.0f, 0.25f, 2.0f, 2.0f, 0.0f, 0.05f, 0.62f, {0.003f, 0.24f, 0.5f, 0.12f}, {0.002f, 0.24f, 0.02f, 0.12f}}, // 26 Octave Pulse
    {Wave::Triangle, Wave::Pulse, 9.0f, 0.3f, 0.0f, 380.0f, 0.22f, 1.2f, 5.2f, 0.08f, 0.0f, 0.5f, {0.003f, 0.32f, 0.05f, 0.1f}, {0.015f, 0.3f, 0.45f, 0.3f}}, // 27 Wood Bass
    {Wave::Pulse, Wave::Triangle, -4.0f, 0.3f, 0.08f, 160.0f, 0.8f, 4.2f, 4.8f, 0.0f, 0.04f, 0.56f, {0.02f, 0.25f, 0.8f, 0.32f}, {0.003f, 0.5f, 0.1f, 0.2f}}, // 28 Liquid Bass
    {Wave::Saw, Wave::Saw, 3.0f, 0.5f, 0.0f, 390.0f, 0.15f, 0.5f, 4.5f, 0.09f, 0.0f, 0.65f, {0.004f, 0.22f, 0.6f, 0.12f}, {0.04f, 0.4f, 0.6f, 0.4f}}, // 29 Muted Saw
    {Wave::Saw, Wave::Saw, 17.0f, 0.5f, 0.0f, 4700.0f, 0.16f, 1.8f, 0.35f, 0.07f, 0.45f, 0.43f, {0.015f, 0.25f, 0.8f, 0.35f}, {1.1f, 1.2f, 0.65f, 1.6f}}, // 30 Wide Solo
    {Wave::Pulse, Wave::Pulse, 8.0f, 0.18f, 0.03f, 2400.0f, 0.4f, 0.8f, 0.42f, 0.03f, 0.12f, 0.4f, {0.01f, 0.25f, 0.75f, 0.25f}, {0.9f, 1.1f, 0.65f, 1.7f}}, // 31 Hollow Solo
    {Wave::Triangle, Wave::Triangle, 1.0f, 0.46f, 0.1f, 2900.0f, 0.32f, 0.2f, 5.4f, 0.16f, 0.1f, 0.48f, {0.09f, 0.2f, 0.9f, 0.2f}, {1.5f, 1.3f, 0.55f, 1.9f}}, // 32 Triangle Flute
    {Wave::Pulse, Wave::Pulse, 6.0f, 0.38f, 0.25f, 3100.0f, 0.22f, 2.5f, 3.1f, 0.025f, 0.18f, 0.42f, {0.025f, 0.22f, 0.7f, 0.22f}, {0.035f, 0.3f, 0.32f, 0.25f}}, // 33 PWM Solo
    {Wave::Triangle, Wave::Triangle, 5.0f, 0.5f, 0.0f, 2400.0f, 0.82f, 0.1f, 4.3f, 0.03f, 0.05f, 0.49f, {0.025f, 0.18f, 0.8f, 0.22f}, {0.12f, 0.45f, 0.45f, 0.45f}}, // 34 Reso Whistle
    {Wave::Triangle, Wave::Saw, 4.0f, 0.4f, 0.015f, 1700.0f, 0.32f, 0.5f, 3.8f, 0.015f, 0.25f, 0.4f, {0.06f, 0.3f, 0.8f, 0.4f}, {0.012f, 0.19f, 0.15f, 0.18f}}, // 35 Soft Port
    {Wave::Saw, Wave::Saw, 12.0f, 0.42f, 0.025f, 1300.0f, 0.28f, 0.5f, 1.4f, 0.0f, 0.65f, 0.68f, {0.65f, 1.0f, 0.85f, 1.8f}, {0.002f, 0.16f, 0.05f, 0.1f}}, // 36 Velvet Strings
    {Wave::Saw, Wave::Pulse, -15.0f, 0.5f, 0.0f, 780.0f, 0.22f, 1.7f, 1.0f, 0.0f, 0.7f, 0.82f, {0.9f, 1.4f, 0.7f, 2.2f}, {0.001f, 0.18f, 0.0f, 0.1f}}, // 37 Night Ensemble
    {Wave::Pulse, Wave::Pulse, -1.0f, 0.22f, 0.3f, 1000.0f, 0.35f, 1.0f, 0.18f, 0.0f, 0.55f, 0.62f, {1.2f, 1.0f, 0.8f, 2.0f}, {0.002f, 0.24f, 0.02f, 0.12f}}, // 38 Breathing Pad
    {Wave::Pulse, Wave::Pulse, 16.0f, 0.12f, 0.08f, 3400.0f, 0.22f, 0.3f, 5.2f, 0.08f, 0.6f, 0.5f, {1.6f, 0.8f, 0.7f, 2.7f}, {0.001f, 0.35f, 0.0f, 0.18f}}, // 39 Frozen Pulse
    {Wave::Saw, Wave::Triangle, -4.0f, 0.18f, 0.08f, 300.0f, 0.38f, 3.0f, 4.8f, 0.12f, 0.6f, 0.56f, {2.0f, 1.0f, 0.8f, 2.8f}, {3.0f, 1.5f, 0.6f, 2.5f}}, // 40 Slow Horizon
    {Wave::Triangle, Wave::Triangle, 19.0f, 0.5f, 0.0f, 5000.0f, 0.12f, 0.2f, 4.5f, 0.08f, 0.75f, 0.65f, {1.1f, 1.0f, 0.65f, 2.4f}, {0.04f, 0.4f, 0.6f, 0.4f}}, // 41 Thin Air
    {Wave::Saw, Wave::Triangle, 3.0f, 0.45f, 0.19f, 1700.0f, 0.16f, 1.8f, 0.6f, 0.04f, 0.18f, 0.43f, {0.003f, 0.85f, 0.12f, 0.35f}, {0.002f, 0.45f, 0.0f, 0.25f}}, // 42 Synth Piano
    {Wave::Triangle, Wave::Triangle, 11.0f, 0.5f, 0.22f, 6800.0f, 0.4f, 0.2f, 0.42f, 0.03f, 0.4f, 0.4f, {0.002f, 1.4f, 0.0f, 0.7f}, {2.2f, 1.1f, 0.55f, 2.0f}}, // 43 Bell Keys
    {Wave::Triangle, Wave::Pulse, 15.0f, 0.46f, 0.1f, 900.0f, 0.32f, 2.0f, 0.23f, 0.05f, 0.2f, 0.48f, {0.002f, 0.38f, 0.0f, 0.2f}, {0.001f, 0.24f, 0.0f, 0.16f}}, // 44 Round Pluck
    {Wave::Saw, Wave::Saw, 7.0f, 0.5f, 0.0f, 1250.0f, 0.22f, 3.0f, 4.7f, 0.025f, 0.25f, 0.42f, {0.004f, 0.28f, 0.0f, 0.2f}, {0.008f, 0.2f, 0.0f, 0.16f}}, // 45 Plucked Brass
    {Wave::Pulse, Wave::Pulse, 0.0f, 0.33f, 0.02f, 1500.0f, 0.24f, 0.3f, 4.3f, 0.03f, 0.28f, 0.49f, {0.008f, 0.1f, 0.95f, 0.12f}, {0.12f, 0.45f, 0.45f, 0.45f}}, // 46 Reed Organ
    {Wave::Pulse, Wave::Pulse, 0.0f, 0.25f, 0.015f, 7200.0f, 0.1f, 0.0f, 3.8f, 0.0f, 0.0f, 0.4f, {0.002f, 0.12f, 0.65f, 0.07f}, {0.004f, 0.65f, 0.2f, 0.7f}}, // 47 Arcade Pulse
};

// Indexed by preset number. Each name's position must match the group boundaries below, since
// nothing else ties a name to its builder.
constexpr const char* names[factoryPresetCount] = {
    "Pulse Bass", "Round Bass", "Rubber Bass", "Bright Lead",
    "Singing Pulse", "Soft Triangle", "Warm Pad", "Moving PWM Pad",
    "Dark Cloud", "Classic Brass", "Soft Brass", "Punch Brass",
    "Deep Triangle", "Acid Pulse", "Hollow Bass", "Glass Pluck",
    "Short Clav", "Saw Stack", "PWM Strings", "Slow Sweep",
    "Air Pad", "Soft Organ", "Narrow Lead", "Dusk Keys",
    "Sub Foundation", "Tight Sequence", "Octave Pulse", "Wood Bass",
    "Liquid Bass", "Muted Saw", "Wide Solo", "Hollow Solo",
    "Triangle Flute", "PWM Solo", "Reso Whistle", "Soft Port",
    "Velvet Strings", "Night Ensemble", "Breathing Pad", "Frozen Pulse",
    "Slow Horizon", "Thin Air", "Synth Piano", "Bell Keys",
    "Round Pluck", "Plucked Brass", "Reed Organ", "Arcade Pulse",
    "Legato Sub Bass", "Sync Lead", "Mono Slide", "Hollow Sub",
    "Random Motion", "Triangle Drift", "Square PWM", "Wide Fifth",
    "Glass Bell", "FM Electric", "Tine Keys", "Metal Bass",
    "FM Organ", "Soft Mallet", "FM Pluck", "Harmonic Reed",
    "WT Silk", "WT Sweep", "WT Hollow", "WT Brass",
    "WT Air", "WT Bass", "WT Motion", "WT Keys",
    "Talvo Stack", "Glass Brass", "Analog Air", "WT Metal",
    "FM Pulse", "Night Layers", "Three Suns", "Hybrid Init",
    "Grain Cloud", "Grain Dust", "Grain Drift", "Grain Reverse",
    "Grain Pluck", "Grain Mist", "Grain Bass", "Grain Aurora",
};

// Each group runs from its own first index up to the next group's first index.
// legacyFactoryPreset, factoryPreset and factoryCategory all use these half-open ranges.
constexpr int firstVariation = 48;
constexpr int firstFm = 56;
constexpr int firstWavetable = 64;
constexpr int firstHybridLayer = 72;
constexpr int firstGranular = 80;

// Half-open range: first is included and end is not, so inRange(48, 0, 48) is false.
bool inRange(int i, int first, int end)
{
    return i >= first && i < end;
}

// 48..55: small changes to a base sound.
Preset variationPreset(int i)
{
    // Indexed by i - firstVariation, so 48 builds on base 0, 49 on base 3, 50 on base 2 and 55 on
    // base 17.
    static constexpr int baseOf[] = {0, 3, 2, 14, 7, 20, 33, 17};
    Preset p = baseFactoryPreset(baseOf[i - firstVariation]);
    // Each case changes a few fields of the base sound; everything else keeps the base row's
    // values.
    switch (i) {
    case 48:
        p.voiceMode = VoiceMode::Legato;
        p.glide = 0.08f;
        p.subLevel = 0.35f;
        break;
    case 49:
        p.osc2Semitones = 12.0f;
        p.oscMix = 0.75f;
        p.hardSync = true;
        break;
    case 50:
        p.voiceMode = VoiceMode::Mono;
        p.glide = 0.18f;
        p.subLevel = 0.2f;
        break;
    case 51:
        p.osc2Semitones = 7.0f;
        p.subLevel = 0.5f;
        p.oscMix = 0.3f;
        break;
    case 52:
        p.lfoShape = LfoShape::SampleHold;
        p.lfoRate = 3.0f;
        // Route 0 of the modulation matrix is replaced, giving LFO-to-cutoff modulation at 0.25.
        p.matrix[0] = ModRoute{ModSource::Lfo, ModTarget::Cutoff, 0.25f};
        break;
    case 53:
        p.lfoShape = LfoShape::Triangle;
        p.vibrato = 0.2f;
        p.lfoRate = 0.4f;
        break;
    case 54:
        p.lfoShape = LfoShape::Square;
        p.lfoRate = 2.0f;
        p.pwm = 0.28f;
        break;
    // Only 55 reaches the default, because this function is called just for 48..55.
    default: // 55
        p.osc2Semitones = 7.0f;
        p.oscMix = 0.55f;
        p.detune = 9.0f;
        break;
    }
    // The result goes through sanitize, as in fmPreset and wavetablePreset. The hybrid and
    // granular builders return without it.
    return sanitize(p);
}

// Settings shared by the legacy FM and wavetable sounds.
void digitalVoice(Preset& p, SynthType type)
{
    // Called after baseFactoryPreset, so these values replace the base row's waves, cutoff, filter
    // envelope, vibrato, chorus and amp envelope.
    p.type = type;
    p.wave1 = Wave::Sine;
    p.wave2 = Wave::Sine;
    p.cutoff = 6000.0f;
    p.filterEnv = 0.3f;
    p.vibrato = 0.0f;
    p.chorus = 0.25f;
    p.amp = ADSRSettings{0.005f, 0.7f, 0.2f, 0.5f};
}

// 56..63: the legacy FM engine on top of base sound 5.
Preset fmPreset(int i)
{
    struct FmSetting {
        float ratio;
        float depth;
    };
    // Ratio and depth pairs indexed by i - firstFm, so 56 gets ratio 2 and depth 5, and 63 gets
    // ratio 3 and depth 2.5.
    static constexpr FmSetting settings[] = {
        {2.0f, 5.0f}, {1.0f, 2.2f}, {3.0f, 3.0f}, {2.5f, 6.0f},
        {0.5f, 1.5f}, {4.0f, 4.0f}, {1.5f, 7.0f}, {3.0f, 2.5f},
    };
    Preset p = baseFactoryPreset(5);
    digitalVoice(p, SynthType::FM);
    // Set after digitalVoice, so the FM sounds get this filter envelope rather than base sound
    // 5's.
    p.filter = ADSRSettings{0.001f, 0.8f, 0.15f, 0.6f};
    p.fmRatio = settings[i - firstFm].ratio;
    p.fmDepth = settings[i - firstFm].depth;
    // Only 59 gets feedback, mono voicing and the lower 2000 cutoff.
    p.fmFeedback = i == 59 ? 0.25f : 0.0f;
    if (i == 59) {
        p.voiceMode = VoiceMode::Mono;
        p.cutoff = 2000.0f;
    }
    // 60 raises the sustain from digitalVoice's 0.2 to 0.9.
    if (i == 60)
        p.amp.sustain = 0.9f;
    return sanitize(p);
}

// 64..71: the legacy wavetable engine on top of base sound 7, the table
// position spread over the eight sounds.
Preset wavetablePreset(int i)
{
    Preset p = baseFactoryPreset(7);
    digitalVoice(p, SynthType::Wavetable);
    p.lfoRate = 0.3f;
    // The table position is spread evenly: 64 gets 0, 67 gets 3/7 and 71 gets exactly 1.
    p.wtPosition = static_cast<float>(i - firstWavetable) / 7.0f;
    // 65 and 70 move through the table much more (0.45) than the others (0.08).
    p.wtLfo = (i == 65 || i == 70) ? 0.45f : 0.08f;
    if (i == 64 || i == 68) {
        p.amp.attack = 0.6f;
        p.amp.release = 1.5f;
    }
    if (i == 69) {
        p.voiceMode = VoiceMode::Legato;
        p.glide = 0.07f;
        p.cutoff = 1200.0f;
    }
    return sanitize(p);
}

// 72..79: an analog, an FM and a wavetable oscillator layered, on the
// common settings of factory sound 0 (even) or 64 (odd).
Preset hybridLayerPreset(int i)
{
    const int k = i - firstHybridLayer;
    // Even presets start from factory sound 0 and odd ones from 64, the first wavetable sound,
    // each converted by hybridFromLegacy.
    Preset p = hybridFromLegacy(legacyFactoryPreset(i % 2 == 0 ? 0 : firstWavetable));

    HybridOscillator& analog = p.osc[0];
    analog.source = OscSource::Analog;
    analog.level = 0.6f;

    HybridOscillator& fm = p.osc[1];
    fm.source = OscSource::FM;
    // The algorithm is i % 4: 72 gets 0, 73 gets 1, and the sequence wraps at 76.
    fm.algorithm = static_cast<std::uint32_t>(i % 4);
    fm.level = 0.3f;
    // The FM ratio rises by 0.5 per sound, from 1.0 at 72 to 4.5 at 79.
    fm.ratio = 1.0f + 0.5f * static_cast<float>(k);
    fm.depth = 1.5f;

    HybridOscillator& table = p.osc[2];
    table.source = OscSource::Wavetable;
    table.level = 0.35f;
    // The table position goes from 0 at 72 to 1 at 79, in steps of 1/7.
    table.position = static_cast<float>(k) / 7.0f;
    table.scan = 0.2f;

    p.chorus = 0.25f;
    return p;
}

// 80..87: one granular oscillator reading the sample bank.
Preset granularPreset(int i)
{
    const int k = i - firstGranular;
    const float kf = static_cast<float>(k);
    // Starts from makePreset rather than a legacy sound, and sets hybrid with the default
    // oscillators directly.
    Preset p = makePreset();
    p.hybrid = true;
    p.osc = defaultHybridOscillators();

    HybridOscillator& grains = p.osc[0];
    grains.source = OscSource::Granular;
    // The position steps by 1/8, so it runs from 0 at 80 to 0.875 at 87 and never reaches 1.
    grains.position = kf / 8.0f;
    grains.scan = i == 82 ? 0.12f : 0.02f;
    // Grain size grows from 0.025 at 80 to 0.2 at 87, density from 8 to 36 and spray from 0 to
    // 0.56.
    grains.grainSize = 0.025f * (kf + 1.0f);
    grains.grainDensity = 8.0f + 4.0f * kf;
    grains.grainSpray = 0.08f * kf;

    p.wave1 = Wave::Sine;
    p.wave2 = Wave::Sine;
    p.detune = 8.0f;
    p.pwm = 0.22f;
    p.cutoff = 5000.0f;
    p.filterEnv = 0.3f;
    p.lfoRate = 0.3f;
    p.vibrato = 0.0f;
    p.chorus = 0.25f;
    p.gain = 0.4f;
    p.amp = ADSRSettings{0.04f, 0.5f, 0.7f, 1.1f};
    p.filter = ADSRSettings{0.9f, 1.1f, 0.65f, 1.7f};
    p.type = SynthType::Wavetable;
    p.wtLfo = 0.08f;
    p.reverbMix = 0.2f;

    // Special cases: 83 plays its grains reversed, and 84 gets a short envelope with zero sustain.
    if (i == 83)
        grains.grainReverse = 1.0f;
    if (i == 84)
        p.amp = ADSRSettings{0.002f, 0.15f, 0.0f, 0.15f};
    // 86 is mono, with tune set to -12 and the cutoff lowered to 800.
    if (i == 86) {
        p.voiceMode = VoiceMode::Mono;
        grains.tune = -12.0f;
        p.cutoff = 800.0f;
    }
    return p;
}

} // namespace

Preset baseFactoryPreset(int i)
{
    Preset p = makePreset();
    // Negative or out-of-range indices get makePreset unchanged.
    if (!inRange(i, 0, baseFactoryPresetCount))
        return p;
    const BaseRow& row = baseRows[i];
    // Only the row's fields are copied; every other field keeps makePreset's default.
    p.wave1 = row.wave1;
    p.wave2 = row.wave2;
    p.detune = row.detune;
    p.pulseWidth = row.pulseWidth;
    p.pwm = row.pwm;
    p.cutoff = row.cutoff;
    p.resonance = row.resonance;
    p.filterEnv = row.filterEnv;
    p.lfoRate = row.lfoRate;
    p.vibrato = row.vibrato;
    p.chorus = row.chorus;
    p.gain = row.gain;
    p.amp = row.amp;
    p.filter = row.filter;
    return p;
}

Preset legacyFactoryPreset(int i)
{
    if (inRange(i, 0, firstVariation))
        return baseFactoryPreset(i);
    if (inRange(i, firstVariation, firstFm))
        return variationPreset(i);
    if (inRange(i, firstFm, firstWavetable))
        return fmPreset(i);
    if (inRange(i, firstWavetable, firstHybridLayer))
        return wavetablePreset(i);
    // Indices of 72 and above, or negative ones, have no legacy form and get makePreset.
    return makePreset();
}

Preset factoryPreset(int i)
{
    // The hybrid-layer and granular groups are built directly and skip the legacy conversion.
    if (inRange(i, firstHybridLayer, firstGranular))
        return hybridLayerPreset(i);
    if (inRange(i, firstGranular, factoryPresetCount))
        return granularPreset(i);
    // Out-of-range indices end up here as a converted makePreset.
    Preset p = hybridFromLegacy(legacyFactoryPreset(i));
    // The FM sounds walk through the first four algorithms:
    // STACK, PAIRS, FAN, ADDITIVE.
    if (inRange(i, firstFm, firstWavetable))
        p.osc[0].algorithm = static_cast<std::uint32_t>(i % 4);
    return p;
}

const char* factoryName(int i)
{
    // "Init" is returned for any index outside the table.
    return inRange(i, 0, factoryPresetCount) ? names[i] : "Init";
}

int factoryCategory(int i)
{
    // The checks test only upper bounds. Variations 48..55 and negative indices count as analog,
    // and anything from firstGranular up, even past factoryPresetCount, counts as granular.
    if (i < firstFm)
        return factoryCategoryAnalog;
    if (i < firstWavetable)
        return factoryCategoryFm;
    if (i < firstHybridLayer)
        return factoryCategoryWavetable;
    if (i < firstGranular)
        return factoryCategoryHybrid;
    return factoryCategoryGranular;
}

} // namespace zolt::mpc
