// The sequencer on its own clock: step timing on fractional frames, live and
// step recording, count-in and metronome, held slots, commands and the
// published state.
#include "sequence_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zolt {
namespace {

using testing::onWord;
using testing::patternConfig;
using testing::SequenceDriver;
using C = NativeSequence::Command;

// Lane 0 of a step is stored in steps and lanes 1 and up in extra[step][lane - 1].
std::uint32_t lanes(const host::NativeSequenceState& s, unsigned step, unsigned lane)
{
    return lane == 0 ? s.steps[step].load() : s.extra[step][lane - 1].load();
}

// The frames at which the played position changed, while driving to `end`.
std::vector<std::uint64_t> stepFrames(SequenceDriver& d, std::uint64_t end)
{
    // The callback receives the start frame of each driven segment, and a frame is recorded
    // whenever the position differs from the last one seen.
    std::vector<std::uint64_t> at;
    std::uint32_t last = d.sequence.position();
    d.advanceTo(end, [&](std::uint64_t start) {
        if (d.sequence.position() != last) {
            last = d.sequence.position();
            at.push_back(start);
        }
    });
    return at;
}

TEST(NativeSequence, StepsOfFiveThousandFiveHundredTwelveAndAHalfFramesStartOnTheFirstWholeFrameAfterTheirEdge)
{
    SequenceDriver d(patternConfig(120, 6, 64));
    // At 44100 Hz and 120 BPM a beat is 22050 frames and a step a quarter of that, 5512.5.
    // Sixty-four steps give 352800.
    EXPECT_DOUBLE_EQ(d.sequence.stepFrames(), 5512.5);
    EXPECT_EQ(d.sequence.loopFrames(), 352800u);
    ASSERT_TRUE(d.run(C::TogglePlay));

    const auto at = stepFrames(d, 352800 + 1);
    ASSERT_EQ(at.size(), 65u); // 64 steps and the next loop's first
    for (std::size_t k = 0; k < at.size(); ++k)
        EXPECT_EQ(at[k], static_cast<std::uint64_t>(std::ceil(k * 5512.5))) << "step " << k;
    EXPECT_EQ(at[1], 5513u);
    EXPECT_EQ(at[2], 11025u);
    EXPECT_EQ(at[64], 352800u);
    EXPECT_EQ(d.sequence.position(), 0u);
    EXPECT_EQ(d.state.position.load(), 0u);
}

TEST(NativeSequence, OnStepsSoundForTheirGateOrRecordedLengthOnTheHeldSlots)
{
    auto cfg = patternConfig(120, 6, 4);
    // onWord takes note, velocity and gate. A gate of 127 is one whole step.
    cfg.steps[0] = onWord(60, 127, 127); // a whole step
    cfg.steps[1] = onWord(62, 64, 64);   // 64/127 of a step
    cfg.extra[1][2] = onWord(67);
    // Lengths count 96 per step, so 48 is half a step. A recorded length is used instead of the
    // gate.
    cfg.duration[1][3] = 48; // lane 3 (extra 2): half a step, recorded
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::TogglePlay));

    d.step(1);
    EXPECT_EQ(d.sequence.held(0).note, 60);
    // Slot k plays on channel 40 + k, as the checks on slot 0 (40) and slot 2 (42) show.
    EXPECT_EQ(d.sequence.held(0).channel, 40);
    EXPECT_DOUBLE_EQ(d.sequence.held(0).off, 5512.5);

    d.advanceTo(5514);
    // The whole-step note ends on the next edge, after the next step took
    // its slots: 62 on slot 1, 67 on slot 2.
    EXPECT_EQ(d.sequence.held(0).note, -1);
    EXPECT_EQ(d.sequence.held(1).note, 62);
    EXPECT_EQ(d.sequence.held(2).note, 67);
    // Note-off times are fractional frames: step 1 starts at 5512.5 and lasts 64/127 of a step for
    // the gate, or 0.5 for the recorded length.
    EXPECT_DOUBLE_EQ(d.sequence.held(1).off, 5512.5 + 5512.5 * 64 / 127);
    EXPECT_DOUBLE_EQ(d.sequence.held(2).off, 5512.5 + 5512.5 * 0.5);
    bool voiceOn67 = false;
    for (unsigned v = 0; v < voiceCount; ++v)
        voiceOn67 = voiceOn67 || (d.synth->voice(v).note == 67 && d.synth->voice(v).channel == 42 && d.synth->voice(v).held);
    EXPECT_TRUE(voiceOn67);

    // 5512.5 + 2756.25 = 8268.75, so driving to 8270 passes the end of the half-step note but not
    // the end of the gated one.
    d.advanceTo(5512 + 2757 + 1);
    EXPECT_EQ(d.sequence.held(2).note, -1);
    EXPECT_EQ(d.sequence.held(1).note, 62);
}

