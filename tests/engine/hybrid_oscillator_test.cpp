// The hybrid oscillator loop: level sum, start phases, unison and stereo,
// sync and ring, the band-limited sources against naive ones, warp, table
// crossfades and the granular engine.
#include "hybrid_test_support.h"
#include "zolt/preset_sanitize.h"
#include "zolt/wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

using namespace zolt;
using zolt::test::aliasShare;
using zolt::test::HybridHarness;

namespace {

constexpr float rate = 48000.0f;

TEST(HybridLoop, LevelsAreSummedAndDividedOnlyAboveOne)
{
    HybridHarness h;
    for (unsigned i = 0; i < 3; ++i)
        h.setSource(i, OscSource::Analog, i == 1 ? Wave::Sine : Wave::Saw);
    h.osc(0, [](HybridOscillator& o) { o.level = 1.0f; });
    h.osc(1, [](HybridOscillator& o) { o.level = 1.0f; o.tune = 7.0f; });
    h.osc(2, [](HybridOscillator& o) { o.level = 0.5f; o.tune = -5.0f; });
    for (int n = 0; n < 300; ++n) {
        const HybridOutput o = h.tick();
        const float want = (h.state[0].last + h.state[1].last + 0.5f * h.state[2].last) / 2.5f;
        ASSERT_NEAR(o.x, want, 1e-6f) << n;
    }

    HybridHarness single;
    single.osc(0, [](HybridOscillator& o) { o.level = 0.4f; });
    for (int n = 0; n < 300; ++n) {
        const HybridOutput o = single.tick();
        ASSERT_NEAR(o.x, 0.4f * single.state[0].last, 1e-7f);
    }
}

TEST(HybridLoop, SilentOscillatorIsSkippedAndTrimAndLevelTargetScale)
{
    HybridHarness h;
    h.setSource(1, OscSource::Analog);
    h.osc(1, [](HybridOscillator& o) { o.level = 0.0f; });
    h.state[1].last = 0.7f;
    h.tick();
    EXPECT_EQ(h.state[1].last, 0.0f);
    EXPECT_FALSE(h.state[1].initialized); // nothing else moved

    HybridHarness a;
    HybridHarness b;
    b.osc(0, [](HybridOscillator& o) { o.trim = 0.5f; });
    b.mod[static_cast<unsigned>(ModTarget::ALevel)] = 0.5f; // level factor 1.5
    for (int n = 0; n < 100; ++n)
        ASSERT_NEAR(b.tick().x, 0.75f * a.tick().x, 1e-6f);
}

TEST(HybridLoop, StartPhaseFollowsPhaseAndRandomness)
{
    HybridHarness h;
    h.setSource(0, OscSource::Analog, Wave::Sine);
    h.osc(0, [](HybridOscillator& o) { o.phase = 90.0f; });
    EXPECT_NEAR(h.tick().x, 1.0f, 1e-5f); // starts at the top of the sine
    EXPECT_TRUE(h.state[0].initialized);
    EXPECT_NEAR(h.state[0].wt, 0.25f, 1e-6f);
    EXPECT_NEAR(h.state[0].operatorPhase[5], 0.25f, 1e-6f);

    // With randomness, two notes of different age start elsewhere.
    HybridHarness r1;
    HybridHarness r2;
    r1.osc(0, [](HybridOscillator& o) { o.random = 1.0f; });
    r2.osc(0, [](HybridOscillator& o) { o.random = 1.0f; });
    r2.voice.age = 2;
    r1.tick();
    r2.tick();
    EXPECT_GT(std::fabs(r1.state[0].wt - r2.state[0].wt), 1e-3f);
    EXPECT_NE(r1.state[0].grain.seed, r2.state[0].grain.seed);
}

TEST(HybridAnalog, UnisonThreeIsMonoWithoutStereoAndSpreadsWithIt)
{
    HybridHarness mono;
    mono.osc(0, [](HybridOscillator& o) { o.unison = 3.0f; o.stereo = 0.0f; });
    std::vector<float> side;
    mono.render(500, &side);
    for (float s : side)
        ASSERT_EQ(s, 0.0f);

    HybridHarness wide;
    wide.osc(0, [](HybridOscillator& o) { o.unison = 3.0f; o.stereo = 1.0f; o.unisonDetune = 20.0f; });
    wide.tick(); // sets the start phases
    // Shadow copies of the two unison oscillators, at the detuned pitches.
    Oscillator lower = wide.state[0].unison[0];
    Oscillator upper = wide.state[0].unison[1];
    const float d = std::exp2(20.0f / 1200.0f);
    float peak = 0.0f;
    for (int n = 0; n < 2000; ++n) {
        const float u0 = lower.tickBlend(wide.frame.waveWeights[0], 220.0f / d, 0.5f, rate);
        const float u1 = upper.tickBlend(wide.frame.waveWeights[0], 220.0f * d, 0.5f, rate);
        const HybridOutput o = wide.tick();
        ASSERT_NEAR(o.side, (u1 - u0) / 3.0f, 2e-4f) << n;
        peak = std::max(peak, std::fabs(o.side));
    }
    EXPECT_GT(peak, 0.1f);
}

TEST(HybridAnalog, UnisonTwoDetunesTheMainCopyUp)
{
    HybridHarness h;
    h.setSource(0, OscSource::Analog, Wave::Sine);
    h.osc(0, [](HybridOscillator& o) { o.unison = 2.0f; o.unisonDetune = 40.0f; o.stereo = 1.0f; });
    std::vector<float> side;
    const std::vector<float> x = h.render(48000, &side);
    // Two sines 80 cents apart beat: the mono sum swings between full and
    // near silence over about 1 / (220 x (2^(80/1200) - 1)) = 0.098 s.
    float lo = 1.0f, hi = 0.0f;
    for (std::size_t start = 0; start + 480 <= x.size(); start += 480) {
        float peak = 0.0f;
        for (std::size_t n = start; n < start + 480; ++n)
            peak = std::max(peak, std::fabs(x[n]));
        lo = std::min(lo, peak);
        hi = std::max(hi, peak);
    }
    EXPECT_GT(hi, 0.95f);
    EXPECT_LT(lo, 0.2f);
}

// Oscillator 3 restarts on every wrap of oscillator 1 (sync on), so its
// output repeats with oscillator 1's period; never when oscillator 1 is not
// analog.
TEST(HybridAnalog, SyncFollowsOscillatorOneOnlyWhenItIsAnalog)
{
    auto periodicity = [](OscSource first, float sync) {
        HybridHarness h;
        h.setSource(0, first, Wave::Sine);
        h.setSource(2, OscSource::Analog, Wave::Saw);
        h.voice.hz = 480.0f; // 100 samples per cycle at 48 kHz
        h.osc(2, [&](HybridOscillator& o) { o.level = 1.0f; o.tune = 7.3f; o.sync = sync; });
        std::vector<float> third;
        for (int n = 0; n < 3000; ++n) {
            h.tick();
            third.push_back(h.state[2].last);
        }
        float d = 0.0f;
        for (std::size_t n = 1000; n < 2900; ++n)
            d = std::max(d, std::fabs(third[n] - third[n + 100]));
        return d;
    };
    EXPECT_LT(periodicity(OscSource::Analog, 1.0f), 0.02f);
    EXPECT_GT(periodicity(OscSource::Analog, 0.0f), 0.5f);
    EXPECT_GT(periodicity(OscSource::FM, 1.0f), 0.5f);

    // Oscillator 2 also follows the preset's hard sync switch.
    HybridHarness h;
    h.setSource(1, OscSource::Analog);
    h.target.hardSync = true;
    h.voice.hz = 480.0f;
    h.osc(1, [](HybridOscillator& o) { o.level = 1.0f; o.tune = 5.1f; });
    std::vector<float> second;
    for (int n = 0; n < 3000; ++n) {
        h.tick();
        second.push_back(h.state[1].last);
    }
    float d = 0.0f;
    for (std::size_t n = 1000; n < 2900; ++n)
        d = std::max(d, std::fabs(second[n] - second[n + 100]));
    EXPECT_LT(d, 0.02f);
}

TEST(HybridLoop, RingMultipliesByOscillatorOne)
{
    HybridHarness plain;
    HybridHarness ringed;
    for (HybridHarness* h : {&plain, &ringed}) {
        h->setSource(0, OscSource::Analog, Wave::Sine);
        h->setSource(1, OscSource::Analog, Wave::Triangle);
        h->osc(1, [](HybridOscillator& o) { o.level = 1.0f; o.tune = 12.0f; });
    }
    ringed.osc(1, [](HybridOscillator& o) { o.ring = 1.0f; });
    for (int n = 0; n < 500; ++n) {
        plain.tick();
        ringed.tick();
        ASSERT_NEAR(ringed.state[1].last, plain.state[1].last * ringed.state[0].last, 1e-6f);
    }
}

TEST(HybridLoop, FmAndWavetableSourcesGetAFixedPanPerVoice)
{
    auto ratio = [](std::uint64_t age, float stereo) {
        HybridHarness h;
        h.setSource(0, OscSource::Wavetable);
        h.osc(0, [&](HybridOscillator& o) { o.stereo = stereo; });
        h.voice.age = age;
        std::vector<float> r;
        for (int n = 0; n < 200; ++n) {
            const HybridOutput o = h.tick();
            if (std::fabs(o.x) > 0.05f)
                r.push_back(o.side / o.x);
        }
        return r;
    };
    for (float r : ratio(5, 0.0f))
        EXPECT_EQ(r, 0.0f);
    const std::vector<float> a = ratio(5, 1.0f);
    const std::vector<float> b = ratio(6, 1.0f);
    ASSERT_FALSE(a.empty());
    for (float r : a)
        EXPECT_NEAR(r, a[0], 1e-4f); // one fixed position
    EXPECT_LE(std::fabs(a[0]), 0.7f + 1e-6f);
    EXPECT_GT(std::fabs(a[0] - b[0]), 0.05f); // another voice, another place
}

// Each oscillator reads its own eight modulation targets: a target of
// oscillator i changes oscillator i and leaves the other two alone.
TEST(HybridLoop, OscillatorTargetsReachOnlyTheirOscillator)
{
    struct Kind {
        unsigned offset; // target - APitch
        OscSource source;
        Wave wave;
    };
    const Kind kinds[] = {
        {0, OscSource::Analog, Wave::Saw},        // Pitch
        {1, OscSource::Analog, Wave::Pulse},      // Width
        {2, OscSource::Analog, Wave::Saw},        // Level (acts on the gain, seen in x)
        {3, OscSource::FM, Wave::Saw},            // FM depth
        {4, OscSource::Wavetable, Wave::Saw},     // Position
        {5, OscSource::Granular, Wave::Saw},      // Grain size
        {6, OscSource::Granular, Wave::Saw},      // Grain density
        {7, OscSource::Wavetable, Wave::Saw},     // Warp
    };
    for (const Kind& k : kinds) {
        for (unsigned target = 0; target < 3; ++target) {
            HybridHarness base;
            HybridHarness moved;
            for (HybridHarness* h : {&base, &moved}) {
                for (unsigned i = 0; i < 3; ++i) {
                    h->setSource(i, k.source, k.wave);
                    h->osc(i, [&](HybridOscillator& o) {
                        o.level = 0.3f;
                        o.tune = 5.0f * static_cast<float>(i);
                        o.position = 0.3f;
                        o.warpMode = 2.0f;
                        o.warp = 0.2f;
                        o.grainSize = 0.05f;
                        o.grainDensity = 5.0f;
                    });
                }
            }
            moved.mod[firstOscillatorTarget + modTargetsPerOscillator * target + k.offset] = 0.3f;
            std::array<float, 3> change{};
            float xChange = 0.0f;
            for (int n = 0; n < 6000; ++n) {
                const float xb = base.tick().x;
                const float xm = moved.tick().x;
                xChange = std::max(xChange, std::fabs(xb - xm));
                for (unsigned i = 0; i < 3; ++i)
                    change[i] = std::max(change[i], std::fabs(base.state[i].last - moved.state[i].last));
            }
            SCOPED_TRACE(::testing::Message() << "target " << modTargetText(firstOscillatorTarget
                                                                             + modTargetsPerOscillator * target + k.offset));
            if (k.offset == 2) {
                EXPECT_GT(xChange, 0.01f);
                for (unsigned i = 0; i < 3; ++i)
                    EXPECT_EQ(change[i], 0.0f);
            } else {
                for (unsigned i = 0; i < 3; ++i) {
                    if (i == target)
                        EXPECT_GT(change[i], 0.01f) << "oscillator " << i + 1;
                    else
                        EXPECT_EQ(change[i], 0.0f) << "oscillator " << i + 1;
                }
            }
        }
    }
}

// ---- band limiting -------------------------------------------------------

std::vector<float> naiveSaw(double hz, std::size_t n)
{
    std::vector<float> x(n);
    double t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = static_cast<float>(2.0 * t - 1.0);
        t += hz / rate;
        t -= std::floor(t);
    }
    return x;
}

