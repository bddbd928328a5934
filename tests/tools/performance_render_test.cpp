// The render tool plays a saved performance through the synthesizer's own
// sequencer: the notes start on the sequencer's frames, the file lasts the
// loops and the tail, and a pattern saved to follow the clock still plays.
#include "performance_render.h"

#include "zolt/factory_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace zolt {
namespace {

constexpr std::uint32_t onWord(std::uint32_t note, std::uint32_t gate = 64)
{
    return (1u << 21) | (gate << 14) | (100u << 7) | note;
}

// The first frame from `from` on with a sample above -80 dBFS.
std::size_t firstSound(const std::vector<float>& audio, std::size_t from = 0)
{
    for (std::size_t f = from; f < audio.size() / 2; ++f)
        if (std::fabs(audio[2 * f]) > 1e-4f || std::fabs(audio[2 * f + 1]) > 1e-4f)
            return f;
    return audio.size() / 2;
}

// A sound that starts at once and ends at once, without effects.
std::unique_ptr<Synth> plainSynth()
{
    auto synth = std::make_unique<Synth>(44100.0f);
    Preset p = makePreset();
    p.chorus = 0.0f;
    p.amp.attack = 0.0f;
    p.amp.release = 0.0f;
    synth->setPreset(p);
    return synth;
}

TEST(PerformanceRender, NotesStartOnTheSequencersFramesForEveryLoop)
{
    host::NativeSequenceConfig cfg;
    cfg.tempo = 120;
    cfg.grid = 6;
    cfg.length = 4;
    cfg.steps[1] = onWord(60); // at 5512.5: the first whole frame is 5513
    EXPECT_EQ(tools::performanceLoopFrames(cfg, 3), 3u * 22050u);
    // How many frames a note of this sound takes to pass -80 dBFS once the
    // sound has settled.
    auto reference = plainSynth();
    std::vector<float> onset(2 * 5513);
    reference->render(onset.data(), 5513);
    reference->noteOn(60, 100.0f / 127.0f, 40);
    reference->render(onset.data(), 64);
    onset.resize(2 * 64);
    const std::size_t rise = firstSound(onset);
    ASSERT_LT(rise, 64u);

    auto synth = plainSynth();
    const auto audio = tools::renderPerformance(*synth, cfg, 3, 1.0);
    ASSERT_EQ(audio.size(), 2u * (3 * 22050 + 44100));
    EXPECT_EQ(firstSound(audio), 5513u + rise);
    // Each note lasts 64/127 of a step; the next begins with the next loop.
    EXPECT_EQ(firstSound(audio, 15000), 22050u + 5513u + rise);
    EXPECT_EQ(firstSound(audio, 37000), 44100u + 5513u + rise);
    EXPECT_EQ(firstSound(audio, 59000), audio.size() / 2); // the tail is silent
}

TEST(PerformanceRender, AnEmptyPatternGivesSilenceOfItsLength)
{
    const host::NativeSequenceConfig cfg; // every step off
    auto synth = plainSynth();
    const auto audio = tools::renderPerformance(*synth, cfg, 1, 0.5);
    EXPECT_EQ(audio.size(), 2u * (352800 + 22050));
    EXPECT_EQ(firstSound(audio), audio.size() / 2);
}

TEST(PerformanceRender, APatternSavedToFollowTheClockPlaysOnItsOwnTempo)
{
    host::NativeSequenceConfig cfg;
    cfg.syncMode = 1;
    cfg.tempo = 60;
    cfg.grid = 0; // quarter notes: a step is a second
    cfg.length = 2;
    cfg.steps[1] = onWord(60);
    auto synth = plainSynth();
    const auto audio = tools::renderPerformance(*synth, cfg, 1, 0.0);
    ASSERT_EQ(audio.size(), 2u * 88200u);
    EXPECT_GE(firstSound(audio), 44100u);
    EXPECT_LT(firstSound(audio), 44100u + 64u);
}

} // namespace
} // namespace zolt