TEST(NativeSequence, AllEightSlotsBusyTheEarliestEndingNoteMakesRoom)
{
    auto cfg = patternConfig(120, 6, 2);
    for (unsigned lane = 0; lane < host::sequenceLanes; ++lane) {
        const std::uint32_t w = onWord(40 + lane);
        if (lane == 0)
            cfg.steps[0] = w;
        else
            cfg.extra[0][lane - 1] = w;
        // A length of 96 x 4 + lane outlasts this two-step loop, and lane 0 has the shortest
        // length, so it ends first.
        cfg.duration[0][lane] = 96 * 4 + lane; // longer than the loop, lane 0 ends first
    }
    cfg.steps[1] = onWord(80);
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.advanceTo(1);
    for (unsigned k = 0; k < NativeSequence::heldSlots; ++k)
        EXPECT_EQ(d.sequence.held(k).note, static_cast<int>(40 + k));
    d.advanceTo(5514);
    // With all eight slots busy, the new note takes the slot of the earliest-ending note, slot 0,
    // and so its channel 40.
    EXPECT_EQ(d.sequence.held(0).note, 80);
    EXPECT_EQ(d.sequence.held(0).channel, 40);
    for (unsigned k = 1; k < NativeSequence::heldSlots; ++k)
        EXPECT_EQ(d.sequence.held(k).note, static_cast<int>(40 + k));
}

TEST(NativeSequence, LiveNotesLandOnTheNearestStepWithTheirLengths)
{
    struct Case {
        double into; // fraction of step 5 played before the note
        unsigned step;
    };
    // A live note goes to the nearer step edge: 0.4 and 0.49 of the way into step 5 stay on 5,
    // while 0.51 and 0.6 go to 6.
    for (const Case c : {Case{0.4, 5}, Case{0.6, 6}, Case{0.49, 5}, Case{0.51, 6}}) {
        SCOPED_TRACE(c.into);
        SequenceDriver d(patternConfig(120, 6, 64));
        // Arm with value 1 switches recording on, and 16 is the channel passed with each input
        // note.
        ASSERT_TRUE(d.run(C::Arm, 0, 1));
        ASSERT_TRUE(d.run(C::TogglePlay));
        d.advanceTo(static_cast<std::uint64_t>(std::llround((5 + c.into) * 5512.5)));
        d.sequence.input(64, 90, 16);
        const std::uint32_t w = d.state.steps[c.step].load();
        EXPECT_TRUE(host::stepOn(w));
        EXPECT_EQ(host::stepNote(w), 64u);
        EXPECT_EQ(host::stepVelocity(w), 90u);
        EXPECT_EQ(host::stepGate(w), 96u); // the gate stays
        EXPECT_FALSE(host::stepOn(d.state.steps[c.step == 5 ? 6 : 5].load()));
        // Held for one and a half steps: 144 of 96 per step.
        d.advanceTo(d.frame + static_cast<std::uint64_t>(std::llround(1.5 * 5512.5)));
        d.sequence.inputOff(64, 16);
        // Held for 1.5 steps, the note records 1.5 x 96 = 144 on lane 0 of its step.
        EXPECT_EQ(d.state.duration[c.step][0].load(), 144u);
    }
}

