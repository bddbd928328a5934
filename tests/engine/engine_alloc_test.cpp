// The engine never allocates on the audio thread: this binary replaces the
// global allocation functions with counting ones and runs setPreset, the
// note and controller calls and render for every oscillator source, noise
// colour, effect and the arpeggiator, steady and with a knob turned on every
// block.
#include "zolt/granular_bank.h"
#include "zolt/synth.h"
#include "zolt/wavetable.h"

#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zolt {
namespace {

// Each scenario carries a label, which is printed with any failure, and the preset that the
// allocation test loads for it.
struct Scenario {
    std::string name;
    Preset preset;
};

// Every scenario starts from makePreset with chorus set to 0; only the effects scenario raises it,
// to 0.8.
Preset base()
{
    Preset p = makePreset();
    p.chorus = 0.0f;
    return p;
}

// Switches to the hybrid layout and puts oscillator 0 on the given source at level 1; the other
// oscillators keep the values from base().
Preset hybridWith(OscSource source)
{
    Preset p = base();
    p.hybrid = true;
    p.osc[0].source = source;
    p.osc[0].level = 1.0f;
    return p;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    Preset legacy = base();
    list.push_back({"legacy analog with sync and sub", legacy});
    // The edits go through list.back() because push_back stored a copy; changing `legacy` at this
    // point would not reach the list.
    list.back().preset.hardSync = true;
    list.back().preset.subLevel = 0.5f;
    list.push_back({"legacy FM", base()});
    list.back().preset.type = SynthType::FM;
    list.push_back({"legacy wavetable bank 1", base()});
    list.back().preset.type = SynthType::Wavetable;
    list.back().preset.wtBank = 1;

    Preset analog = hybridWith(OscSource::Analog);
    analog.osc[0].unison = 3.0f;
    analog.osc[0].stereo = 1.0f;
    analog.osc[1].source = OscSource::Analog;
    analog.osc[1].level = 0.5f;
    analog.osc[1].sync = 1.0f;
    analog.osc[1].ring = 0.5f;
    list.push_back({"analog unison 3, sync, ring", analog});
    Preset fmLinked = hybridWith(OscSource::FM);
    fmLinked.osc[0].algorithm = 5;
    fmLinked.osc[0].feedback = 0.5f;
    list.push_back({"FM linked 4 operators", fmLinked});
    Preset fmOps = hybridWith(OscSource::FM);
    fmOps.osc[0].fmMode = 1.0f;
    fmOps.osc[0].fmSix = 1.0f;
    fmOps.osc[0].algorithm = 7;
    list.push_back({"FM operators 6", fmOps});
    // Three operator oscillators with vibrato and the matrix moving pitch,
    // depth and level: the pitch moves within every block.
    Preset fmMoving = fmOps;
    // Each hybrid oscillator copies oscillator 0 of fmOps and gets algorithm 2 i, so with three
    // oscillators the algorithms are 0, 2 and 4.
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        fmMoving.osc[i] = fmOps.osc[0];
        fmMoving.osc[i].algorithm = 2 * i;
        fmMoving.osc[i].feedback = 0.3f;
    }
    fmMoving.vibrato = 0.5f;
    fmMoving.noiseLevel = 0.2f;
    fmMoving.noiseColor = 1;
    fmMoving.matrix[0] = ModRoute{ModSource::Lfo2, ModTarget::APitch, 0.01f};
    fmMoving.matrix[1] = ModRoute{ModSource::FilterEnvelope, ModTarget::BFmDepth, 0.1f};
    fmMoving.matrix[2] = ModRoute{ModSource::Velocity, ModTarget::Level, 0.2f};
    fmMoving.matrix[3] = ModRoute{ModSource::Lfo, ModTarget::Cutoff, 0.3f};
    list.push_back({"FM operators 6 x 3, vibrato, matrix on pitch, depth and level", fmMoving});
    // Each warp mode 1, 2 and 3 gets its own scenario, named by the mode's integer value.
    for (float mode : {1.0f, 2.0f, 3.0f}) {
        Preset wt = hybridWith(OscSource::Wavetable);
        wt.osc[0].warpMode = mode;
        wt.osc[0].warp = 0.6f;
        wt.osc[0].bank = 1;
        wt.osc[0].stereo = 0.5f;
        list.push_back({"wavetable warp " + std::to_string(static_cast<int>(mode)), wt});
    }
    Preset grains = hybridWith(OscSource::Granular);
    grains.osc[0].bank = 1;
    grains.osc[0].grainDensity = 40.0f;
    grains.osc[0].grainPitch = 3.0f;
    grains.osc[0].stereo = 1.0f;
    list.push_back({"granular", grains});
    // Each noise colour from 0 to noiseColorCount - 1 gets one scenario that reads noise bank 1.
    for (std::uint32_t color = 0; color < noiseColorCount; ++color) {
        Preset noise = base();
        noise.noiseLevel = 0.8f;
        noise.noiseColor = color;
        noise.noiseBank = 1;
        list.push_back({"noise colour " + std::to_string(color), noise});
    }
    Preset fx = base();
    fx.chorus = 0.8f;
    fx.drive = 0.5f;
    fx.delayMix = 0.5f;
    fx.reverbMix = 0.5f;
    list.push_back({"chorus, drive, delay, reverb", fx});
    Preset matrix = base();
    matrix.matrix[0] = ModRoute{ModSource::Lfo2, ModTarget::Cutoff, 0.5f};
    matrix.matrix[1] = ModRoute{ModSource::Lfo3, ModTarget::NoiseLevel, 0.5f};
    matrix.lfoSync = {1, 1, 1};
    list.push_back({"matrix and synced LFOs", matrix});
    for (std::uint32_t figure : {0u, 5u, 14u, 17u, 19u}) {
        Preset arp = base();
        arp.arpEnabled = true;
        arp.arpFigure = figure;
        arp.arpGrid = 9;
        arp.arpOctaves = 3;
        list.push_back({"arpeggiator figure " + std::to_string(figure), arp});
    }
    Preset mono = base();
    mono.voiceMode = VoiceMode::Legato;
    mono.glide = 0.1f;
    list.push_back({"legato with glide", mono});
    return list;
}

