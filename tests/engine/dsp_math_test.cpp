// The fast approximations against the C library over the ranges the engine
// feeds them, plus the inputs that must not misbehave (NaN, infinities).
#include "zolt/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zolt {
namespace {

// The largest error found in a sweep and the input where it occurred. Both start at zero, so a
// sweep with no error above zero reports position 0.
struct Sweep {
    double worst = 0.0;
    double at = 0.0;
};

// Evaluates steps + 1 evenly spaced points, both ends included. For example, steps 400000 over
// -20..20 gives a spacing of 1e-4.
template <class Fast, class Exact>
Sweep absoluteError(Fast fast, Exact exact, double from, double to, int steps)
{
    Sweep s;
    for (int i = 0; i <= steps; ++i) {
        const double x = from + (to - from) * i / steps;
        // x is rounded to float before the exact function sees it. Both functions then get the
        // same input, so the error measures only the approximation and not the float rounding of
        // x.
        const double e = std::fabs(static_cast<double>(fast(static_cast<float>(x))) - exact(static_cast<double>(static_cast<float>(x))));
        if (e > s.worst) {
            s.worst = e;
            s.at = x;
        }
    }
    return s;
}

// Like absoluteError, but divides by the exact value, for functions such as tan and exp2 whose
// output spans many magnitudes.
template <class Fast, class Exact>
Sweep relativeError(Fast fast, Exact exact, double from, double to, int steps)
{
    Sweep s;
    for (int i = 0; i <= steps; ++i) {
        const double x = from + (to - from) * i / steps;
        const double want = exact(static_cast<double>(static_cast<float>(x)));
        // Points where the exact result is exactly zero are skipped so the division never uses a
        // zero divisor.
        if (want == 0.0)
            continue;
        const double e = std::fabs((static_cast<double>(fast(static_cast<float>(x))) - want) / want);
        if (e > s.worst) {
            s.worst = e;
            s.at = x;
        }
    }
    return s;
}

// 2π in double, so the reference sine loses no precision to the constant.
constexpr double twoPiD = 6.283185307179586;

TEST(DspMath, SineOfPhaseMatchesLibm)
{
    // Oscillator, LFO and FM phases: a few cycles either side of zero.
    const auto s = absoluteError([](float t) { return fastSin2Pi(t); },
                                 [](double t) { return std::sin(twoPiD * t); }, -20.0, 20.0, 400000);
    EXPECT_LT(s.worst, 1e-6) << "at " << s.at;
    const auto c = absoluteError([](float t) { return fastCos2Pi(t); },
                                 [](double t) { return std::cos(twoPiD * t); }, -2.0, 2.0, 100000);
    EXPECT_LT(c.worst, 1e-6) << "at " << c.at;
}

TEST(DspMath, SineOfRadiansMatchesLibm)
{
    const auto s = absoluteError([](float x) { return fastSin(x); }, [](double x) { return std::sin(x); },
                                 -20.0, 20.0, 400000);
    EXPECT_LT(s.worst, 2e-6) << "at " << s.at;
}

TEST(DspMath, TangentMatchesLibmOverTheFilterRange)
{
    // The filter asks for tan(pi fc / sr) with fc up to 0.4 sr.
    const auto s = relativeError([](float x) { return fastTan(x); }, [](double x) { return std::tan(x); },
                                 1e-5, 0.4 * 3.141592653589793, 200000);
    EXPECT_LT(s.worst, 2e-6) << "at " << s.at;
    // The second range covers negative inputs and values near ±1.5, where tan is about 14. It gets
    // a looser bound than the filter range.
    EXPECT_LT(relativeError([](float x) { return fastTan(x); }, [](double x) { return std::tan(x); }, -1.5, 1.5, 30000).worst, 5e-6);
}

TEST(DspMath, TanhMatchesLibm)
{
    const auto s = absoluteError([](float x) { return fastTanh(x); }, [](double x) { return std::tanh(x); },
                                 -30.0, 30.0, 600000);
    EXPECT_LT(s.worst, 5e-7) << "at " << s.at;
    EXPECT_EQ(fastTanh(0.0f), 0.0f);
    // Saturation never overshoots, even where float rounding lands near 1.
    for (float x = 0.0f; x < 12.0f; x += 1e-4f) {
        ASSERT_LE(fastTanh(x), 1.0f) << x;
        ASSERT_EQ(fastTanh(-x), -fastTanh(x)) << x;
        // fastTanh2 works in place on two values. The second value has the opposite sign and a
        // larger magnitude, so both lanes get different inputs.
        float pair[2] = {x, -3.0f * x};
        fastTanh2(pair);
        ASSERT_NEAR(pair[0], fastTanh(x), 2e-7) << x;
        ASSERT_NEAR(pair[1], fastTanh(-3.0f * x), 2e-7) << x;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float pair[2] = {nan, std::numeric_limits<float>::infinity()};
    fastTanh2(pair);
    EXPECT_TRUE(std::isnan(pair[0]));
    // Infinity saturates to exactly 1 rather than becoming NaN.
    EXPECT_EQ(pair[1], 1.0f);
    EXPECT_EQ(fastTanh(1e6f), 1.0f);
    EXPECT_EQ(fastTanh(-1e6f), -1.0f);
}

TEST(DspMath, Exp2MatchesLibm)
{
    const auto s = relativeError([](float x) { return fastExp2(x); }, [](double x) { return std::exp2(x); },
                                 -60.0, 60.0, 600000);
    EXPECT_LT(s.worst, 5e-7) << "at " << s.at;
    EXPECT_EQ(fastExp2(0.0f), 1.0f);
    EXPECT_EQ(fastExp2(3.0f), 8.0f);
    EXPECT_EQ(fastExp2(-2.0f), 0.25f);
    // A huge argument must not overflow to infinity, and a hugely negative one must not underflow
    // to zero.
    EXPECT_TRUE(std::isfinite(fastExp2(1000.0f)));
    EXPECT_GT(fastExp2(-1000.0f), 0.0f);
}

TEST(DspMath, RoundingHelpers)
{
    EXPECT_EQ(fastFloor(2.5f), 2.0f);
    EXPECT_EQ(fastFloor(-0.25f), -1.0f);
    EXPECT_EQ(fastFloor(-3.0f), -3.0f);
    // 0.99999994f is the largest float below 1, so the floor must not round it up to 1.
    EXPECT_EQ(fastFloor(0.99999994f), 0.0f);
    // This value is exactly representable in float, so the check shows the fraction is still
    // dropped at large magnitudes.
    EXPECT_EQ(fastFloor(1234567.75f), 1234567.0f);
    EXPECT_EQ(fastRound(2.4f), 2.0f);
    EXPECT_EQ(fastRound(-2.6f), -3.0f);
}

TEST(DspMath, NonFiniteInputsStayNonFiniteOrBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN must come out as NaN, not as some in-range number.
    EXPECT_TRUE(std::isnan(fastSin2Pi(nan)));
    EXPECT_TRUE(std::isnan(fastTanh(nan)));
    EXPECT_EQ(fastTanh(inf), 1.0f);
    EXPECT_EQ(fastTanh(-inf), -1.0f);
    EXPECT_TRUE(std::isnan(fastTan(nan)));
}

} // namespace
} // namespace zolt
