/*
 * Pins the Preset record: the values a default-constructed Preset holds, the oscillator set from
 * defaultHybridOscillators that the preset embeds byte for byte, and how makePreset,
 * clearPresetPadding and samePresetBytes agree on unwritten bytes. It also checks the text each
 * display function gives for a code and the quarter-note length gridQuarterNotes gives each grid
 * index.
 */
#include "zolt/preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zolt;

TEST(Preset, DefaultsMatchTheRecordTable)
{
    // Built with no factory call, so these expectations check the in-class defaults alone, and a
    // changed default fails here first.
    const Preset p;
    EXPECT_EQ(p.wave1, Wave::Saw);
    EXPECT_EQ(p.wave2, Wave::Pulse);
    EXPECT_FLOAT_EQ(p.detune, 7);
    EXPECT_FLOAT_EQ(p.pwm, 0.15f);
    EXPECT_FLOAT_EQ(p.cutoff, 2400);
    EXPECT_FLOAT_EQ(p.amp.attack, 0.01f);
    EXPECT_FLOAT_EQ(p.amp.decay, 0.25f);
    EXPECT_FLOAT_EQ(p.amp.sustain, 0.7f);
    EXPECT_FLOAT_EQ(p.amp.release, 0.35f);
    EXPECT_FLOAT_EQ(p.filter.attack, 0.02f);
    EXPECT_FLOAT_EQ(p.filter.sustain, 0.25f);
    EXPECT_FLOAT_EQ(p.noiseEnvelope.attack, 0.005f);
    EXPECT_FLOAT_EQ(p.noiseEnvelope.sustain, 0.0f);
    EXPECT_FLOAT_EQ(p.noiseEnvelope.release, 0.12f);
    // Every matrix route, however many the array holds, must start with source Off, target Cutoff
    // and depth exactly 0.
    for (const ModRoute& r : p.matrix) {
        EXPECT_EQ(r.source, ModSource::Off);
        EXPECT_EQ(r.target, ModTarget::Cutoff);
        EXPECT_EQ(r.depth, 0.0f);
    }
    EXPECT_EQ(p.arpGrid, 6u);
    EXPECT_EQ(p.arpOctaves, 1u);
    EXPECT_FLOAT_EQ(p.arpGate, 0.6f);
    EXPECT_FLOAT_EQ(p.brightness, 0.5f);
    EXPECT_FALSE(p.hybrid);
    EXPECT_FLOAT_EQ(p.noiseTone, 8000);
    // Only the first and third LFO grid entries are pinned here.
    EXPECT_EQ(p.lfoGrid[0], 6u);
    EXPECT_EQ(p.lfoGrid[2], 6u);
    EXPECT_FLOAT_EQ(p.lfo2Rate, 0.5f);
    EXPECT_FLOAT_EQ(p.lfo3Rate, 0.2f);
    EXPECT_EQ(p.lfo3Shape, 5u);
}

TEST(Preset, DefaultHybridOscillatorsAreOneSawAtFullLevel)
{
    const auto osc = defaultHybridOscillators();
    EXPECT_EQ(osc[0].source, OscSource::Analog);
    EXPECT_EQ(osc[0].wave, Wave::Saw);
    EXPECT_EQ(osc[0].level, 1.0f);
    for (unsigned i = 1; i < 3; ++i) {
        EXPECT_EQ(osc[i].source, OscSource::Off);
        EXPECT_EQ(osc[i].level, 0.0f);
    }
    // Per-operator expectations indexed by operator; with six entries each, the loop below relies
    // on fmOperatorCount being at most six.
    const float ratios[] = {1, 2, 3, 4, 1, 2};
    const float levels[] = {1, 1, 1, 1, 0, 0};
    for (const HybridOscillator& o : osc) {
        EXPECT_FLOAT_EQ(o.unisonDetune, 12);
        EXPECT_FLOAT_EQ(o.grainDensity, 16);
        EXPECT_FLOAT_EQ(o.trim, 1);
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            EXPECT_EQ(o.operators[k].ratio, ratios[k]);
            EXPECT_EQ(o.operators[k].level, levels[k]);
            EXPECT_FLOAT_EQ(o.operators[k].release, 0.1f);
            EXPECT_FLOAT_EQ(o.operators[k].frequency, 440);
        }
    }
    // The default preset carries the same oscillators.
    const Preset p;
    // memcmp compares every byte, padding included, so this holds only when both copies leave the
    // same bytes in any gaps.
    EXPECT_EQ(std::memcmp(&p.osc, &osc, sizeof osc), 0);
}

