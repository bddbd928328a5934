// FM oscillator of the hybrid section: four or six sine operators in one of
// eight graphs, either linked to one ratio or as independent operators with
// their own envelopes. Each (algorithm, operator count) pair is compiled into
// its own straight-line routine from the constant graph, so the per-sample
// cost is a handful of table sines with no loops over bitmasks. Over a block
// the operator mode runs operator by operator: all but the feedback operator
// as vector loops over the block's samples.
#include "hybrid_math.h"
#include "hybrid_sources.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace zolt {

namespace {

using hybrid_detail::advancePhase;
using hybrid_detail::BlockRow;
using hybrid_detail::OperatorBlock;

constexpr float invTwoPi = 0.15915494309189535f;
constexpr float maxDepth = 16.0f;
constexpr float feedbackScale = 4.0f; // radians of phase per unit of feedback x previous output

// ---- table sine -------------------------------------------------------------
// The operators spend most of their time in sines. A table of 4096 steps per
// cycle read at the nearest step and continued along the tangent there (error
// below 3e-7, far under audibility) costs about a third of the polynomial.

constexpr unsigned sineSteps = 4096;

constexpr double seriesSin(double x)
{
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n < 24; ++n) {
        term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// Entry i: sin(2 pi i / steps) and the slope there per step, so a read is
// one multiply-add.
struct SineTable {
    struct Step {
        float value;
        float slope;
    };
    Step v[sineSteps];
};

constexpr SineTable makeSineTable()
{
    SineTable t{};
    constexpr double twoPiD = 6.283185307179586476925;
    constexpr double quarter = twoPiD / 4.0;
    for (unsigned i = 0; i < sineSteps; ++i) {
        // Angles folded into -pi..pi keep the series short and exact.
        double angle = static_cast<double>(i) / sineSteps * twoPiD;
        if (angle > twoPiD / 2.0)
            angle -= twoPiD;
        double cosAngle = angle + quarter;
        if (cosAngle > twoPiD / 2.0)
            cosAngle -= twoPiD;
        t.v[i] = {static_cast<float>(seriesSin(angle)), static_cast<float>(seriesSin(cosAngle) * twoPiD / sineSteps)};
    }
    return t;
}

constexpr SineTable sineTable = makeSineTable();

// sin(2 pi t) for a phase t in cycles. Adding 1.5 x 2^23 rounds t x 4096 to
// the nearest step and leaves that step, modulo 4096, in the low bits of the
// sum: reading the bits (instead of converting a float to an integer) keeps
// every index in range whatever the input. d (-0.5..0.5) is the remainder.
inline float sineTurns(float t)
{
    const float scaled = t * static_cast<float>(sineSteps);
    const float big = scaled + detail::roundShifter;
    const float d = scaled - (big - detail::roundShifter);
    const SineTable::Step& e = sineTable.v[std::bit_cast<std::uint32_t>(big) & (sineSteps - 1)];
    return e.value + d * e.slope;
}

// Calls f(integral_constant<K>) for K = 0 .. Count-1, unrolled.
template <unsigned Count, class F>
inline void forEachOperator(F&& f)
{
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (f(std::integral_constant<unsigned, static_cast<unsigned>(K)>{}), ...);
    }(std::make_index_sequence<Count>{});
}

// ---- graph evaluation -------------------------------------------------------

// Operator k's output as out(k): from one sample's outputs, or from the
// rows of a block at sample n.
struct SampleOutputs {
    const float* o;
    float operator()(unsigned k) const { return o[k]; }
};

struct BlockOutputs {
    const BlockRow* rows;
    unsigned n;
    float operator()(unsigned k) const { return rows[k][n]; }
};

// Sum of the outputs whose bits are set in Mask, lowest operator first.
template <std::uint32_t Mask, class Out>
[[gnu::always_inline]] inline float sumOf(const Out& out)
{
    if constexpr (Mask == 0) {
        return 0.0f;
    } else {
        constexpr unsigned k = static_cast<unsigned>(std::countr_zero(Mask));
        constexpr std::uint32_t rest = Mask & (Mask - 1);
        if constexpr (rest == 0)
            return out(k);
        else
            return out(k) + sumOf<rest>(out);
    }
}

constexpr unsigned fanAlgorithm = 2;
constexpr unsigned additiveAlgorithm = 3;

// Evaluates operator J and then every lower one: modulators always carry a
// higher number than the operators they feed, so each input is ready.
// depthTurns scales the modulator sum, feedbackTurns is added to the last
// operator's phase; amp[J x AmpStride] (when Weighted) multiplies operator
// J's output.
template <unsigned Alg, unsigned Count, bool Weighted, unsigned J, unsigned AmpStride = 1>
inline void evaluateFrom(float* o, const float* phase, const float* amp, float depthTurns, float feedbackTurns)
{
    constexpr std::uint32_t inputs = fmGraph(Alg, Count).input[J];
    float arg = phase[J];
    if constexpr (inputs != 0) {
        float sum = sumOf<inputs>(SampleOutputs{o});
        if constexpr (Alg == fanAlgorithm && J == 0)
            sum *= 1.0f / static_cast<float>(Count - 1);
        arg += depthTurns * sum;
    }
    if constexpr (J == Count - 1)
        arg += feedbackTurns;
    float v = sineTurns(arg);
    if constexpr (Weighted)
        v *= amp[J * AmpStride];
    o[J] = v;
    if constexpr (J > 0)
        evaluateFrom<Alg, Count, Weighted, J - 1, AmpStride>(o, phase, amp, depthTurns, feedbackTurns);
}

// The heard result: the mean of the carriers, except four-operator ADDITIVE,
// where the depth fades operators 2..4 in.
template <unsigned Alg, unsigned Count, class Out>
[[gnu::always_inline]] inline float carrierMix(const Out& out, float depth)
{
    if constexpr (Alg == additiveAlgorithm && Count == 4) {
        const float q = 0.25f * depth;
        return (out(0) + q * (out(1) + out(2) + out(3))) / (1.0f + 3.0f * q);
    } else {
        constexpr std::uint32_t carriers = fmGraph(Alg, Count).carriers;
        constexpr float scale = 1.0f / static_cast<float>(std::popcount(carriers));
        return sumOf<carriers>(out) * scale;
    }
}

// ---- linked mode ------------------------------------------------------------

// count samples; hz, depth, feedback and ratio per sample. The phases and
// the feedback stay in locals for the whole block.
template <unsigned Alg, unsigned Count>
void linkedBlock(HybridOscState& s, const float* feedback, const float* ratio, const float* hz, const float* depth,
                 float invRate, unsigned count, float* out)
{
    float phase[fmOperatorCount];
    forEachOperator<Count>([&](auto k) { phase[k] = s.phase[k]; });
    float previous = s.previous;
    constexpr float multiple[fmOperatorCount] = {0.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (unsigned n = 0; n < count; ++n) {
        const float d = clampOrLow(depth[n], 0.0f, maxDepth);
        float o[fmOperatorCount];
        evaluateFrom<Alg, Count, false, Count - 1>(o, phase, nullptr, d * invTwoPi,
                                                   feedbackScale * invTwoPi * feedback[n] * previous);
        previous = o[Count - 1];
        out[n] = carrierMix<Alg, Count>(SampleOutputs{o}, d);

        const float base = hz[n] * invRate;
        const float step = base * ratio[n];
        forEachOperator<Count>([&](auto k) {
            const float inc = k == 0 ? base : step * multiple[k];
            phase[k] = advancePhase(phase[k], clampOrLow(inc, 1e-7f, 0.45f));
        });
    }
    forEachOperator<Count>([&](auto k) { s.phase[k] = phase[k]; });
    s.previous = previous;
}

template <unsigned Alg, unsigned Count>
float linkedRoutine(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float invRate)
{
    float out;
    linkedBlock<Alg, Count>(s, &c.feedback, &c.ratio, &hz, &depth, invRate, 1, &out);
    return out;
}

// ---- operator mode ----------------------------------------------------------

// Rates: the operator envelopes' per-sample amounts worked out by the caller
// for all voices, or null to work them out here.
template <unsigned Alg, unsigned Count, bool SharedRates>
inline float operatorCore(HybridOscState& s, const HybridOscillator& c, const EnvelopeRates* rates, float hz,
                          float depth, float velocity, float rate, float invRate)
{
    float amp[fmOperatorCount];
    const float quiet = 1.0f - velocity;
    forEachOperator<Count>([&](auto k) {
        const FmOperator& op = c.operators[k];
        Envelope& e = s.operatorEnvelope[k];
        float env;
        if constexpr (SharedRates) {
            env = e.tick(rates[k]);
        } else {
            // A held envelope already at its sustain level would only store
            // that level again; skip working out the amounts then.
            env = e.stage() == Envelope::Sustain && e.value() == op.sustain
                      ? op.sustain
                      : e.tick(ADSRSettings{op.attack, op.decay, op.sustain, op.release}, rate);
        }
        // level x (1 - sensitivity + sensitivity x velocity)
        amp[k] = op.level * (1.0f - op.velocity * quiet) * env;
    });
    const float d = clampOrLow(depth, 0.0f, maxDepth);
    float o[fmOperatorCount];
    evaluateFrom<Alg, Count, true, Count - 1>(o, s.operatorPhase.data(), amp, d * invTwoPi,
                                               feedbackScale * invTwoPi * c.feedback * s.operatorPrevious);
    s.operatorPrevious = o[Count - 1];
    const float out = carrierMix<Alg, Count>(SampleOutputs{o}, d);

    const float base = hz * invRate;
    forEachOperator<Count>([&](auto k) {
        const FmOperator& op = c.operators[k];
        const float inc = op.fixed >= 0.5f ? op.frequency * invRate : base * op.ratio;
        s.operatorPhase[k] = advancePhase(s.operatorPhase[k], clampOrLow(inc, 1e-7f, 0.45f));
    });
    return out;
}

template <unsigned Alg, unsigned Count>
float operatorRoutine(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float velocity,
                      float rate, float invRate)
{
    return operatorCore<Alg, Count, false>(s, c, nullptr, hz, depth, velocity, rate, invRate);
}

template <unsigned Alg, unsigned Count>
float operatorRatesRoutine(HybridOscState& s, const HybridOscillator& c, const EnvelopeRates* rates, float hz,
                           float depth, float velocity, float invRate)
{
    return operatorCore<Alg, Count, true>(s, c, rates, hz, depth, velocity, 0.0f, invRate);
}

// Remakes the voice's operator scales for a new frame epoch or velocity:
// level x (1 - sensitivity + sensitivity x velocity), as operatorCore has it.
[[gnu::noinline]] void refreshOperatorScales(HybridOscState& s, const HybridOscSettings& r, float velocity,
                                             std::uint32_t epoch)
{
    const float quiet = 1.0f - velocity;
    for (unsigned k = 0; k < fmOperatorCount; ++k)
        s.operatorScale[k] = r.scaleLevel[k][0] * (1.0f - r.scaleVelocity[k][0] * quiet);
    s.operatorEpoch = epoch;
    s.operatorVelocity = velocity;
    s.operatorsHeld = false;
    s.operatorHz = -1.0f; // the kept steps below are stale
}

// ---- operator mode over a block ---------------------------------------------

// Operator J and then every lower one below the feedback operator, each over
// the whole block: within a sample an operator reads only higher ones, and
// nothing but the feedback operator reads an earlier sample, so every
// operator's samples are independent of each other and run as one vector
// loop. The arithmetic of each sample is that of evaluateFrom.
// amp[k][n x AmpStride]: operator k's amplitude (AmpStride 0: held).
template <unsigned Alg, unsigned Count, unsigned J, unsigned AmpStride>
[[gnu::always_inline]] inline void evaluateBlockFrom(BlockRow* o, const BlockRow* phase, const BlockRow* amp,
                                                     const float* depthTurns, unsigned count)
{
    constexpr std::uint32_t inputs = fmGraph(Alg, Count).input[J];
    float* const out = o[J];
    const float* const p = phase[J];
    const float* const a = amp[J];
    const float held = a[0]; // the amplitude while held (the stores below may not touch it)
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        float arg = p[n];
        if constexpr (inputs != 0) {
            float sum = sumOf<inputs>(BlockOutputs{o, n});
            if constexpr (Alg == fanAlgorithm && J == 0)
                sum *= 1.0f / static_cast<float>(Count - 1);
            arg += depthTurns[n] * sum;
        }
        out[n] = sineTurns(arg) * (AmpStride == 0 ? held : a[n * AmpStride]);
    }
    if constexpr (J > 0)
        evaluateBlockFrom<Alg, Count, J - 1, AmpStride>(o, phase, amp, depthTurns, count);
}

// Whether hz[n] / rate x every ratio from smallest to largest lies inside
// the limits of an operator's step (1e-7 .. 0.45) for all count samples.
inline bool stepsInRange(const float* hz, float invRate, float minRatio, float maxRatio, unsigned count)
{
    unsigned outside = 0;
#pragma omp simd reduction(+ : outside)
    for (unsigned n = 0; n < count; ++n) {
        const float base = hz[n] * invRate;
        outside += base * maxRatio <= 0.45f && base * minRatio >= 1e-7f ? 0u : 1u;
    }
    return outside == 0;
}

// The operator mode with the plan and settings of a prepared frame, count
// samples with hz and depth per sample: the same samples as operatorCore,
// with the per-frame amounts read from the settings and, while every
// envelope holds its sustain level, the amplitudes kept by the voice. The
// phases of every sample are worked out first; the feedback operator then
// runs sample after sample (fmFeedbackChains), and each other operator over
// the whole block at once (operatorsEnd).
template <unsigned Alg, unsigned Count>
void operatorsBegin(HybridOscState& s, const HybridOscSettings& r, const HybridOscPlan& plan, const float* hz,
                    bool pitchHeld, bool moving, const float* depth, float velocity, float invRate,
                    std::uint32_t epoch, unsigned count, float* feedbackTurns, OperatorBlock& b)
{
    static_assert(fmGraph(Alg, Count).input[Count - 1] == 0, "the feedback operator has no modulator");
    if (s.operatorEpoch != epoch || s.operatorVelocity != velocity) [[unlikely]]
        refreshOperatorScales(s, r, velocity, epoch);
    b.count = count;
    b.top = Count - 1;
#pragma omp simd
    for (unsigned n = 0; n < count; ++n)
        feedbackTurns[n] = feedbackScale * invTwoPi * r.feedback[n];
    b.feedback = feedbackTurns;

    // Each phase steps by clamp(hz / rate x ratio) or the clamped fixed
    // step, the same for the same pitch (and settings): a pitch held from
    // one sample to the next reuses the steps kept with it. When the largest
    // and smallest ratio stay inside the limits, so does every step in
    // between and the clamp can go.
    float p[fmOperatorCount];
    float increment[fmOperatorCount];
    forEachOperator<Count>([&](auto k) {
        p[k] = s.operatorPhase[k];
        increment[k] = s.operatorIncrement[k];
    });
    float keptHz = s.operatorHz;
    if (moving) {
        // Settings that move: every step from the sample's own.
        keptHz = -1.0f;
        for (unsigned n = 0; n < count; ++n) {
            forEachOperator<Count>([&](auto k) { b.phase[k][n] = p[k]; });
            const float base = hz[n] * invRate;
            forEachOperator<Count>([&](auto k) {
                const float inc = plan.fixedMask & (1u << k) ? r.fixedIncrement[k][n] : base * r.ratio[k][n];
                p[k] = advancePhase(p[k], clampOrLow(inc, 1e-7f, 0.45f));
            });
        }
    } else if (pitchHeld && count > 0) {
        // One pitch for the block: one step per operator (worked out as
        // the cases below have it), then each operator's phases as a chain
        // of additions.
        if (hz[0] != keptHz) {
            keptHz = hz[0];
            const float base = hz[0] * invRate;
            forEachOperator<Count>([&](auto k) {
                const float inc = plan.fixedMask & (1u << k) ? r.fixedIncrement[k][0] : base * r.ratio[k][0];
                increment[k] = clampOrLow(inc, 1e-7f, 0.45f);
            });
        }
        forEachOperator<Count>([&](auto k) {
            float* const phase = b.phase[k];
            const float step = increment[k];
            float q = p[k];
#pragma GCC unroll 4
            for (unsigned n = 0; n < count; ++n) {
                phase[n] = q;
                q = advancePhase(q, step);
            }
            p[k] = q;
        });
    } else if (plan.plainRatios && count > 0 && stepsInRange(hz, invRate, plan.minRatio, plan.maxRatio, count)) {
        // A pitch that moves, with every step of the block inside the
        // limits: each operator's steps are base x ratio (a kept step is
        // the same product), its phases a chain of additions.
        float base[hybridBlockFrames];
#pragma omp simd
        for (unsigned n = 0; n < count; ++n)
            base[n] = hz[n] * invRate;
        forEachOperator<Count>([&](auto k) {
            float* const phase = b.phase[k];
            const float ratio = r.ratio[k][0];
            float q = p[k];
#pragma GCC unroll 4
            for (unsigned n = 0; n < count; ++n) {
                phase[n] = q;
                q = advancePhase(q, base[n] * ratio);
            }
            p[k] = q;
            increment[k] = base[count - 1] * ratio;
        });
        keptHz = hz[count - 1];
    } else {
        for (unsigned n = 0; n < count; ++n) {
            forEachOperator<Count>([&](auto k) { b.phase[k][n] = p[k]; });
            const float base = hz[n] * invRate;
            if (hz[n] == keptHz) {
                forEachOperator<Count>([&](auto k) { p[k] = advancePhase(p[k], increment[k]); });
            } else if (plan.plainRatios && base * plan.maxRatio <= 0.45f && base * plan.minRatio >= 1e-7f) {
                keptHz = hz[n];
                forEachOperator<Count>([&](auto k) {
                    increment[k] = base * r.ratio[k][0];
                    p[k] = advancePhase(p[k], increment[k]);
                });
            } else {
                forEachOperator<Count>([&](auto k) {
                    const float inc = plan.fixedMask & (1u << k) ? r.fixedIncrement[k][0] : base * r.ratio[k][0];
                    p[k] = advancePhase(p[k], clampOrLow(inc, 1e-7f, 0.45f));
                });
            }
        }
    }
    forEachOperator<Count>([&](auto k) {
        s.operatorPhase[k] = p[k];
        s.operatorIncrement[k] = increment[k];
    });
    s.operatorHz = keptHz;

    float* const clamped = b.depth;
    float* const turns = b.depthTurns;
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const float d = clampOrLow(depth[n], 0.0f, maxDepth);
        clamped[n] = d;
        turns[n] = d * invTwoPi;
    }

