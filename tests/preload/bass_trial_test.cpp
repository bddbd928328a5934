// BassTrial's mixed write against a recording backend: block bookkeeping
// with short counts, the gain glide, saturation, underrun recovery and the
// faults that switch the mixer off. The host's buffer is checked after
// every write.
#include <gtest/gtest.h>

#include "bass_selftest.h"
#include "bass_trial.h"
#include "engine_mapping.h"

#include "support/fresh_banks.h"

#include "zolt/native_sequence.h"
#include "zolt/preset_sanitize.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

using namespace zolt;
using namespace zolt::host;

namespace {

// The device: takes scripted results (all frames when the script is empty)
// and keeps what it was handed.
struct Device {
    std::deque<long> results;
    std::vector<std::int32_t> received; // every sample handed over
    const void* lastBuffer = nullptr;
    int calls = 0;
};
Device device;

long recordingBackend(PcmHandle*, const void* buffer, unsigned long frames)
{
    ++device.calls;
    device.lastBuffer = buffer;
    const auto* s = static_cast<const std::int32_t*>(buffer);
    device.received.assign(s, s + 2 * frames);
    long r = static_cast<long>(frames);
    if (!device.results.empty()) {
        r = device.results.front();
        device.results.pop_front();
    }
    errno = 4242;
    return r;
}

std::unique_ptr<BassTrial> makeTrial(bool automatic, bool recover)
{
    device = Device{};
    return std::unique_ptr<BassTrial>(new BassTrial(0, automatic, recover));
}

std::vector<std::int32_t> hostBlock(std::int32_t value, unsigned frames = mixBlockFrames)
{
    return std::vector<std::int32_t>(2 * frames, value);
}

} // namespace

TEST(BassTrial, MappingIsNeverSmallerThanTheObject)
{
    EXPECT_GE(engineMappingBytes<BassTrial>(bassTrialMappingBytes), sizeof(BassTrial));
    EXPECT_GE(engineMappingBytes<BassTrial>(bassTrialMappingBytes), bassTrialMappingBytes);
    EXPECT_EQ(engineMappingBytes<BassTrial>(bassTrialMappingBytes) % mappingPageBytes, 0u);
    EXPECT_EQ(engineMappingBytes<char>(1), mappingPageBytes);
}

TEST(BassTrial, ShortCountsContinueTheBlock)
{
    auto trial = makeTrial(false, true);
    const auto host = hostBlock(1000);
    device.results = {100, 28};
    EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 100);
    EXPECT_EQ(errno, 4242);
    EXPECT_EQ(trial->remainingFrames(), 28u);
    // The rest of the block: the host writes its remaining 28 frames.
    EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 28), 28);
    EXPECT_EQ(trial->counters().prepared, 128u);
    EXPECT_EQ(trial->counters().accepted, 128u);
    EXPECT_EQ(trial->remainingFrames(), 0u);
    // A request longer than what is left gets only the rest of the block.
    device.results = {60};
    EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 60);
    EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 68);
    EXPECT_EQ(device.received.size(), 2u * 68u);
    // A write of 24 frames renders a block of 24.
    EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 24), 24);
    EXPECT_EQ(trial->counters().prepared, 128u + 128u + 24u);
    EXPECT_EQ(trial->counters().mixedCalls, 5u);
    EXPECT_EQ(host, hostBlock(1000));
}

