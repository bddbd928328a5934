// Sounds the benchmarks share.
#pragma once

#include "zolt/factory_bank.h"
#include "zolt/preset.h"

namespace zolt::bench {

// The chord every whole-engine case plays.
inline constexpr int typicalChord[8] = {36, 48, 55, 60, 64, 67, 71, 74};

// The typical load: what users play most. Two thirds of the factory bank are
// two analog oscillators with filter, chorus and effects; "Warm Pad" is one.
inline constexpr int warmPad = 6; // factory sound number
inline zolt::Preset typicalLoad() { return zolt::mpc::factoryPreset(warmPad); }

// A legacy two-oscillator analog sound (saw and pulse, the usual filter
// envelope that settles on its sustain, vibrato) with chorus, delay and
// reverb: presets and library files may still hold such sounds.
inline zolt::Preset typicalLegacy()
{
    zolt::Preset p = zolt::makePreset();
    p.type = zolt::SynthType::Analog;
    p.wave1 = zolt::Wave::Saw;
    p.wave2 = zolt::Wave::Pulse;
    p.filterType = 1;
    p.chorus = 0.35f;
    p.delayMix = 0.3f;
    p.delayFeedback = 0.4f;
    p.reverbMix = 0.25f;
    return p;
}

} // namespace zolt::bench
