// Entry points shared between the files of the hybrid oscillator section
// (private to src/).
#pragma once

#include "zolt/hybrid_oscillator.h"

namespace zolt::hybrid_detail {

// One FM sample with the algorithm and operator count given explicitly (the
// voice takes them from the target preset while the other fields of `c` are
// the smoothed ones). fmMode of `c` glides between the linked result at
// linkedDepth and the operator result at operatorDepth.
float fmSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
               float linkedDepth, float operatorDepth, float velocity, float rate);

// The two compiled routines of one algorithm and operator count; the voice
// loop calls them directly. invRate is 1 / rate.
struct FmRoutines {
    float (*linked)(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float invRate);
    float (*operators)(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float velocity,
                       float rate, float invRate);
    // The same with the operator envelopes' amounts given.
    float (*operatorsWithRates)(HybridOscState& s, const HybridOscillator& c, const EnvelopeRates* rates, float hz,
                                float depth, float velocity, float invRate);
    // The same with the oscillator's plan of a prepared frame (epoch not 0).
    float (*operatorsWithPlan)(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                               const EnvelopeRates* rates, float hz, float depth, float velocity, float invRate,
                               std::uint32_t epoch);
    // Block forms: count samples (1..hybridBlockFrames) with the pitch and
    // depth of each sample, results in out; the same samples as count calls
    // of linked and operatorsWithPlan.
    void (*linkedBlock)(HybridOscState& s, const HybridOscillator& c, const float* hz, const float* depth,
                        float invRate, unsigned count, float* out);
    void (*operatorsBlock)(HybridOscState& s, const HybridOscillator& c, const HybridOscPlan& plan,
                           const EnvelopeRates* rates, const float* hz, const float* depth, float velocity,
                           float invRate, std::uint32_t epoch, unsigned count, float* out);
};

// Indexed [six][algorithm]; algorithm 0..7.
extern const FmRoutines fmRoutineTable[2][fmAlgorithmCount];

// The table read by HybridOscPlan::fmRoutine (fmAlgorithmCount x six + algorithm).
inline const FmRoutines& fmRoutineAt(unsigned index)
{
    return fmRoutineTable[index / fmAlgorithmCount][index % fmAlgorithmCount];
}

inline FmRoutines fmRoutines(unsigned algorithm, bool six)
{
    return fmRoutineTable[six ? 1 : 0][algorithm < fmAlgorithmCount ? algorithm : fmAlgorithmCount - 1];
}

// The linked mode alone.
float fmLinkedSample(HybridOscState& s, const HybridOscillator& c, unsigned algorithm, bool six, float hz,
                     float depth, float rate);

} // namespace zolt::hybrid_detail
