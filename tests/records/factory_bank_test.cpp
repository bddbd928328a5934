/*
 * Checks the factory bank from the outside. Each preset must come back from sanitize byte for
 * byte, and each must be rebuilt the same on every call. The bank is tested in index ranges: base
 * rows and their variations (category 1), eight FM sounds (56–63), eight wavetable sounds (64–71),
 * eight hybrid layers (72–79) and eight granular sounds (80–87). Names and categories are checked
 * at each range's ends. Out-of-range indices give "Init" and makePreset defaults, or those
 * defaults passed through hybridFromLegacy.
 */
#include "zolt/factory_bank.h"
#include "zolt/preset_sanitize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace zolt;
using namespace zolt::mpc;

namespace {

// The comparison is byte by byte over the whole struct, so every field counts, including the ones
// a test does not set, and floats must match bit for bit.
bool sameOscillator(const HybridOscillator& a, const HybridOscillator& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(FactoryBank, EveryPresetPassesSanitizeUnchanged)
{
    // sanitize must be a no-op on every shipped preset. Factory presets are all hybrid, while the
    // legacy and base versions are checked for the same fixed point.
    for (int i = 0; i < factoryPresetCount; ++i) {
        SCOPED_TRACE(i);
        const Preset p = factoryPreset(i);
        EXPECT_TRUE(samePresetBytes(sanitize(p), p));
        EXPECT_TRUE(p.hybrid);
        const Preset legacy = legacyFactoryPreset(i);
        EXPECT_TRUE(samePresetBytes(sanitize(legacy), legacy));
    }
    // Base rows are the non-hybrid presets the hybrid ones start from.
    for (int i = 0; i < baseFactoryPresetCount; ++i) {
        SCOPED_TRACE(i);
        const Preset base = baseFactoryPreset(i);
        EXPECT_TRUE(samePresetBytes(sanitize(base), base));
        EXPECT_FALSE(base.hybrid);
    }
}

TEST(FactoryBank, PresetsAreRebuiltIdenticallyOnEveryCall)
{
    // Two separate builds are compared, so any uninitialised or varying byte would show.
    for (int i = 0; i < factoryPresetCount; ++i)
        EXPECT_TRUE(samePresetBytes(factoryPreset(i), factoryPreset(i))) << i;
}

TEST(FactoryBank, BaseRowsSetOnlyTheirTwentyFields)
{
    // Every field a base row may set is put back to makePreset's value, so what remains must match
    // the defaults exactly. Twelve scalars plus the amp and filter envelopes make up the twenty.
    for (int i = 0; i < baseFactoryPresetCount; ++i) {
        Preset p = baseFactoryPreset(i);
        const Preset d = makePreset();
        p.wave1 = d.wave1;
        p.wave2 = d.wave2;
        p.detune = d.detune;
        p.pulseWidth = d.pulseWidth;
        p.pwm = d.pwm;
        p.cutoff = d.cutoff;
        p.resonance = d.resonance;
        p.filterEnv = d.filterEnv;
        p.lfoRate = d.lfoRate;
        p.vibrato = d.vibrato;
        p.chorus = d.chorus;
        p.gain = d.gain;
        p.amp = d.amp;
        p.filter = d.filter;
        EXPECT_TRUE(samePresetBytes(p, d)) << "row " << i;
    }
}

TEST(FactoryBank, BaseRowsHoldTheirColumns)
{
    // Two rows checked column by column, so that a shifted column shows.
    const Preset slow = baseFactoryPreset(40); // Slow Horizon
    // Rows 40 and 47 are read column by column, so a table entry shifted by one column would fail
    // here even when sanitize accepts it.
    EXPECT_EQ(slow.wave1, Wave::Saw);
    EXPECT_EQ(slow.wave2, Wave::Triangle);
    EXPECT_EQ(slow.detune, -4.0f);
    EXPECT_EQ(slow.pulseWidth, 0.18f);
    EXPECT_EQ(slow.pwm, 0.08f);
    EXPECT_EQ(slow.cutoff, 300.0f);
    EXPECT_EQ(slow.resonance, 0.38f);
    EXPECT_EQ(slow.filterEnv, 3.0f);
    EXPECT_EQ(slow.lfoRate, 4.8f);
    EXPECT_EQ(slow.vibrato, 0.12f);
    EXPECT_EQ(slow.chorus, 0.6f);
    EXPECT_EQ(slow.gain, 0.56f);
    EXPECT_EQ(slow.amp.attack, 2.0f);
    EXPECT_EQ(slow.amp.decay, 1.0f);
    EXPECT_EQ(slow.amp.sustain, 0.8f);
    EXPECT_EQ(slow.amp.release, 2.8f);
    EXPECT_EQ(slow.filter.attack, 3.0f);
    EXPECT_EQ(slow.filter.decay, 1.5f);
    EXPECT_EQ(slow.filter.sustain, 0.6f);
    EXPECT_EQ(slow.filter.release, 2.5f);

    const Preset arcade = baseFactoryPreset(47); // Arcade Pulse
    EXPECT_EQ(arcade.wave1, Wave::Pulse);
    EXPECT_EQ(arcade.wave2, Wave::Pulse);
    EXPECT_EQ(arcade.detune, 0.0f);
    EXPECT_EQ(arcade.pulseWidth, 0.25f);
    EXPECT_EQ(arcade.pwm, 0.015f);
    EXPECT_EQ(arcade.cutoff, 7200.0f);
    EXPECT_EQ(arcade.filterEnv, 0.0f);
    EXPECT_EQ(arcade.lfoRate, 3.8f);
    EXPECT_EQ(arcade.gain, 0.4f);
    EXPECT_EQ(arcade.amp.release, 0.07f);
    EXPECT_EQ(arcade.filter.decay, 0.65f);
    EXPECT_EQ(arcade.filter.release, 0.7f);
}

TEST(FactoryBank, PulseBassIsTwoPulsesAtHalfLevel)
{
    // Preset 0 is built from base row 0 as two analog pulses at level 0.5 and width 0.42. Only the
    // second is detuned, by 2, and the third oscillator is off.
    const Preset p = factoryPreset(0);
    EXPECT_TRUE(p.hybrid);
    for (int o = 0; o < 2; ++o) {
        EXPECT_EQ(p.osc[o].source, OscSource::Analog);
        EXPECT_EQ(p.osc[o].wave, Wave::Pulse);
        EXPECT_EQ(p.osc[o].level, 0.5f);
        EXPECT_EQ(p.osc[o].width, 0.42f);
    }
    EXPECT_EQ(p.osc[0].fine, 0.0f);
    EXPECT_EQ(p.osc[1].fine, 2.0f);
    EXPECT_EQ(p.osc[2].source, OscSource::Off);
    EXPECT_EQ(p.cutoff, 260.0f);

    // The legacy fields still hold the base row.
    Preset legacy = p;
    // Putting back hybrid and the default oscillators gives base row 0 again, so the hybrid build
    // changed no other field of this preset.
    legacy.hybrid = false;
    legacy.osc = defaultHybridOscillators();
    EXPECT_TRUE(samePresetBytes(legacy, baseFactoryPreset(0)));
}

TEST(FactoryBank, LegatoSubBassHasTheSubAsThirdOscillator)
{
    // The sub is a third pulse an octave down. The three levels 0.5, 0.5 and 0.35 are each divided
    // by their sum of 1.35, giving about 0.370, 0.370 and 0.259, which add up to one. FLOAT_EQ
    // allows for the rounding of that division.
    const Preset p = factoryPreset(48);
    EXPECT_EQ(p.voiceMode, VoiceMode::Legato);
    EXPECT_EQ(p.glide, 0.08f);
    EXPECT_EQ(p.osc[2].source, OscSource::Analog);
    EXPECT_EQ(p.osc[2].wave, Wave::Pulse);
    EXPECT_EQ(p.osc[2].tune, -12.0f);
    EXPECT_FLOAT_EQ(p.osc[2].level, 0.35f / 1.35f);
    EXPECT_FLOAT_EQ(p.osc[0].level, 0.5f / 1.35f);
    EXPECT_FLOAT_EQ(p.osc[1].level, 0.5f / 1.35f);
    EXPECT_EQ(p.cutoff, 260.0f); // from Pulse Bass
}

TEST(FactoryBank, HybridInitLayersSawFmAndTable)
{
    // Index 79 is k = 7 in the hybrid range. Because 79 is odd it starts from preset 64, its
    // algorithm is 79 % 4 = 3, its ratio is 1 + 0.5 × 7 = 4.5, and its table position is 7/7 = 1.
    const Preset p = factoryPreset(79);
    EXPECT_STREQ(factoryName(79), "Hybrid Init");
    EXPECT_EQ(p.osc[0].source, OscSource::Analog);
    EXPECT_EQ(p.osc[0].wave, Wave::Saw);
    EXPECT_EQ(p.osc[0].level, 0.6f);
    EXPECT_EQ(p.osc[1].source, OscSource::FM);
    EXPECT_EQ(p.osc[1].algorithm, 3u); // ADDITIVE
    EXPECT_EQ(p.osc[1].ratio, 4.5f);
    EXPECT_EQ(p.osc[1].depth, 1.5f);
    EXPECT_EQ(p.osc[1].level, 0.3f);
    EXPECT_EQ(p.osc[2].source, OscSource::Wavetable);
    EXPECT_EQ(p.osc[2].position, 1.0f);
    EXPECT_EQ(p.osc[2].scan, 0.2f);
    EXPECT_EQ(p.osc[2].level, 0.35f);
    EXPECT_EQ(p.chorus, 0.25f);
    // Odd layers keep the common settings of the first wavetable sound.
    EXPECT_EQ(p.amp.attack, 0.6f);
    EXPECT_EQ(p.type, SynthType::Wavetable);
}

TEST(FactoryBank, HybridLayersAlternateTheirStartingSound)
{
    // For hybrid layer i with k = i − 72, even indices start from preset 0 and odd ones from 64.
    // The FM oscillator takes algorithm i % 4 and ratio 1 + 0.5k, and the table position is k/7.
    // For example, i = 75 gives start 64, algorithm 3, ratio 2.5 and position about 0.4286.
    for (int i = 72; i < 80; ++i) {
        SCOPED_TRACE(i);
        const int k = i - 72;
        const Preset p = factoryPreset(i);
        const Preset start = factoryPreset(i % 2 == 0 ? 0 : 64);
        EXPECT_EQ(p.cutoff, start.cutoff);
        EXPECT_EQ(p.amp.attack, start.amp.attack);
        EXPECT_EQ(p.osc[1].algorithm, static_cast<std::uint32_t>(i % 4));
        EXPECT_EQ(p.osc[1].ratio, 1.0f + 0.5f * k);
        EXPECT_FLOAT_EQ(p.osc[2].position, k / 7.0f);
    }
}

TEST(FactoryBank, VariationsChangeTheirBase)
{
    // Each variation from 49 to 55 keeps its base preset's other settings, which the trailing
    // comments name, and changes only the fields checked here.
    const Preset sync = factoryPreset(49); // Sync Lead, from Bright Lead
    EXPECT_TRUE(sync.hardSync);
    EXPECT_EQ(sync.osc[1].tune, 12.0f);
    EXPECT_EQ(sync.osc[0].level, 0.25f);
    EXPECT_EQ(sync.osc[1].level, 0.75f);
    EXPECT_EQ(sync.cutoff, 4200.0f);

    const Preset slide = factoryPreset(50);
    EXPECT_EQ(slide.voiceMode, VoiceMode::Mono);
    EXPECT_EQ(slide.glide, 0.18f);
    EXPECT_EQ(slide.resonance, 0.72f); // Rubber Bass

    const Preset sub = factoryPreset(51);
    EXPECT_EQ(sub.osc[1].tune, 7.0f);
    // These levels are not exact in float, so they are compared within 1e-4.
    EXPECT_NEAR(sub.osc[0].level, 0.4667f, 1e-4f);
    EXPECT_NEAR(sub.osc[2].level, 0.3333f, 1e-4f);

    const Preset motion = factoryPreset(52);
    EXPECT_EQ(motion.lfoShape, LfoShape::SampleHold);
    EXPECT_EQ(motion.lfoRate, 3.0f);
    EXPECT_EQ(motion.matrix[0].source, ModSource::Lfo);
    EXPECT_EQ(motion.matrix[0].target, ModTarget::Cutoff);
    EXPECT_EQ(motion.matrix[0].depth, 0.25f);
    EXPECT_EQ(motion.matrix[1].source, ModSource::Off);

    const Preset drift = factoryPreset(53);
    EXPECT_EQ(drift.lfoShape, LfoShape::Triangle);
    EXPECT_EQ(drift.vibrato, 0.2f);
    EXPECT_EQ(drift.lfoRate, 0.4f);
    EXPECT_EQ(drift.osc[0].wave, Wave::Triangle); // Air Pad

    const Preset square = factoryPreset(54);
    EXPECT_EQ(square.lfoShape, LfoShape::Square);
    EXPECT_EQ(square.pwm, 0.28f);
    EXPECT_EQ(square.osc[0].pwm, 0.28f);

    const Preset fifth = factoryPreset(55);
    EXPECT_EQ(fifth.osc[1].tune, 7.0f);
    EXPECT_EQ(fifth.osc[1].fine, 9.0f);
    EXPECT_EQ(fifth.osc[1].level, 0.55f);
}

TEST(FactoryBank, FmSoundsUseOneLinkedFmOscillator)
{
    // Entry i − 56 of each table belongs to preset i. Preset 59 is the one with feedback, a 2000
    // Hz cutoff and mono voicing, and preset 60 alone sustains at 0.9.
    const float ratios[] = {2, 1, 3, 2.5f, 0.5f, 4, 1.5f, 3};
    const float depths[] = {5, 2.2f, 3, 6, 1.5f, 4, 7, 2.5f};
    for (int i = 56; i < 64; ++i) {
        SCOPED_TRACE(i);
        const Preset p = factoryPreset(i);
        EXPECT_EQ(factoryCategory(i), 2);
        EXPECT_EQ(p.type, SynthType::FM);
        EXPECT_EQ(p.osc[0].source, OscSource::FM);
        EXPECT_EQ(p.osc[0].fmMode, 0.0f);
        EXPECT_EQ(p.osc[0].algorithm, static_cast<std::uint32_t>(i % 4));
        EXPECT_EQ(p.osc[0].ratio, ratios[i - 56]);
        EXPECT_EQ(p.osc[0].depth, depths[i - 56]);
        EXPECT_EQ(p.osc[0].feedback, i == 59 ? 0.25f : 0.0f);
        EXPECT_EQ(p.osc[1].source, OscSource::Off);
        EXPECT_EQ(p.cutoff, i == 59 ? 2000.0f : 6000.0f);
        EXPECT_EQ(p.voiceMode, i == 59 ? VoiceMode::Mono : VoiceMode::Poly);
        EXPECT_EQ(p.amp.sustain, i == 60 ? 0.9f : 0.2f);
        EXPECT_EQ(p.amp.decay, 0.7f);
        EXPECT_EQ(p.filter.decay, 0.8f);
        EXPECT_EQ(p.chorus, 0.25f);
        EXPECT_EQ(p.detune, 6.0f); // Soft Triangle underneath
    }
}

TEST(FactoryBank, WavetableSoundsSpreadTheTablePosition)
{
    // Table positions run from 0 at preset 64 to 1 at preset 71 in sevenths. Presets 65 and 70
    // scan faster, 64 and 68 have the slow envelope, and 69 is legato with a 1200 Hz cutoff.
    for (int i = 64; i < 72; ++i) {
        SCOPED_TRACE(i);
        const Preset p = factoryPreset(i);
        EXPECT_EQ(factoryCategory(i), 3);
        EXPECT_EQ(p.osc[0].source, OscSource::Wavetable);
        EXPECT_EQ(p.osc[0].bank, 0u);
        EXPECT_FLOAT_EQ(p.osc[0].position, (i - 64) / 7.0f);
        EXPECT_EQ(p.osc[0].scan, (i == 65 || i == 70) ? 0.45f : 0.08f);
        EXPECT_EQ(p.lfoRate, 0.3f);
        const bool slow = i == 64 || i == 68;
        EXPECT_EQ(p.amp.attack, slow ? 0.6f : 0.005f);
        EXPECT_EQ(p.amp.release, slow ? 1.5f : 0.5f);
        EXPECT_EQ(p.voiceMode, i == 69 ? VoiceMode::Legato : VoiceMode::Poly);
        EXPECT_EQ(p.cutoff, i == 69 ? 1200.0f : 6000.0f);
        EXPECT_EQ(p.pwm, 0.22f); // Moving PWM Pad underneath
    }
    // The top position is checked for exact equality: 7/7 gives exactly 1.0.
    EXPECT_EQ(factoryPreset(71).osc[0].position, 1.0f);
}

TEST(FactoryBank, GranularSoundsHaveOneGrainOscillator)
{
    // The expected oscillator is rebuilt from the defaults, so any extra field set on the grain
    // oscillator fails the byte comparison.
    const HybridOscillator defaults = defaultHybridOscillators()[0];
    for (int i = 80; i < 88; ++i) {
        SCOPED_TRACE(i);
        const int k = i - 80;
        const Preset p = factoryPreset(i);
        EXPECT_EQ(factoryCategory(i), 5);

        // For k = i − 80: position k/8, grain size 0.025(k + 1), density 8 + 4k and spray 0.08k.
        // Preset 82 scans faster, 83 plays grains reversed, and 86 drops an octave and is mono
        // with an 800 Hz cutoff.
        HybridOscillator expected = defaults;
        expected.source = OscSource::Granular;
        expected.position = k / 8.0f;
        expected.scan = i == 82 ? 0.12f : 0.02f;
        expected.grainSize = 0.025f * (k + 1);
        expected.grainDensity = 8.0f + 4.0f * k;
        expected.grainSpray = 0.08f * k;
        if (i == 83)
            expected.grainReverse = 1.0f;
        if (i == 86)
            expected.tune = -12.0f;
        EXPECT_TRUE(sameOscillator(p.osc[0], expected));
        EXPECT_TRUE(sameOscillator(p.osc[1], defaultHybridOscillators()[1]));
        EXPECT_TRUE(sameOscillator(p.osc[2], defaultHybridOscillators()[2]));

        EXPECT_EQ(p.gain, 0.4f);
        EXPECT_EQ(p.reverbMix, 0.2f);
        EXPECT_EQ(p.filter.release, 1.7f);
        EXPECT_EQ(p.cutoff, i == 86 ? 800.0f : 5000.0f);
        EXPECT_EQ(p.voiceMode, i == 86 ? VoiceMode::Mono : VoiceMode::Poly);
        // Preset 84 alone has a short envelope with no sustain.
        if (i == 84) {
            EXPECT_EQ(p.amp.attack, 0.002f);
            EXPECT_EQ(p.amp.sustain, 0.0f);
            EXPECT_EQ(p.amp.release, 0.15f);
        } else {
            EXPECT_EQ(p.amp.attack, 0.04f);
            EXPECT_EQ(p.amp.sustain, 0.7f);
            EXPECT_EQ(p.amp.release, 1.1f);
        }
    }
    // At k = 7 the formulas give a grain size of 0.2 and a density of 8 + 28 = 36.
    EXPECT_FLOAT_EQ(factoryPreset(87).osc[0].grainSize, 0.2f);
    EXPECT_EQ(factoryPreset(87).osc[0].grainDensity, 36.0f);
}

TEST(FactoryBank, NamesAndCategories)
{
    struct Case {
        int index;
        const char* name;
        int category;
    };
    // The first and last index of each range are checked. 88, 200 and −1 fall outside the bank and
    // read "Init", with 88 and 200 in category 5.
    const Case cases[] = {
        {0, "Pulse Bass", 1},    {47, "Arcade Pulse", 1}, {48, "Legato Sub Bass", 1}, {55, "Wide Fifth", 1},
        {56, "Glass Bell", 2},   {63, "Harmonic Reed", 2}, {64, "WT Silk", 3},         {71, "WT Keys", 3},
        {72, "Talvo Stack", 4},  {79, "Hybrid Init", 4},  {80, "Grain Cloud", 5},     {87, "Grain Aurora", 5},
        {88, "Init", 5},         {200, "Init", 5},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(factoryName(c.index), c.name) << c.index;
        EXPECT_EQ(factoryCategory(c.index), c.category) << c.index;
    }
    EXPECT_STREQ(factoryName(-1), "Init");

    // Gathering names into a set checks that no two presets share a name and that none is called
    // "Init".
    std::set<std::string> names;
    for (int i = 0; i < factoryPresetCount; ++i)
        names.insert(factoryName(i));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(factoryPresetCount));
    EXPECT_EQ(names.count("Init"), 0u);
}

TEST(FactoryBank, IndicesOutsideTheTablesGiveDefaults)
{
    const Preset d = makePreset();
    // Base index 48 already lies past the base table, as does −1, and both give makePreset's
    // defaults unchanged.
    EXPECT_TRUE(samePresetBytes(baseFactoryPreset(48), d));
    EXPECT_TRUE(samePresetBytes(baseFactoryPreset(-1), d));
    // The legacy builder gives plain defaults for the hybrid and granular ranges and beyond, as
    // well as for negative indices.
    for (int i : {72, 79, 87, 88, -5})
        EXPECT_TRUE(samePresetBytes(legacyFactoryPreset(i), d)) << i;
    // factoryPreset answers out-of-range indices with the defaults converted by hybridFromLegacy,
    // not with raw makePreset.
    for (int i : {88, 1000, -1})
        EXPECT_TRUE(samePresetBytes(factoryPreset(i), hybridFromLegacy(d))) << i;
}
