/*
 * Tests sanitize, which turns any Preset bit pattern into a usable record, and hybridFromLegacy,
 * which converts a legacy preset's oscillator settings into the three hybrid oscillators. byteAt
 * and setByte read and write single raw bytes so that tests can plant values that normal field
 * assignment cannot produce, such as a bool byte of 2 or non-zero padding. expectSane gathers
 * every invariant a sanitised record must meet, and every sanitize test calls it on the result.
 * The sanitize tests start either from makePreset with one field group spoiled or from random
 * bytes. The conversion tests compare whole records or oscillators byte for byte, so they also
 * catch changes to fields they never name.
 */
#include "zolt/preset_sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace zolt;

namespace {

// Both quiet and signalling NaN are covered because they are different bit patterns, and a repair
// has to catch each of them.
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float signallingNan = std::numeric_limits<float>::signaling_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Reads one byte through memcpy, so a bool field can be seen as its raw byte rather than as true
// or false. offset must be below sizeof(Preset).
unsigned char byteAt(const Preset& p, std::size_t offset)
{
    unsigned char b = 0;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(&p) + offset, 1);
    return b;
}

// Writes one raw byte. This lets a test put 0x80 in a bool or fill padding, neither of which an
// assignment can do.
void setByte(Preset& p, std::size_t offset, unsigned char b)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&p) + offset, &b, 1);
}

// After sanitising, every 32-bit word of the record is finite when read as a
// float: the float fields because they were repaired, the integer fields
// because they are all small (denormal bit patterns), and the boolean words
// because they hold 0 or 1 followed by zeroed padding.
void expectEveryWordFinite(const Preset& p)
{
    // Each 4-byte step is copied out with memcpy before it is tested as a float.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    for (std::size_t off = 0; off < sizeof(Preset); off += 4) {
        float f;
        std::memcpy(&f, bytes + off, 4);
        ASSERT_TRUE(std::isfinite(f)) << "word at offset " << off;
    }
}

void expectSane(const Preset& p)
{
    expectEveryWordFinite(p);
    // The flags are checked as raw bytes: a stored 2 would still read as true through the bool,
    // yet must become 1.
    for (std::size_t off : {offsetof(Preset, hardSync), offsetof(Preset, arpEnabled), offsetof(Preset, arpLatch),
                            offsetof(Preset, hybrid)})
        ASSERT_LE(byteAt(p, off), 1) << "flag at offset " << off;
    // clearPresetPadding only zeroes padding, so the copy matches the original byte for byte only
    // if p's padding was already zero.
    Preset padded = p;
    clearPresetPadding(padded);
    ASSERT_TRUE(samePresetBytes(p, padded)) << "padding not zeroed";

    // Enums are cast to uint32 so that any stored value, however large, is compared against the
    // last valid one.
    ASSERT_LE(static_cast<std::uint32_t>(p.wave1), 3u);
    ASSERT_LE(static_cast<std::uint32_t>(p.wave2), 3u);
    ASSERT_LE(static_cast<std::uint32_t>(p.voiceMode), 2u);
    ASSERT_LE(static_cast<std::uint32_t>(p.lfoShape), 4u);
    ASSERT_LE(static_cast<std::uint32_t>(p.type), 2u);
    for (const ModRoute& r : p.matrix) {
        ASSERT_LT(static_cast<std::uint32_t>(r.source), modSourceCount);
        ASSERT_LT(static_cast<std::uint32_t>(r.target), modTargetCount);
        ASSERT_LE(std::fabs(r.depth), 1.0f);
    }
    ASSERT_GE(p.arpOctaves, 1u);
    ASSERT_LE(p.arpOctaves, 4u);
    ASSERT_LT(p.arpFigure, arpFigureCount);
    ASSERT_LT(p.arpGrid, gridCount);
    ASSERT_LT(p.wtBank, bankSlotCount);
    ASSERT_LT(p.noiseBank, bankSlotCount);
    ASSERT_LT(p.noiseColor, noiseColorCount);
    ASSERT_LT(p.filterType, filterTypeCount);
    ASSERT_LT(p.lfo2Shape, lfo2ShapeCount);
    ASSERT_LT(p.lfo3Shape, lfo3ShapeCount);
    for (unsigned i = 0; i < extraLfoCount; ++i) {
        ASSERT_LE(p.lfoSync[i], 1u);
        ASSERT_LT(p.lfoGrid[i], gridCount);
        ASSERT_LE(p.lfoReset[i], 2u);
    }
    ASSERT_GE(p.cutoff, 20.0f);
    ASSERT_LE(p.cutoff, 20000.0f);
    ASSERT_GE(p.delayTime, 0.02f);
    ASSERT_GE(p.lfoRate, 0.01f);
    ASSERT_GE(p.noiseSpeed, 0.25f);
    // All three envelopes share these bounds: attack at least 0, release at most 20, sustain at
    // most 1.
    for (const ADSRSettings* e : {&p.amp, &p.filter, &p.noiseEnvelope}) {
        ASSERT_GE(e->attack, 0.0f);
        ASSERT_LE(e->release, 20.0f);
        ASSERT_LE(e->sustain, 1.0f);
    }
    // Switch-like floats must be exactly 0 or 1, unison exactly 1, 2 or 3, and warpMode and
    // grainShape whole numbers.
    for (const HybridOscillator& o : p.osc) {
        ASSERT_LE(static_cast<std::uint32_t>(o.source), 4u);
        ASSERT_LE(static_cast<std::uint32_t>(o.wave), 3u);
        ASSERT_LT(o.bank, bankSlotCount);
        ASSERT_LT(o.algorithm, fmAlgorithmCount);
        ASSERT_TRUE(o.fmMode == 0.0f || o.fmMode == 1.0f);
        ASSERT_TRUE(o.fmSix == 0.0f || o.fmSix == 1.0f);
        ASSERT_TRUE(o.unison == 1.0f || o.unison == 2.0f || o.unison == 3.0f);
        ASSERT_EQ(o.warpMode, std::round(o.warpMode));
        ASSERT_EQ(o.grainShape, std::round(o.grainShape));
        ASSERT_GE(o.grainSize, 0.01f);
        ASSERT_GE(o.grainDensity, 1.0f);
        ASSERT_GE(o.ratio, 0.25f);
        for (const FmOperator& op : o.operators) {
            ASSERT_TRUE(op.fixed == 0.0f || op.fixed == 1.0f);
            ASSERT_GE(op.ratio, 0.125f);
            ASSERT_GE(op.frequency, 1.0f);
        }
    }
}

} // namespace