    if (moving && count > 0) {
        // Settings that move: each envelope with the sample's amounts and
        // scale (nothing is kept held).
        const float quiet = 1.0f - velocity;
        b.ampStride = 1;
        forEachOperator<Count>([&](auto k) {
            Envelope& e = s.operatorEnvelope[k];
            for (unsigned n = 0; n < count; ++n) {
                const float env = e.tick(EnvelopeRates{r.attackStep[k][n], r.decayStep[k][n], r.sustain[k][n],
                                                       r.releaseSamples[k][n]});
                b.amp[k][n] = r.scaleLevel[k][n] * (1.0f - r.scaleVelocity[k][n] * quiet) * env;
            }
        });
        s.operatorsHeld = false;
    } else if (!s.operatorsHeld && count > 0) {
        // Envelopes still moving: each runs through the block on its own.
        // One that holds its sustain gives its sustain level every tick, so
        // once all hold, the last amplitudes are those kept for later.
        b.ampStride = 1;
        bool held = true;
        forEachOperator<Count>([&](auto k) {
            Envelope& e = s.operatorEnvelope[k];
            e.tickBlock(EnvelopeRates{r.attackStep[k][0], r.decayStep[k][0], r.sustain[k][0], r.releaseSamples[k][0]},
                        s.operatorScale[k], count, b.amp[k]);
            held = held && e.stage() == Envelope::Sustain;
        });
        if (held) {
            forEachOperator<Count>([&](auto k) { s.operatorAmp[k] = b.amp[k][count - 1]; });
            s.operatorsHeld = true;
        }
    } else {
        b.ampStride = 0;
        forEachOperator<Count>([&](auto k) { b.amp[k][0] = s.operatorAmp[k]; });
    }
}