TEST(HybridSpectrum, BandLimitedSourcesKeepAliasingFarBelowNaiveOnes)
{
    const double hz = 3951.07; // B7, most harmonics fold back at 48 kHz
    const std::size_t n = 65536;

    HybridHarness analog;
    analog.voice.hz = static_cast<float>(hz);
    const double blep = aliasShare(analog.render(n), hz, rate);
    const double naive = aliasShare(naiveSaw(hz, n), hz, rate);

    // The wavetable's sawtooth frame (frame 2): the level choice against a
    // read of the full-bandwidth level 0 at the same pitch.
    HybridHarness table;
    table.setSource(0, OscSource::Wavetable);
    table.osc(0, [](HybridOscillator& o) { o.position = 2.0f / 7.0f; });
    table.voice.hz = static_cast<float>(hz);
    const double levels = aliasShare(table.render(n), hz, rate);
    const Wavetable* w = builtinWavetable();
    std::vector<float> full(n);
    double t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = t * 512.0;
        const auto s0 = static_cast<std::size_t>(x) % 512;
        const double f = x - std::floor(x);
        full[k] = static_cast<float>(w->at(0, 2, s0) + f * (w->at(0, 2, (s0 + 1) % 512) - w->at(0, 2, s0)));
        t += hz / rate;
        t -= std::floor(t);
    }
    const double unlimited = aliasShare(full, hz, rate);

    RecordProperty("alias_blep", std::to_string(blep));
    RecordProperty("alias_naive", std::to_string(naive));
    RecordProperty("alias_levels", std::to_string(levels));
    RecordProperty("alias_level0", std::to_string(unlimited));
    EXPECT_LT(blep, naive / 10.0) << "polyBLEP " << blep << " naive " << naive;
    EXPECT_LT(levels, unlimited / 100.0) << "levels " << levels << " level 0 " << unlimited;
    EXPECT_LT(levels, 1e-4);
}

