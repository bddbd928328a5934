#include "zolt/effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using zolt::Effects;

namespace {

constexpr float rate = 48000.0f;

struct Controls {
    float drive = 0.0f;
    float time = 0.25f;
    float feedback = 0.0f;
    float wet = 0.0f;
    float reverb = 0.0f;
};

struct Frame {
    float l = 0.0f;
    float r = 0.0f;
};

Frame tick(Effects& fx, const Controls& c, float l, float r)
{
    fx.tick(l, r, c.drive, c.time, c.feedback, c.wet, c.reverb, rate);
    return {l, r};
}

// Feeds `frames` frames of silence (lets the delay time settle).
void silence(Effects& fx, const Controls& c, long frames)
{
    for (long i = 0; i < frames; ++i)
        tick(fx, c, 0.0f, 0.0f);
}

std::vector<Frame> noise(std::size_t frames, float level, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<Frame> out(frames);
    for (auto& f : out)
        f = {d(gen), d(gen)};
    return out;
}

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

} // namespace

TEST(EffectsTest, BypassPassesFramesBitForBitAndFreezesTheTails)
{
    auto fx = std::make_unique<Effects>();
    const Controls on{0.4f, 0.1f, 0.6f, 0.5f, 0.5f};
    const auto input = noise(20000, 1.0f, 1);
    for (const auto& f : input)
        tick(*fx, on, f.l, f.r);
    auto frozen = std::make_unique<Effects>(*fx);

    // Bypassed frames, including odd values, come out unchanged.
    const float odd[] = {0.0f, -0.0f, 1e-40f, -3.5f, 1e30f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    const Controls offs[] = {{0.0f, 0.3f, 0.8f, 0.0f, 0.0f}, {-1.0f, 0.1f, 0.5f, -0.2f, -0.7f}};
    for (const auto& off : offs) {
        for (float v : odd) {
            for (float w : {0.25f, -v}) {
                const Frame out = tick(*fx, off, v, w);
                EXPECT_TRUE(sameBits(out.l, v));
                EXPECT_TRUE(sameBits(out.r, w));
            }
        }
        for (const auto& f : input) {
            const Frame out = tick(*fx, off, f.l, f.r);
            ASSERT_TRUE(sameBits(out.l, f.l) && sameBits(out.r, f.r));
        }
    }

    // Turned on again, the stage continues exactly where it stopped.
    const auto more = noise(3000, 0.5f, 2);
    for (const auto& f : more) {
        const Frame a = tick(*fx, on, f.l, f.r);
        const Frame b = tick(*frozen, on, f.l, f.r);
        ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
    }
}

TEST(EffectsTest, DriveOnlyIsTheScaledDoubleSaturation)
{
    // With delay and reverb levels at 0 each frame is tanh(tanh(g x) / sqrt(g)),
    // g = 1 + 6 drive (drive held to 0..1), whatever the lines hold.
    auto fx = std::make_unique<Effects>();
    const float inputs[] = {0.0f, 0.05f, -0.3f, 0.9f, -2.0f, 40.0f};
    for (float drive : {0.001f, 0.25f, 1.0f, 3.0f}) {
        const double g = 1.0 + 6.0 * std::min(drive, 1.0f);
        for (float x : inputs) {
            const Frame out = tick(*fx, {drive, 0.2f, 0.8f, 0.0f, 0.0f}, x, -x);
            const double expected = std::tanh(std::tanh(g * x) / std::sqrt(g));
            EXPECT_NEAR(out.l, expected, 2e-6) << "drive " << drive << " x " << x;
            EXPECT_NEAR(out.r, -expected, 2e-6);
        }
    }
}

TEST(EffectsTest, EverythingFullOnStaysBoundedAndFinite)
{
    auto fx = std::make_unique<Effects>();
    const Controls full{1.0f, 0.05f, 0.85f, 0.7f, 0.65f};
    float peak = 0.0f;
    // Loud noise, then huge and infinite values: the output never leaves -1..1.
    for (const auto& f : noise(96000, 8.0f, 3)) {
        const Frame out = tick(*fx, full, f.l, f.r);
        ASSERT_TRUE(std::isfinite(out.l) && std::isfinite(out.r));
        peak = std::max({peak, std::fabs(out.l), std::fabs(out.r)});
    }
    for (float v : {1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        const Frame out = tick(*fx, full, v, -v);
        EXPECT_TRUE(std::isfinite(out.l) && std::isfinite(out.r));
        peak = std::max({peak, std::fabs(out.l), std::fabs(out.r)});
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
    // Out-of-range controls are held to their ranges: feedback above 0.85
    // still decays.
    const Controls over{2.0f, 0.05f, 5.0f, 3.0f, 3.0f};
    silence(*fx, over, 480000);
    const Frame quiet = tick(*fx, over, 0.0f, 0.0f);
    EXPECT_LT(std::fabs(quiet.l), 1e-6f);
    EXPECT_LT(std::fabs(quiet.r), 1e-6f);
}

// A click on the left with delay level 0.5, feedback 0.5 and 0.25 s: echoes
// every 12000 samples, alternating sides, each half the one before.
TEST(EffectsTest, PingPongEchoesLandOnTheDelayTimeAndAlternateSides)
{
    auto fx = std::make_unique<Effects>();
    const Controls c{0.0f, 0.25f, 0.5f, 0.5f, 0.0f};
    silence(*fx, c, 100000);
    ASSERT_NEAR(fx->delaySamples(), 12000.0, 1e-6);

    const float click = 0.5f;
    std::vector<Frame> out;
    out.push_back(tick(*fx, c, click, 0.0f));
    for (int i = 1; i <= 4 * 12000 + 10; ++i)
        out.push_back(tick(*fx, c, 0.0f, 0.0f));

    EXPECT_NEAR(out[0].l, std::tanh(std::tanh(click)), 1e-6);
    EXPECT_EQ(out[0].r, 0.0f);
    // Echo k is tanh(0.5 x 0.5^(k-1) x tanh(click)), on the left for odd k.
    double level = 0.5 * std::tanh(click);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const int at = 12000 * k;
        const bool left = k % 2 == 1;
        const float echo = left ? out[at].l : out[at].r;
        const float other = left ? out[at].r : out[at].l;
        EXPECT_NEAR(echo, std::tanh(level), 1e-6);
        EXPECT_NEAR(other, 0.0f, 1e-9);
        for (int d : {-2, -1, 1, 2}) {
            EXPECT_NEAR(out[at + d].l, 0.0f, 1e-9);
            EXPECT_NEAR(out[at + d].r, 0.0f, 1e-9);
        }
        level *= 0.5;
    }
    // Nothing in between.
    for (int i = 1; i < 12000 - 2; ++i)
        ASSERT_TRUE(out[i].l == 0.0f && out[i].r == 0.0f) << i;
}

TEST(EffectsTest, DelayTimeGlidesInsteadOfJumping)
{
    auto fx = std::make_unique<Effects>();
    Controls c{0.0f, 0.1f, 0.0f, 0.3f, 0.0f};
    silence(*fx, c, 100000);
    ASSERT_NEAR(fx->delaySamples(), 4800.0, 1e-6);

    c.time = 0.5f;  // 24000 samples
    tick(*fx, c, 0.0f, 0.0f);
    EXPECT_NEAR(fx->delaySamples(), 4800.0 + 0.0005 * 19200.0, 1e-6);
    silence(*fx, c, 1999);  // after 2000 frames about 1 - 1/e of the way
    const double share = (fx->delaySamples() - 4800.0) / 19200.0;
    EXPECT_NEAR(share, 1.0 - std::pow(1.0 - 0.0005, 2000), 1e-6);
    EXPECT_GT(share, 0.6);
    EXPECT_LT(share, 0.65);

    // Times beyond the line are cut at 44098 samples (and at least 1); the
    // glide gets there exactly.
    c.time = 2.0f;
    silence(*fx, c, 100000);
    EXPECT_NEAR(fx->delaySamples(), 44098.0, 1e-6);
    c.time = 0.0f;
    silence(*fx, c, 100000);
    EXPECT_NEAR(fx->delaySamples(), 1.0, 1e-6);
}

TEST(EffectsTest, ReverbCombsAnswerAfterTheirLengthsOnEachSide)
{
    // Only the reverb on: l = tanh(tanh(l) + reverb x comb sum). An impulse
    // comes back first through the shortest comb: 1557 samples on the left,
    // 1580 on the right, at 0.2 of its level.
    auto fx = std::make_unique<Effects>();
    const Controls c{0.0f, 0.25f, 0.0f, 0.0f, 0.5f};
    const float x = 0.8f;
    const Frame first = tick(*fx, c, x, x);
    EXPECT_NEAR(first.l, std::tanh(std::tanh(x)), 1e-6);
    std::vector<Frame> out{first};
    for (int i = 1; i < 1600; ++i)
        out.push_back(tick(*fx, c, 0.0f, 0.0f));
    for (int i = 1; i < 1557; ++i)
        ASSERT_LT(std::fabs(out[i].l) + std::fabs(out[i].r), 1e-18f) << i;
    const double answer = std::tanh(0.5 * 0.2 * std::tanh(x));
    EXPECT_NEAR(out[1557].l, answer, 1e-6);
    EXPECT_LT(std::fabs(out[1557].r), 1e-18f);
    EXPECT_NEAR(out[1580].r, answer, 1e-6);
}

TEST(EffectsTest, ReverbTailDecaysAndStaysFinite)
{
    auto fx = std::make_unique<Effects>();
    const Controls c{0.0f, 0.25f, 0.0f, 0.0f, 0.65f};
    for (const auto& f : noise(4800, 0.8f, 4))
        tick(*fx, c, f.l, f.r);
    // Energy per 0.1 s window after the input stops.
    std::vector<double> energy;
    for (int w = 0; w < 40; ++w) {
        double e = 0.0;
        for (int i = 0; i < 4800; ++i) {
            const Frame out = tick(*fx, c, 0.0f, 0.0f);
            ASSERT_TRUE(std::isfinite(out.l) && std::isfinite(out.r));
            e += double(out.l) * out.l + double(out.r) * out.r;
        }
        energy.push_back(e);
    }
    EXPECT_GT(energy[0], 1.0);  // there is a tail
    for (int w = 1; w < 20; ++w)
        EXPECT_LT(energy[w], energy[w - 1]) << w;
    EXPECT_LT(energy[39], energy[0] * 1e-12);  // gone after 4 s
}

TEST(EffectsTest, ResetClearsEveryTail)
{
    auto fx = std::make_unique<Effects>();
    const Controls c{0.5f, 0.3f, 0.85f, 0.7f, 0.65f};
    for (const auto& f : noise(30000, 1.0f, 5))
        tick(*fx, c, f.l, f.r);
    fx->reset();
    EXPECT_EQ(fx->delaySamples(), 0.0);

    // From here it behaves exactly like a new stage.
    auto fresh = std::make_unique<Effects>();
    const auto input = noise(50000, 0.3f, 6);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float in = i < 10 ? input[i].l : 0.0f;
        const Frame a = tick(*fx, c, in, -in);
        const Frame b = tick(*fresh, c, in, -in);
        ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r)) << i;
    }
    // And silence after a reset is silent (no old echo or reverb comes back).
    fx->reset();
    float peak = 0.0f;
    for (int i = 0; i < 50000; ++i) {
        const Frame out = tick(*fx, c, 0.0f, 0.0f);
        peak = std::max({peak, std::fabs(out.l), std::fabs(out.r)});
    }
    EXPECT_LT(peak, 1e-18f);
}