// Sanitising the default preset changes no byte, padding included, so the defaults already meet
// every rule.
TEST(Sanitize, DefaultPresetIsAlreadySanitised)
{
    const Preset p = makePreset();
    EXPECT_TRUE(samePresetBytes(sanitize(p), p));
}

// Each case spoils some fields of a fresh default preset and then checks the repaired values.
// Every result must also pass expectSane, so a repair cannot break some other field.
TEST(Sanitize, RepairsSingleFields)
{
    struct Case {
        const char* what;
        std::function<void(Preset&)> spoil;
        std::function<void(const Preset&)> check;
    };
    // These cases show that NaN and both infinities take the fallback 2400 instead of being
    // clamped, while a denormal cutoff counts as finite and is clamped up to 20. An unsigned
    // wtBank of 4000000000 clamps to 40.
    const Case cases[] = {
        {"cutoff NaN takes the fallback", [](Preset& p) { p.cutoff = qnan; },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 2400.0f); }},
        {"cutoff signalling NaN takes the fallback", [](Preset& p) { p.cutoff = signallingNan; },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 2400.0f); }},
        {"cutoff 5 is clamped", [](Preset& p) { p.cutoff = 5.0f; },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 20.0f); }},
        {"cutoff +inf is non-finite, not clamped", [](Preset& p) { p.cutoff = inf; },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 2400.0f); }},
        {"cutoff -inf is non-finite", [](Preset& p) { p.cutoff = -inf; },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 2400.0f); }},
        {"a denormal cutoff is finite and clamped", [](Preset& p) { p.cutoff = std::numeric_limits<float>::denorm_min(); },
         [](const Preset& p) { EXPECT_EQ(p.cutoff, 20.0f); }},
        {"negative zero drive stays in range", [](Preset& p) { p.drive = -0.0f; },
         [](const Preset& p) { EXPECT_EQ(p.drive, 0.0f); }},
        {"arpOctaves 0 becomes 1", [](Preset& p) { p.arpOctaves = 0; },
         [](const Preset& p) { EXPECT_EQ(p.arpOctaves, 1u); }},
        {"arpOctaves 9 becomes 4", [](Preset& p) { p.arpOctaves = 9; },
         [](const Preset& p) { EXPECT_EQ(p.arpOctaves, 4u); }},
        {"wtBank is clamped to 40", [](Preset& p) { p.wtBank = 4000000000u; },
         [](const Preset& p) { EXPECT_EQ(p.wtBank, 40u); }},
        {"wave1 7 becomes Saw", [](Preset& p) { p.wave1 = static_cast<Wave>(7); },
         [](const Preset& p) { EXPECT_EQ(p.wave1, Wave::Saw); }},
        {"voiceMode 3 becomes Poly", [](Preset& p) { p.voiceMode = static_cast<VoiceMode>(3); },
         [](const Preset& p) { EXPECT_EQ(p.voiceMode, VoiceMode::Poly); }},
        {"matrix source and target are reset, depth clamped",
         [](Preset& p) {
             // The out-of-range source 10 and target 32 are reset to Off and Cutoff, not clamped
             // to the last value. The depth of -3 is clamped to -1.
             p.matrix[2].source = static_cast<ModSource>(10);
             p.matrix[2].target = static_cast<ModTarget>(32);
             p.matrix[2].depth = -3.0f;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.matrix[2].source, ModSource::Off);
             EXPECT_EQ(p.matrix[2].target, ModTarget::Cutoff);
             EXPECT_EQ(p.matrix[2].depth, -1.0f);
         }},
        {"indices clamp to their last value",
         [](Preset& p) {
             // Each index clamps to its count minus one. For example, arpFigure 20 becomes 19,
             // lfo3Shape 99 becomes 12, and osc[2].bank 41 becomes 40.
             p.arpFigure = 20;
             p.arpGrid = 15;
             p.lfo2Shape = 4;
             p.lfo3Shape = 99;
             p.noiseColor = 4;
             p.filterType = 7;
             p.lfoGrid[1] = 100;
             p.lfoReset[2] = 3;
             p.osc[1].algorithm = 8;
             p.osc[2].bank = 41;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.arpFigure, 19u);
             EXPECT_EQ(p.arpGrid, 14u);
             EXPECT_EQ(p.lfo2Shape, 3u);
             EXPECT_EQ(p.lfo3Shape, 12u);
             EXPECT_EQ(p.noiseColor, 3u);
             EXPECT_EQ(p.filterType, 3u);
             EXPECT_EQ(p.lfoGrid[1], 14u);
             EXPECT_EQ(p.lfoReset[2], 2u);
             EXPECT_EQ(p.osc[1].algorithm, 7u);
             EXPECT_EQ(p.osc[2].bank, 40u);
         }},
        {"lfoSync non-zero becomes 1", [](Preset& p) { p.lfoSync[0] = 0xffffffffu; },
         [](const Preset& p) { EXPECT_EQ(p.lfoSync[0], 1u); }},
        {"all envelopes share one fallback",
         [](Preset& p) {
             // The amp envelope mixes NaN, +inf and -inf. All three envelopes still end up with
             // the one fallback set 0.01, 0.2, 0.7, 0.3.
             p.amp = {qnan, inf, -inf, qnan};
             p.filter = {qnan, qnan, qnan, qnan};
             p.noiseEnvelope = {qnan, qnan, qnan, qnan};
         },
         [](const Preset& p) {
             for (const ADSRSettings& e : {p.amp, p.filter, p.noiseEnvelope}) {
                 EXPECT_EQ(e.attack, 0.01f);
                 EXPECT_EQ(e.decay, 0.2f);
                 EXPECT_EQ(e.sustain, 0.7f);
                 EXPECT_EQ(e.release, 0.3f);
             }
         }},
        {"fallbacks that differ from the defaults",
         [](Preset& p) {
             // These fields fall back to 0 on NaN or inf, not to their default values.
             p.pwm = qnan;
             p.osc[0].level = qnan;
             p.osc[0].operators[0].attack = qnan;
             p.osc[0].operators[0].decay = inf;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.pwm, 0.0f);
             EXPECT_EQ(p.osc[0].level, 0.0f);
             EXPECT_EQ(p.osc[0].operators[0].attack, 0.0f);
             EXPECT_EQ(p.osc[0].operators[0].decay, 0.0f);
         }},
        {"unison rounds halves away from zero after clamping",
         [](Preset& p) {
             // 2.5 rounds to 3. 0.2 is first clamped to 1. NaN falls back to 1.
             p.osc[0].unison = 2.5f;
             p.osc[1].unison = 0.2f;
             p.osc[2].unison = qnan;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.osc[0].unison, 3.0f);
             EXPECT_EQ(p.osc[1].unison, 1.0f);
             EXPECT_EQ(p.osc[2].unison, 1.0f);
         }},
        {"warp mode and grain shape round to whole modes",
         [](Preset& p) {
             // 1.5 rounds up to 2. grainShape is clamped to the range 0 to 3 before rounding, so
             // -1 becomes 0 and 7 becomes 3.
             p.osc[0].warpMode = 1.5f;
             p.osc[0].grainShape = -1.0f;
             p.osc[1].grainShape = 7.0f;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.osc[0].warpMode, 2.0f);
             EXPECT_EQ(p.osc[0].grainShape, 0.0f);
             EXPECT_EQ(p.osc[1].grainShape, 3.0f);
         }},
        {"float switches become exactly 0 or 1",
         [](Preset& p) {
             // The switch threshold is 0.5: 0.49 gives 0 and 0.5 gives 1. NaN and -inf give 0, and
             // 7 gives 1.
             p.osc[0].fmMode = 0.49f;
             p.osc[1].fmMode = 0.5f;
             p.osc[0].fmSix = 0.5f;
             p.osc[1].fmSix = 0.49f;
             p.osc[2].fmSix = qnan;
             p.osc[0].operators[3].fixed = 7.0f;
             p.osc[0].operators[4].fixed = -inf;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.osc[0].fmMode, 0.0f);
             EXPECT_EQ(p.osc[1].fmMode, 1.0f);
             EXPECT_EQ(p.osc[0].fmSix, 1.0f);
             EXPECT_EQ(p.osc[1].fmSix, 0.0f);
             EXPECT_EQ(p.osc[2].fmSix, 0.0f);
             EXPECT_EQ(p.osc[0].operators[3].fixed, 1.0f);
             EXPECT_EQ(p.osc[0].operators[4].fixed, 0.0f);
         }},
        {"sync and grain reverse are only clamped",
         [](Preset& p) {
             // Fractional values are kept; only values above 1 are clamped, so 1.5 becomes 1.
             p.osc[0].sync = 0.7f;
             p.osc[1].sync = 1.5f;
             p.osc[0].grainReverse = 0.3f;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.osc[0].sync, 0.7f);
             EXPECT_EQ(p.osc[1].sync, 1.0f);
             EXPECT_EQ(p.osc[0].grainReverse, 0.3f);
         }},
        {"delay time keeps its lower limit", [](Preset& p) { p.delayTime = 0.0f; },
         [](const Preset& p) { EXPECT_EQ(p.delayTime, 0.02f); }},
        {"operator ratio and frequency", [](Preset& p) {
             // A ratio of 100 clamps to 32, and a NaN frequency falls back to 440.
             p.osc[2].operators[5].ratio = 100.0f;
             p.osc[2].operators[5].frequency = qnan;
         },
         [](const Preset& p) {
             EXPECT_EQ(p.osc[2].operators[5].ratio, 32.0f);
             EXPECT_EQ(p.osc[2].operators[5].frequency, 440.0f);
         }},
    };
    // Each case begins from its own makePreset copy, so cases cannot affect each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preset p = makePreset();
        c.spoil(p);
        const Preset s = sanitize(p);
        c.check(s);
        expectSane(s);
    }
}

