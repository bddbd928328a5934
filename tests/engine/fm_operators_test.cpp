// FM sources of the hybrid oscillators: the algorithm graphs, and that the
// compiled operator routines follow them.
#include "hybrid_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zolt;
using zolt::test::HybridHarness;

namespace {

// The algorithm table as the instrument's documentation gives it:
// "j<-k+l" edges separated by ", " and the carriers.
struct GraphText {
    const char* name;
    const char* four;
    const char* fourCarriers;
    const char* six;
    const char* sixCarriers;
};

const GraphText graphTable[fmAlgorithmCount] = {
    {"STACK", "1<-2, 2<-3, 3<-4", "1", "1<-2, 2<-3, 3<-4, 4<-5, 5<-6", "1"},
    {"PAIRS", "1<-2, 3<-4", "1, 3", "1<-2, 3<-4, 5<-6", "1, 3, 5"},
    {"FAN", "1<-2+3+4", "1", "1<-2+3+4+5+6", "1"},
    {"ADDITIVE", "", "1, 2, 3, 4", "", "1, 2, 3, 4, 5, 6"},
    {"TWIN STACK", "1<-2, 2<-3", "1, 4", "1<-2, 2<-3, 4<-5, 5<-6", "1, 4"},
    {"BRANCH", "1<-2+3, 2<-4", "1", "1<-2+3, 2<-4, 3<-5, 5<-6", "1"},
    {"CASCADE", "1<-2, 2<-3+4", "1", "1<-2, 2<-3+4, 3<-5, 4<-6", "1"},
    {"SPLIT BELL", "1<-2, 3<-4", "1, 3", "1<-2, 2<-5, 3<-4, 4<-6", "1, 3"},
};

FmGraph parseGraph(const std::string& edges, const std::string& carriers)
{
    FmGraph g{};
    std::size_t i = 0;
    while (i < edges.size()) {
        const unsigned target = static_cast<unsigned>(edges[i] - '0');
        i += 3; // "j<-"
        while (i < edges.size() && edges[i] != ',') {
            if (edges[i] >= '1' && edges[i] <= '6')
                g.input[target - 1] |= 1u << (edges[i] - '1');
            ++i;
        }
        i += 2; // ", "
    }
    for (char ch : carriers)
        if (ch >= '1' && ch <= '6')
            g.carriers |= 1u << (ch - '1');
    return g;
}

TEST(FmGraph, EveryAlgorithmAndOperatorCountMatchesTheTable)
{
    for (unsigned a = 0; a < fmAlgorithmCount; ++a) {
        SCOPED_TRACE(graphTable[a].name);
        EXPECT_STREQ(fmAlgorithmText(a), graphTable[a].name);
        for (unsigned count : {4u, 6u}) {
            const bool six = count == 6;
            const FmGraph want = parseGraph(six ? graphTable[a].six : graphTable[a].four,
                                            six ? graphTable[a].sixCarriers : graphTable[a].fourCarriers);
            const FmGraph got = fmGraph(a, count);
            for (unsigned j = 0; j < fmOperatorCount; ++j)
                EXPECT_EQ(got.input[j], want.input[j]) << "operator " << j + 1 << ", " << count << " operators";
            EXPECT_EQ(got.carriers, want.carriers) << count << " operators";
            // Operators beyond the count never take part.
            const std::uint32_t used = (1u << count) - 1;
            EXPECT_EQ(got.carriers & ~used, 0u);
            for (unsigned j = 0; j < fmOperatorCount; ++j)
                EXPECT_EQ(got.input[j] & ~used, 0u);
        }
    }
    // Out-of-range algorithms play the last one.
    EXPECT_EQ(fmGraph(12, 6).carriers, fmGraph(7, 6).carriers);
    EXPECT_EQ(fmGraph(12, 6).input, fmGraph(7, 6).input);
}

// Operator-mode FM oscillator 1 alone, with chosen operators at level 1 and
// the rest silent; returns a few hundred samples.
std::vector<float> operatorRun(unsigned algorithm, bool six, std::uint32_t enabled, float depth = 3.0f)
{
    HybridHarness h;
    h.setSource(0, OscSource::FM);
    h.osc(0, [&](HybridOscillator& o) {
        o.fmMode = 1.0f;
        o.algorithm = algorithm;
        o.fmSix = six ? 1.0f : 0.0f;
        o.depth = depth;
        o.feedback = 0.0f;
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            o.operators[k].level = (enabled >> k & 1u) ? 1.0f : 0.0f;
            o.operators[k].ratio = 1.0f + 0.37f * static_cast<float>(k);
        }
    });
    return h.render(400);
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// With only operators j and k sounding, the output is the plain sum of the
// two alone exactly when neither modulates the other on the way to a
// carrier; a modulation edge makes it non-linear. Checking every pair proves
// the compiled routines use the same edges and carriers as fmGraph.
TEST(FmOperators, EveryCompiledGraphFollowsFmGraph)
{
    for (unsigned a = 0; a < fmAlgorithmCount; ++a) {
        for (unsigned count : {4u, 6u}) {
            const FmGraph g = fmGraph(a, count);
            for (unsigned j = 0; j < count; ++j) {
                const std::vector<float> alone = operatorRun(a, count == 6, 1u << j);
                const bool heard = (g.carriers >> j & 1u) != 0;
                float peak = 0.0f;
                for (float v : alone)
                    peak = std::max(peak, std::fabs(v));
                EXPECT_EQ(peak > 0.05f, heard) << "algorithm " << a << " count " << count << " op " << j + 1;
                for (unsigned k = j + 1; k < count; ++k) {
                    const std::vector<float> other = operatorRun(a, count == 6, 1u << k);
                    const std::vector<float> both = operatorRun(a, count == 6, (1u << j) | (1u << k));
                    std::vector<float> sum(both.size());
                    for (std::size_t n = 0; n < sum.size(); ++n)
                        sum[n] = alone[n] + other[n];
                    const bool kFeedsHeardJ = (g.input[j] >> k & 1u) && heard;
                    const bool jFeedsHeardK = (g.input[k] >> j & 1u) && (g.carriers >> k & 1u);
                    const bool coupled = kFeedsHeardJ || jFeedsHeardK;
                    const float d = maxDifference(both, sum);
                    if (coupled)
                        EXPECT_GT(d, 0.05f) << "algorithm " << a << " count " << count << " ops " << j + 1 << "," << k + 1;
                    else
                        EXPECT_LT(d, 1e-5f) << "algorithm " << a << " count " << count << " ops " << j + 1 << "," << k + 1;
                }
            }
        }
    }
}

// Phase of oscillator 1 at the start of a note with default start settings.
constexpr float startPhase = 0.0f;

TEST(FmLinked, DepthZeroStackAndAdditiveArePureSines)
{
    for (unsigned algorithm : {0u, 3u}) {
        for (float six : {0.0f, 1.0f}) {
            HybridHarness h;
            h.setSource(0, OscSource::FM);
            h.osc(0, [&](HybridOscillator& o) {
                o.algorithm = algorithm;
                o.fmSix = six;
                o.depth = 0.0f;
                o.feedback = 0.0f;
            });
            const float hz = 330.0f;
            h.voice.hz = hz;
            const std::vector<float> x = h.render(2000);
            float err = 0.0f;
            if (algorithm == 0) {
                for (std::size_t n = 0; n < x.size(); ++n) {
                    const double want = std::sin(2.0 * M_PI * (startPhase + hz * static_cast<double>(n) / 48000.0));
                    err = std::max(err, static_cast<float>(std::fabs(x[n] - want)));
                }
                EXPECT_LT(err, 1e-3f) << "STACK, six " << six;
            } else {
                // ADDITIVE at depth 0 is operator 1 alone (four operators) or
                // the mean of six sines; with four it is exactly the sine.
                if (six == 0.0f) {
                    for (std::size_t n = 0; n < x.size(); ++n) {
                        const double want = std::sin(2.0 * M_PI * hz * static_cast<double>(n) / 48000.0);
                        err = std::max(err, static_cast<float>(std::fabs(x[n] - want)));
                    }
                    EXPECT_LT(err, 1e-3f) << "ADDITIVE four operators";
                }
            }
        }
    }
}

// The operators' table sine against the C library, read at the exact phase
// the operator held: the table's error stays far below audibility.
TEST(FmLinked, TableSineFollowsTheLibrarySineClosely)
{
    HybridHarness h;
    h.setSource(0, OscSource::FM);
    h.osc(0, [](HybridOscillator& o) {
        o.algorithm = 3; // ADDITIVE, four operators, depth 0: operator 1 alone
        o.depth = 0.0f;
        o.feedback = 0.0f;
    });
    h.voice.hz = 1234.567f; // many distinct phases over the run
    double worst = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const double phase = h.state[0].phase[0];
        const float x = h.tick().x;
        if (n > 0) // the first sample sets the start phases
            worst = std::max(worst, std::fabs(static_cast<double>(x) - std::sin(2.0 * M_PI * phase)));
    }
    EXPECT_LT(worst, 5e-7);
}

