/*
 * Forces a Preset read from outside into the ranges the rest of the program expects, and upgrades
 * a legacy preset to the three-oscillator hybrid layout. sanitize takes the record by value and
 * returns a repaired copy. Out-of-range enums reset to their first value and out-of-range indexes
 * clamp to their last. Floats clamp into range or take a fallback when NaN or infinite, and switch
 * and count floats are snapped. Bool flags are rewritten through raw bytes and padding is cleared
 * last. hybridFromLegacy returns hybrid records unchanged and otherwise maps the legacy synth
 * type's fields onto default oscillators.
 */
#include "zolt/preset_sanitize.h"

#include <cmath>
#include <cstring>

namespace zolt {

namespace {

// The fallback for a non-finite value; a finite one is clamped. Negative zero
// and denormals are finite and simply pass through the clamp.
void repair(float& v, float lo, float hi, float fallback)
{
    // NaN and infinities fail isfinite and never reach the comparisons; e.g. 25 in 0..20 becomes
    // 20.
    if (!std::isfinite(v))
        v = fallback;
    else if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

// A float switch read with a 0.5 threshold, stored as exactly 0 or 1.
void repairSwitch(float& v)
{
    repair(v, 0.0f, 1.0f, 0.0f);
    // Repairing first turns NaN into 0 before the threshold: 0.7 gives 1, 0.49 gives 0, and 5
    // clamps to 1 and gives 1.
    v = v >= 0.5f ? 1.0f : 0.0f;
}

// A count stored as a float: clamped, then rounded with halves away from zero.
void repairCount(float& v, float lo, float hi, float fallback)
{
    repair(v, lo, hi, fallback);
    // Clamping first keeps the rounded result inside whole-number bounds: 2.5 gives 3, and 3.7
    // clamps to 3.
    v = std::round(v);
}

template <typename Enum>
void resetAbove(Enum& e, std::uint32_t last)
{
    // Unlike clampAbove, an enum past its last value goes back to its first value, 0.
    if (static_cast<std::uint32_t>(e) > last)
        e = static_cast<Enum>(0);
}

void clampAbove(std::uint32_t& v, std::uint32_t last)
{
    if (v > last)
        v = last;
}

// A bool field of a record from outside may hold any byte; loading it as a
// bool would be undefined, so it is read and rewritten as a raw byte.
bool flagByte(const Preset& p, std::size_t offset)
{
    unsigned char byte = 0;
    std::memcpy(&byte, reinterpret_cast<const unsigned char*>(&p) + offset, 1);
    return byte != 0;
}

void normaliseFlag(Preset& p, std::size_t offset)
{
    // Any nonzero byte becomes 1 and zero stays 0, so later bool reads see a valid value.
    const unsigned char byte = flagByte(p, offset) ? 1 : 0;
    std::memcpy(reinterpret_cast<unsigned char*>(&p) + offset, &byte, 1);
}

// All three envelopes share one fallback, whatever their defaults.
void repairEnvelope(ADSRSettings& e)
{
    repair(e.attack, 0.0f, 20.0f, 0.01f);
    repair(e.decay, 0.0f, 20.0f, 0.2f);
    // Sustain is a 0..1 level; the other three share a 0..20 range.
    repair(e.sustain, 0.0f, 1.0f, 0.7f);
    repair(e.release, 0.0f, 20.0f, 0.3f);
}

void repairOperator(FmOperator& op)
{
    repair(op.ratio, 0.125f, 32.0f, 1.0f);
    repair(op.level, 0.0f, 1.0f, 1.0f);
    repair(op.velocity, 0.0f, 1.0f, 0.0f);
    repair(op.attack, 0.0f, 20.0f, 0.0f);
    repair(op.decay, 0.0f, 20.0f, 0.0f);
    repair(op.sustain, 0.0f, 1.0f, 1.0f);
    repair(op.release, 0.0f, 20.0f, 0.1f);
    repairSwitch(op.fixed);
    // fixed is snapped to 0 or 1; frequency clamps to 1..16000 with 440 as the fallback.
    repair(op.frequency, 1.0f, 16000.0f, 440.0f);
}

void repairOscillator(HybridOscillator& o)
{
    // Enums past their last value reset to 0, while bank and algorithm indexes clamp to their last
    // slot instead.
    resetAbove(o.source, static_cast<std::uint32_t>(OscSource::Granular));
    resetAbove(o.wave, static_cast<std::uint32_t>(Wave::Sine));
    clampAbove(o.bank, bankSlotCount - 1);
    clampAbove(o.algorithm, fmAlgorithmCount - 1);

    repair(o.level, 0.0f, 1.0f, 0.0f);
    repair(o.tune, -36.0f, 36.0f, 0.0f);
    repair(o.phase, 0.0f, 360.0f, 0.0f);
    repair(o.random, 0.0f, 1.0f, 0.0f);
    repair(o.width, 0.05f, 0.95f, 0.5f);
    repair(o.pwm, 0.0f, 0.45f, 0.0f);
    repair(o.position, 0.0f, 1.0f, 0.0f);
    repair(o.scan, 0.0f, 1.0f, 0.0f);
    repair(o.ratio, 0.25f, 16.0f, 2.0f);
    repair(o.depth, 0.0f, 12.0f, 2.0f);
    repair(o.feedback, 0.0f, 0.9f, 0.0f);
    repair(o.fine, -100.0f, 100.0f, 0.0f);
    repair(o.grainSize, 0.01f, 0.25f, 0.08f);
    repair(o.grainDensity, 1.0f, 40.0f, 16.0f);
    repair(o.grainSpray, 0.0f, 1.0f, 0.1f);
    // The engine applies the 0.5 threshold to grainReverse and sync itself.
    repair(o.grainReverse, 0.0f, 1.0f, 0.0f);
    repairSwitch(o.fmMode);
    // Unison is a whole count from 1 to 3; warpMode and grainShape are whole 0..3 choices stored
    // as floats.
    repairCount(o.unison, 1.0f, 3.0f, 1.0f);
    repair(o.unisonDetune, 0.0f, 40.0f, 12.0f);
    repair(o.stereo, 0.0f, 1.0f, 0.0f);
    repair(o.drift, 0.0f, 20.0f, 0.0f);
    repair(o.sync, 0.0f, 1.0f, 0.0f);
    repair(o.ring, 0.0f, 1.0f, 0.0f);
    repairCount(o.warpMode, 0.0f, 3.0f, 0.0f);
    repair(o.warp, 0.0f, 1.0f, 0.0f);
    repairCount(o.grainShape, 0.0f, 3.0f, 0.0f);
    repair(o.grainPitch, 0.0f, 24.0f, 0.0f);
    repair(o.trim, 0.0f, 2.0f, 1.0f);
    repairSwitch(o.fmSix);
    // Every operator is repaired, whatever fmSix holds.
    for (FmOperator& op : o.operators)
        repairOperator(op);
}

} // namespace

Preset sanitize(Preset p)
{
    // Enum fields past their last value fall back to 0, while the index fields further down clamp
    // to their last value.
    resetAbove(p.wave1, static_cast<std::uint32_t>(Wave::Sine));
    resetAbove(p.wave2, static_cast<std::uint32_t>(Wave::Sine));
    resetAbove(p.voiceMode, static_cast<std::uint32_t>(VoiceMode::Legato));
    resetAbove(p.lfoShape, static_cast<std::uint32_t>(LfoShape::SampleHold));
    resetAbove(p.type, static_cast<std::uint32_t>(SynthType::Wavetable));
    // A route with an unknown source or target has that part reset to 0 rather than the route
    // being removed; depth clamps to -1..1.
    for (ModRoute& r : p.matrix) {
        resetAbove(r.source, modSourceCount - 1);
        resetAbove(r.target, modTargetCount - 1);
        repair(r.depth, -1.0f, 1.0f, 0.0f);
    }

    clampAbove(p.arpFigure, arpFigureCount - 1);
    clampAbove(p.arpGrid, gridCount - 1);
    // Octaves end up in 1..4: 9 clamps to 4, and 0 is raised to 1.
    clampAbove(p.arpOctaves, 4);
    if (p.arpOctaves == 0)
        p.arpOctaves = 1;
    clampAbove(p.wtBank, bankSlotCount - 1);
    clampAbove(p.noiseBank, bankSlotCount - 1);
    clampAbove(p.noiseColor, noiseColorCount - 1);
    clampAbove(p.filterType, filterTypeCount - 1);
    clampAbove(p.lfo2Shape, lfo2ShapeCount - 1);
    clampAbove(p.lfo3Shape, lfo3ShapeCount - 1);
    for (unsigned i = 0; i < extraLfoCount; ++i) {
        clampAbove(p.lfoGrid[i], gridCount - 1);
        // Reset mode clamps to 2, its last of three values, and any nonzero sync becomes 1.
        clampAbove(p.lfoReset[i], 2);
        if (p.lfoSync[i] != 0)
            p.lfoSync[i] = 1;
    }

    repair(p.detune, -100.0f, 100.0f, 7.0f);
    repair(p.pulseWidth, 0.05f, 0.95f, 0.5f);
    repair(p.pwm, 0.0f, 0.45f, 0.0f);
    repair(p.cutoff, 20.0f, 20000.0f, 2400.0f);
    repair(p.resonance, 0.0f, 1.0f, 0.2f);
    repair(p.filterEnv, -6.0f, 6.0f, 2.0f);
    repair(p.lfoRate, 0.01f, 30.0f, 4.0f);
    repair(p.vibrato, 0.0f, 2.0f, 0.05f);
    repair(p.chorus, 0.0f, 1.0f, 0.3f);
    repair(p.gain, 0.0f, 1.0f, 0.3f);
    repairEnvelope(p.amp);
    repairEnvelope(p.filter);
    repairEnvelope(p.noiseEnvelope);
    repair(p.glide, 0.0f, 2.0f, 0.0f);
    repair(p.osc2Semitones, -24.0f, 24.0f, 0.0f);
    repair(p.subLevel, 0.0f, 1.0f, 0.0f);
    repair(p.bendRange, 0.0f, 24.0f, 2.0f);
    repair(p.oscMix, 0.0f, 1.0f, 0.5f);
    repair(p.fmRatio, 0.25f, 16.0f, 2.0f);
    repair(p.fmDepth, 0.0f, 12.0f, 2.0f);
    repair(p.fmFeedback, 0.0f, 0.9f, 0.0f);
    repair(p.wtPosition, 0.0f, 1.0f, 0.0f);
    repair(p.wtLfo, 0.0f, 1.0f, 0.0f);
    repair(p.drive, 0.0f, 1.0f, 0.0f);
    repair(p.delayTime, 0.02f, 0.9f, 0.25f);
    repair(p.delayFeedback, 0.0f, 0.85f, 0.25f);
    repair(p.delayMix, 0.0f, 0.7f, 0.0f);
    repair(p.reverbMix, 0.0f, 0.65f, 0.0f);
    repair(p.arpGate, 0.05f, 0.98f, 0.6f);
    repair(p.brightness, 0.0f, 1.0f, 0.5f);
    repair(p.movement, 0.0f, 1.0f, 0.0f);
    repair(p.bite, 0.0f, 1.0f, 0.0f);
    repair(p.space, 0.0f, 1.0f, 0.0f);
    repair(p.noiseLevel, 0.0f, 1.0f, 0.0f);
    repair(p.noiseTone, 20.0f, 20000.0f, 8000.0f);
    repair(p.noiseSpeed, 0.25f, 4.0f, 1.0f);
    repair(p.noisePosition, 0.0f, 1.0f, 0.0f);
    repair(p.filterDrive, 0.0f, 1.0f, 0.0f);
    repair(p.noiseKeytrack, 0.0f, 1.0f, 0.0f);
    repair(p.noiseRandom, 0.0f, 1.0f, 0.0f);
    repair(p.lfo2Rate, 0.01f, 30.0f, 0.5f);
    repair(p.lfo3Rate, 0.01f, 30.0f, 0.2f);
    repair(p.lfo3Morph, 0.0f, 1.0f, 0.5f);

    for (HybridOscillator& o : p.osc)
        repairOscillator(o);

    // Flags are rewritten as raw bytes, and padding is cleared last, so two sanitized records with
    // equal values compare equal under samePresetBytes.
    normaliseFlag(p, offsetof(Preset, hardSync));
    normaliseFlag(p, offsetof(Preset, arpEnabled));
    normaliseFlag(p, offsetof(Preset, arpLatch));
    normaliseFlag(p, offsetof(Preset, hybrid));
    clearPresetPadding(p);
    return p;
}

Preset hybridFromLegacy(Preset p)
{
    // Read as a raw byte so that an unsanitized record can be checked too; an already hybrid
    // record is returned unchanged.
    if (flagByte(p, offsetof(Preset, hybrid)))
        return p;

    p.hybrid = true;
    // All three oscillators start from defaults; only the ones the legacy type uses are
    // overwritten.
    p.osc = defaultHybridOscillators();
    HybridOscillator& first = p.osc[0];
    switch (p.type) {
    case SynthType::Wavetable:
        first.source = OscSource::Wavetable;
        first.bank = p.wtBank;
        first.position = p.wtPosition;
        first.scan = p.wtLfo;
        break;
    case SynthType::FM:
        // Linked FM mode with the STACK algorithm, as the defaults hold them.
        first.source = OscSource::FM;
        first.ratio = p.fmRatio;
        first.depth = p.fmDepth;
        first.feedback = p.fmFeedback;
        break;
    // Analog and any other type value take this path.
    default: {
        // The legacy mix: oscMix crossfades the two oscillators and the sub
        // oscillator adds on top; dividing by (1 + sub) keeps the sum at 1.
        const float mix = p.oscMix;
        const float sub = p.subLevel;
        first.source = OscSource::Analog;
        first.wave = p.wave1;
        first.width = p.pulseWidth;
        first.pwm = p.pwm;
        // Worked example: mix 0.25 and sub 0.5 give first 0.75/1.5 = 0.5, second 0.25/1.5 ≈ 0.167
        // and third 0.5/1.5 ≈ 0.333, summing to 1.
        first.level = (1.0f - mix) / (1.0f + sub);

        HybridOscillator& second = p.osc[1];
        second.source = OscSource::Analog;
        second.wave = p.wave2;
        second.width = p.pulseWidth;
        second.pwm = p.pwm;
        // The legacy second-oscillator semitone offset and detune carry over as this oscillator's
        // tune and fine.
        second.tune = p.osc2Semitones;
        second.fine = p.detune;
        second.level = mix / (1.0f + sub);

        // The legacy sub oscillator is a pulse one octave down.
        if (sub > 0.0f) {
            // Reached only when sub > 0; otherwise the third oscillator keeps its defaults.
            HybridOscillator& third = p.osc[2];
            third.source = OscSource::Analog;
            third.wave = Wave::Pulse;
            third.tune = -12.0f;
            third.level = sub / (1.0f + sub);
        }
        break;
    }
    }
    return p;
}

} // namespace zolt
