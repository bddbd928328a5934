// Fast, portable float approximations of the few transcendental functions the
// audio path calls once or more per voice and sample. The C library versions
// cost 50 to 120 instructions each; these cost 10 to 30 and stay far below
// audibility (errors are checked against the C library in dsp_math_test).
//
// All of them are plain IEEE float arithmetic (no intrinsics, no float to int
// conversions, so a NaN or an infinity never triggers undefined behaviour):
//   fastRound / fastFloor  exact for |x| < 2^22
//   unitFraction(x)        x - floor(x) in 0..1 (0 for NaN and infinities)
//   fastSin2Pi(t)          sin(2 pi t), any finite t with |t| < 2^22; abs error < 1e-6
//   fastSin(x)             sin(x) for radians, |x| < 2^24; abs error < 1e-6 near 0..2 pi
//   fastCos2Pi(t)          cos(2 pi t)
//   fastTan(x)             tan(x) for |x| <= 1.5; relative error < 2e-6
//   fastExp2(x)            2^x, x clamped to -126..126; relative error < 5e-7
//   fastTanh(x)            tanh(x), any x; abs error < 5e-7, never beyond -1..1
//   fastTanh2(x[2])        the same for a pair, in place
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zolt {

inline constexpr float pi = 3.14159265358979323846f;
inline constexpr float twoPi = 6.28318530717958647692f;

namespace detail {
// Adding and removing 1.5 x 2^23 rounds to the nearest integer in float
// arithmetic (ties to even) while |x| < 2^22.
inline constexpr float roundShifter = 12582912.0f;

// sin(x) for x in [-pi/2, pi/2], Taylor to x^11 (tail below 6e-8).
inline float sinQuarter(float x)
{
    const float x2 = x * x;
    float p = -2.5052108e-8f;
    p = p * x2 + 2.7557319e-6f;
    p = p * x2 - 1.9841270e-4f;
    p = p * x2 + 8.3333333e-3f;
    p = p * x2 - 1.6666667e-1f;
    return x + x * x2 * p;
}

} // namespace detail

// Kept in the float registers (compilers turn these into one mask operation).
inline float fastAbs(float x) { return std::fabs(x); }

inline float fastCopySign(float magnitude, float sign) { return std::copysign(magnitude, sign); }

inline float fastRound(float x)
{
    return (x + detail::roundShifter) - detail::roundShifter;
}

inline float fastFloor(float x)
{
    const float r = fastRound(x);
    return r > x ? r - 1.0f : r;
}

// The fractional part of a phase, 0 <= result < 1; NaN, infinities and a
// value that rounds up to 1 give 0.
inline float unitFraction(float x)
{
    const float f = x - fastFloor(x);
    return f >= 0.0f && f < 1.0f ? f : 0.0f;
}

// sin(2 pi t): t is a phase in cycles.
inline float fastSin2Pi(float t)
{
    const float r = t - fastRound(t);                // -0.5 .. 0.5
    const float a = fastAbs(r);
    const float folded = 0.25f - fastAbs(a - 0.25f);  // sin(2 pi a) = sin(2 pi (0.5 - a))
    return fastCopySign(detail::sinQuarter(folded * twoPi), r);
}

inline float fastCos2Pi(float t) { return fastSin2Pi(t + 0.25f); }

inline float fastSin(float x) { return fastSin2Pi(x * (1.0f / twoPi)); }

// tan(x) for |x| <= 1.5 (the filter asks for at most 0.4 pi): the [7/6]
// Pade approximant, relative error below 4e-10 up to 0.4 pi and 2e-8 at 1.5
// before float rounding.
inline float fastTan(float x)
{
    const float x2 = x * x;
    const float num = ((378.0f - x2) * x2 - 17325.0f) * x2 + 135135.0f;
    const float den = ((3150.0f - 28.0f * x2) * x2 - 62370.0f) * x2 + 135135.0f;
    return x * num / den;
}

inline float fastExp2(float x)
{
    // Written so the compiler can use min/max instructions; NaN passes.
    x = x < -126.0f ? -126.0f : x;
    x = x > 126.0f ? 126.0f : x;
    const float big = x + detail::roundShifter;
    const float k = big - detail::roundShifter;
    const float f = x - k; // -0.5 .. 0.5
    // The low mantissa bits of big hold k in two's complement.
    const std::uint32_t ki = std::bit_cast<std::uint32_t>(big) - std::bit_cast<std::uint32_t>(detail::roundShifter);
    constexpr float ln2 = 0.69314718f;
    const float y = f * ln2;
    float p = 1.9841270e-4f; // e^y by Taylor to y^7 (tail below 6e-9)
    p = p * y + 1.3888889e-3f;
    p = p * y + 8.3333333e-3f;
    p = p * y + 4.1666667e-2f;
    p = p * y + 1.6666667e-1f;
    p = p * y + 0.5f;
    p = p * y + 1.0f;
    p = p * y + 1.0f;
    return p * std::bit_cast<float>((ki + 127u) << 23);
}

// The numerator P(u) and denominator Q(u) of fastTanh's fit, by Horner's rule.
inline float tanhNumerator(float u)
{
    return (((1.3184076e-8f * u + 2.0471716e-5f) * u + 3.4865746e-3f) * u + 1.3373191e-1f) * u + 9.9999991e-1f;
}
inline float tanhDenominator(float u)
{
    return (((7.7026008e-7f * u + 3.2713737e-4f) * u + 2.5841951e-2f) * u + 4.6706488e-1f) * u + 1.0f;
}

// tanh(|x|) as |x| P(x^2) / Q(x^2), a rational fit with both polynomials
// of degree 4 in x^2 over 0..9 (fit error below 2e-8; float rounding brings
// it to about 4e-7). Beyond 9 tanh rounds to 1 in float. One division and
// no exponential: about half the cost of the 1 - 2 / (e^2x + 1) form.
inline float fastTanh(float x)
{
    const float ax = fastAbs(x);
    const float a = ax > 9.0f ? 9.0f : ax; // NaN passes
    const float u = a * a;
    const float y = a * tanhNumerator(u) / tanhDenominator(u);
    return fastCopySign(y > 1.0f ? 1.0f : y, x); // rounding may pass 1 by an ulp
}

// fastTanh of two values in place, written lane by lane so the compiler can
// run both in one vector (the stereo stages call it for left and right).
inline void fastTanh2(float (&x)[2])
{
    float a[2], p[2], q[2];
    for (int i = 0; i < 2; ++i) {
        const float ax = fastAbs(x[i]);
        a[i] = ax > 9.0f ? 9.0f : ax; // NaN passes
    }
    for (int i = 0; i < 2; ++i) {
        const float u = a[i] * a[i];
        p[i] = tanhNumerator(u);
        q[i] = tanhDenominator(u);
    }
    for (int i = 0; i < 2; ++i) {
        const float y = a[i] * p[i] / q[i];
        x[i] = fastCopySign(y > 1.0f ? 1.0f : y, x[i]);
    }
}

} // namespace zolt