// ---- wavetable warp --------------------------------------------------------

std::vector<float> warpedSine(float mode, float amount, float hz = 100.0f, std::size_t n = 4800)
{
    HybridHarness h;
    h.setSource(0, OscSource::Wavetable);
    h.osc(0, [&](HybridOscillator& o) { o.position = 0.0f; o.warpMode = mode; o.warp = amount; });
    h.voice.hz = hz;
    return h.render(n);
}

TEST(HybridWavetable, WarpModesReshapeTheCycle)
{
    const std::vector<float> plain = warpedSine(0.0f, 0.0f);
    // Amount 0 leaves every mode untouched; mode OFF ignores the amount.
    for (float mode : {1.0f, 2.0f, 3.0f})
        EXPECT_EQ(warpedSine(mode, 0.0f), plain) << "mode " << mode;
    EXPECT_EQ(warpedSine(0.0f, 0.8f), plain);

    // 480 samples per cycle: look at one cycle.
    auto cycle = [](const std::vector<float>& x) { return std::vector<float>(x.begin() + 960, x.begin() + 1440); };

    // BEND at full amount: the pivot sits at 0.95, so the positive half of
    // the sine fills 95 % of the cycle.
    const std::vector<float> bend = cycle(warpedSine(1.0f, 1.0f));
    const auto positive = std::count_if(bend.begin(), bend.end(), [](float v) { return v > 0.0f; });
    EXPECT_NEAR(static_cast<double>(positive) / 480.0, 0.95, 0.01);

    // FOLD at amount 1/3 doubles the phase and folds it back: the cycle
    // reads forward then backward, so it is symmetric around its middle.
    const std::vector<float> fold = cycle(warpedSine(2.0f, 1.0f / 3.0f));
    float asym = 0.0f, peak = 0.0f;
    for (std::size_t k = 1; k < 240; ++k) {
        asym = std::max(asym, std::fabs(fold[k] - fold[480 - k]));
        peak = std::max(peak, std::fabs(fold[k]));
    }
    EXPECT_LT(asym, 0.02f);
    EXPECT_GT(peak, 0.8f);

    // ASYMMETRY moves the crest earlier while the zero crossing stays in
    // the middle.
    const std::vector<float> asymmetric = cycle(warpedSine(3.0f, 1.0f));
    const auto crest = std::max_element(asymmetric.begin(), asymmetric.end()) - asymmetric.begin();
    const auto plainCrest = std::max_element(plain.begin() + 960, plain.begin() + 1440) - (plain.begin() + 960);
    EXPECT_LT(crest, plainCrest - 20);
    EXPECT_GT(asymmetric[236], 0.0f);
    EXPECT_LT(asymmetric[244], 0.0f);
}