TEST(BassTrial, SaturatesIntoTheMixWithoutTouchingTheHostBuffer)
{
    auto trial = makeTrial(true, false); // the bass line, full gain
    std::vector<std::int32_t> host(2 * mixBlockFrames);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = i % 2 ? INT32_MIN + 5 : INT32_MAX - 5;
    const auto original = host;
    std::uint64_t atLimit = 0;
    for (int w = 0; w < 40; ++w) {
        ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 128);
        ASSERT_NE(device.lastBuffer, host.data());
        for (std::size_t i = 0; i < host.size(); ++i) {
            const std::int32_t limit = i % 2 ? INT32_MIN : INT32_MAX;
            // Never wrapped: within 2^31 * 0.4 of the host's sample or at the limit.
            EXPECT_LE(std::llabs(std::int64_t{device.received[i]} - host[i]), 858993460) << i;
            atLimit += device.received[i] == limit ? 1 : 0;
        }
    }
    EXPECT_EQ(host, original);
    EXPECT_GT(trial->counters().clipped, 0u);
    EXPECT_EQ(trial->counters().clipped, atLimit);
    EXPECT_TRUE(trial->started());
    EXPECT_GT(trial->counters().soundingFrames, 0u);
}

TEST(BassTrial, GainGlidesToItsTargetAndZeroSilences)
{
    auto trial = makeTrial(false, true);
    trial->midi(zolt::engine_midi::noteOn, 0, 48, 127);
    const auto host = hostBlock(-7);
    // Gain and target 0 (the host before the master volume is known): the
    // synth sounds, the device gets the host's samples exactly.
    trial->setMaster(0.0f);
    trial->setMasterTarget(0.0f);
    for (int w = 0; w < 20; ++w) {
        ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 128);
        EXPECT_EQ(device.received, host);
    }
    EXPECT_GT(trial->counters().soundingFrames, 0u);
    // Towards 1: after one block g = 1 - (1 - 0.0045)^128.
    trial->setMasterTarget(1.0f);
    ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 128);
    EXPECT_NEAR(trial->master(), 1.0 - std::pow(1.0 - 0.0045, 128), 1e-4);
    // A short count keeps the gain of the last frame the device took.
    device.results = {10};
    const float before = trial->master();
    ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 10);
    EXPECT_NEAR(trial->master(), 1.0f - (1.0f - before) * std::pow(1.0f - 0.0045f, 10.0f), 1e-4);
    // Back to 0: the glide ends at exactly 0.
    trial->setMasterTarget(0.0f);
    for (int w = 0; w < 40; ++w)
        trial->write(recordingBackend, nullptr, host.data(), 128);
    EXPECT_EQ(trial->master(), 0.0f);
    EXPECT_EQ(device.received, host);
}

TEST(BassTrial, DeviceResultsAndFaults)
{
    // (results of the device after one good write, disabled afterwards,
    // faults, xruns)
    struct Case {
        const char* name;
        std::deque<long> results;
        bool recover;
        bool disabled;
        std::uint64_t xruns;
    } cases[] = {
        {"would block, interrupted, zero", {-EAGAIN, -EINTR, 0}, true, false, 0},
        {"device error", {-EIO}, true, true, 0},
        {"more than handed over", {129}, true, true, 0},
        {"two underruns recovered", {-EPIPE, 128, -EPIPE}, true, false, 2},
        {"third underrun disables", {-EPIPE, -EPIPE, -EPIPE}, true, true, 2},
        {"underrun without recovery", {-EPIPE}, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trial = makeTrial(false, c.recover);
        const auto host = hostBlock(3);
        device.results = c.results;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), c.results[i]);
            EXPECT_EQ(errno, 4242);
        }
        EXPECT_EQ(trial->disabled(), c.disabled);
        EXPECT_EQ(trial->counters().faults, c.disabled ? 1u : 0u);
        EXPECT_EQ(trial->counters().xruns, c.xruns);
        // Once disabled, writes reach the device without mixing.
        const std::uint64_t mixed = trial->counters().mixedCalls;
        trial->write(recordingBackend, nullptr, host.data(), 128);
        EXPECT_EQ(trial->counters().mixedCalls == mixed, c.disabled);
    }
    // More than 128 frames: the mixer steps out and the write passes.
    auto trial = makeTrial(false, true);
    const auto big = hostBlock(1, 200);
    EXPECT_EQ(trial->write(recordingBackend, nullptr, big.data(), 200), 200);
    EXPECT_EQ(device.lastBuffer, big.data());
    EXPECT_TRUE(trial->disabled());
    // Nothing to mix: no frames or no buffer pass straight through.
    auto fresh = makeTrial(false, true);
    EXPECT_EQ(fresh->write(recordingBackend, nullptr, nullptr, 0), 0);
    EXPECT_EQ(fresh->counters().mixedCalls, 0u);
    EXPECT_FALSE(fresh->disabled());
}

