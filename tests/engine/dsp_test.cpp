// Envelope timing, oscillator limits and DC, filter clamps and its mode
// crossfade, the chorus dry path and the LFO shapes.
#include "zolt/dsp.h"

#include <gtest/gtest.h>

#include <memory>

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace zolt {
namespace {

constexpr float sr = 48000.0f;

// Ticks until the envelope is idle; returns the number of ticks taken.
int ticksToIdle(Envelope& env, const ADSRSettings& s, int limit = 1000000)
{
    int n = 0;
    while (env.active() && n < limit) {
        env.tick(s, sr);
        ++n;
    }
    return n;
}

TEST(Envelope, ZeroAttackAndDecayTakeOneSampleEach)
{
    Envelope env;
    const ADSRSettings s{0.0f, 0.0f, 0.4f, 0.1f};
    env.gate(true);
    EXPECT_EQ(env.tick(s, sr), 1.0f);
    EXPECT_EQ(env.stage(), Envelope::Decay);
    EXPECT_EQ(env.tick(s, sr), 0.4f);
    EXPECT_EQ(env.stage(), Envelope::Sustain);
    // The sustain level is followed at once.
    EXPECT_EQ(env.tick(ADSRSettings{0.0f, 0.0f, 0.6f, 0.1f}, sr), 0.6f);
}

TEST(Envelope, AttackAndDecayAreStraightLines)
{
    Envelope env;
    const ADSRSettings s{0.01f, 0.01f, 0.5f, 0.1f}; // 480 samples each at 48 kHz
    env.gate(true);
    for (int i = 1; i <= 240; ++i)
        env.tick(s, sr);
    EXPECT_NEAR(env.value(), 0.5f, 1e-4f);
    for (int i = 241; i <= 480; ++i)
        env.tick(s, sr);
    EXPECT_NEAR(env.value(), 1.0f, 1e-4f);
    // Allow for float rounding of the last attack step.
    while (env.stage() == Envelope::Attack)
        env.tick(s, sr);
    for (int i = 0; i < 240; ++i)
        env.tick(s, sr);
    EXPECT_NEAR(env.value(), 0.75f, 2e-3f);
}

TEST(Envelope, ReleaseLastsTheReleaseTimeFromAnyLevel)
{
    const ADSRSettings fromFull{0.0f, 0.0f, 1.0f, 1.0f};
    const ADSRSettings fromLow{0.0f, 0.0f, 0.3f, 1.0f};
    for (const auto& s : {fromFull, fromLow}) {
        Envelope env;
        env.gate(true);
        for (int i = 0; i < 10; ++i)
            env.tick(s, sr);
        ASSERT_EQ(env.value(), s.sustain);
        env.gate(false);
        EXPECT_EQ(env.stage(), Envelope::Release);
        const int n = ticksToIdle(env, s);
        // The float state accumulates rounding: it lands within a millisecond
        // of 48000 samples, whatever the starting level.
        EXPECT_NEAR(n, 48000, 48) << "sustain " << s.sustain;
        EXPECT_EQ(env.value(), 0.0f);
    }
}

TEST(Envelope, RetriggersFromTheCurrentLevel)
{
    const ADSRSettings s{0.1f, 0.1f, 0.8f, 0.5f};
    Envelope env;
    env.gate(true);
    for (int i = 0; i < 2400; ++i) // half the attack
        env.tick(s, sr);
    const float mid = env.value();
    EXPECT_NEAR(mid, 0.5f, 1e-3f);
    // Gate off during the attack releases linearly from the level reached.
    env.gate(false);
    const float first = env.tick(s, sr);
    const float second = env.tick(s, sr);
    EXPECT_NEAR(mid - first, mid / (0.5f * sr), 1e-6f);
    EXPECT_NEAR(first - second, mid - first, 1e-6f);
    // Gate on during the release restarts the attack with no jump.
    env.gate(true);
    const float restarted = env.tick(s, sr);
    EXPECT_NEAR(restarted, second + 1.0f / (0.1f * sr), 1e-6f);
    // Gate off on an idle envelope does nothing.
    Envelope idle;
    idle.gate(false);
    EXPECT_FALSE(idle.active());
}

// A block of ticks gives the values and end state of as many single ticks:
// through every stage and its ends, with decays that end inside a block,
// decays too slow for float steps, and an unsanitised sustain above 1.
TEST(Envelope, BlockOfTicksMatchesSingleTicks)
{
    struct Case {
        const char* name;
        ADSRSettings settings;
        int gateOffAt; // tick at which the gate closes
    };
    const Case cases[] = {
        {"quick stages", {0.0005f, 0.001f, 0.4f, 0.002f}, 300},
        {"decay ends inside a block", {0.0002f, 0.0007f, 0.3f, 0.002f}, 400},
        {"decay ends inside another block", {0.0f, 0.00093f, 0.65f, 0.001f}, 400},
        {"zero times", {0.0f, 0.0f, 0.5f, 0.0f}, 40},
        {"long decay", {0.001f, 3.0f, 0.2f, 0.01f}, 20000},
        {"decay below float steps", {0.0f, 1.0e6f, 0.3f, 0.01f}, 5000},
        {"full sustain", {0.001f, 0.01f, 1.0f, 0.01f}, 2000},
        {"sustain above one", {0.001f, 0.01f, 1.5f, 0.01f}, 2000},
    };
    const unsigned lengths[] = {32, 1, 7, 32, 19, 3, 32};
    for (const Case& c : cases) {
        const EnvelopeRates r = Envelope::rates(c.settings, sr);
        Envelope single;
        Envelope block;
        single.gate(true);
        block.gate(true);
        int t = 0;
        for (unsigned b = 0; t < 30000; ++b) {
            const unsigned count = lengths[b % std::size(lengths)];
            if (t <= c.gateOffAt && c.gateOffAt < t + static_cast<int>(count)) {
                // Close the gate on a block boundary for both.
                single.gate(false);
                block.gate(false);
            }
            float out[32];
            block.tickBlock(r, 0.75f, count, out);
            for (unsigned n = 0; n < count; ++n, ++t)
                ASSERT_EQ(out[n], 0.75f * single.tick(r)) << c.name << " tick " << t;
            ASSERT_EQ(block.value(), single.value()) << c.name << " tick " << t;
            ASSERT_EQ(block.stage(), single.stage()) << c.name << " tick " << t;
        }
    }
}

TEST(Oscillator, IncrementIsLimitedTo045OfTheRate)
{
    Oscillator osc;
    osc.tick(Wave::Saw, 30000.0f, 0.5f, sr);
    EXPECT_FLOAT_EQ(osc.phase(), 0.45f); // 21.6 kHz
    osc.reset();
    osc.tick(Wave::Saw, 1000.0f, 0.5f, sr);
    EXPECT_FLOAT_EQ(osc.phase(), 1000.0f / sr);
    osc.reset();
    osc.tick(Wave::Saw, std::numeric_limits<float>::quiet_NaN(), 0.5f, sr);
    EXPECT_TRUE(std::isfinite(osc.phase()));
    EXPECT_EQ(Oscillator::increment(-5.0f, sr), 1e-7f);
}

TEST(Oscillator, PulseHasNoDcAtAnyWidth)
{
    // 480 Hz at 48 kHz: exactly 100 samples per cycle.
    for (float width : {0.05f, 0.5f, 0.9f}) {
        Oscillator osc;
        double sum = 0.0;
        const int n = 100 * 200;
        for (int i = 0; i < n; ++i)
            sum += osc.tick(Wave::Pulse, 480.0f, width, sr);
        EXPECT_NEAR(sum / n, 0.0, 2e-3) << "width " << width;
    }
    // Widths outside 0.05..0.95 are held there.
    Oscillator narrow, clamped;
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(narrow.tick(Wave::Pulse, 480.0f, 0.0f, sr), clamped.tick(Wave::Pulse, 480.0f, 0.05f, sr));
}

TEST(Oscillator, BlendIsTheWeightedSumOfOneSharedPhase)
{
    const float hz = 321.0f;
    Oscillator blend, saw, tri, sine;
    const std::array<float, 4> w{0.5f, 0.0f, 0.25f, 0.25f};
    for (int i = 0; i < 1000; ++i) {
        const float expected = 0.5f * saw.tick(Wave::Saw, hz, 0.5f, sr) + 0.25f * tri.tick(Wave::Triangle, hz, 0.5f, sr)
                               + 0.25f * sine.tick(Wave::Sine, hz, 0.5f, sr);
        ASSERT_NEAR(blend.tickBlend(w, hz, 0.5f, sr), expected, 1e-6f);
    }
    // Sine and triangle against their formulas.
    Oscillator s;
    s.resetPhase(0.125f);
    EXPECT_NEAR(s.tick(Wave::Sine, hz, 0.5f, sr), std::sin(2.0 * M_PI * 0.125), 1e-6);
    s.resetPhase(0.125f);
    EXPECT_NEAR(s.tick(Wave::Triangle, hz, 0.5f, sr), -0.5f, 1e-6f);
    // A wave outside 0..3 plays the saw.
    Oscillator odd, ref;
    EXPECT_EQ(odd.tick(static_cast<Wave>(9), hz, 0.5f, sr), ref.tick(Wave::Saw, hz, 0.5f, sr));
}

// The block form (phases, then waves) gives the samples and end phase of as
// many tickBlendStep calls, for every waveform and blend, increments from
// the smallest to the largest, moving and out-of-range pulse widths.
TEST(Oscillator, BlockGivesTheSamplesOfSingleTicks)
{
    struct Case {
        const char* name;
        std::array<float, 4> weights;
        float dtLow, dtHigh; // increments sweep between these
        bool withSine;
    };
    const Case cases[] = {
        {"saw", {1, 0, 0, 0}, 0.001f, 0.02f, true},
        {"pulse", {0, 1, 0, 0}, 0.003f, 0.3f, true},
        {"triangle", {0, 0, 1, 0}, 0.01f, 0.45f, true},
        {"sine", {0, 0, 0, 1}, 1e-7f, 0.01f, true},
        {"blend of four", {0.4f, 0.3f, 0.2f, 0.1f}, 0.02f, 0.45f, true},
        {"three weights, no sine", {0.5f, 0.25f, 0.25f, 0.7f}, 0.05f, 0.2f, false},
    };
    const unsigned lengths[] = {32, 1, 17, 32, 5};
    for (const Case& c : cases) {
        Oscillator single;
        Oscillator block;
        single.resetPhase(0.9f);
        block.resetPhase(0.9f);
        unsigned t = 0;
        for (unsigned b = 0; t < 3000; ++b) {
            const unsigned count = lengths[b % std::size(lengths)];
            float dt[maxBlockFrames];
            float width[maxBlockFrames];
            for (unsigned n = 0; n < count; ++n) {
                const float u = 0.5f + 0.5f * std::sin(0.013f * static_cast<float>(t + n));
                dt[n] = c.dtLow + (c.dtHigh - c.dtLow) * u;
                width[n] = -0.1f + 1.2f * u; // beyond both ends of 0.05..0.95 at times
            }
            float phase[maxBlockFrames];
            float out[maxBlockFrames];
            block.phases(dt, count, phase);
            if (c.withSine)
                Oscillator::waves<true>(c.weights.data(), phase, dt, width, count, out);
            else
                Oscillator::waves<false>(c.weights.data(), phase, dt, width, count, out);
            // Without the sine the fourth weight is left out.
            const std::array<float, 4> heard{c.weights[0], c.weights[1], c.weights[2], c.withSine ? c.weights[3] : 0.0f};
            for (unsigned n = 0; n < count; ++n, ++t)
                ASSERT_EQ(out[n], single.tickBlendStep(heard, dt[n], width[n])) << c.name << " sample " << t;
            ASSERT_EQ(block.phase(), single.phase()) << c.name << " sample " << t;
        }
    }
}

// Energy of a Hann-windowed signal outside the bins of the harmonics of f0
// (aliased partials), relative to its whole energy. A plain DFT is enough.
double aliasedShare(const std::vector<float>& x, double f0, double rate)
{
    const std::size_t n = x.size();
    double inside = 0.0, outside = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
            const double a = 2.0 * M_PI * k * i / n;
            re += w * x[i] * std::cos(a);
            im -= w * x[i] * std::sin(a);
        }
        const double power = re * re + im * im;
        const double hz = k * rate / n;
        const double harmonic = std::round(hz / f0);
        const bool onHarmonic = harmonic >= 1 && std::fabs(hz - harmonic * f0) <= 3.0 * rate / n;
        (onHarmonic ? inside : outside) += power;
    }
    return outside / (inside + outside);
}