TEST(FmLinked, DepthAddsHarmonicsAndFeedbackChangesTheTone)
{
    auto run = [](float depth, float feedback) {
        HybridHarness h;
        h.setSource(0, OscSource::FM);
        h.osc(0, [&](HybridOscillator& o) {
            o.algorithm = 0;
            o.depth = depth;
            o.feedback = feedback;
        });
        h.voice.filterEnvelope = 1.0f; // full envelope: depth unscaled
        return h.render(1000);
    };
    const std::vector<float> plain = run(0.0f, 0.0f);
    const std::vector<float> deep = run(4.0f, 0.0f);
    const std::vector<float> fed = run(4.0f, 0.9f);
    EXPECT_GT(maxDifference(plain, deep), 0.3f);
    EXPECT_GT(maxDifference(deep, fed), 0.05f);
    for (float v : fed)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f + 1e-5f);
}

TEST(FmOperators, AllLevelsZeroIsSilentAndOperatorOneAloneIsASine)
{
    const std::vector<float> silent = operatorRun(0, true, 0);
    for (float v : silent)
        EXPECT_EQ(v, 0.0f);

    // Operator 1 alone at ratio 1 in every algorithm where it is a carrier
    // (it is in all of them).
    for (unsigned a = 0; a < fmAlgorithmCount; ++a) {
        HybridHarness h;
        h.setSource(0, OscSource::FM);
        h.osc(0, [&](HybridOscillator& o) {
            o.fmMode = 1.0f;
            o.algorithm = a;
            o.depth = 5.0f;
            for (unsigned k = 0; k < fmOperatorCount; ++k)
                o.operators[k].level = k == 0 ? 1.0f : 0.0f;
            o.operators[0].ratio = 1.0f;
        });
        const std::vector<float> x = h.render(1000);
        // Carriers are averaged; ADDITIVE with four operators divides by
        // 1 + 3 depth / 4 instead. Either way the shape is a sine at the pitch.
        const FmGraph g = fmGraph(a, 4);
        const float scale = a == 3 ? 1.0f / (1.0f + 0.75f * 5.0f) : 1.0f / static_cast<float>(std::popcount(g.carriers));
        float err = 0.0f;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double want = scale * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(n) / 48000.0);
            err = std::max(err, static_cast<float>(std::fabs(x[n] - want)));
        }
        EXPECT_LT(err, 1e-3f) << "algorithm " << a;
    }
}