TEST(NativeSequence, ANinthDifferentNoteOnAStepOverflowsAndARepeatedNoteKeepsItsLane)
{
    SequenceDriver d(patternConfig(120, 6, 64));
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.advanceTo(3 * 5512 + 10);
    for (std::uint32_t n = 0; n < 8; ++n)
        d.sequence.input(50 + n, 100, 16);
    // Repeating note 53 rewrites its own lane with velocity 70 and takes no new lane.
    d.sequence.input(53, 70, 16); // again: lane 3, no overflow
    EXPECT_EQ(d.state.overflow.load(), 0u);
    for (unsigned lane = 0; lane < host::sequenceLanes; ++lane)
        EXPECT_EQ(host::stepNote(lanes(d.state, 3, lane)), 50 + lane);
    EXPECT_EQ(host::stepVelocity(lanes(d.state, 3, 3)), 70u);

    // A ninth different note finds no free lane: it is counted as an overflow and written nowhere.
    d.sequence.input(70, 100, 16);
    EXPECT_EQ(d.state.overflow.load(), 1u);
    for (unsigned lane = 0; lane < host::sequenceLanes; ++lane)
        EXPECT_NE(host::stepNote(lanes(d.state, 3, lane)), 70u);
}

TEST(NativeSequence, ARecordedLengthIsCappedAtSixtyFourSteps)
{
    SequenceDriver d(patternConfig(240, 12, 64)); // short steps keep the test quick
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.advanceTo(100);
    d.sequence.input(60, 100, 16);
    d.advanceTo(d.frame + static_cast<std::uint64_t>(70 * d.sequence.stepFrames()));
    d.sequence.inputOff(60, 16);
    // Seventy steps held are capped at 64 x 96 = 6144.
    EXPECT_EQ(d.state.duration[0][0].load(), 6144u);

    // A note still held when recording stops gets its length there.
    d.sequence.input(61, 100, 16);
    d.advanceTo(d.frame + static_cast<std::uint64_t>(std::llround(d.sequence.stepFrames() / 2)));
    // Disarming while the note is held ends its length there, about half a step, 48.
    ASSERT_TRUE(d.run(C::Arm, 0, 0));
    const unsigned step = d.sequence.position();
    bool found = false;
    for (unsigned s = 0; s < 64; ++s)
        if (host::stepNote(d.state.steps[s].load()) == 61 && host::stepOn(d.state.steps[s].load())) {
            found = true;
            EXPECT_NEAR(d.state.duration[s][0].load(), 48.0, 1.0);
        }
    EXPECT_TRUE(found) << "played at step " << step;
}

TEST(NativeSequence, CountInOfOneBarClicksFourBeatsWithTheFirstAccented)
{
    auto cfg = patternConfig(120, 6, 16);
    cfg.countIn = 1;
    cfg.steps[0] = onWord(60);
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    // One bar of four beats at 22050 frames each gives 88200 count-in frames and a countdown of 4.
    EXPECT_EQ(d.sequence.countFrames(), 88200u);
    EXPECT_EQ(d.state.countdown.load(), 4u);

    std::vector<std::pair<std::uint64_t, float>> clicks;
    std::vector<std::uint64_t> countdown;
    std::uint64_t firstNote = 0;
    d.advanceTo(88200 + 22050 + 1, [&](std::uint64_t start) {
        if (d.clickStarted)
            clicks.emplace_back(start, d.sequence.clickHz());
        if (countdown.empty() || countdown.back() != d.state.countdown.load())
            countdown.push_back(d.state.countdown.load());
        if (!firstNote && d.sequence.held(0).note == 60)
            firstNote = start;
    });
    ASSERT_EQ(clicks.size(), 6u); // four counted beats, then the metronome while armed
    const std::uint64_t beats[] = {0, 22050, 44100, 66150, 88200, 110250};
    // Each bar's first beat clicks at 1500 Hz and the other beats at 1000 Hz. The metronome goes
    // on past the count-in because recording is still armed.
    const float hz[] = {1500, 1000, 1000, 1000, 1500, 1000};
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(clicks[k].first, beats[k]);
        EXPECT_EQ(clicks[k].second, hz[k]);
    }
    // The pattern's first note sounds once the count-in ends, at 88200.
    EXPECT_EQ(firstNote, 88200u);
    EXPECT_EQ(countdown, (std::vector<std::uint64_t>{4, 3, 2, 1, 0}));

    // Not armed: no count-in, and the default metronome (while armed) is quiet.
    SequenceDriver plain(cfg);
    ASSERT_TRUE(plain.run(C::TogglePlay));
    EXPECT_EQ(plain.sequence.countFrames(), 0u);
    plain.advanceTo(30000);
    EXPECT_EQ(plain.sequence.clickLevel(), 0.0f);
}