TEST(Oscillator, BandLimitingKeepsAliasesFarBelowANaiveOscillator)
{
    // 4.7 kHz at 48 kHz: the naive waveforms fold many strong partials back.
    const double f0 = 4700.0;
    const std::size_t n = 2048;
    for (Wave wave : {Wave::Saw, Wave::Pulse}) {
        Oscillator osc;
        std::vector<float> blep(n), naive(n);
        double t = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            blep[i] = osc.tick(wave, static_cast<float>(f0), 0.3f, sr);
            naive[i] = static_cast<float>(wave == Wave::Saw ? 2.0 * t - 1.0 : (t < 0.3 ? 1.0 : -1.0) - (2.0 * 0.3 - 1.0));
            t += f0 / sr;
            if (t >= 1.0)
                t -= 1.0;
        }
        const double withBlep = aliasedShare(blep, f0, sr);
        const double without = aliasedShare(naive, f0, sr);
        // At least 12 dB less aliased energy than the naive waveform.
        EXPECT_LT(withBlep, without / 16.0) << "wave " << static_cast<int>(wave) << ": " << withBlep << " vs " << without;
    }
}

std::vector<float> noise(int n)
{
    std::vector<float> v(n);
    std::uint32_t x = 12345;
    for (auto& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

TEST(Filter, CutoffIsHeldBetween20HzAnd04OfTheRate)
{
    const auto in = noise(2000);
    struct Case {
        float asked, effective;
    };
    for (const Case c : {Case{5.0f, 20.0f}, Case{-100.0f, 20.0f}, Case{30000.0f, 19200.0f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 20.0f}}) {
        Filter a, b;
        for (float x : in)
            ASSERT_EQ(a.tick(x, c.asked, 0.3f, sr, 1, 0.0f), b.tick(x, c.effective, 0.3f, sr, 1, 0.0f)) << c.asked;
    }
    // The stable maximum really is different from a lower cutoff.
    Filter top, lower;
    float diff = 0.0f;
    for (float x : in)
        diff += std::fabs(top.tick(x, 19200.0f, 0.3f, sr, 1, 0.0f) - lower.tick(x, 15000.0f, 0.3f, sr, 1, 0.0f));
    EXPECT_GT(diff, 1.0f);
}

TEST(Filter, ModeChangeCrossfadesLinearlyOver5Ms)
{
    const auto in = noise(1000);
    // The reference LP24 filter ends its own first fade during the pre-roll.
    Filter f, lp12, lp24;
    for (int i = 0; i < 300; ++i) {
        f.tick(in[i], 2000.0f, 0.5f, sr, 0, 0.0f);
        lp12.tick(in[i], 2000.0f, 0.5f, sr, 0, 0.0f);
        lp24.tick(in[i], 2000.0f, 0.5f, sr, 1, 0.0f);
    }
    for (int n = 1; n <= 240; ++n) {
        const float x = in[299 + n];
        const float out = f.tick(x, 2000.0f, 0.5f, sr, 1, 0.0f);
        const float a = lp12.tick(x, 2000.0f, 0.5f, sr, 0, 0.0f);
        const float b = lp24.tick(x, 2000.0f, 0.5f, sr, 1, 0.0f);
        const float w = static_cast<float>(n) / 240.0f;
        ASSERT_NEAR(f.weights()[1], w, 1e-5f) << n;
        ASSERT_NEAR(f.weights()[0], 1.0f - w, 1e-5f) << n;
        ASSERT_NEAR(out, (1.0f - w) * a + w * b, 1e-5f) << n;
        ASSERT_EQ(f.crossfadeRemaining(), 240u - n);
    }
    EXPECT_EQ(f.weights()[1], 1.0f);
    EXPECT_EQ(f.weights()[0], 0.0f);
    // After the fade the new response comes out directly.
    EXPECT_EQ(f.tick(in[600], 2000.0f, 0.5f, sr, 1, 0.0f), lp24.tick(in[600], 2000.0f, 0.5f, sr, 1, 0.0f));
}

TEST(Filter, ModeAbove3IsBandPass)
{
    const auto in = noise(1000);
    Filter odd, band;
    for (float x : in)
        ASSERT_EQ(odd.tick(x, 1000.0f, 0.5f, sr, 7, 0.0f), band.tick(x, 1000.0f, 0.5f, sr, 3, 0.0f));
    EXPECT_EQ(odd.mode(), 3u);
}

// The block form gives the samples and state of as many ticks: every mode
// (and one above 3), with and without drive, one pair of coefficients for
// the block or one per sample, a mode change (its crossfade runs sample by
// sample) and the output written over the input.
TEST(Filter, BlockGivesTheSamplesOfSingleTicks)
{
    const unsigned lengths[] = {32, 3, 32, 1, 20};
    for (unsigned mode : {0u, 1u, 2u, 3u, 5u}) {
        for (float drive : {0.0f, 0.6f}) {
            for (unsigned stride : {0u, 1u}) {
                Filter single;
                Filter block;
                unsigned t = 0;
                for (unsigned b = 0; t < 2000; ++b) {
                    const unsigned count = lengths[b % std::size(lengths)];
                    // Halfway the mode changes, and the filters crossfade.
                    const unsigned m = t < 1000 ? mode : (mode + 1) % 4;
                    float x[maxBlockFrames];
                    float octaves[maxBlockFrames];
                    for (unsigned n = 0; n < count; ++n) {
                        x[n] = std::sin(0.05f * static_cast<float>(t + n)) + (((t + n) % 37) < 3 ? 0.8f : 0.0f);
                        octaves[n] = stride == 0 ? 1.5f : 3.0f * std::sin(0.002f * static_cast<float>(t + n));
                    }
                    const float k = Filter::damping(0.7f);
                    float g[maxBlockFrames];
                    float a[maxBlockFrames];
                    Filter::coefficientsBlock(400.0f, octaves, k, sr, stride == 0 ? 1 : count, g, a);
                    float y[maxBlockFrames];
                    for (unsigned n = 0; n < count; ++n) {
                        const FilterCoefficients c = Filter::coefficientsForDamping(400.0f * fastExp2(octaves[n]), k, sr);
                        ASSERT_EQ(g[n * stride], c.g);
                        ASSERT_EQ(a[n * stride], c.a);
                        y[n] = single.tick(x[n], c, m, drive);
                    }
                    block.tickBlock(x, g, a, stride, &k, &drive, 0, sr, m, count, x);
                    for (unsigned n = 0; n < count; ++n, ++t)
                        ASSERT_EQ(x[n], y[n]) << "mode " << mode << " drive " << drive << " stride " << stride
                                              << " sample " << t;
                }
                EXPECT_EQ(block.mode(), single.mode());
                EXPECT_EQ(block.weights(), single.weights());
            }
        }
    }
}

TEST(Filter, StaysFiniteAtFullResonanceAndDrive)
{
    Filter f;
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        const float x = (i % 200) < 100 ? 1.0f : -1.0f;
        const float y = f.tick(x, 100.0f + 50.0f * (i % 300), 1.0f, sr, static_cast<unsigned>(i / 12000), 1.0f);
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 100.0f);
}

TEST(Chorus, MixZeroIsDryAndMixOneHalfWet)
{
    Chorus c;
    const auto in = noise(3000);
    for (float x : in) {
        float l, r;
        c.tick(x, 0.0f, sr, l, r);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, x);
    }
    // A click comes back on each side between 11 and 17 ms later.
    Chorus d;
    float l, r;
    d.tick(1.0f, 1.0f, sr, l, r);
    EXPECT_EQ(l, 0.5f);
    int firstLeft = -1;
    for (int i = 1; i < 1000 && firstLeft < 0; ++i) {
        d.tick(0.0f, 1.0f, sr, l, r);
        if (l != 0.0f)
            firstLeft = i;
    }
    EXPECT_GE(firstLeft, static_cast<int>(0.011f * sr) - 1);
    EXPECT_LE(firstLeft, static_cast<int>(0.017f * sr) + 1);
}