TEST(FmOperators, FixedFrequencyOperatorIgnoresTheNote)
{
    auto run = [](float hz) {
        HybridHarness h;
        h.setSource(0, OscSource::FM);
        h.osc(0, [](HybridOscillator& o) {
            o.fmMode = 1.0f;
            o.algorithm = 3; // ADDITIVE: every operator heard
            o.depth = 0.0f;
            for (unsigned k = 0; k < fmOperatorCount; ++k)
                o.operators[k].level = k == 0 ? 1.0f : 0.0f;
            o.operators[0].fixed = 1.0f;
            o.operators[0].frequency = 500.0f;
        });
        h.voice.hz = hz;
        return h.render(800);
    };
    const std::vector<float> low = run(110.0f);
    const std::vector<float> high = run(880.0f);
    EXPECT_EQ(maxDifference(low, high), 0.0f);
    float err = 0.0f;
    for (std::size_t n = 0; n < low.size(); ++n)
        err = std::max(err, static_cast<float>(std::fabs(low[n] - std::sin(2.0 * M_PI * 500.0 * n / 48000.0))));
    EXPECT_LT(err, 1e-3f);
}

TEST(FmOperators, EnvelopesAndVelocityShapeTheOperators)
{
    HybridHarness h;
    h.setSource(0, OscSource::FM);
    h.osc(0, [](HybridOscillator& o) {
        o.fmMode = 1.0f;
        o.algorithm = 3;
        o.depth = 0.0f;
        for (unsigned k = 0; k < fmOperatorCount; ++k)
            o.operators[k].level = k == 0 ? 1.0f : 0.0f;
        o.operators[0].attack = 0.01f; // 480 samples at 48 kHz
        o.operators[0].velocity = 1.0f;
    });
    h.voice.velocity = 0.5f;
    const std::vector<float> x = h.render(2000);
    float early = 0.0f, late = 0.0f;
    for (std::size_t n = 0; n < 100; ++n)
        early = std::max(early, std::fabs(x[n]));
    for (std::size_t n = 1000; n < 2000; ++n)
        late = std::max(late, std::fabs(x[n]));
    EXPECT_LT(early, 0.15f);               // still in the attack
    EXPECT_NEAR(late, 0.5f, 0.01f);        // full envelope x velocity 0.5

    // Gating off releases the operators with the voice.
    gateHybridOperators(h.state, false);
    const std::vector<float> tail = h.render(48000 / 10 + 100); // release 0.1 s
    for (std::size_t n = tail.size() - 50; n < tail.size(); ++n)
        EXPECT_EQ(tail[n], 0.0f);
}

