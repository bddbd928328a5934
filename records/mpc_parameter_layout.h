// Where each parameter number lives in the preset: the global block, or one
// of the blocks that every hybrid oscillator repeats. The parameter table and
// the field access are both built from this one rule, so they cannot disagree.
#pragma once

#include "zolt/mpc_parameters.h"

namespace zolt::mpc::layout {

enum class Block : std::uint8_t {
    Global,    // fields outside the oscillator section (0..62, 123..127, 215..237)
    OscMain,   // sixteen per oscillator: 63.., 79.., 95..
    OscGrain,  // four per oscillator: 111.., 115.., 119..
    FmMode,    // one per oscillator: 128, 157, 186
    Operator,  // nine fields per FM operator, numbered in three ranges
    OscExtra,  // twelve per oscillator: 238.., 250.., 262..
};

// Field order of the OscMain block.
enum MainField : unsigned {
    MainSource, MainLevel, MainTune, MainPhase, MainRandom, MainWave, MainWidth, MainPwm, MainBank,
    MainPosition, MainScan, MainRatio, MainDepth, MainFeedback, MainAlgorithm, MainFine, mainFieldCount,
};
// Field order of the OscGrain block.
enum GrainField : unsigned { GrainSize, GrainDensity, GrainSpray, GrainReverse, grainFieldCount };
// Field order of the OscExtra block.
enum ExtraField : unsigned {
    ExtraUnison, ExtraUnisonDetune, ExtraStereo, ExtraDrift, ExtraSync, ExtraRing, ExtraWarpMode,
    ExtraWarp, ExtraGrainShape, ExtraGrainPitch, ExtraTrim, ExtraFmSix, extraFieldCount,
};
// Field order of an operator, the same as in FmOperator.
enum OperatorField : unsigned {
    OpRatio, OpLevel, OpVelocity, OpAttack, OpDecay, OpSustain, OpRelease, OpFixed, OpFrequency, operatorFieldCount,
};

inline constexpr unsigned oscMainFirst = 63;
inline constexpr unsigned oscGrainFirst = 111;
inline constexpr unsigned extraLfoFirst = 123;     // Lfo2Rate .. Lfo3Morph, global
inline constexpr unsigned oscFmFirst = 128;        // FM mode + operators 1..4, seven fields each
inline constexpr unsigned oscFmSpan = 1 + 4 * 7;
inline constexpr unsigned noiseFirst = 215;        // NoiseLevel .. Lfo3Reset, global
inline constexpr unsigned oscExtraFirst = 238;
inline constexpr unsigned upperOperatorFirst = 274; // operators 5 and 6, seven fields each
inline constexpr unsigned upperOperatorSpan = 2 * 7;
inline constexpr unsigned operatorFixedFirst = 316; // fixed switch and frequency of operators 1..6
inline constexpr unsigned operatorFixedSpan = 6 * 2;

struct Location {
    Block block = Block::Global;
    unsigned osc = 0;    // oscillator 0..2 of the oscillator blocks
    unsigned op = 0;     // operator 0..5 of the Operator block
    unsigned field = 0;  // field within the block (MainField, GrainField, ExtraField, OperatorField)
};

constexpr Location locateParameter(unsigned p)
{
    constexpr unsigned oscCount = hybridOscillatorCount;
    if (p < oscMainFirst) return {};
    if (p < oscGrainFirst) {
        const unsigned r = p - oscMainFirst;
        return {Block::OscMain, r / mainFieldCount, 0, r % mainFieldCount};
    }
    if (p < extraLfoFirst) {
        const unsigned r = p - oscGrainFirst;
        return {Block::OscGrain, r / grainFieldCount, 0, r % grainFieldCount};
    }
    if (p < oscFmFirst) return {};
    if (p < oscFmFirst + oscCount * oscFmSpan) {
        const unsigned r = p - oscFmFirst;
        const unsigned within = r % oscFmSpan;
        if (within == 0) return {Block::FmMode, r / oscFmSpan, 0, 0};
        return {Block::Operator, r / oscFmSpan, (within - 1) / 7, (within - 1) % 7};
    }
    if (p < oscExtraFirst) return {};
    if (p < upperOperatorFirst) {
        const unsigned r = p - oscExtraFirst;
        return {Block::OscExtra, r / extraFieldCount, 0, r % extraFieldCount};
    }
    if (p < operatorFixedFirst) {
        const unsigned r = p - upperOperatorFirst;
        const unsigned within = r % upperOperatorSpan;
        return {Block::Operator, r / upperOperatorSpan, 4 + within / 7, within % 7};
    }
    const unsigned r = p - operatorFixedFirst;
    const unsigned within = r % operatorFixedSpan;
    return {Block::Operator, r / operatorFixedSpan, within / 2, OpFixed + within % 2};
}

// The parameter of one field of an operator (the inverse of locateParameter).
constexpr Parameter operatorParameter(unsigned osc, unsigned op, unsigned field)
{
    unsigned p = 0;
    if (field >= OpFixed)
        p = operatorFixedFirst + osc * operatorFixedSpan + op * 2 + (field - OpFixed);
    else if (op < 4)
        p = oscFmFirst + osc * oscFmSpan + 1 + op * 7 + field;
    else
        p = upperOperatorFirst + osc * upperOperatorSpan + (op - 4) * 7 + field;
    return static_cast<Parameter>(p);
}

constexpr Parameter oscMainParameter(unsigned osc, unsigned field)
{
    return static_cast<Parameter>(oscMainFirst + osc * mainFieldCount + field);
}

} // namespace zolt::mpc::layout