template <unsigned Alg, unsigned Count>
void operatorsEnd(OperatorBlock& b, float* out)
{
    const unsigned count = b.count;
    if constexpr (Count > 1) {
        if (b.ampStride == 0)
            evaluateBlockFrom<Alg, Count, Count - 2, 0>(b.out, b.phase, b.amp, b.depthTurns, count);
        else
            evaluateBlockFrom<Alg, Count, Count - 2, 1>(b.out, b.phase, b.amp, b.depthTurns, count);
    }
#pragma omp simd
    for (unsigned n = 0; n < count; ++n)
        out[n] = carrierMix<Alg, Count>(BlockOutputs{b.out, n}, b.depth[n]);
}

// The feedback operators of N blocks side by side.
template <unsigned N>
void feedbackChains(OperatorBlock* const* blocks, HybridOscState* const* states)
{
    // Each chain's rows in locals: the stores to out may not reload them.
    float previous[N];
    const float* phase[N];
    const float* amp[N];
    const float* feedback[N];
    float* out[N];
    const unsigned count = blocks[0]->count;
    // A held amplitude as a row of its own, so every chain reads row[n].
    float heldRows[N][hybridBlockFrames];
    for (unsigned j = 0; j < N; ++j) {
        OperatorBlock& b = *blocks[j];
        previous[j] = states[j]->operatorPrevious;
        phase[j] = b.phase[b.top];
        amp[j] = b.amp[b.top];
        if (b.ampStride == 0) {
            fillRow(heldRows[j], amp[j][0], 0, count);
            amp[j] = heldRows[j];
        }
        feedback[j] = b.feedback;
        out[j] = b.out[b.top];
    }
    // The chains unrolled side by side, so each one's last output stays in
    // a register from one sample to the next.
    for (unsigned n = 0; n < count; ++n)
#pragma GCC unroll 3
        for (unsigned j = 0; j < N; ++j) {
            previous[j] = sineTurns(phase[j][n] + feedback[j][n] * previous[j]) * amp[j][n];
            out[j][n] = previous[j];
        }
    for (unsigned j = 0; j < N; ++j)
        states[j]->operatorPrevious = previous[j];
}