TEST(Sanitize, FlagBytesBecomeOneAndPaddingIsZeroed)
{
    Preset p = makePreset();
    // The bool fields get raw bytes 0x80, 2 and 0xff, and each is expected to come out as 1. A
    // zero byte must stay 0.
    setByte(p, offsetof(Preset, hardSync), 0x80);
    setByte(p, offsetof(Preset, arpEnabled), 2);
    setByte(p, offsetof(Preset, arpLatch), 0xff);
    setByte(p, offsetof(Preset, hybrid), 0);
    // These offsets are filled with 0xaa, and sanitize is expected to leave them zero.
    for (std::size_t off : {157u, 158u, 159u, 206u, 207u, 245u, 246u, 247u})
        setByte(p, off, 0xaa);

    const Preset s = sanitize(p);
    EXPECT_EQ(byteAt(s, offsetof(Preset, hardSync)), 1);
    EXPECT_EQ(byteAt(s, offsetof(Preset, arpEnabled)), 1);
    EXPECT_EQ(byteAt(s, offsetof(Preset, arpLatch)), 1);
    EXPECT_EQ(byteAt(s, offsetof(Preset, hybrid)), 0);
    for (std::size_t off : {157u, 158u, 159u, 206u, 207u, 245u, 246u, 247u})
        EXPECT_EQ(byteAt(s, off), 0) << "padding byte " << off;
}