// The bank comes from calloc and is never constructed, so it must be released with free rather
// than delete.
struct FreeDeleter {
    void operator()(GranularBank* p) const { std::free(p); }
};
using BankPtr = std::unique_ptr<GranularBank, FreeDeleter>;

// A granular bank whose slot 1 holds a short sine.
BankPtr makeBank()
{
    // calloc zeroes the whole bank, so any field not set below reads as 0. Slot 0 spans 512 frames
    // from offset 0 and slot 1 spans 4000 frames from offset 512, which makes 512 + 4000 = 4512
    // samples to fill.
    BankPtr bank(static_cast<GranularBank*>(std::calloc(1, sizeof(GranularBank))));
    bank->magic = granularBankMagic;
    bank->count = 2;
    bank->frames[0] = 512;
    bank->rates[0] = 44100;
    bank->offsets[0] = 0;
    bank->frames[1] = 4000;
    bank->rates[1] = 44100;
    bank->offsets[1] = 512;
    for (std::uint32_t i = 0; i < 4512; ++i)
        bank->samples[i] = 0.8f * std::sin(0.05f * static_cast<float>(i));
    return bank;
}

// The scenario list, synth, bank, slot table and output buffer are all created before any counter
// reading, so their allocations are not counted.
TEST(EngineAllocation, NothingOnTheAudioPathAllocates)
{
    const auto list = scenarios();
    auto synth = std::make_unique<Synth>(48000.0f);
    const BankPtr bank = makeBank();
    const GrainSlotTable slots = grainSlotsOf(*bank);
    const Wavetable* tables[2] = {builtinWavetable(), builtinWavetable()};
    std::vector<float> out(2 * 128);

    for (const auto& s : list) {
        // The difference taken after resetVoicesAndEffects covers every call in between, including
        // the bank and preset setters, and not only render.
        const long before = testing::allocationCount();
        synth->setWavetableBanks(tables, 2);
        synth->setGrainSlots(&slots);
        synth->setPreset(s.preset);
        synth->setTempo(133.0f);
        synth->transportStart();
        synth->modWheel(0.4f, 0);
        // Notes 48, 53, 58, 63 and 68 are held, and sustain then keeps them sounding.
        for (int n = 0; n < 5; ++n)
            synth->noteOn(48 + 5 * n, 0.8f, 0);
        synth->sustain(true, 0);
        for (int block = 0; block < 40; ++block) {
            // In blocks 25 to 34, block - 24 runs from 1 to 10, so the cutoff is scaled by 1.05 up
            // to 1.5. That makes ten preset changes, each arriving before a render.
            if (block >= 25 && block < 35) {
                // A knob turned on every block: the settings ramp all the time.
                Preset turned = s.preset;
                turned.cutoff *= 1.0f + 0.05f * static_cast<float>(block - 24);
                turned.osc[0].level *= 0.9f;
                turned.matrix[0].depth *= 0.5f;
                synth->setPreset(turned);
            }
            synth->render(out.data(), 128);
            // Note 48 is released while sustain is on, so it must stay held until sustain(false).
            if (block == 10)
                synth->noteOff(48, 0);
            if (block == 20)
                synth->pitchBend(2000, 0);
            // The transport position steps by a quarter per block, from 0 up to 9.75.
            synth->transportPosition(block * 0.25);
        }
        synth->sustain(false, 0);
        synth->panicChannel(0);
        // This render overwrites `out`, so the finiteness check below covers only these last 128
        // frames, or 256 samples.
        synth->render(out.data(), 128);
        synth->panic();
        synth->resetVoicesAndEffects();
        const long during = testing::allocationCount() - before;
        EXPECT_EQ(during, 0) << s.name;
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x)) << s.name;
    }
}

// make_unique and a 100-float vector each allocate at least once, so the counter must rise by at
// least 2. If it did not, a zero count in the test above would prove nothing.
TEST(EngineAllocation, TheCounterSeesAllocations)
{
    // The check above means something only if this binary's counter works.
    const long before = testing::allocationCount();
    auto p = std::make_unique<int>(3);
    std::vector<float> v(100);
    EXPECT_GE(testing::allocationCount() - before, 2);
    // Checks the two values, 3 + 100 = 103.
    EXPECT_EQ(*p + static_cast<int>(v.size()), 103);
}

} // namespace
} // namespace zolt