TEST(FmOperators, ModeGlidesBetweenLinkedAndOperators)
{
    auto run = [](float mode) {
        HybridHarness h;
        h.setSource(0, OscSource::FM);
        h.osc(0, [&](HybridOscillator& o) {
            o.fmMode = mode;
            o.algorithm = 1;
            o.depth = 3.0f;
        });
        h.voice.filterEnvelope = 0.5f;
        return h.render(500);
    };
    const std::vector<float> linked = run(0.0f);
    const std::vector<float> ops = run(1.0f);
    const std::vector<float> half = run(0.5f);
    ASSERT_GT(maxDifference(linked, ops), 0.1f);
    for (std::size_t n = 0; n < half.size(); ++n)
        EXPECT_NEAR(half[n], 0.5f * linked[n] + 0.5f * ops[n], 1e-5f);
}

TEST(FmOperators, PublicEntryPointsAgreeWithTheVoiceLoop)
{
    HybridOscillator p = defaultHybridOscillators()[0];
    p.source = OscSource::FM;
    p.algorithm = 5;
    p.fmSix = 1.0f;
    p.depth = 2.5f;
    HybridOscState a{};
    HybridOscState b{};
    for (Envelope& e : b.operatorEnvelope)
        e.gate(true);
    for (int n = 0; n < 300; ++n) {
        const float linked = fmFourOperator(a, p, 300.0f, 2.5f, 48000.0f);
        ASSERT_TRUE(std::isfinite(linked));
        ASSERT_LE(std::fabs(linked), 1.0f + 1e-6f);
    }
    p.fmMode = 1.0f;
    float peak = 0.0f;
    for (int n = 0; n < 300; ++n)
        peak = std::max(peak, std::fabs(fmHybridOperator(b, p, 300.0f, 1.0f, 2.5f, 1.0f, 48000.0f)));
    EXPECT_GT(peak, 0.5f);
}

// Operator envelope amounts worked out once per frame for all voices give
// the same samples as every voice working them out itself, through attack,
// decay, sustain and release.
TEST(FmOperators, SharedEnvelopeRatesMatchPerVoiceOnes)
{
    HybridHarness own;
    HybridHarness shared;
    for (HybridHarness* h : {&own, &shared}) {
        for (unsigned i = 0; i < 3; ++i) {
            h->setSource(i, OscSource::FM);
            h->osc(i, [&](HybridOscillator& o) {
                o.level = 0.5f;
                o.fmMode = i == 2 ? 0.5f : 1.0f; // oscillator 3 half way between the modes
                o.fmSix = i == 1 ? 0.0f : 1.0f;
                o.algorithm = 2 * i + 1;
                o.depth = 2.0f;
                o.feedback = 0.4f;
                for (unsigned k = 0; k < fmOperatorCount; ++k) {
                    FmOperator& op = o.operators[k];
                    op.level = 0.9f;
                    op.attack = 0.002f * static_cast<float>(k + i);
                    op.decay = 0.01f * static_cast<float>(k + 1);
                    op.sustain = 0.1f * static_cast<float>(k + 2);
                    op.release = 0.005f * static_cast<float>(k + 1);
                    op.velocity = 0.5f;
                }
            });
        }
        h->voice.velocity = 0.7f;
    }
    prepareOperatorRates(shared.frame); // no preset yet: nothing to work out
    EXPECT_FALSE(shared.frame.operatorRatesReady);
    shared.frame.current = &shared.current;
    prepareOperatorRates(shared.frame);
    ASSERT_TRUE(shared.frame.operatorRatesReady);
    for (int n = 0; n < 4000; ++n) {
        if (n == 2000) {
            gateHybridOperators(own.state, false);
            gateHybridOperators(shared.state, false);
        }
        const HybridOutput a = own.tick();
        const HybridOutput b = shared.tick();
        ASSERT_EQ(a.x, b.x) << n;
        ASSERT_EQ(a.side, b.side) << n;
    }
}

} // namespace