// Every bit pattern is accepted: random records and records built from
// awkward float values (NaN payloads, infinities, denormals, huge numbers,
// negative zero) all come out finite, in range and stable.
TEST(Sanitize, AcceptsEveryBitPattern)
{
    // The fixed seed makes every round reproducible, so a failing round number can be replayed.
    std::mt19937 rng(12345);
    // 0.49999997 sits just below the 0.5 switch threshold, and 2.5 and -2.5 test rounding of
    // halves. max, lowest and 4e9 push clamping and integer fields to extremes.
    const float awkward[] = {qnan, -qnan, signallingNan, inf, -inf, -0.0f, 0.0f, 0.5f, 0.49999997f, 2.5f, -2.5f,
                             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::lowest(), 1e-30f, 4e9f};
    for (int round = 0; round < 20000; ++round) {
        unsigned char bytes[sizeof(Preset)];
        // Even rounds use pure random words. Odd rounds replace about half the words with an
        // awkward float.
        const bool words = round % 2 == 1;
        for (std::size_t off = 0; off < sizeof(Preset); off += 4) {
            std::uint32_t w = rng();
            if (words && rng() % 2 == 0)
                std::memcpy(&w, &awkward[rng() % std::size(awkward)], 4);
            std::memcpy(bytes + off, &w, 4);
        }
        // The record is filled by memcpy, so its enum, bool and padding bytes hold whatever bits
        // were drawn.
        Preset p;
        std::memcpy(&p, bytes, sizeof(Preset));

        const Preset s = sanitize(p);
        expectSane(s);
        // expectSane's ASSERTs return only from the helper, so the test checks for a fatal
        // failure, reports the round and stops.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
        // Sanitising an already sanitised record must change no byte.
        ASSERT_TRUE(samePresetBytes(sanitize(s), s)) << "not stable, round " << round;
    }
}