TEST(NativeSequence, TheClickIsADecayingSineOnBothChannels)
{
    auto cfg = patternConfig();
    cfg.metronome = 2;
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.sequence.segment(*d.synth, 1, 0);
    float click[2 * 64];
    d.sequence.click(click, 64);
    EXPECT_EQ(click[0], 0.0f); // phase 0
    // The second frame is one phase step of 1500 Hz at 44100 Hz, scaled by one decay factor of
    // 0.996 and by the amplitude 0.012.
    const float expected = std::sin(2.0f * 3.14159265f * 1500.0f / 44100.0f) * 0.996f * 0.012f;
    EXPECT_NEAR(click[2], expected, 1e-6f);
    // The output is interleaved stereo, and each frame's left and right samples are equal.
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(click[2 * i], click[2 * i + 1]);
    // After 64 frames the level has decayed to 0.996 to the 64th.
    EXPECT_NEAR(d.sequence.clickLevel(), std::pow(0.996f, 64.0f), 1e-4f);
}

TEST(NativeSequence, StepRecordingWritesTheSelectedStepAndMovesOn)
{
    SequenceDriver d(patternConfig(120, 6, 4));
    d.sequence.input(61, 100, 16); // not armed: nothing
    EXPECT_FALSE(host::stepOn(d.state.steps[0].load()));
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    // Each recorded step moves the selection on, so the fifth note wraps to step 0 and replaces 61
    // with 65, leaving step 1 selected.
    for (std::uint32_t n : {61u, 62u, 63u, 64u, 65u})
        d.sequence.input(n, 100, 16);
    EXPECT_EQ(host::stepNote(d.state.steps[0].load()), 65u); // wrapped round the 4 steps
    EXPECT_EQ(host::stepNote(d.state.steps[1].load()), 62u);
    EXPECT_EQ(host::stepNote(d.state.steps[3].load()), 64u);
    EXPECT_EQ(d.state.selected.load(), 1u);
    EXPECT_EQ(d.state.armed.load(), 1u);
    d.sequence.input(70, 0, 16);   // velocity 0
    // Velocity 0 and note 128 are ignored and do not move the selection.
    d.sequence.input(128, 10, 16); // no such note
    EXPECT_EQ(d.state.selected.load(), 1u);
}