TEST(HybridWavetable, WarpGuardPicksAMoreBandLimitedLevel)
{
    // A folded sawtooth at a high pitch: the warp's extra harmonics would
    // alias if the read did not move to a smaller level.
    HybridHarness h;
    h.setSource(0, OscSource::Wavetable);
    h.osc(0, [](HybridOscillator& o) { o.position = 2.0f / 7.0f; o.warpMode = 2.0f; o.warp = 1.0f; });
    h.voice.hz = 1500.0f;
    EXPECT_LT(aliasShare(h.render(65536), 1500.0, rate), 0.01);
}

TEST(HybridWavetable, PositionIsShownAndTheBankCrossfadeBlends)
{
    auto silent = std::make_unique<Wavetable>();
    setDefaultWavetableHeader(*silent);
    std::fill(std::begin(silent->data), std::end(silent->data), 0.0f);

    HybridHarness full;
    HybridHarness fading;
    for (HybridHarness* h : {&full, &fading}) {
        h->setSource(0, OscSource::Wavetable);
        h->osc(0, [](HybridOscillator& o) { o.position = 0.6f; });
        h->mod[static_cast<unsigned>(ModTarget::APosition)] = 0.1f;
    }
    fading.frame.previousTables[0] = silent.get();
    fading.frame.bankFade[0] = 0.25f;
    for (int n = 0; n < 300; ++n)
        ASSERT_NEAR(fading.tick().x, 0.25f * full.tick().x, 1e-6f);
    EXPECT_NEAR(full.wtDisplay, 0.7f, 1e-6f);
    EXPECT_NEAR(full.positions[0], 0.7f, 1e-6f);
}

// ---- granular ----------------------------------------------------------------

// Sample times of the grain starts over one second of a granular oscillator.
std::vector<int> grainStarts(float density, float size)
{
    HybridHarness h;
    h.setSource(0, OscSource::Granular);
    h.osc(0, [&](HybridOscillator& o) { o.grainDensity = density; o.grainSize = size; });
    std::vector<int> starts;
    for (int n = 0; n < static_cast<int>(rate); ++n) {
        h.tick();
        int active = 0;
        for (const Grain& g : h.state[0].grain.grains) {
            if (g.active && g.phase == g.phaseStep)
                starts.push_back(n);
            active += g.active ? 1 : 0;
        }
        EXPECT_LE(active, 4);
    }
    return starts;
}