TEST(Preset, MadePresetsHaveZeroPaddingAndCompareByBytes)
{
    alignas(Preset) unsigned char storage[sizeof(Preset)];
    // Pre-filling the raw storage with 0xAB makes any byte the constructor does not write stand
    // out from the zeros makePreset leaves.
    std::memset(storage, 0xAB, sizeof storage);
    Preset& dirty = *new (storage) Preset;  // default-init: fields set, padding left at 0xAB
    const Preset clean = makePreset();
    // The two differ only in those unwritten bytes, so the byte comparison fails until
    // clearPresetPadding zeroes them, and then succeeds.
    EXPECT_FALSE(samePresetBytes(dirty, clean));
    clearPresetPadding(dirty);
    EXPECT_TRUE(samePresetBytes(dirty, clean));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&clean);
    // These offsets depend on Preset's layout and must be revised when fields are added, removed
    // or reordered; each offset is streamed so a failure names it.
    for (std::size_t i : {157u, 158u, 159u, 206u, 207u, 245u, 246u, 247u}) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(Preset, DisplayTexts)
{
    // Codes past a function's range, such as 4 for waveText or 32 for modTargetText, must give
    // "?".
    struct Row { const char* (*fn)(std::uint32_t); std::uint32_t v; const char* text; };
    const Row rows[] = {
        {waveText, 2, "TRI"},          {waveText, 4, "?"},
        {oscSourceText, 4, "GRANULAR"}, {synthTypeText, 2, "WAVETABLE"},
        {voiceModeText, 2, "LEGATO"},  {lfoShapeText, 4, "S-H"},
        {modSourceText, 3, "VCF ENV"}, {modSourceText, 9, "NOISE ENV"},
        {modTargetText, 7, "NOISE TONE"}, {modTargetText, 13, "OSC 1 GRAIN SIZE"},
        {modTargetText, 22, "OSC 2 DENSITY"}, {modTargetText, 31, "OSC 3 WARP"}, {modTargetText, 32, "?"},
        {lfo2ShapeText, 1, "TRIANGLE"}, {lfo3ShapeText, 12, "SMOOTH RANDOM"}, {lfo3ShapeText, 9, "PULSE TRAIN"},
        {noiseColorText, 3, "WAV"},    {filterTypeText, 2, "HIGH PASS"},
        {fmAlgorithmText, 7, "SPLIT BELL"}, {gridText, 0, "1/4"}, {gridText, 14, "1/64D"},
        {lfoSyncText, 1, "MPC/TEMPO"}, {lfoResetText, 2, "TRANSPORT"},
        {warpModeText, 3, "ASYMMETRY"}, {grainShapeText, 3, "SOFT BOX"},
    };
    for (const Row& r : rows) EXPECT_EQ(std::string(r.fn(r.v)), r.text) << r.text;
}

TEST(Preset, GridLengthsInQuarterNotes)
{
    // Index 0 is one quarter note, index 1 two thirds of one and index 2 one and a half; an index
    // past 14, such as 99, gives the same 1.5 / 16 as index 14.
    EXPECT_DOUBLE_EQ(gridQuarterNotes(0), 1.0);
    EXPECT_DOUBLE_EQ(gridQuarterNotes(1), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(gridQuarterNotes(2), 1.5);
    EXPECT_DOUBLE_EQ(gridQuarterNotes(6), 0.25);
    EXPECT_DOUBLE_EQ(gridQuarterNotes(14), 1.5 / 16);
    EXPECT_DOUBLE_EQ(gridQuarterNotes(99), 1.5 / 16);
}