// ---- dispatch ---------------------------------------------------------------

using LinkedFn = float (*)(HybridOscState&, const HybridOscillator&, float, float, float);
using OperatorFn = float (*)(HybridOscState&, const HybridOscillator&, float, float, float, float, float);

template <unsigned Count, std::size_t... A>
constexpr std::array<LinkedFn, fmAlgorithmCount> linkedTable(std::index_sequence<A...>)
{
    return {&linkedRoutine<static_cast<unsigned>(A), Count>...};
}

template <unsigned Count, std::size_t... A>
constexpr std::array<OperatorFn, fmAlgorithmCount> operatorTable(std::index_sequence<A...>)
{
    return {&operatorRoutine<static_cast<unsigned>(A), Count>...};
}

constexpr std::array<LinkedFn, fmAlgorithmCount> linkedFour = linkedTable<4>(std::make_index_sequence<fmAlgorithmCount>{});
constexpr std::array<LinkedFn, fmAlgorithmCount> linkedSix = linkedTable<6>(std::make_index_sequence<fmAlgorithmCount>{});
constexpr std::array<OperatorFn, fmAlgorithmCount> operatorFour =
    operatorTable<4>(std::make_index_sequence<fmAlgorithmCount>{});
constexpr std::array<OperatorFn, fmAlgorithmCount> operatorSix =
    operatorTable<6>(std::make_index_sequence<fmAlgorithmCount>{});

