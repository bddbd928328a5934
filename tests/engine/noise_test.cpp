// The voice's noise generator: colours and their spectral tilt, the tone
// stage's limits, WAV noise from a bank slot, and the per-note seed.
#include "hybrid_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zolt;

namespace {

constexpr float rate = 48000.0f;

std::vector<float> noise(unsigned color, float tone, std::size_t n, float sampleRate = rate)
{
    NoiseState s{};
    s.begin(3, 60);
    std::vector<float> x(n);
    for (float& v : x)
        v = s.tick(color, tone, GrainSample{nullptr, 0, 44100.0f}, 0, 0.0f, 1.0f, sampleRate);
    return x;
}

// Energy of the octave 300..600 Hz against the octave 4.8..9.6 kHz, four
// octaves higher: white noise has 16 times more in the upper octave, pink
// about the same in both, brown 16 times less.
double tilt(unsigned color)
{
    const std::size_t n = 4096;
    const std::vector<double> p = zolt::test::powerSpectrum(noise(color, 20000.0f, 48000 * 8), n);
    return zolt::test::bandEnergy(p, n, rate, 4800, 9600) / zolt::test::bandEnergy(p, n, rate, 300, 600);
}

TEST(Noise, ColoursHaveTheirSpectralTilt)
{
    const double white = tilt(0);
    const double pink = tilt(1);
    const double brown = tilt(2);
    RecordProperty("tilt_white", std::to_string(white));
    RecordProperty("tilt_pink", std::to_string(pink));
    RecordProperty("tilt_brown", std::to_string(brown));
    EXPECT_GT(white, 10.0);
    EXPECT_LT(white, 20.0);
    EXPECT_GT(pink, 0.3);
    EXPECT_LT(pink, 3.0);
    EXPECT_LT(brown, 0.12);
}

TEST(Noise, OutputStaysWithinRangeWithoutDc)
{
    for (unsigned color : {0u, 1u, 2u}) {
        const std::vector<float> x = noise(color, 8000.0f, 96000);
        double mean = 0.0;
        for (float v : x) {
            ASSERT_LE(std::fabs(v), 1.0f);
            mean += v;
        }
        mean /= static_cast<double>(x.size());
        EXPECT_LT(std::fabs(mean), 0.02) << "colour " << color;
    }
}

TEST(Noise, ToneIsLimitedBelowTwentyKilohertzAndNyquist)
{
    // At 32 kHz the corner can go no higher than 0.45 x 32000 = 14400 Hz, so
    // tones of 16 and 20 kHz sound the same; at 48 kHz 16 kHz is below the
    // 20 kHz limit and differs from it.
    EXPECT_EQ(noise(0, 20000.0f, 2000, 32000.0f), noise(0, 16000.0f, 2000, 32000.0f));
    EXPECT_EQ(noise(0, 14400.0f, 2000, 32000.0f), noise(0, 16000.0f, 2000, 32000.0f));
    EXPECT_NE(noise(0, 20000.0f, 2000), noise(0, 16000.0f, 2000));
    EXPECT_EQ(noise(0, 20000.0f, 2000), noise(0, 30000.0f, 2000));
    EXPECT_EQ(noise(0, 5.0f, 2000), noise(0, 20.0f, 2000));

    // A low tone darkens white noise.
    const std::size_t n = 4096;
    const auto dark = zolt::test::powerSpectrum(noise(0, 500.0f, 48000 * 4), n);
    // Flat noise would hold 8000 / 300 = 27 times more in the upper band.
    EXPECT_LT(zolt::test::bandEnergy(dark, n, rate, 8000, 16000), 0.2 * zolt::test::bandEnergy(dark, n, rate, 100, 400));
}

TEST(Noise, SeedArithmeticIsUnsigned32Bit)
{
    NoiseState s{};
    s.begin(0x1'0000'0005ull, 64); // only the low 32 bits of the age count
    EXPECT_EQ(s.seed, 747796405u * 5u - 1403630843u * 64u + 1u);
    EXPECT_TRUE(s.initialized);
    EXPECT_EQ(s.bank, 0xFFFFFFFFu);
    EXPECT_EQ(s.position, -1.0f);

    // An age whose product wraps to exactly -1: the seed would be 0 and
    // becomes 1 (a zero xorshift state would stay silent forever).
    std::uint32_t inverse = 747796405u; // Newton iteration for the inverse mod 2^32
    for (int k = 0; k < 5; ++k)
        inverse *= 2u - 747796405u * inverse;
    ASSERT_EQ(747796405u * inverse, 1u);
    NoiseState zero{};
    zero.begin(static_cast<std::uint64_t>(0u - inverse), 0);
    EXPECT_EQ(zero.seed, 1u);
    float peak = 0.0f;
    for (int n = 0; n < 1000; ++n)
        peak = std::max(peak, std::fabs(zero.tick(0, 20000.0f, GrainSample{nullptr, 0, 44100.0f}, 0, 0, 1, rate)));
    EXPECT_GT(peak, 0.1f);
}

TEST(Noise, FreshStateHoldsTheDocumentedStartValues)
{
    const NoiseState s{};
    EXPECT_EQ(s.seed, 1u);
    EXPECT_FALSE(s.initialized);
    EXPECT_EQ(s.bank, 0xFFFFFFFFu);
    EXPECT_EQ(s.position, -1.0f);
}

// A small bank: slot 0 empty of data (a zero-length sample), slot 1 a rising
// ramp (a loop that would click without its crossfade), slot 2 a constant.
struct SmallBank {
    std::unique_ptr<GranularBank> bank = std::make_unique<GranularBank>();
    GrainSlotTable slots; // what the engine reads of it
    SmallBank()
    {
        GranularBank& b = *bank;
        b.magic = granularBankMagic;
        b.count = 3;
        b.frames[0] = 0;
        b.rates[0] = 48000;
        b.offsets[0] = 0;
        b.frames[1] = 4800;
        b.rates[1] = 48000;
        b.offsets[1] = 0;
        for (unsigned k = 0; k < 4800; ++k)
            b.samples[k] = static_cast<float>(k) / 4800.0f;
        b.frames[2] = 1000;
        b.rates[2] = 48000;
        b.offsets[2] = 4800;
        for (unsigned k = 0; k < 1000; ++k)
            b.samples[4800 + k] = 0.5f;
        slots = grainSlotsOf(b);
    }
};

float wavNoise(const Preset& p, const GrainSlotTable* bank, int samples)
{
    NoiseState s{};
    const float mod[modTargetCount] = {};
    float peak = 0.0f;
    for (int n = 0; n < samples; ++n)
        peak = std::max(peak, std::fabs(renderNoise(s, p, p, mod, 1, 60, bank, rate)));
    return peak;
}

TEST(Noise, WavNoiseWithAnEmptySlotIsSilent)
{
    SmallBank b;
    Preset p = makePreset();
    p.noiseColor = 3;
    p.noiseTone = 20000.0f;
    p.noiseBank = 0; // zero frames
    EXPECT_EQ(wavNoise(p, &b.slots, 4000), 0.0f);
    EXPECT_EQ(wavNoise(p, nullptr, 4000), 0.0f); // no bank installed at all
    p.noiseBank = 1;
    EXPECT_EQ(wavNoise(p, nullptr, 4000), 0.0f);
    EXPECT_GT(wavNoise(p, &b.slots, 4000), 0.05f);
    p.noiseBank = 40; // beyond the bank's count: slot 0, empty
    EXPECT_EQ(wavNoise(p, &b.slots, 4000), 0.0f);
}

TEST(Noise, WavNoiseLoopsSeamlessly)
{
    SmallBank b;
    Preset p = makePreset();
    p.noiseColor = 3;
    p.noiseTone = 20000.0f;
    p.noiseBank = 1; // the ramp: 0 .. 1 over 4800 frames
    NoiseState s{};
    const float mod[modTargetCount] = {};
    float previous = 0.0f;
    float jump = 0.0f;
    for (int n = 0; n < 48000; ++n) {
        const float v = renderNoise(s, p, p, mod, 1, 60, &b.slots, rate);
        if (n > 2000)
            jump = std::max(jump, std::fabs(v - previous));
        previous = v;
    }
    // The ramp rises 1 / 4800 per sample; played as a plain loop it would
    // drop by 1 at every turn. The 4 ms crossfade (192 frames) spreads that
    // drop to about 1 / 192 per sample.
    EXPECT_LT(jump, 0.01f);
    EXPECT_GE(s.cursor, 0.0f);
    EXPECT_LT(s.cursor, 4800.0f);

    // The start position places the cursor, once per change.
    NoiseState t{};
    p.noisePosition = 0.5f;
    renderNoise(t, p, p, mod, 1, 60, &b.slots, rate);
    EXPECT_NEAR(t.position, 0.5f, 1e-6f);
    EXPECT_NEAR(t.cursor, 0.5f * 4799.0f + 1.0f, 1e-2f);
    EXPECT_EQ(t.bank, 1u);
}

TEST(Noise, ConstantSampleIsBlockedToZeroByTheDcFilter)
{
    SmallBank b;
    Preset p = makePreset();
    p.noiseColor = 3;
    p.noiseTone = 20000.0f;
    p.noiseBank = 2;
    NoiseState s{};
    const float mod[modTargetCount] = {};
    float v = 1.0f;
    for (int n = 0; n < 48000; ++n)
        v = renderNoise(s, p, p, mod, 1, 60, &b.slots, rate);
    EXPECT_LT(std::fabs(v), 0.01f);
}

} // namespace