// A block of frames gives the frames and state of as many single ticks:
// settings held and moving from frame to frame, the stage switching on and
// off inside a block, the delay gliding up from nothing (first read inside
// the block) and lines wrapping, for blocks of every length.
TEST(EffectsTest, BlockOfFramesMatchesSingleTicks)
{
    const unsigned lengths[] = {128, 1, 37, 128, 5, 64, 128};
    const auto in = noise(60000, 0.8f, 11);
    auto single = std::make_unique<Effects>();
    auto block = std::make_unique<Effects>();
    std::size_t t = 0;
    for (unsigned b = 0; t + 128 < in.size(); ++b) {
        const unsigned count = lengths[b % std::size(lengths)];
        float l[128], r[128], drive[128], time[128], feedback[128], wet[128], reverb[128];
        for (unsigned n = 0; n < count; ++n) {
            const float u = std::sin(0.0007f * static_cast<float>(t + n));
            const bool moving = (t / 5000) % 2 == 1; // settings move every frame in every other stretch
            const float v = moving ? u : std::sin(0.0007f * static_cast<float>(t));
            // Now and then everything off (the stage passes the frame).
            const bool off = (t / 7000) % 3 == 2 && (moving ? u > 0.0f : true);
            drive[n] = off ? 0.0f : 0.3f + 0.3f * v;
            time[n] = 0.02f + 0.3f * (0.5f + 0.5f * v);
            feedback[n] = 0.5f + 0.4f * v;
            wet[n] = off ? 0.0f : 0.4f + 0.3f * v;
            reverb[n] = off ? -0.1f : 0.3f + 0.3f * v;
            l[n] = in[t + n].l;
            r[n] = in[t + n].r;
        }
        block->tickBlock(l, r, drive, time, feedback, wet, reverb, count, rate);
        for (unsigned n = 0; n < count; ++n, ++t) {
            float sl = in[t].l, sr = in[t].r;
            single->tick(sl, sr, drive[n], time[n], feedback[n], wet[n], reverb[n], rate);
            ASSERT_TRUE(sameBits(l[n], sl)) << "frame " << t;
            ASSERT_TRUE(sameBits(r[n], sr)) << "frame " << t;
        }
        ASSERT_EQ(block->delaySamples(), single->delaySamples()) << "frame " << t;
    }
}