inline unsigned algorithmIndex(unsigned algorithm)
{
    return algorithm < fmAlgorithmCount ? algorithm : fmAlgorithmCount - 1;
}

} // namespace

namespace hybrid_detail {

float fmLinkedSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
                     float depth, float rate)
{
    const unsigned a = algorithmIndex(algorithm);
    return (six ? linkedSix : linkedFour)[a](s, c, hz, depth, 1.0f / rate);
}

template <std::size_t... A>
constexpr std::array<FmRoutines, fmAlgorithmCount> routineRow(bool six, std::index_sequence<A...>)
{
    return {FmRoutines{six ? linkedSix[A] : linkedFour[A], six ? operatorSix[A] : operatorFour[A],
                       six ? &operatorRatesRoutine<static_cast<unsigned>(A), 6>
                           : &operatorRatesRoutine<static_cast<unsigned>(A), 4>,
                       six ? &linkedBlock<static_cast<unsigned>(A), 6> : &linkedBlock<static_cast<unsigned>(A), 4>,
                       six ? &operatorsBegin<static_cast<unsigned>(A), 6>
                           : &operatorsBegin<static_cast<unsigned>(A), 4>,
                       six ? &operatorsEnd<static_cast<unsigned>(A), 6> : &operatorsEnd<static_cast<unsigned>(A), 4>}...};
}