TEST(NativeSequence, SettingsAreClampedAndRefusedCommandsChangeNothing)
{
    auto cfg = patternConfig(300, 40, 0);
    cfg.countIn = 9;
    cfg.metronome = 7;
    // Clearing the seven bits from bit 14 gives that step a gate of 0, which the existing comment
    // says is replaced by the default word.
    cfg.steps[5] = 0x183230 & ~(0x7Fu << 14); // gate 0: replaced by the default word
    SequenceDriver d(cfg);
    // Out-of-range settings are bounded: length 0 becomes 1, tempo 300 becomes 240, grid 40
    // becomes 14, count-in 9 becomes 2 and metronome 7 becomes 2.
    EXPECT_EQ(d.state.length.load(), 1u);
    EXPECT_EQ(d.state.tempo.load(), 240u);
    EXPECT_EQ(d.state.grid.load(), 14u);
    EXPECT_EQ(d.state.countIn.load(), 2u);
    EXPECT_EQ(d.state.metronome.load(), 2u);
    EXPECT_EQ(d.state.steps[5].load(), host::sequenceDefaultWord);
    // The published version is even once construction is done.
    EXPECT_EQ(d.state.version.load() % 2, 0u);

    struct Refused {
        C command;
        std::uint32_t index, value;
    };
    SequenceDriver e(patternConfig(120, 6, 20));
    const std::uint64_t version = e.state.version.load();
    // Each command is refused outside its range: tempo 40..240, grid up to 14, length 1..64,
    // velocity at least 1, gate and note up to 127, a toggle index under 16, and sync 0 or 1.
    for (const Refused r : {Refused{C::Tempo, 0, 39}, Refused{C::Tempo, 0, 241}, Refused{C::Grid, 0, 15},
                            Refused{C::Length, 0, 0}, Refused{C::Length, 0, 65}, Refused{C::Velocity, 0, 0},
                            Refused{C::Gate, 0, 128}, Refused{C::Note, 0, 128}, Refused{C::ToggleStep, 16, 0},
                            Refused{C::SetSync, 0, 2}}) {
        EXPECT_FALSE(e.run(r.command, r.index, r.value)) << static_cast<int>(r.command);
    }
    EXPECT_FALSE(e.run(NativeSequence::commandCount));
    // A refused command leaves the published version as it was.
    EXPECT_EQ(e.state.version.load(), version);

    // While playing the settings that change the timing are refused.
    ASSERT_TRUE(e.run(C::TogglePlay));
    // While playing, commands that would change the timing or the recording setup are refused.
    // After Stop the same tempo change is accepted.
    for (const Refused r : {Refused{C::Tempo, 0, 100}, Refused{C::Grid, 0, 3}, Refused{C::Length, 0, 8},
                            Refused{C::CountIn, 0, 1}, Refused{C::RecordMode, 0, 1}, Refused{C::SetSync, 0, 1}})
        EXPECT_FALSE(e.run(r.command, r.index, r.value)) << static_cast<int>(r.command);
    ASSERT_TRUE(e.run(C::Stop));
    EXPECT_TRUE(e.run(C::Tempo, 0, 100));
    EXPECT_EQ(e.state.tempo.load(), 100u);

    // In sync mode the tempo is the clock's.
    ASSERT_TRUE(e.run(C::SetSync, 0, 1));
    EXPECT_FALSE(e.run(C::Tempo, 0, 130));
    EXPECT_EQ(e.state.tempo.load(), 100u);
    EXPECT_EQ(e.state.syncMode.load(), 1u);
}

TEST(NativeSequence, SelectionBanksAndStepTogglesStayWithinTheLength)
{
    SequenceDriver d(patternConfig(120, 6, 20));
    // Select with 0 moves back and with 1 moves forward. Going back from 0 wraps to 19, which lies
    // in bank 1.
    ASSERT_TRUE(d.run(C::Select, 0, 0)); // previous from 0 wraps to 19
    EXPECT_EQ(d.state.selected.load(), 19u);
    EXPECT_EQ(d.state.bank.load(), 1u);
    ASSERT_TRUE(d.run(C::Select, 0, 1));
    EXPECT_EQ(d.state.selected.load(), 0u);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(d.run(C::Select, 0, 1));
    // A bank holds 16 steps. Selection 5 moved into bank 1 would be 21, beyond the length, so it
    // clamps to 19. Switching back gives 19 - 16 = 3.
    ASSERT_TRUE(d.run(C::Bank)); // bank 1 holds steps 16..19: step 21 clamps to 19
    EXPECT_EQ(d.state.selected.load(), 19u);
    ASSERT_TRUE(d.run(C::Bank));
    EXPECT_EQ(d.state.selected.load(), 3u);

    ASSERT_TRUE(d.run(C::Bank));
    // ToggleStep's index counts within the current bank: index 2 in bank 1 is step 18, which also
    // becomes selected.
    ASSERT_TRUE(d.run(C::ToggleStep, 2)); // step 18
    EXPECT_EQ(d.state.selected.load(), 18u);
    EXPECT_TRUE(host::stepOn(d.state.steps[18].load()));
    EXPECT_FALSE(d.run(C::ToggleStep, 4)); // step 20 is past the length

    ASSERT_TRUE(d.run(C::Note, 0, 72));
    ASSERT_TRUE(d.run(C::Velocity, 0, 5));
    // Clears step 18's recorded length before the gate is set.
    d.state.duration[18][0].store(0);
    ASSERT_TRUE(d.run(C::Gate, 0, 1));
    EXPECT_EQ(d.state.steps[18].load(), onWord(72, 5, 1));

    // Shortening the length to 8 wraps the selection 18 to 18 % 8 = 2, in bank 0.
    ASSERT_TRUE(d.run(C::Length, 0, 8)); // the selection wraps into the new length
    EXPECT_EQ(d.state.selected.load(), 2u);
    EXPECT_EQ(d.state.bank.load(), 0u);

    ASSERT_TRUE(d.run(C::Setting));
    ASSERT_TRUE(d.run(C::Setting));
    EXPECT_EQ(d.state.setting.load(), 2u);
    // SetSetting with 7 leaves the setting at 3, so the value is bounded.
    ASSERT_TRUE(d.run(C::SetSetting, 0, 7));
    EXPECT_EQ(d.state.setting.load(), 3u);
}