// A block gives the outputs and state of as many single ticks, the mix held,
// moving, and dry (0) in part of a block, at a low rate (short taps) too.
TEST(Chorus, BlockMatchesSingleTicks)
{
    const unsigned lengths[] = {128, 1, 37, 128, 5, 64};
    // Sound, then silences longer than the line (a silent line reads no
    // taps), one of them broken by a negative zero, then sound again.
    auto in = noise(60000);
    for (std::size_t t = 5000; t < 25000; ++t)
        in[t] = 0.0f;
    in[9000] = -0.0f;
    for (std::size_t t = 30000; t < 50000; ++t)
        in[t] = 0.0f;
    for (float rate : {sr, 8000.0f}) {
        auto single = std::make_unique<Chorus>();
        auto block = std::make_unique<Chorus>();
        std::size_t t = 0;
        for (unsigned b = 0; t + 128 < in.size(); ++b) {
            const unsigned count = lengths[b % std::size(lengths)];
            float x[maxBlockFrames], mix[maxBlockFrames], l[maxBlockFrames], r[maxBlockFrames];
            for (unsigned n = 0; n < count; ++n) {
                const float u = std::sin(0.001f * static_cast<float>(t + n));
                mix[n] = u < -0.5f ? 0.0f : 0.5f + 0.5f * u;
                x[n] = in[t + n];
            }
            block->tickBlock(x, mix, count, rate, l, r);
            for (unsigned n = 0; n < count; ++n, ++t) {
                float sl, sr2;
                single->tick(x[n], mix[n], rate, sl, sr2);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l[n]), std::bit_cast<std::uint32_t>(sl))
                    << "rate " << rate << " sample " << t;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r[n]), std::bit_cast<std::uint32_t>(sr2))
                    << "rate " << rate << " sample " << t;
            }
        }
    }
}