TEST(BassTrial, InputReachesTheEngineOnlyOnItsChannels)
{
    auto trial = makeTrial(false, true);
    trial->midi(zolt::engine_midi::noteOn, 18, 60, 100); // above 17: ignored
    EXPECT_FALSE(trial->started());
    trial->midi(zolt::engine_midi::noteOn, 3, 60, 100);
    EXPECT_TRUE(trial->started());
    EXPECT_EQ(trial->synth().activeVoices(), 1u);
    trial->midi(zolt::engine_midi::allNotesOff, 3, 0, 0);
    const auto host = hostBlock(0);
    for (int w = 0; w < 40; ++w)
        trial->write(recordingBackend, nullptr, host.data(), 128);
    EXPECT_EQ(trial->synth().activeVoices(), 0u);

    auto automatic = makeTrial(true, false);
    automatic->midi(zolt::engine_midi::noteOn, 0, 60, 100);
    EXPECT_EQ(automatic->synth().activeVoices(), 0u);
}

// Banks accepted at start with two entries; slot 1 is 4410 frames of 0.5 at
// 22050 Hz after the built-in sample. `pointers` as the loader fills them.
struct StartBanks {
    test::FreshBanks fresh;
    LoadedBanks loaded;
    StartBanks()
    {
        fresh.fillTo(2);
        GranularBank& g = *fresh.grains;
        g.frames[1] = 4410;
        g.rates[1] = 22050;
        g.offsets[1] = builtinGrainFrames;
        std::fill_n(g.samples + builtinGrainFrames, 4410, 0.5f);
        loaded.waves = fresh.waves.get();
        loaded.grains = fresh.grains.get();
        loaded.count = 2;
        for (std::uint32_t k = 1; k < WavetableBank::slots; ++k)
            loaded.pointers[k] = &fresh.waves->tables[k - 1];
    }
    // The watcher's append of slot 2 (a silent sample), counts published.
    void append()
    {
        fresh.fillTo(3);
        GranularBank& g = *fresh.grains;
        g.offsets[2] = builtinGrainFrames + 4410;
        g.frames[2] = 4410;
    }
};

TEST(BassTrial, PadPreviewPlaysACheckedEntryOnly)
{
    StartBanks banks;
    ASSERT_TRUE(banks.fresh.accepted());
    auto trial = makeTrial(false, true);
    trial->useBanks(banks.loaded);
    for (unsigned slot : {2u, 3u, 41u}) {
        trial->preview(slot);
        EXPECT_FALSE(trial->previewActive()) << slot;
    }
    trial->preview(1);
    EXPECT_TRUE(trial->previewActive());
    const auto host = hostBlock(0);
    ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), 128), 128);
    // Faded in over 220 frames: frame 100 is quieter than frame 127.
    EXPECT_GT(device.received[2 * 100], 0);
    EXPECT_LT(device.received[2 * 100], device.received[2 * 127]);
    EXPECT_EQ(device.received[2 * 127], device.received[2 * 127 + 1]);
    // (4410 - 1) frames at half the rate: 8818 frames of output, then it stops.
    for (int w = 0; w < 80; ++w)
        trial->write(recordingBackend, nullptr, host.data(), 128);
    EXPECT_FALSE(trial->previewActive());
    EXPECT_EQ(device.received, host);
}