TEST(HybridFromLegacy, AnalogMixAndSubLevels)
{
    Preset p = makePreset();
    p.wave1 = Wave::Triangle;
    p.wave2 = Wave::Sine;
    p.pulseWidth = 0.3f;
    p.pwm = 0.1f;
    p.osc2Semitones = 7.0f;
    p.detune = -12.0f;
    p.oscMix = 0.3f;
    p.subLevel = 0.5f;
    p.hardSync = true;

    const Preset h = hybridFromLegacy(p);
    EXPECT_TRUE(h.hybrid);
    EXPECT_TRUE(h.hardSync);
    EXPECT_NEAR(h.osc[0].level, 0.4667f, 1e-4f);
    EXPECT_NEAR(h.osc[1].level, 0.2f, 1e-6f);
    EXPECT_NEAR(h.osc[2].level, 0.3333f, 1e-4f);

    EXPECT_EQ(h.osc[0].source, OscSource::Analog);
    EXPECT_EQ(h.osc[0].wave, Wave::Triangle);
    EXPECT_EQ(h.osc[0].width, 0.3f);
    EXPECT_EQ(h.osc[0].pwm, 0.1f);
    EXPECT_EQ(h.osc[0].tune, 0.0f);
    EXPECT_EQ(h.osc[1].source, OscSource::Analog);
    EXPECT_EQ(h.osc[1].wave, Wave::Sine);
    EXPECT_EQ(h.osc[1].width, 0.3f);
    EXPECT_EQ(h.osc[1].pwm, 0.1f);
    EXPECT_EQ(h.osc[1].tune, 7.0f);
    EXPECT_EQ(h.osc[1].fine, -12.0f);
    // The sub becomes a third analog oscillator: a Pulse tuned down 12 semitones.
    EXPECT_EQ(h.osc[2].source, OscSource::Analog);
    EXPECT_EQ(h.osc[2].wave, Wave::Pulse);
    EXPECT_EQ(h.osc[2].tune, -12.0f);

    // Everything outside the oscillator section, legacy fields included, is kept.
    Preset outside = h;
    // Putting back the hybrid flag and the original oscillators must give the input bytes exactly.
    // This shows nothing outside the oscillator section was changed.
    outside.hybrid = false;
    outside.osc = p.osc;
    EXPECT_TRUE(samePresetBytes(outside, p));
}