TEST(Chorus, OutputStaysWithinTheInputRange)
{
    // Dry and wet are mixed with weights that add to 1 and every tap is a
    // linear interpolation, so input within -1..1 gives output within -1..1.
    // At these rates a tap lands a hair behind the write index on its first
    // pass, where the wrapped read position rounds up to the line length
    // (it once read "8192 samples past the last one" and gave +-8191).
    for (float rate : {10707.0f, 13119.0f, 15884.0f, 44100.0f, 48000.0f}) {
        auto c = std::make_unique<Chorus>();
        const int ticks = static_cast<int>(0.02f * rate);
        for (int i = 0; i < ticks; ++i) {
            float l, r;
            c->tick((i & 1) ? 1.0f : -1.0f, 1.0f, rate, l, r);
            ASSERT_LE(std::fabs(l), 1.0f) << "rate " << rate << " tick " << i;
            ASSERT_LE(std::fabs(r), 1.0f) << "rate " << rate << " tick " << i;
        }
    }
}

TEST(MotionWave, ShapeTable)
{
    struct Case {
        unsigned shape;
        float phase;
        float expected;
    };
    const Case cases[] = {
        {0, 0.25f, 1.0f},         {0, 0.75f, -1.0f},      {1, 0.0f, -1.0f},       {1, 0.5f, 1.0f},
        {2, 0.25f, -0.5f},        {3, 0.49f, 1.0f},       {3, 0.5f, -1.0f},       {4, 0.0f, -0.75f},
        {4, 0.4f, 0.9f},         {4, 0.99f, -0.4f},      {5, 0.0f, -1.0f},       {5, 0.99f, 1.0f},
        {6, 0.0f, 1.0f},          {6, 0.99f, -1.0f},      {7, 0.0625f, -1.0f},    {7, 0.99f, static_cast<float>(0.35 + 0.65 * std::fabs(std::sin(8.0 * M_PI * 0.99)))},
        {8, 0.125f, 2.0f * (1.0f - 0.75f * 0.125f) - 1.0f}, {8, 0.0f, -1.0f},
        {9, 0.0f, 1.0f},          {9, 0.1f, -1.0f},       {9, 0.26f, 1.0f},
        {10, 0.0f, 0.0f},         {10, 0.1f, static_cast<float>(std::sin(2 * M_PI * 0.1 + 0.8 * std::sin(6 * M_PI * 0.1)))},
        {11, 0.0f, -1.0f},        {11, 0.375f, -0.5f},    {11, 0.75f, 1.0f},      {11, 0.875f, 0.0f},
        {12, 0.0f, -0.75f},       {12, 0.0625f, (-0.75f + 0.4f) / 2.0f}, {12, 0.99f, -0.4f + (-0.75f + 0.4f) * 0.92f * 0.92f * (3.0f - 2.0f * 0.92f)},
        // Outside the list plays the sine; phases wrap.
        {13, 0.25f, 1.0f},        {200, 0.75f, -1.0f},    {2, 1.25f, -0.5f},      {2, -0.75f, -0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(motionWave(c.shape, c.phase, 0.5f), c.expected, 2e-5f) << "shape " << c.shape << " phase " << c.phase;
}

TEST(MotionWave, MorphMovesTheMiddleOfTheCycle)
{
    // Morph 1 (m = 0.9): the first half of the cycle takes 0.9 of the phase.
    EXPECT_NEAR(motionWave(2, 0.45f, 1.0f), 2.0f * (0.5f * 0.45f / 0.9f) - 1.0f, 1e-6f);
    // Morph 0 or below (m = 0.1): the middle comes early.
    EXPECT_NEAR(motionWave(2, 0.1f, 0.0f), 0.0f, 1e-6f);
    EXPECT_EQ(motionWave(2, 0.1f, -3.0f), motionWave(2, 0.1f, 0.0f));
    EXPECT_TRUE(std::isfinite(motionWave(12, std::numeric_limits<float>::quiet_NaN(), 0.5f)));
}

TEST(ExtraLfo, SmoothsTheSteppedShapesOverAboutOneMillisecond)
{
    ExtraLfo lfo;
    // Square at 1 Hz: the value approaches the target one-pole style.
    const float first = lfo.tick(3, 1.0f, 0.5f, sr);
    EXPECT_NEAR(first, 1000.0f / sr, 1e-7f);
    for (int i = 0; i < 480; ++i)
        lfo.tick(3, 1.0f, 0.5f, sr);
    EXPECT_GT(lfo.value(), 0.99f);
    EXPECT_NEAR(lfo.phase(), 481.0f / sr, 1e-6f);
    lfo.setPhase(2.75f);
    EXPECT_EQ(lfo.phase(), 0.75f);
    lfo.reset();
    EXPECT_EQ(lfo.phase(), 0.0f);
    EXPECT_EQ(lfo.value(), 0.0f);
}

} // namespace
} // namespace zolt
