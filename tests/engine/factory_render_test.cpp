// Every factory sound played through the engine: a broken recipe (a silent
// oscillator mix, a runaway filter, a NaN) shows here even when each field
// on its own looks right.
#include "zolt/factory_bank.h"
#include "zolt/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zolt;
using namespace zolt::mpc;

namespace {

constexpr float rate = 44100.0f;
constexpr std::size_t block = 128;

struct Played {
    bool finite = true;
    double rms = 0.0;
    float peak = 0.0f;
};

// Holds middle C (and, for the polyphonic sounds, a fifth above) for one
// second, then renders a short release tail.
Played play(const Preset& preset)
{
    auto synth = std::make_unique<Synth>(rate);
    synth->setPreset(preset);
    synth->noteOn(60, 0.8f, 0);
    synth->noteOn(67, 0.8f, 0);

    Played r;
    std::vector<float> buf(block * 2);
    double sum = 0.0;
    std::size_t count = 0;
    const std::size_t held = static_cast<std::size_t>(rate);
    const std::size_t total = held + static_cast<std::size_t>(rate / 4);
    for (std::size_t done = 0; done < total; done += block) {
        if (done >= held && done < held + block) {
            synth->noteOff(60, 0);
            synth->noteOff(67, 0);
        }
        synth->render(buf.data(), block);
        for (float x : buf) {
            if (!std::isfinite(x))
                r.finite = false;
            r.peak = std::max(r.peak, std::fabs(x));
            if (done < held) {
                sum += static_cast<double>(x) * x;
                ++count;
            }
        }
    }
    r.rms = std::sqrt(sum / static_cast<double>(count));
    return r;
}

} // namespace

TEST(FactoryRender, EverySoundIsFiniteAndAudible)
{
    for (int i = 0; i < factoryPresetCount; ++i) {
        const Played r = play(factoryPreset(i));
        SCOPED_TRACE(testing::Message() << i << " " << factoryName(i) << ": rms " << r.rms << " peak " << r.peak);
        EXPECT_TRUE(r.finite);
        EXPECT_GT(r.rms, 1e-3);
        EXPECT_LT(r.peak, 4.0f);
        if (::testing::Test::HasFailure())
            return;
    }
}

