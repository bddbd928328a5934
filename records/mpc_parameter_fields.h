// Reaching the preset field that a parameter edits. visitField calls fn with
// a reference to the field (float, bool, uint32 or one of the enumerations),
// const when the preset is const; reading and writing share this one map.
#pragma once

#include "mpc_parameter_layout.h"

namespace zolt::mpc::layout {

// Osc is a template parameter, so one body serves both a const and a mutable HybridOscillator.
// decltype(auto) hands back whatever fn returns. Because a deduced return type needs every return
// statement to produce the same type, fn must return the same type for each field type. ReadField
// returns float for all of them, and StoreField returns void.
template <class Osc, class Fn>
decltype(auto) visitOscMain(Osc& o, unsigned field, Fn&& fn)
{
    switch (field) {
    case MainSource: return fn(o.source);
    case MainLevel: return fn(o.level);
    case MainTune: return fn(o.tune);
    case MainPhase: return fn(o.phase);
    case MainRandom: return fn(o.random);
    case MainWave: return fn(o.wave);
    case MainWidth: return fn(o.width);
    case MainPwm: return fn(o.pwm);
    case MainBank: return fn(o.bank);
    case MainPosition: return fn(o.position);
    case MainScan: return fn(o.scan);
    case MainRatio: return fn(o.ratio);
    case MainDepth: return fn(o.depth);
    case MainFeedback: return fn(o.feedback);
    case MainAlgorithm: return fn(o.algorithm);
    // The default covers MainFine and any larger field number, so an unknown field reaches fine
    // rather than no field.
    default: return fn(o.fine);
    }
}

// GrainReverse, and any field number from 3 up, reaches grainReverse through the default case.
template <class Osc, class Fn>
decltype(auto) visitOscGrain(Osc& o, unsigned field, Fn&& fn)
{
    switch (field) {
    case GrainSize: return fn(o.grainSize);
    case GrainDensity: return fn(o.grainDensity);
    case GrainSpray: return fn(o.grainSpray);
    default: return fn(o.grainReverse);
    }
}

// ExtraFmSix, and any field number above ExtraTrim, reaches fmSix through the default case.
template <class Osc, class Fn>
decltype(auto) visitOscExtra(Osc& o, unsigned field, Fn&& fn)
{
    switch (field) {
    case ExtraUnison: return fn(o.unison);
    case ExtraUnisonDetune: return fn(o.unisonDetune);
    case ExtraStereo: return fn(o.stereo);
    case ExtraDrift: return fn(o.drift);
    case ExtraSync: return fn(o.sync);
    case ExtraRing: return fn(o.ring);
    case ExtraWarpMode: return fn(o.warpMode);
    case ExtraWarp: return fn(o.warp);
    case ExtraGrainShape: return fn(o.grainShape);
    case ExtraGrainPitch: return fn(o.grainPitch);
    case ExtraTrim: return fn(o.trim);
    default: return fn(o.fmSix);
    }
}

// Member pointers are indexed by OperatorField, so their order must match that enumeration.
// visitField reads operators[op].*operatorFields[field], and all nine fields are float, so a
// single array type can hold them.
inline constexpr float FmOperator::*operatorFields[operatorFieldCount] = {
    &FmOperator::ratio,   &FmOperator::level,   &FmOperator::velocity, &FmOperator::attack, &FmOperator::decay,
    &FmOperator::sustain, &FmOperator::release, &FmOperator::fixed,    &FmOperator::frequency,
};

// Global fields are chosen by Parameter rather than by Location, because locateParameter returns
// an empty Location for every global number. Each matrix slot is therefore written out with its
// index.
template <class Pre, class Fn>
decltype(auto) visitGlobal(Pre& p, Parameter parameter, Fn&& fn)
{
    using P = Parameter;
    switch (parameter) {
    case P::Resonance: return fn(p.resonance);
    case P::FilterAmount: return fn(p.filterEnv);
    case P::Width: return fn(p.pulseWidth);
    case P::Pwm: return fn(p.pwm);
    case P::Chorus: return fn(p.chorus);
    case P::AmpAttack: return fn(p.amp.attack);
    case P::AmpRelease: return fn(p.amp.release);
    case P::Gain: return fn(p.gain);
    case P::Wave1: return fn(p.wave1);
    case P::Wave2: return fn(p.wave2);
    case P::Detune: return fn(p.detune);
    case P::AmpDecay: return fn(p.amp.decay);
    case P::AmpSustain: return fn(p.amp.sustain);
    case P::FilterAttack: return fn(p.filter.attack);
    case P::FilterDecay: return fn(p.filter.decay);
    case P::FilterSustain: return fn(p.filter.sustain);
    case P::FilterRelease: return fn(p.filter.release);
    case P::LfoRate: return fn(p.lfoRate);
    case P::Vibrato: return fn(p.vibrato);
    // The slots follow the order source, target, depth, matching matrix[0..3] in turn.
    case P::M1Source: return fn(p.matrix[0].source);
    case P::M1Target: return fn(p.matrix[0].target);
    case P::M1Depth: return fn(p.matrix[0].depth);
    case P::M2Source: return fn(p.matrix[1].source);
    case P::M2Target: return fn(p.matrix[1].target);
    case P::M2Depth: return fn(p.matrix[1].depth);
    case P::M3Source: return fn(p.matrix[2].source);
    case P::M3Target: return fn(p.matrix[2].target);
    case P::M3Depth: return fn(p.matrix[2].depth);
    case P::M4Source: return fn(p.matrix[3].source);
    case P::M4Target: return fn(p.matrix[3].target);
    case P::M4Depth: return fn(p.matrix[3].depth);
    case P::VoiceMode: return fn(p.voiceMode);
    case P::Glide: return fn(p.glide);
    case P::Osc2Semitones: return fn(p.osc2Semitones);
    case P::SubLevel: return fn(p.subLevel);
    case P::HardSync: return fn(p.hardSync);
    case P::LfoShape: return fn(p.lfoShape);
    case P::BendRange: return fn(p.bendRange);
    case P::OscMix: return fn(p.oscMix);
    case P::EngineType: return fn(p.type);
    case P::FmRatio: return fn(p.fmRatio);
    case P::FmDepth: return fn(p.fmDepth);
    case P::FmFeedback: return fn(p.fmFeedback);
    case P::WtPosition: return fn(p.wtPosition);
    case P::WtLfo: return fn(p.wtLfo);
    case P::Drive: return fn(p.drive);
    case P::DelayTime: return fn(p.delayTime);
    case P::DelayFeedback: return fn(p.delayFeedback);
    case P::DelayMix: return fn(p.delayMix);
    case P::ReverbMix: return fn(p.reverbMix);
    case P::ArpEnabled: return fn(p.arpEnabled);
    case P::ArpFigure: return fn(p.arpFigure);
    case P::ArpGrid: return fn(p.arpGrid);
    case P::ArpOctaves: return fn(p.arpOctaves);
    case P::ArpGate: return fn(p.arpGate);
    case P::ArpLatch: return fn(p.arpLatch);
    case P::MacroBright: return fn(p.brightness);
    case P::MacroMove: return fn(p.movement);
    case P::MacroBite: return fn(p.bite);
    case P::MacroSpace: return fn(p.space);
    case P::WtBank: return fn(p.wtBank);
    case P::HybridEnabled: return fn(p.hybrid);
    case P::Lfo2Rate: return fn(p.lfo2Rate);
    case P::Lfo2Shape: return fn(p.lfo2Shape);
    case P::Lfo3Rate: return fn(p.lfo3Rate);
    case P::Lfo3Shape: return fn(p.lfo3Shape);
    case P::Lfo3Morph: return fn(p.lfo3Morph);
    case P::NoiseLevel: return fn(p.noiseLevel);
    case P::NoiseColor: return fn(p.noiseColor);
    case P::NoiseTone: return fn(p.noiseTone);
    case P::NoiseBank: return fn(p.noiseBank);
    case P::NoiseSpeed: return fn(p.noiseSpeed);
    case P::NoisePosition: return fn(p.noisePosition);
    case P::NoiseAttack: return fn(p.noiseEnvelope.attack);
    case P::NoiseDecay: return fn(p.noiseEnvelope.decay);
    case P::NoiseSustain: return fn(p.noiseEnvelope.sustain);
    case P::NoiseRelease: return fn(p.noiseEnvelope.release);
    case P::FilterType: return fn(p.filterType);
    case P::FilterDrive: return fn(p.filterDrive);
    case P::NoiseKeytrack: return fn(p.noiseKeytrack);
    case P::NoiseRandom: return fn(p.noiseRandom);
    case P::Lfo1Sync: return fn(p.lfoSync[0]);
    case P::Lfo1Grid: return fn(p.lfoGrid[0]);
    case P::Lfo1Reset: return fn(p.lfoReset[0]);
    case P::Lfo2Sync: return fn(p.lfoSync[1]);
    case P::Lfo2Grid: return fn(p.lfoGrid[1]);
    case P::Lfo2Reset: return fn(p.lfoReset[1]);
    case P::Lfo3Sync: return fn(p.lfoSync[2]);
    case P::Lfo3Grid: return fn(p.lfoGrid[2]);
    case P::Lfo3Reset: return fn(p.lfoReset[2]);
    default: return fn(p.cutoff);  // Cutoff, and the fallback for any other number
    }
}

// p must be below parameterCount.
template <class Pre, class Fn>
decltype(auto) visitField(Pre& preset, Parameter p, Fn&& fn)
{
    // The switch covers every Block enumerator. Only Global breaks out and falls through to the
    // lookup by Parameter.
    const Location at = locateParameter(static_cast<unsigned>(p));
    switch (at.block) {
    case Block::OscMain: return visitOscMain(preset.osc[at.osc], at.field, fn);
    case Block::OscGrain: return visitOscGrain(preset.osc[at.osc], at.field, fn);
    case Block::OscExtra: return visitOscExtra(preset.osc[at.osc], at.field, fn);
    // FM mode is a single field per oscillator, so fn receives it directly with no field switch.
    case Block::FmMode: return fn(preset.osc[at.osc].fmMode);
    // at.op is 0..5 and at.field is 0..8 from locateParameter. The member pointer selects the
    // float of that operator.
    case Block::Operator: return fn(preset.osc[at.osc].operators[at.op].*operatorFields[at.field]);
    case Block::Global: break;
    }
    // visitGlobal receives the original Parameter, not the Location, because the global block has
    // no field index.
    return visitGlobal(preset, p, fn);
}

} // namespace zolt::mpc::layout
