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

using BlockRow = float[hybridBlockFrames]; // one value per sample of a block

using OperatorBlock = FmOperatorBlock;

// The feedback operators of `chains` (1..3) blocks of the same length, side
// by side: each runs sample after sample on its own last output, and the
// processor overlaps the independent chains.
void fmFeedbackChains(OperatorBlock* const* blocks, HybridOscState* const* states, unsigned chains);

// The compiled routines of one algorithm and operator count; the voice loop
// calls them directly. invRate is 1 / rate.
struct FmRoutines {
    float (*linked)(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float invRate);
    float (*operators)(HybridOscState& s, const HybridOscillator& c, float hz, float depth, float velocity,
                       float rate, float invRate);
    // The same with the operator envelopes' amounts given.
    float (*operatorsWithRates)(HybridOscState& s, const HybridOscillator& c, const EnvelopeRates* rates, float hz,
                                float depth, float velocity, float invRate);
    // Block form of the linked mode: count samples (1..hybridBlockFrames)
    // with the pitch and depth of each sample and the feedback and ratio
    // of each sample (rows), results in out; the same samples as count
    // calls of linked.
    void (*linkedBlock)(HybridOscState& s, const float* feedback, const float* ratio, const float* hz,
                        const float* depth, float invRate, unsigned count, float* out);
    // The operator mode over a block with the oscillator's plan and settings
    // of a prepared frame (epoch not 0), in three steps so that the feedback
    // operators of several oscillators can run side by side:
    // operatorsBegin (phases, envelopes, depths), fmFeedbackChains, then
    // operatorsEnd (the other operators and the carrier mix into out).
    // pitchHeld: hz holds hz[0] through the block; moving: the settings
    // differ between samples. feedbackTurns is working space of a block.
    void (*operatorsBegin)(HybridOscState& s, const HybridOscSettings& settings, const HybridOscPlan& plan,
                           const float* hz, bool pitchHeld, bool moving, const float* depth, float velocity,
                           float invRate, std::uint32_t epoch, unsigned count, float* feedbackTurns,
                           OperatorBlock& block);
    void (*operatorsEnd)(OperatorBlock& block, float* out);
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