namespace {

// A phrase that touches every per-frame change the engine handles: a chord,
// more notes than voices (stolen voices fade out), bend, wheel, pressure, a
// release, and a change of sound halfway (the settings ramp). Rendered once
// in host buffers of uneven sizes and once one frame per call; `frames`
// output samples of each are returned.
std::vector<float> playPhrase(const Preset& first, const Preset& second, bool framePerCall, std::size_t frames)
{
    auto synth = std::make_unique<Synth>(rate);
    synth->setPreset(first);
    const std::size_t sizes[] = {128, 37, 300, 1, 64};
    std::vector<float> out(2 * frames);
    std::size_t done = 0;
    std::size_t calls = 0;
    int event = 0;
    while (done < frames) {
        // Events fall on call boundaries shared by both ways of rendering.
        if (done >= static_cast<std::size_t>(event) * 2000) {
            switch (event) {
            case 0:
                for (int n : {48, 55, 60, 64, 67})
                    synth->noteOn(n, 0.7f, 0);
                break;
            case 1: synth->pitchBend(12000, 0); synth->modWheel(0.6f, 0); break;
            case 2:
                for (int n : {70, 72, 74, 76})
                    synth->noteOn(n, 0.9f, 1);
                synth->pressure(0.5f, 1);
                break;
            case 3: synth->setPreset(second); break;
            case 4: synth->noteOff(60, 0); synth->noteOff(72, 1); break;
            case 5: synth->noteOn(62, 0.5f, 0); break;
            default: break;
            }
            ++event;
        }
        const std::size_t next = static_cast<std::size_t>(event) * 2000;
        std::size_t n = framePerCall ? 1 : sizes[calls++ % std::size(sizes)];
        n = std::min({n, frames - done, next - done});
        synth->render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

// Sounds that reach the paths the factory bank leaves out.
std::vector<Preset> pathSounds()
{
    std::vector<Preset> sounds;
    // Three six-operator FM oscillators with decaying operators, noise, an
    // active matrix and every effect.
    Preset fm = makePreset();
    fm.hybrid = true;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        HybridOscillator& o = fm.osc[i];
        o.source = OscSource::FM;
        o.level = 0.8f;
        o.fmMode = i == 1 ? 0.5f : 1.0f;
        o.fmSix = 1.0f;
        o.algorithm = i * 2 + 1;
        o.stereo = 0.4f;
        o.ring = i == 2 ? 0.3f : 0.0f;
        for (unsigned k = 0; k < fmOperatorCount; ++k) {
            o.operators[k].level = 0.8f;
            o.operators[k].ratio = static_cast<float>(k + 1);
            o.operators[k].decay = 0.05f * static_cast<float>(k + 1);
            o.operators[k].sustain = 0.4f;
        }
    }
    fm.noiseLevel = 0.2f;
    fm.noiseColor = 1;
    fm.drive = 0.3f;
    fm.chorus = 0.4f;
    fm.delayMix = 0.3f;
    fm.reverbMix = 0.3f;
    fm.matrix[0] = ModRoute{ModSource::Lfo, ModTarget::Cutoff, 0.3f};
    fm.matrix[1] = ModRoute{ModSource::Lfo2, ModTarget::APitch, 0.02f};
    fm.matrix[2] = ModRoute{ModSource::Velocity, ModTarget::Level, 0.2f};
    fm.matrix[3] = ModRoute{ModSource::Lfo3, ModTarget::BFmDepth, 0.2f};
    sounds.push_back(fm);
    // The legacy layout with hard sync, noise and the matrix on the width.
    Preset legacy = makePreset();
    legacy.hardSync = true;
    legacy.wave2 = Wave::Pulse;
    legacy.noiseLevel = 0.3f;
    legacy.noiseColor = 2;
    legacy.vibrato = 0.3f;
    legacy.matrix[0] = ModRoute{ModSource::Lfo, ModTarget::PulseWidth, 0.3f};
    legacy.matrix[1] = ModRoute{ModSource::ModWheel, ModTarget::Pitch, 0.1f};
    sounds.push_back(legacy);
    // A settled legacy analog sound (the lean voice path), held long enough
    // for its envelopes to reach their sustain levels.
    Preset plain = makePreset();
    plain.wave2 = Wave::Pulse;
    plain.subLevel = 0.4f;
    plain.chorus = 0.3f;
    plain.amp = ADSRSettings{0.002f, 0.02f, 0.7f, 0.05f};
    plain.filter = ADSRSettings{0.002f, 0.03f, 0.4f, 0.05f};
    sounds.push_back(plain);
    // The arpeggiator, latched, over two octaves.
    Preset arp = makePreset();
    arp.arpEnabled = true;
    arp.arpLatch = true;
    arp.arpFigure = 5;
    arp.arpGrid = 8;
    arp.arpOctaves = 2;
    sounds.push_back(arp);
    // Analog, a drifting wavetable with warp, and granular.
    Preset mixed = makePreset();
    mixed.hybrid = true;
    mixed.osc[0].source = OscSource::Analog;
    mixed.osc[0].level = 0.7f;
    mixed.osc[1].source = OscSource::Wavetable;
    mixed.osc[1].level = 0.6f;
    mixed.osc[1].warpMode = 2.0f;
    mixed.osc[1].warp = 0.4f;
    mixed.osc[1].scan = 0.3f;
    mixed.osc[1].drift = 5.0f;
    mixed.osc[2].source = OscSource::Granular;
    mixed.osc[2].level = 0.5f;
    mixed.osc[2].stereo = 0.5f;
    mixed.osc[2].grainDensity = 30.0f;
    mixed.lfoRate = 3.0f;
    sounds.push_back(mixed);
    return sounds;
}

// A knob turned on every 128-frame block: each settings group that ramps,
// and turns that change what the voices run (a source, a wave, the FM mode,
// a fixed operator, stereo and ring switched on and off), on a sound of each
// kind. Rendered in host buffers of uneven sizes and one frame per call.
std::vector<float> turnKnob(const Preset& sound, void (*turn)(Preset&, float), bool framePerCall)
{
    constexpr std::size_t frames = 6000;
    auto synth = std::make_unique<Synth>(rate);
    synth->setPreset(sound);
    for (int n : {48, 55, 60, 64, 67})
        synth->noteOn(n, 0.8f, 0);
    const std::size_t sizes[] = {128, 37, 300, 1, 64, 500};
    std::vector<float> out(2 * frames);
    std::size_t done = 0;
    std::size_t calls = 0;
    while (done < frames) {
        if (done % 128 == 0 && done >= 1024) { // the sound's own ramp has ended
            Preset p = sound;
            turn(p, std::sin(0.3f * static_cast<float>(done / 128)));
            synth->setPreset(p);
        }
        if (done == 3072)
            synth->noteOn(74, 0.5f, 1);
        std::size_t n = framePerCall ? 1 : sizes[calls++ % std::size(sizes)];
        n = std::min({n, frames - done, 128 - done % 128});
        synth->render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

} // namespace

// Preset ramps run in blocks with the settings of each frame: the samples
// are those of rendering frame after frame.
TEST(FactoryRender, KnobTurnsRampInBlocksAsFrameByFrame)
{
    using Turn = void (*)(Preset&, float);
    struct Knob {
        const char* name;
        Turn turn;
    };
    const Knob knobs[] = {
        {"cutoff", [](Preset& p, float u) { p.cutoff *= std::exp2(2.0f * u); }},
        {"resonance and bite", [](Preset& p, float u) { p.resonance = 0.5f + 0.4f * u; p.bite = 0.3f + 0.3f * u; }},
        {"envelopes", [](Preset& p, float u) { p.amp.sustain = 0.6f + 0.2f * u; p.filter.decay = 0.3f + 0.2f * u; }},
        {"output stage",
         [](Preset& p, float u) { p.delayMix = 0.3f + 0.2f * u; p.space = 0.4f + 0.3f * u; p.gain = 0.4f + 0.1f * u; }},
        {"legacy voice", [](Preset& p, float u) { p.detune = 10.0f * u; p.oscMix = 0.5f + 0.3f * u; p.subLevel = 0.3f; }},
        {"noise", [](Preset& p, float u) { p.noiseLevel = 0.2f + 0.2f * u; p.noiseTone = 4000.0f + 3000.0f * u; }},
        {"matrix", [](Preset& p, float u) { p.matrix[0] = ModRoute{ModSource::Lfo, ModTarget::Cutoff, 0.3f * u}; }},
        {"movement and LFOs", [](Preset& p, float u) { p.movement = 0.5f + 0.5f * u; p.lfoRate = 3.0f + 2.0f * u; }},
        {"oscillator levels", [](Preset& p, float u) { p.osc[0].level = 0.5f + 0.5f * u; p.osc[1].level = 0.4f * u; }},
        {"FM operators",
         [](Preset& p, float u) {
             for (auto& o : p.osc) {
                 o.depth = 3.0f + 2.0f * u;
                 for (auto& op : o.operators) {
                     op.level = 0.5f + 0.4f * u;
                     op.ratio = 1.0f + u;
                 }
             }
         }},
        {"FM mode and a fixed operator",
         [](Preset& p, float u) {
             for (auto& o : p.osc) {
                 o.fmMode = u > 0.0f ? 1.0f : 0.0f;
                 o.operators[1].fixed = u > 0.5f ? 1.0f : 0.0f;
             }
         }},
        {"a source and a wave",
         [](Preset& p, float u) {
             p.osc[1].source = u > 0.0f ? OscSource::FM : OscSource::Wavetable;
             p.osc[0].wave = u > 0.0f ? Wave::Pulse : Wave::Sine;
         }},
        {"stereo, ring and drift",
         [](Preset& p, float u) {
             for (auto& o : p.osc) {
                 o.stereo = u > 0.0f ? 0.6f * u : 0.0f;
                 o.ring = u > 0.0f ? 0.4f : 0.0f;
                 o.drift = u > 0.0f ? 3.0f : 0.0f;
             }
         }},
    };
    const std::vector<Preset> paths = pathSounds();
    const Preset sounds[] = {factoryPreset(6), factoryPreset(60), factoryPreset(68), factoryPreset(76),
                             factoryPreset(82), paths[0], paths[1]};
    for (const Knob& knob : knobs)
        for (std::size_t i = 0; i < std::size(sounds); ++i) {
            const std::vector<float> blocks = turnKnob(sounds[i], knob.turn, false);
            const std::vector<float> single = turnKnob(sounds[i], knob.turn, true);
            for (std::size_t k = 0; k < blocks.size(); ++k)
                ASSERT_EQ(blocks[k], single[k]) << knob.name << ", sound " << i << ", sample " << k / 2;
        }
}

// The engine renders its voices in blocks of frames while nothing but the
// LFOs moves; the samples must be those of rendering frame after frame.
TEST(FactoryRender, BlocksOfFramesGiveTheSameSamplesAsOneFrameAtATime)
{
    constexpr std::size_t frames = 14000;
    const auto check = [&](const Preset& first, const Preset& second, const std::string& name) {
        const std::vector<float> blocks = playPhrase(first, second, false, frames);
        const std::vector<float> single = playPhrase(first, second, true, frames);
        for (std::size_t k = 0; k < blocks.size(); ++k)
            ASSERT_EQ(blocks[k], single[k]) << name << " sample " << k / 2;
    };
    const std::vector<Preset> sounds = pathSounds();
    for (std::size_t i = 0; i < sounds.size(); ++i)
        check(sounds[i], sounds[(i + 1) % sounds.size()], "path sound " + std::to_string(i));
    for (int i = 0; i < factoryPresetCount; ++i)
        check(factoryPreset(i), factoryPreset((i * 37 + 11) % factoryPresetCount), factoryName(i));
}