constexpr std::array<FmRoutines, fmAlgorithmCount> fourRow = routineRow(false, std::make_index_sequence<fmAlgorithmCount>{});
constexpr std::array<FmRoutines, fmAlgorithmCount> sixRow = routineRow(true, std::make_index_sequence<fmAlgorithmCount>{});

constinit const FmRoutines fmRoutineTable[2][fmAlgorithmCount] = {
    {fourRow[0], fourRow[1], fourRow[2], fourRow[3], fourRow[4], fourRow[5], fourRow[6], fourRow[7]},
    {sixRow[0], sixRow[1], sixRow[2], sixRow[3], sixRow[4], sixRow[5], sixRow[6], sixRow[7]},
};

void fmFeedbackChains(OperatorBlock* const* blocks, HybridOscState* const* states, unsigned chains)
{
    switch (chains) {
    case 1: feedbackChains<1>(blocks, states); break;
    case 2: feedbackChains<2>(blocks, states); break;
    case 3: feedbackChains<3>(blocks, states); break;
    default: break;
    }
}

float fmSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
               float linkedDepth, float operatorDepth, float velocity, float rate)
{
    const FmRoutines r = fmRoutines(algorithm, six);
    const float mix = clampOrLow(c.fmMode, 0.0f, 1.0f);
    const float invRate = 1.0f / rate;
    if (mix >= 1.0f)
        return r.operators(s, c, hz, operatorDepth, velocity, rate, invRate);
    const float linked = r.linked(s, c, hz, linkedDepth, invRate);
    if (mix == 0.0f)
        return linked;
    return linked * (1.0f - mix) + mix * r.operators(s, c, hz, operatorDepth, velocity, rate, invRate);
}

} // namespace hybrid_detail

float fmFourOperator(HybridOscState& s, const HybridOscillator& p, float hz, float depth, float rate)
{
    return hybrid_detail::fmLinkedSample(s, p, p.algorithm, p.fmSix >= 0.5f, hz, depth, rate);
}

float fmHybridOperator(HybridOscState& s, const HybridOscillator& p, float hz, float legacyDepth, float depth,
                       float velocity, float rate)
{
    return hybrid_detail::fmSample(s, p, p.algorithm, p.fmSix >= 0.5f, hz, legacyDepth, depth, velocity, rate);
}

void gateHybridOperators(HybridVoiceState& state, bool on)
{
    for (HybridOscState& s : state) {
        for (Envelope& e : s.operatorEnvelope)
            e.gate(on);
        s.operatorsHeld = false;
    }
}

} // namespace zolt