TEST(NativeSequence, TurningAStepOffSilencesItsExtraLanes)
{
    auto cfg = patternConfig(120, 6, 16);
    cfg.steps[2] = onWord(60);
    cfg.extra[2][0] = onWord(64);
    cfg.extra[2][6] = onWord(67);
    SequenceDriver d(cfg);
    // Turning a step off also turns off its extra lanes but keeps their notes.
    ASSERT_TRUE(d.run(C::ToggleStep, 2));
    EXPECT_FALSE(host::stepOn(d.state.steps[2].load()));
    EXPECT_FALSE(host::stepOn(d.state.extra[2][0].load()));
    EXPECT_FALSE(host::stepOn(d.state.extra[2][6].load()));
    EXPECT_EQ(host::stepNote(d.state.extra[2][6].load()), 67u);
}

// With record mode 1, playing while armed turns every step off and clears the recorded lengths but
// keeps the notes. Playing unarmed changes nothing.
TEST(NativeSequence, ReplaceModeClearsThePatternWhenArmedPlayStarts)
{
    auto cfg = patternConfig(120, 6, 16);
    cfg.steps[1] = onWord(60);
    cfg.extra[1][0] = onWord(62);
    cfg.duration[1][0] = 40;
    cfg.recordMode = 1;
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::TogglePlay)); // not armed: kept
    EXPECT_TRUE(host::stepOn(d.state.steps[1].load()));
    ASSERT_TRUE(d.run(C::TogglePlay));
    ASSERT_TRUE(d.run(C::Arm, 0, 1));
    ASSERT_TRUE(d.run(C::TogglePlay));
    EXPECT_FALSE(host::stepOn(d.state.steps[1].load()));
    EXPECT_FALSE(host::stepOn(d.state.extra[1][0].load()));
    EXPECT_EQ(host::stepNote(d.state.steps[1].load()), 60u);
    EXPECT_EQ(d.state.duration[1][0].load(), 0u);
}

TEST(NativeSequence, StoppingReleasesEverySoundingNoteAtTheNextSegment)
{
    auto cfg = patternConfig(120, 6, 4);
    cfg.steps[0] = onWord(60, 100, 127);
    cfg.duration[0][0] = 96 * 3;
    SequenceDriver d(cfg);
    ASSERT_TRUE(d.run(C::TogglePlay));
    d.advanceTo(200);
    ASSERT_EQ(d.sequence.held(0).note, 60);
    EXPECT_EQ(d.state.playing.load(), 1u);
    ASSERT_TRUE(d.run(C::TogglePlay));
    EXPECT_EQ(d.state.playing.load(), 0u);
    // After stopping, the next 64-frame segment reports not playing, frees the held slot and
    // leaves no voice held on channel 40.
    const auto s = d.step(64);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frames, 64u);
    EXPECT_EQ(d.sequence.held(0).note, -1);
    for (unsigned v = 0; v < voiceCount; ++v)
        EXPECT_FALSE(d.synth->voice(v).held && d.synth->voice(v).channel == 40);
}

} // namespace
} // namespace zolt