TEST(Granular, DensityIsLimitedSoAtMostFourGrainsOverlap)
{
    struct Case {
        float density, size;
        int interval; // samples between spawn chances at 48 kHz
        int low, high;
    };
    const Case cases[] = {
        // 40 / s asked with 0.25 s grains: the interval grows to a quarter
        // grain (3000 samples), at most 16 per second. A spawn chance that
        // finds all four grains still sounding (the oldest ends on the
        // following sample) is skipped, so a few less start.
        {40.0f, 0.25f, 3000, 12, 16},
        {10.0f, 0.05f, 4800, 10, 10}, // below the limit: as asked
        {40.0f, 0.01f, 1200, 40, 40},
        {1.0f, 0.25f, 48000, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<int> starts = grainStarts(c.density, c.size);
        const int got = static_cast<int>(starts.size());
        EXPECT_GE(got, c.low) << c.density << " / s, " << c.size << " s";
        EXPECT_LE(got, c.high) << c.density << " / s, " << c.size << " s";
        for (int t : starts)
            EXPECT_EQ(t % c.interval, 0) << c.density << " / s, " << c.size << " s, start at " << t;
    }
}

TEST(Granular, WithoutABankPlaysTheBuiltInCycleAtThePitch)
{
    HybridHarness h;
    h.setSource(0, OscSource::Granular);
    h.osc(0, [](HybridOscillator& o) { o.grainSpray = 0.0f; o.grainSize = 0.1f; o.grainDensity = 20.0f; });
    h.voice.hz = 440.0f;
    const std::vector<float> x = h.render(48000);
    const std::vector<double> p = zolt::test::powerSpectrum(x, 8192);
    auto around = [&](double f) { return zolt::test::bandEnergy(p, 8192, rate, f - 30.0, f + 30.0); };
    const double fundamental = around(440.0);
    EXPECT_GT(fundamental, 20.0 * around(220.0));
    EXPECT_GT(fundamental, 20.0 * around(660.0));
    EXPECT_GT(fundamental, 20.0 * around(880.0));
}

TEST(Granular, ReverseStereoAndPitchSpread)
{
    std::vector<float> samples(1000);
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<float>(k) / 1000.0f; // a rising ramp
    const GrainSample ramp{samples.data(), 1000, 48000.0f};

    GranularState forward{};
    GranularState backward{};
    // Grain pitch equal to the sample's root: one frame per output sample.
    forward.tick(ramp, grainRootHz, 0.5f, 0.1f, 10.0f, 0.0f, 0.0f, false, rate, 0, 0.0f, 0.0f);
    backward.tick(ramp, grainRootHz, 0.5f, 0.1f, 10.0f, 0.0f, 0.0f, true, rate, 0, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(forward.grains[0].step, 1.0f);
    EXPECT_FLOAT_EQ(backward.grains[0].step, -1.0f);
    EXPECT_NEAR(forward.grains[0].cursor, 0.5f * 999.0f + 1.0f, 1e-3f);
    EXPECT_NEAR(backward.grains[0].cursor, 0.5f * 999.0f - 1.0f, 1e-3f);

    GranularState mono{};
    GranularState wide{};
    GranularState spread{};
    float sideEnergy = 0.0f;
    for (int n = 0; n < 20000; ++n) {
        mono.tick(ramp, 300.0f, 0.2f, 0.05f, 30.0f, 0.5f, 0.0f, false, rate, 1, 0.0f, 0.0f);
        EXPECT_EQ(mono.side, 0.0f);
        wide.tick(ramp, 300.0f, 0.2f, 0.05f, 30.0f, 0.5f, 0.0f, false, rate, 1, 0.0f, 1.0f);
        sideEnergy += wide.side * wide.side;
        spread.tick(ramp, 300.0f, 0.2f, 0.05f, 30.0f, 0.5f, 0.0f, false, rate, 1, 12.0f, 0.0f);
        for (const Grain& g : wide.grains)
            EXPECT_LE(std::fabs(g.pan), 1.0f);
    }
    EXPECT_GT(sideEnergy, 1.0f);
    // A spread of 12 semitones gives every grain its own step within an
    // octave either way of the plain one.
    const float plain = mono.grains[0].step;
    int differing = 0;
    for (const Grain& g : spread.grains) {
        EXPECT_GE(g.step, plain * 0.5f - 1e-4f);
        EXPECT_LE(g.step, plain * 2.0f + 1e-4f);
        differing += std::fabs(g.step - plain) > 1e-3f ? 1 : 0;
    }
    EXPECT_GT(differing, 0);
}

// A cursor wrapped onto exactly `frames` by float rounding, or a cursor that
// is not finite, restarts at 0 instead of reading past the sample.
TEST(Granular, CursorAtOrBeyondTheEndRestartsAtZero)
{
    const float data[3] = {0.1f, 0.2f, 0.3f};
    const GrainSample three{data, 3, 48000.0f};
    const float badSteps[] = {-1e-8f, std::nanf(""), INFINITY, 3.0f};
    for (float step : badSteps) {
        GranularState s{};
        s.until = 1e9f; // no new grains
        Grain& g = s.grains[0];
        g.active = true;
        g.sample = three;
        g.cursor = 0.0f;
        g.step = step;
        g.phaseStep = 1e-4f;
        s.tick(three, 261.6f, 0.0f, 0.1f, 10.0f, 0.0f, 0.0f, false, rate, 0, 0.0f, 0.0f);
        EXPECT_GE(g.cursor, 0.0f) << step;
        EXPECT_LT(g.cursor, 3.0f) << step;
        EXPECT_EQ(g.cursor, 0.0f) << step;
        const float out = s.tick(three, 261.6f, 0.0f, 0.1f, 10.0f, 0.0f, 0.0f, false, rate, 0, 0.0f, 0.0f);
        EXPECT_TRUE(std::isfinite(out));
    }
}

TEST(Granular, NoDataOrOneFrameIsSilent)
{
    const float one = 0.5f;
    GranularState s{};
    EXPECT_EQ(s.tick(GrainSample{nullptr, 0, 44100.0f}, 440.0f, 0.0f, 0.1f, 10.0f, 0, 0, false, rate, 0, 0, 1), 0.0f);
    EXPECT_EQ(s.tick(GrainSample{&one, 1, 44100.0f}, 440.0f, 0.0f, 0.1f, 10.0f, 0, 0, false, rate, 0, 0, 1), 0.0f);
    EXPECT_EQ(s.side, 0.0f);
    for (const Grain& g : s.grains)
        EXPECT_FALSE(g.active);
}

TEST(Granular, FreshStateHoldsTheDocumentedStartValues)
{
    const HybridOscState s{};
    EXPECT_EQ(s.grain.seed, 0x6D2B79F5u);
    for (const Grain& g : s.grain.grains) {
        EXPECT_EQ(g.step, 1.0f);
        EXPECT_EQ(g.phaseStep, 1.0f);
        EXPECT_EQ(g.sample.rate, 44100.0f);
        EXPECT_FALSE(g.active);
    }
    EXPECT_FALSE(s.initialized);
}

// Any repaired preset, any crossfade weights and modulation within the
// matrix's reach: the section stays finite and bounded.
TEST(HybridLoop, RandomRepairedPresetsStayFiniteAndBounded)
{
    std::uint32_t x = 0x9E3779B9u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto unit = [&] { return static_cast<float>(next() & 0xFFFFFF) / 16777216.0f; };
    for (int trial = 0; trial < 60; ++trial) {
        HybridHarness h(trial % 2 ? 44100.0f : 96000.0f);
        Preset raw = makePreset();
        auto* bytes = reinterpret_cast<unsigned char*>(&raw.osc);
        for (std::size_t k = 0; k < sizeof raw.osc; ++k)
            bytes[k] = static_cast<unsigned char>(next());
        raw.hybrid = true;
        raw.hardSync = (trial & 1) != 0;
        raw.movement = unit();
        h.target = sanitize(raw);
        h.current = h.target;
        for (unsigned i = 0; i < 3; ++i) {
            // Mid-crossfade weights, as while a source or wave changes.
            float sum = 0.0f;
            for (float& w : h.frame.sourceWeights[i])
                sum += (w = unit());
            for (float& w : h.frame.sourceWeights[i])
                w /= sum;
            for (float& w : h.frame.waveWeights[i])
                w = unit() * 0.5f;
            h.frame.bankFade[i] = unit();
        }
        for (float& m : h.mod)
            m = (unit() - 0.5f) * 2.0f;
        h.voice.hz = 20.0f + unit() * 8000.0f;
        h.voice.filterEnvelope = unit();
        h.voice.velocity = unit();
        h.voice.age = next();
        h.voice.note = static_cast<int>(next() % 128);
        for (int n = 0; n < 3000; ++n) {
            h.frame.lfo = std::sin(static_cast<float>(n) * 0.01f);
            const HybridOutput o = h.tick();
            ASSERT_TRUE(std::isfinite(o.x) && std::isfinite(o.side)) << "trial " << trial << " sample " << n;
            // Trim 2 and level factor 2 allow four times an oscillator's own
            // output, which stays within a few units even with half-weighted
            // waves on top of each other.
            ASSERT_LE(std::fabs(o.x), 16.0f) << "trial " << trial;
            ASSERT_LE(std::fabs(o.side), 16.0f) << "trial " << trial;
        }
    }
}

// Operators with distinct levels, ratios and envelopes, one of them fixed
// when asked.
void operatorSetup(HybridOscillator& o, unsigned algorithm, bool six, bool fixed)
{
    o.fmMode = 1.0f;
    o.algorithm = algorithm;
    o.fmSix = six ? 1.0f : 0.0f;
    o.depth = 2.5f;
    o.feedback = 0.4f;
    for (unsigned k = 0; k < fmOperatorCount; ++k) {
        FmOperator& op = o.operators[k];
        op.level = 0.3f + 0.1f * static_cast<float>(k);
        op.ratio = 1.0f + 0.5f * static_cast<float>(k);
        op.attack = 0.001f * static_cast<float>(k);
        op.decay = 0.004f * static_cast<float>(k + 1);
        op.sustain = 0.2f + 0.1f * static_cast<float>(k);
        op.release = 0.003f;
        op.velocity = 0.5f;
    }
    o.operators[2].fixed = fixed ? 1.0f : 0.0f;
    o.operators[2].frequency = 330.0f;
}

// A frame prepared once for all voices (the engine's way) gives the same
// samples, bit for bit, as a voice working everything out per sample: for
// every source, with modulation, a pitch held and then moving every sample
// (vibrato), through operator attack, decay, sustain and release, a velocity
// change, and a settings change prepared again.
// Settings that exercise every source and the links between oscillators.
struct EquivalenceCase {
    const char* name;
    void (*setup)(HybridHarness& h);
};

const EquivalenceCase equivalenceCases[] = {
    {"fm operators, three oscillators, ring and spread",
     [](HybridHarness& h) {
         for (unsigned i = 0; i < 3; ++i) {
             h.setSource(i, OscSource::FM);
             h.osc(i, [&](HybridOscillator& o) {
                 operatorSetup(o, 2 * i + 1, i != 1, i == 0);
                 o.level = 0.7f;
                 o.tune = 3.0f * static_cast<float>(i);
                 o.fine = 5.0f;
                 o.stereo = 0.5f;
                 o.ring = i == 2 ? 0.5f : 0.0f;
                 o.fmMode = i == 2 ? 0.4f : 1.0f;
             });
         }
     }},
    {"analog unison three with sync and drift",
     [](HybridHarness& h) {
         h.setSource(0, OscSource::Analog);
         h.setSource(1, OscSource::Analog, Wave::Pulse);
         h.osc(1, [](HybridOscillator& o) {
             o.level = 0.8f;
             o.unison = 3.0f;
             o.unisonDetune = 20.0f;
             o.stereo = 0.6f;
             o.sync = 1.0f;
             o.drift = 8.0f;
             o.tune = 7.0f;
         });
     }},
    {"analog unison two",
     [](HybridHarness& h) { h.osc(0, [](HybridOscillator& o) { o.unison = 2.0f; o.unisonDetune = 15.0f; }); }},
    {"fm linked, four operators",
     [](HybridHarness& h) {
         h.setSource(0, OscSource::FM);
         h.osc(0, [](HybridOscillator& o) { o.algorithm = 3; o.depth = 3.0f; o.feedback = 0.2f; });
     }},
    {"wavetable with warp",
     [](HybridHarness& h) {
         h.setSource(0, OscSource::Wavetable);
         h.osc(0, [](HybridOscillator& o) { o.warpMode = 3.0f; o.warp = 0.6f; o.position = 0.3f; o.stereo = 0.4f; });
     }},
    {"granular",
     [](HybridHarness& h) {
         h.setSource(0, OscSource::Granular);
         h.osc(0, [](HybridOscillator& o) {
             o.grainDensity = 30.0f;
             o.grainShape = 1.0f;
             o.grainReverse = 1.0f;
             o.grainPitch = 2.0f;
             o.stereo = 0.5f;
         });
     }},
};

TEST(HybridLoop, PreparedFrameGivesTheSameSamplesAsWorkingItOutPerSample)
{
    for (const EquivalenceCase& c : equivalenceCases) {
        HybridHarness own;
        HybridHarness shared;
        for (HybridHarness* h : {&own, &shared}) {
            c.setup(*h);
            h->voice.velocity = 0.6f;
            h->mod[static_cast<unsigned>(ModTarget::BPitch)] = 0.01f;
            h->mod[static_cast<unsigned>(ModTarget::FmDepth)] = 0.05f;
            h->frame.lfo = 0.2f;
        }
        auto prepare = [&] {
            shared.frame.target = &shared.target;
            shared.frame.current = &shared.current;
            prepareHybridFrame(shared.frame);
            ASSERT_TRUE(shared.frame.planned);
        };
        prepare();
        for (int n = 0; n < 6000; ++n) {
            if (n == 1500) { // a settings change, prepared again
                for (HybridHarness* h : {&own, &shared})
                    for (unsigned i = 0; i < 3; ++i)
                        h->osc(i, [](HybridOscillator& o) {
                            o.operators[1].level *= 0.5f;
                            o.operators[4].ratio = 3.5f;
                            o.depth += 0.5f;
                        });
                prepare();
            }
            if (n == 2500) // a new note at another velocity and pitch
                for (HybridHarness* h : {&own, &shared}) {
                    h->voice.velocity = 0.9f;
                    h->voice.hz = 330.0f;
                    gateHybridOperators(h->state, true);
                }
            if (n == 4500)
                for (HybridHarness* h : {&own, &shared})
                    gateHybridOperators(h->state, false);
            if (n >= 3500) // vibrato
                for (HybridHarness* h : {&own, &shared})
                    h->voice.hz = 330.0f * (1.0f + 0.01f * std::sin(0.003f * static_cast<float>(n)));
            const HybridOutput a = own.tick();
            const HybridOutput b = shared.tick();
            ASSERT_EQ(a.x, b.x) << c.name << " sample " << n;
            ASSERT_EQ(a.side, b.side) << c.name << " sample " << n;
        }
    }
}


// Rendering a block at once gives the same samples, bit for bit, as sample
// after sample: blocks of changing length, with modulation, pitch, filter
// envelope and LFO moving every sample, through a note's operator stages;
// and with the pitch held through each block (it moves between blocks).
TEST(HybridLoop, BlocksGiveTheSameSamplesAsSampleAfterSample)
{
    const unsigned lengths[] = {1, 32, 7, hybridBlockFrames, 19, 2, 32, hybridBlockFrames};
    for (const EquivalenceCase& c : equivalenceCases) {
        for (const auto& [withMatrix, heldPitch] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            HybridHarness single;
            HybridHarness blocks;
            for (HybridHarness* h : {&single, &blocks}) {
                c.setup(*h);
                h->voice.velocity = 0.6f;
                h->frame.target = &h->target;
                h->frame.current = &h->current;
                prepareHybridFrame(h->frame);
                gateHybridOperators(h->state, true);
            }
            float mod[hybridBlockFrames * modTargetCount] = {};
            float hz[hybridBlockFrames];
            float envelope[hybridBlockFrames];
            float lfo[hybridBlockFrames];
            float x[hybridBlockFrames];
            float side[hybridBlockFrames];
            HybridVoiceBlock block;
            block.mod = withMatrix ? mod : nullptr;
            // Only the targets written below may be other than zero.
            block.routed = 0;
            for (ModTarget t : {ModTarget::APitch, ModTarget::BLevel, ModTarget::FmDepth, ModTarget::PulseWidth,
                                ModTarget::WtPosition})
                block.routed |= 1u << static_cast<unsigned>(t);
            block.hz = hz;
            block.pitchHeld = heldPitch;
            block.filterEnvelope = envelope;
            block.lfo = lfo;
            block.velocity = blocks.voice.velocity;
            block.age = blocks.voice.age;
            block.note = blocks.voice.note;
            int n = 0;
            for (unsigned b = 0; n < 8000; ++b) {
                const bool gate = b % 40 == 30; // a release, and 40 blocks later a new note
                block.count = lengths[b % std::size(lengths)];
                for (unsigned k = 0; k < block.count; ++k) {
                    const float t = static_cast<float>(n + static_cast<int>(k));
                    const float pitchTime = heldPitch ? static_cast<float>(n) : t;
                    hz[k] = 220.0f * (1.0f + 0.02f * std::sin(0.002f * pitchTime));
                    envelope[k] = 0.5f + 0.5f * std::sin(0.0007f * t);
                    lfo[k] = std::sin(0.001f * t);
                    float* m = mod + k * modTargetCount;
                    m[static_cast<unsigned>(ModTarget::APitch)] = withMatrix ? 0.02f * lfo[k] : 0.0f;
                    m[static_cast<unsigned>(ModTarget::BLevel)] = withMatrix ? 0.3f * envelope[k] : 0.0f;
                    m[static_cast<unsigned>(ModTarget::FmDepth)] = withMatrix ? 0.1f * lfo[k] : 0.0f;
                    m[static_cast<unsigned>(ModTarget::PulseWidth)] = withMatrix ? 0.2f * lfo[k] : 0.0f;
                    m[static_cast<unsigned>(ModTarget::WtPosition)] = withMatrix ? 0.1f * envelope[k] : 0.0f;
                }
                if (gate)
                    gateHybridOperators(blocks.state, b % 80 == 70);
                renderHybridBlock(blocks.state, blocks.frame, block,
                                  HybridDisplay{&blocks.wtDisplay, blocks.positions}, x, side);
                if (gate)
                    gateHybridOperators(single.state, b % 80 == 70);
                for (unsigned k = 0; k < block.count; ++k, ++n) {
                    std::copy_n(mod + k * modTargetCount, modTargetCount, single.mod);
                    single.voice.hz = hz[k];
                    single.voice.filterEnvelope = envelope[k];
                    single.frame.lfo = lfo[k];
                    const HybridOutput o = single.tick();
                    ASSERT_EQ(o.x, x[k]) << c.name << (withMatrix ? " with matrix" : "")
                                         << (heldPitch ? " held pitch" : "") << " sample " << n;
                    ASSERT_EQ(o.side, side[k]) << c.name << (withMatrix ? " with matrix" : "")
                                               << (heldPitch ? " held pitch" : "") << " sample " << n;
                }
            }
            EXPECT_EQ(single.wtDisplay, blocks.wtDisplay) << c.name;
            for (unsigned i = 0; i < hybridOscillatorCount; ++i)
                EXPECT_EQ(single.positions[i], blocks.positions[i]) << c.name;
        }
    }
}

} // namespace