// An entry the watcher appends while the host runs reaches the engine only
// once it is admitted, and only when its words pass; before that the
// engine plays entry 0 for it and a preview of it plays nothing.
TEST(BassTrial, AnAppendedEntryReachesTheEngineOnlyOnceAdmitted)
{
    StartBanks banks;
    auto trial = makeTrial(false, true);
    trial->useBanks(banks.loaded);
    Preset p = hybridFromLegacy(trial->synth().preset());
    p.noiseLevel = 0.0f;
    for (HybridOscillator& osc : p.osc)
        osc.level = 0.0f;
    p.osc[0].source = OscSource::Granular;
    p.osc[0].level = 1.0f;
    p.osc[0].bank = 2;
    trial->synth().setPreset(p);
    const auto host = hostBlock(0);
    // Sum of magnitudes the device receives over the next `blocks` blocks.
    auto loudness = [&](int blocks) {
        double sum = 0.0;
        for (int w = 0; w < blocks; ++w) {
            trial->write(recordingBackend, nullptr, host.data(), 128);
            for (std::int32_t v : device.received)
                sum += std::fabs(static_cast<double>(v));
        }
        return sum;
    };

    banks.append();
    banks.fresh.grains->rates[2] = 0; // the rate not written yet
    trial->preview(2);
    EXPECT_FALSE(trial->previewActive()) << "appended but not admitted";
    EXPECT_FALSE(trial->admitBankSlot(2));
    EXPECT_FALSE(trial->admitBankSlot(41));
    trial->synth().noteOn(60, 1.0f, 0);
    EXPECT_GT(loudness(40), 0.0) << "entry 2 not taken: the engine plays entry 0, the built-in sample";

    banks.fresh.grains->rates[2] = 44100;
    EXPECT_TRUE(trial->admitBankSlot(2));
    EXPECT_TRUE(trial->admitBankSlot(1)) << "entries taken at start stay taken";
    loudness(40); // the voice's grains running out of the old sample
    EXPECT_EQ(loudness(20), 0.0) << "entry 2 taken: the engine reads its silent sample";
    trial->preview(2);
    EXPECT_TRUE(trial->previewActive());

    // Later changes to the shared words no longer reach the engine.
    banks.fresh.grains->offsets[2] = builtinGrainFrames;
    EXPECT_EQ(loudness(20), 0.0);
}

TEST(BassSelfTest, Passes)
{
    EXPECT_EQ(bassSelfTest(), 0);
}

TEST(BassTrial, TheSequencersClickIsMixedOnItsBeatsOnly)
{
    // A stopped synth and an empty pattern, the metronome always on: the
    // device gets the click at every beat (22050 frames at 120 BPM) and the
    // host's own samples in between, once the click has died away.
    auto trial = makeTrial(false, true);
    auto state = std::make_unique<NativeSequenceState>();
    PerformanceConfig cfg;
    cfg.metronome = 2;
    NativeSequence sequence(*state, cfg);
    ASSERT_TRUE(sequence.command(static_cast<std::uint32_t>(NativeSequence::Command::TogglePlay), 0, 0));
    trial->connect(&sequence, nullptr, nullptr);
    const std::vector<std::int32_t> host = hostBlock(1000);
    std::vector<bool> changed;
    for (unsigned block = 0; block < 2 * 22050 / mixBlockFrames + 2; ++block) {
        ASSERT_EQ(trial->write(recordingBackend, nullptr, host.data(), mixBlockFrames), 128);
        changed.push_back(device.received != host);
    }
    const unsigned beat2 = 22050 / mixBlockFrames; // the block that holds frame 22050
    EXPECT_TRUE(changed[0]);
    EXPECT_FALSE(changed[beat2 / 2]);
    EXPECT_FALSE(changed[beat2 - 1]);
    EXPECT_TRUE(changed[beat2]);
    EXPECT_FALSE(changed[beat2 + beat2 / 2]);
    EXPECT_TRUE(trial->started());
}