// With no sub level the weights 0.75 and 0.25 already sum to 1, so they are kept as they are, and
// the third oscillator stays off at level 0.
TEST(HybridFromLegacy, WithoutSubTheThirdOscillatorStaysOff)
{
    Preset p = makePreset();
    p.oscMix = 0.25f;
    p.subLevel = 0.0f;
    const Preset h = hybridFromLegacy(p);
    EXPECT_EQ(h.osc[0].level, 0.75f);
    EXPECT_EQ(h.osc[1].level, 0.25f);
    EXPECT_EQ(h.osc[2].source, OscSource::Off);
    EXPECT_EQ(h.osc[2].level, 0.0f);
}

// Whole oscillators are compared with memcmp against the defaults plus the expected changes. The
// spoiled Granular sources, levels and unison from the input must not survive.
TEST(HybridFromLegacy, WavetableAndFmEngines)
{
    // Start from a spoiled oscillator section: the conversion resets it.
    Preset p = makePreset();
    for (HybridOscillator& o : p.osc) {
        o.source = OscSource::Granular;
        o.level = 0.9f;
        o.unison = 3.0f;
    }
    p.type = SynthType::Wavetable;
    p.wtBank = 5;
    p.wtPosition = 0.4f;
    p.wtLfo = 0.45f;
    Preset h = hybridFromLegacy(p);
    const auto defaults = defaultHybridOscillators();
    HybridOscillator expected = defaults[0];
    // For a wavetable preset, wtBank, wtPosition and wtLfo are expected in bank, position and scan
    // of oscillator A.
    expected.source = OscSource::Wavetable;
    expected.bank = 5;
    expected.position = 0.4f;
    expected.scan = 0.45f;
    EXPECT_EQ(std::memcmp(&h.osc[0], &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&h.osc[1], &defaults[1], sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&h.osc[2], &defaults[2], sizeof expected), 0);

    // For an FM preset, fmRatio, fmDepth and fmFeedback go to ratio, depth and feedback of
    // oscillator A. fmMode and algorithm keep 0.
    p.type = SynthType::FM;
    p.fmRatio = 3.5f;
    p.fmDepth = 6.0f;
    p.fmFeedback = 0.25f;
    h = hybridFromLegacy(p);
    expected = defaults[0];
    expected.source = OscSource::FM;
    expected.ratio = 3.5f;
    expected.depth = 6.0f;
    expected.feedback = 0.25f;
    EXPECT_EQ(std::memcmp(&h.osc[0], &expected, sizeof expected), 0);
    EXPECT_EQ(h.osc[0].fmMode, 0.0f);
    EXPECT_EQ(h.osc[0].algorithm, 0u);
    EXPECT_EQ(std::memcmp(&h.osc[1], &defaults[1], sizeof expected), 0);
}

TEST(HybridFromLegacy, HybridPresetsComeBackByteForByte)
{
    Preset p = makePreset();
    p.oscMix = 0.7f;
    p.subLevel = 0.2f;
    // Converting a preset that is already hybrid must return it unchanged.
    const Preset once = hybridFromLegacy(p);
    EXPECT_TRUE(samePresetBytes(hybridFromLegacy(once), once));

    // Any non-zero byte in the flag means hybrid; the record is not touched.
    Preset odd = makePreset();
    // The odd level shows the oscillator section is left as it is, not rebuilt from the legacy
    // fields.
    odd.osc[0].level = 0.123f;
    setByte(odd, offsetof(Preset, hybrid), 0x40);
    EXPECT_TRUE(samePresetBytes(hybridFromLegacy(odd), odd));
}
