// MIDI intake and performance control: binding the host's input, the synth's
// channel, the mode switch that waits for released keys, the fault rule,
// the value ranges, the panel's requests and what apply plays.
#include "performance_fixture.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"

#include <gtest/gtest.h>

namespace zolt {
namespace {

using testing::control;
using testing::controller;
using testing::note;
using testing::Performance;
namespace E = engine_midi;
using P = mpc::Parameter;

// Panel kinds for the sequencer are its command numbers offset from event_kind::sequencerFirst, so
// a command whose value is 2 is requested as sequencerFirst + 2.
std::uint32_t sequencerKind(NativeSequence::Command c)
{
    return event_kind::sequencerFirst + static_cast<std::uint32_t>(c);
}

TEST(PerformanceMidi, OneVerifiedInputIsBoundAtATime)
{
    Performance p;
    const int other = 0;
    // An input opened with the last argument false is not bound: it counts as a bind failure and
    // leaves eligible at zero, so the later bind is the first.
    p.midi->opened(&other, 42, 129, 900, false);
    EXPECT_EQ(p.stats.bindFailures.load(), 1u);
    EXPECT_EQ(p.stats.eligible.load(), 0u);
    p.bind();
    EXPECT_EQ(p.stats.eligible.load(), 1u);
    EXPECT_EQ(p.stats.source.load(), 42u);
    EXPECT_EQ(p.stats.dest.load(), 129u);
    EXPECT_EQ(p.stats.card.load(), 900u);
    // Before any event arrives the port reads 256, outside the 0..255 an ALSA port number can
    // hold; the first event sets it, as the destination port test shows.
    EXPECT_EQ(p.stats.destPort.load(), 256u);
    // Opens are counted for every call, refused or not, which is why three are seen after two
    // opens of the other handle and one bind.
    p.midi->opened(&other, 42, 129, 900, true); // a second live input is refused
    EXPECT_EQ(p.stats.faults.load(), 1u);
    EXPECT_EQ(p.stats.opens.load(), 3u);
    // Reading from a handle that is not bound returns false and only counts as ignored, even with
    // no event record at all.
    EXPECT_FALSE(p.midi->read(&other, 0, nullptr, 28));
    EXPECT_EQ(p.stats.ignored.load(), 1u);
}

TEST(PerformanceMidi, ClosingTheInputSilencesEveryChannelAndLetsANewOneBind)
{
    Performance p;
    p.bind();
    auto on = note(true, 60);
    p.send(on);
    // Closing resets at once: nothing is eligible, held keys are cleared and one reset is counted
    // before any block runs.
    p.midi->closed(&p.handle);
    EXPECT_EQ(p.stats.eligible.load(), 0u);
    EXPECT_EQ(p.stats.resets.load(), 1u);
    EXPECT_EQ(p.midi->heldKeys(), 0u);
    // The note queued before the close still reaches the engine, and the reset shows up as sixteen
    // all-notes-off calls, one for each MIDI channel.
    p.block();
    EXPECT_EQ(p.target.count(E::noteOn), 1u);
    EXPECT_EQ(p.target.count(E::allNotesOff), 16u);
    p.bind();
    EXPECT_EQ(p.stats.eligible.load(), 1u);
    EXPECT_EQ(p.stats.faults.load(), 0u);
}

// Configuration hook for the shared case: the synth still plays its channel but leaves each event
// for the host to see.
void shared(host::PerformanceConfig& c)
{
    c.exclusive = 0;
}

TEST(PerformanceMidi, NotesOnTheSynthsChannelPlayAndAreHiddenFromTheHostWhenExclusive)
{
    // Runs once exclusive (the fixture's default) and once shared; only consumption and filtering
    // should differ, while the engine gets the same note.
    for (const std::uint32_t exclusive : {1u, 0u}) {
        SCOPED_TRACE(exclusive);
        Performance p(exclusive ? nullptr : shared);
        p.bind();
        auto on = note(true, 60, 90);
        // Only an exclusive synth consumes the note, and then the fixture blanks the record's type
        // as the host would find it.
        EXPECT_EQ(p.send(on), exclusive == 1);
        EXPECT_EQ(on.type, exclusive ? SND_SEQ_EVENT_NONE : SND_SEQ_EVENT_NOTEON);
        EXPECT_EQ(p.state.filtered.load(), exclusive);
        p.block();
        ASSERT_EQ(p.target.count(E::noteOn), 1u);
        const auto* played = p.target.last(E::noteOn);
        // The fixture sets the configured channel to 1, which arrives as MIDI channel 0.
        EXPECT_EQ(played->channel, 0u);
        EXPECT_EQ(played->note, 60u);
        EXPECT_EQ(played->value, 90u);
        EXPECT_EQ(p.stats.on.load(), 1u);
        EXPECT_EQ(p.stats.consumed.load(), 1u);
    }
}

TEST(PerformanceMidi, EventsFromElsewhereAreLeftToTheHost)
{
    Performance p;
    p.bind();
    auto otherChannel = note(true, 60, 100, 3);
    auto otherClient = note(true, 60);
    otherClient.source.client = 43;
    auto otherPort = note(true, 60);
    otherPort.source.port = 1;
    auto notForUs = note(true, 60);
    notForUs.dest.client = 130;
    auto sysex = note(true, 60);
    sysex.type = SND_SEQ_EVENT_SYSEX;
    // Each record misses the match in one way: channel 3, source client 43, source port 1,
    // destination client 130, or a sysex type; each is ignored, not a fault.
    for (snd_seq_event_t* ev : {&otherChannel, &otherClient, &otherPort, &notForUs, &sysex})
        EXPECT_FALSE(p.send(*ev));
    EXPECT_EQ(p.stats.ignored.load(), 5u);
    EXPECT_EQ(p.stats.faults.load(), 0u);
    p.block();
    EXPECT_EQ(p.target.callCount, 0u);
}

TEST(PerformanceMidi, TheFirstEventTeachesTheDestinationPort)
{
    Performance p;
    p.bind();
    auto first = note(true, 60);
    // The first accepted event fixes the destination port at 3; after that an event to port 0 is
    // malformed, counted as invalid and as a fault.
    first.dest.port = 3;
    EXPECT_TRUE(p.send(first));
    EXPECT_EQ(p.stats.destPort.load(), 3u);
    auto elsewhere = note(false, 60);
    elsewhere.dest.port = 0;
    EXPECT_FALSE(p.send(elsewhere));
    EXPECT_EQ(p.stats.invalid.load(), 1u);
    EXPECT_EQ(p.stats.faults.load(), 1u);
}

TEST(PerformanceMidi, TheInputChangesHandsOnlyWhenEveryKeyAndThePedalAreUp)
{
    Performance p;
    p.bind();
    auto on = note(true, 60);
    auto pedalDown = controller(64, 127);
    // Controller 119 at 0 gives the input back to the host; it cannot take effect while the key
    // and the pedal are still down.
    auto giveBack = controller(119, 0);
    auto off = note(false, 60);
    auto pedalUp = controller(64, 0);
    p.send(on);
    p.send(pedalDown);
    EXPECT_TRUE(p.send(giveBack)); // a mode controller is always taken when exclusive
    EXPECT_EQ(p.state.pendingMode.load(), 1u);
    EXPECT_TRUE(p.midi->inputActive());
    p.send(off);
    // Releasing the key is not enough while the sustain pedal is held, so the switch stays
    // pending.
    EXPECT_EQ(p.state.pendingMode.load(), 1u); // the pedal still holds
    // A block while the switch is pending keeps the engine enabled and the performance active.
    p.block();
    EXPECT_TRUE(p.target.enabled);
    EXPECT_EQ(p.state.active.load(), 1u);
    EXPECT_TRUE(p.send(pedalUp)); // still the synth's: it held the input when the pedal went up
    EXPECT_EQ(p.state.pendingMode.load(), 0u);
    EXPECT_FALSE(p.midi->inputActive());
    p.block();
    EXPECT_FALSE(p.target.enabled);
    EXPECT_EQ(p.state.active.load(), 0u);
    // Every note the synth started was also ended.
    EXPECT_EQ(p.target.count(E::noteOn), 1u);
    EXPECT_EQ(p.target.count(E::noteOff), 1u);
    // Both pedal events reached the engine, the second after the switch was requested, so no voice
    // is left sustained.
    EXPECT_EQ(p.target.count(E::sustain), 2u);

    // Now the host plays the channel.
    auto later = note(true, 62);
    // With the input given back, the host's note is neither consumed nor blanked, and the engine
    // never sees it.
    EXPECT_FALSE(p.send(later));
    EXPECT_EQ(later.type, SND_SEQ_EVENT_NOTEON);
    auto release = note(false, 62);
    p.send(release);
    // Controller 119 at 127 takes the input back; the following block enables the engine again
    // without replaying note 62.
    auto take = controller(119, 127);
    EXPECT_TRUE(p.send(take));
    EXPECT_TRUE(p.midi->inputActive());
    p.block();
    EXPECT_TRUE(p.target.enabled);
    EXPECT_EQ(p.target.count(E::noteOn), 1u);
}

TEST(PerformanceMidi, AfterOneMalformedEventNothingMoreIsQueuedAndTheNextBlockEndsThePerformance)
{
    Performance p;
    p.bind();
    // The sequencer is started first so that the fault can be seen to stop it.
    ASSERT_TRUE(p.midi->sequence().command(static_cast<std::uint32_t>(NativeSequence::Command::TogglePlay), 0, 0));
    auto variable = note(true, 60);
    // A variable-length record on a note is malformed: one invalid event and one fault.
    variable.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    EXPECT_FALSE(p.send(variable));
    EXPECT_EQ(p.stats.invalid.load(), 1u);
    EXPECT_EQ(p.stats.faults.load(), 1u);
    // Nothing more is queued, and the host gets the synth's channel back.
    auto on = note(true, 64);
    auto bend = control(SND_SEQ_EVENT_PITCHBEND, 0, 100);
    EXPECT_FALSE(p.send(on));
    EXPECT_FALSE(p.send(bend));
    EXPECT_EQ(p.stats.on.load(), 0u);
    // The block after a fault passes nothing to the engine, disables it, marks the capture ended,
    // stops the sequencer and stops the recorder once.
    p.block();
    EXPECT_EQ(p.target.callCount, 0u);
    EXPECT_FALSE(p.target.enabled);
    EXPECT_EQ(p.capture->ended.load(), 1u);
    EXPECT_FALSE(p.midi->sequence().playing());
    EXPECT_EQ(p.recorder.stops, 1u);
    // The host's own audio and MIDI go on: the audio side only stays silent.
    EXPECT_EQ(p.state.exitRequested.load(), 0u);
}

TEST(PerformanceMidi, MalformedValuesAreFaults)
{
    struct Case {
        const char* name;
        snd_seq_event_t ev;
    };
    auto loudNote = note(true, 60, 200);
    auto highNote = note(true, 200, 10);
    const Case cases[] = {
        {"velocity 200", loudNote},
        {"note 200", highNote},
        {"pedal 128", controller(64, 128)},
        {"pedal -1", controller(64, -1)},
        {"input switch 128", controller(119, 128)},
        {"input switch -5", controller(119, -5)},
        {"channel 16", note(true, 60, 100, 16)},
    };
    // Each case gets a fresh performance so that exactly one invalid event and one fault are
    // expected; cases are copied because send rewrites the record.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        Performance p;
        p.bind();
        EXPECT_FALSE(p.send(c.ev));
        EXPECT_EQ(p.stats.invalid.load(), 1u);
        EXPECT_EQ(p.stats.faults.load(), 1u);
    }
}

TEST(PerformanceMidi, ValuesOutsideTheirRangeAreNotPlayed)
{
    Performance p;
    p.bind();
    struct Case {
        std::uint8_t type;
        std::int32_t value;
        // Bend reaches the engine as the value plus 8192, so -8192 plays 0, 0 plays 8192 and 8191
        // plays 16383; pressure passes 0..127 unchanged.
        std::uint32_t engine; // 0: nothing reaches the engine
        std::uint32_t played;
    };
    const Case cases[] = {
        {SND_SEQ_EVENT_PITCHBEND, -8192, E::bend, 0},       {SND_SEQ_EVENT_PITCHBEND, 8191, E::bend, 16383},
        {SND_SEQ_EVENT_PITCHBEND, 0, E::bend, 8192},        {SND_SEQ_EVENT_PITCHBEND, 8192, 0, 0},
        {SND_SEQ_EVENT_PITCHBEND, -8193, 0, 0},             {SND_SEQ_EVENT_CHANPRESS, 127, E::pressure, 127},
        {SND_SEQ_EVENT_CHANPRESS, 128, 0, 0},               {SND_SEQ_EVENT_CHANPRESS, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        const std::size_t before = p.target.callCount;
        auto ev = control(c.type, 0, c.value);
        p.send(ev);
        p.block();
        if (c.engine == 0) {
            EXPECT_EQ(p.target.callCount, before);
        } else {
            ASSERT_EQ(p.target.callCount, before + 1);
            EXPECT_EQ(p.target.calls[before].kind, c.engine);
            EXPECT_EQ(p.target.calls[before].value, c.played);
        }
    }
    // Unlike malformed fields, out-of-range bend and pressure values are dropped without a fault.
    EXPECT_EQ(p.stats.faults.load(), 0u);
}

TEST(PerformanceMidi, ProgramChangesSelectTheFactorySoundsUpToEightySeven)
{
    Performance p;
    p.bind();
    // 88, -1 and 1000 are rejected: no program change is counted and the stored preset stays at
    // its starting 1.
    for (const std::int32_t program : {88, -1, 1000}) {
        auto ev = control(SND_SEQ_EVENT_PGMCHANGE, 0, program);
        p.send(ev);
    }
    p.block();
    EXPECT_EQ(p.state.programChanges.load(), 0u);
    EXPECT_EQ(p.state.preset.load(), 1u);
    auto last = control(SND_SEQ_EVENT_PGMCHANGE, 0, 87);
    p.send(last);
    p.block();
    // State keeps the sound one-based (88) while the intake reports it zero-based (87); both the
    // intake's patch and the engine's preset hold the factory bytes of sound 87.
    EXPECT_EQ(p.state.programChanges.load(), 1u);
    EXPECT_EQ(p.state.preset.load(), 88u);
    EXPECT_EQ(p.midi->preset(), 87u);
    EXPECT_TRUE(samePresetBytes(p.midi->patch(), mpc::factoryPreset(87)));
    EXPECT_TRUE(samePresetBytes(p.target.engine->preset(), mpc::factoryPreset(87)));
}

TEST(PerformanceMidi, ControllersOfTheEditedOscillatorFollowTheEditor)
{
    Performance p([](host::PerformanceConfig& c) { c.preset = 73; }); // a hybrid sound
    p.bind();
    p.block();
    // Controller 96 chooses the edited oscillator: 127 selects index 2 here and 64 selects index 1
    // below.
    auto third = controller(96, 127);
    p.send(third);
    EXPECT_EQ(p.capture->library.oscEditor.load(), 2u);
    // Controllers 99, 113 and 112 act on whichever oscillator is being edited, so all three land
    // on osc[2].
    auto tune = controller(99, 127);   // the edited oscillator's tune
    auto grain = controller(113, 0);   // its grain size
    auto fine = controller(112, 127);  // its fine tune
    p.send(tune);
    p.send(grain);
    p.send(fine);
    p.block();
    EXPECT_EQ(p.midi->patch().osc[2].tune, 36.0f);
    EXPECT_EQ(p.midi->patch().osc[2].grainSize, 0.01f);
    EXPECT_EQ(p.midi->patch().osc[2].fine, 100.0f);
    // The stored parameter for the tune reads 16383 after controller value 127, and one parameter
    // change is counted for each of the three controllers.
    EXPECT_EQ(p.state.parameters[static_cast<unsigned>(P::OscCTune)].load(), 16383u);
    EXPECT_EQ(p.state.parameterChanges.load(), 3u);

    auto second = controller(96, 64);
    p.send(second);
    EXPECT_EQ(p.capture->library.oscEditor.load(), 1u);
    // An editor beyond the last oscillator (the panel's word) counts as the third.
    p.capture->library.oscEditor.store(9);
    // With the editor stored as 9, controller 98 at 0 still sets osc[2]'s level to zero.
    auto level = controller(98, 0);
    p.send(level);
    p.block();
    EXPECT_EQ(p.midi->patch().osc[2].level, 0.0f);
}

TEST(PerformanceMidi, TheModulationWheelIsTheVibratoUnlessTheMatrixTakesIt)
{
    Performance p;
    p.bind();
    auto wheel = controller(1, 127);
    // The wheel reaches the engine unchanged and also sets the patch's vibrato, counting as one
    // parameter change.
    p.send(wheel);
    p.block();
    ASSERT_NE(p.target.last(E::wheel), nullptr);
    EXPECT_EQ(p.target.last(E::wheel)->value, 127u);
    EXPECT_EQ(p.midi->patch().vibrato, 2.0f);
    EXPECT_EQ(p.state.parameterChanges.load(), 1u);
}

TEST(PerformanceMidi, PanelRequestsBecomeEvents)
{
    Performance p;
    // Panel requests work without a bound input; kind 2 edits parameter (index, value), and index
    // 352 is past the last parameter.
    p.midi->panel(2, static_cast<std::uint32_t>(P::Resonance), 127);
    p.midi->panel(2, 352, 10); // no such parameter
    p.midi->panel(14, 50, 90);
    p.midi->panel(15, 50, 0);
    p.midi->panel(14, 128, 90); // no such key
    p.midi->panel(sequencerKind(NativeSequence::Command::Tempo), 0, 90);
    p.midi->panel(0, 0, 0);
    // Every one of the seven panel calls is counted, including those with no such parameter or
    // key.
    EXPECT_EQ(p.state.uiEvents.load(), 7u);
    EXPECT_EQ(p.stats.reserved[3].load(), 1u);
    EXPECT_EQ(p.state.viewRequested.load(), 0u);
    p.block();
    EXPECT_EQ(p.midi->patch().resonance, 1.0f);
    EXPECT_EQ(p.stats.reserved[4].load(), 1u);
    // After the block the last edit is recorded as parameter times 128 plus value, here Resonance
    // * 128 + 127.
    EXPECT_EQ(p.stats.reserved[5].load(), static_cast<std::uint64_t>(P::Resonance) * 128 + 127);
    // Only the valid pad request plays: kind 14 starts key 50 on padChannel, kind 15 ends it, and
    // key 128 is skipped.
    ASSERT_EQ(p.target.count(E::noteOn), 1u);
    EXPECT_EQ(p.target.last(E::noteOn)->channel, padChannel);
    EXPECT_EQ(p.target.last(E::noteOn)->note, 50u);
    EXPECT_EQ(p.target.count(E::noteOff), 1u);
    // The tempo command reaches both the capture region and the engine by the next block.
    EXPECT_EQ(p.capture->sequence.tempo.load(), 90u);
    EXPECT_FLOAT_EQ(p.target.engine->tempo(), 90.0f);
    EXPECT_EQ(p.recorder.requests, 1u); // kind 104: the preview stops
    EXPECT_EQ(p.recorder.lastRequest.kind, event_kind::previewStop);
}

TEST(PerformanceMidi, TheSequenceScreenTogglesAndResetsTheSetting)
{
    Performance p;
    // Opening the sequence view sets pickup to 7; closing it clears both the view flag and the
    // pickup.
    p.midi->toggleSequenceView();
    EXPECT_EQ(p.capture->sequenceView.load(), 1u);
    EXPECT_EQ(p.state.pickup.load(), 7u);
    p.midi->panel(sequencerKind(NativeSequence::Command::Setting), 0, 0);
    p.block();
    EXPECT_EQ(p.capture->sequence.setting.load(), 1u); // SetSetting 0, then Setting
    p.midi->toggleSequenceView();
    EXPECT_EQ(p.capture->sequenceView.load(), 0u);
    EXPECT_EQ(p.state.pickup.load(), 0u);
}

TEST(PerformanceMidi, InputIsAppliedOnlyBetweenBlocks)
{
    Performance p;
    p.bind();
    auto on = note(true, 50);
    p.send(on);
    // A nonzero remaining count means the mixer is inside a block, so apply must leave pending
    // input queued.
    p.target.remaining = 40;
    p.midi->apply(p.target);
    EXPECT_EQ(p.target.callCount, 0u);
    p.target.remaining = 0;
    p.midi->apply(p.target);
    EXPECT_EQ(p.target.count(E::noteOn), 1u);
    p.midi->apply(p.target);
    // The held-key mask is relative to key 48, so key 50 sets bit 2.
    EXPECT_EQ(p.state.keys.load(), 1u << 2); // key 50 = 48 + 2
}

TEST(PerformanceMidi, TheExitControlEndsThePerformanceForGood)
{
    Performance p;
    p.bind();
    auto exit = controller(117, 127);
    // Controller 117 at 127 is consumed; the next block ends the performance and disables the
    // engine.
    EXPECT_TRUE(p.send(exit));
    p.block();
    EXPECT_EQ(p.state.exitRequested.load(), 1u);
    EXPECT_EQ(p.state.active.load(), 0u);
    EXPECT_EQ(p.capture->ended.load(), 1u);
    EXPECT_TRUE(p.midi->ended());
    EXPECT_FALSE(p.target.enabled);
    auto on = note(true, 60);
    EXPECT_FALSE(p.send(on)); // the host plays it again
    // The panel still accepts a pad request after the end, but apply drops it, so no note reaches
    // the engine.
    p.midi->panel(14, 50, 100);
    p.block();
    p.block();
    EXPECT_EQ(p.target.count(E::noteOn), 0u);
    // The exit and the pad's note were taken off the queue (and dropped);
    // the key was not queued at all.
    EXPECT_EQ(p.stats.consumed.load(), 2u);
    EXPECT_EQ(p.stats.on.load(), 0u);
}

TEST(PerformanceMidi, ReadErrorsReleaseEveryChannel)
{
    Performance p;
    p.bind();
    // Results -11 and -4 are not counted as errors; -5 counts one error and one reset, while every
    // call counts as a read.
    EXPECT_FALSE(p.midi->read(&p.handle, -11, nullptr, 28));
    EXPECT_FALSE(p.midi->read(&p.handle, -4, nullptr, 28));
    EXPECT_EQ(p.stats.errors.load(), 0u);
    EXPECT_FALSE(p.midi->read(&p.handle, -5, nullptr, 28));
    EXPECT_EQ(p.stats.errors.load(), 1u);
    EXPECT_EQ(p.stats.resets.load(), 1u);
    EXPECT_EQ(p.stats.reads.load(), 3u);
    p.block();
    // The reset from the read error silences all sixteen channels on the next block without
    // counting a fault.
    EXPECT_EQ(p.target.count(E::allNotesOff), 16u);
    EXPECT_EQ(p.stats.faults.load(), 0u);
}

TEST(PerformanceMidi, TakesStartOnTheFirstNoteTheRecordControlAndTheSequencersStart)
{
    Performance p;
    p.bind();
    auto on = note(true, 60);
    auto again = note(true, 62);
    p.send(on);
    p.send(again);
    p.block();
    EXPECT_EQ(p.recorder.starts, 1u);
    // The first note starts a take limited to 7938000 frames, 180 seconds at the engine's 44100
    // Hz.
    EXPECT_EQ(p.recorder.lastLimit, 7938000u);
    EXPECT_FALSE(p.midi->autoArmed());

    // Controller 118 at 127 starts a take and at 0 stops it, inside the same block.
    auto record = controller(118, 127);
    auto stop = controller(118, 0);
    p.send(record);
    p.send(stop);
    p.block();
    EXPECT_EQ(p.recorder.starts, 2u);
    EXPECT_EQ(p.recorder.stops, 1u);

    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    p.block();
    EXPECT_EQ(p.recorder.starts, 3u);
    // Starting the sequencer starts a take for one loop: 64 sixteenths at 120 bpm is 8 seconds, 8
    // * 44100 = 352800 frames.
    EXPECT_EQ(p.recorder.lastLimit, 352800u); // one loop of 64 sixteenths at 120
    p.midi->panel(sequencerKind(NativeSequence::Command::Stop), 0, 0);
    p.block();
    EXPECT_TRUE(p.midi->autoArmed());
    // Four blocks have run so far, and each handed its 128 frames to the recorder's tap and called
    // responses once.
    EXPECT_EQ(p.recorder.tapped, 4u * 128u);
    EXPECT_EQ(p.recorder.responseCalls, 4u);

    // A panel kind the intake does not handle itself, 105 here, is passed on to the recorder as a
    // request.
    p.midi->panel(105, 0, 0);
    p.block();
    EXPECT_EQ(p.recorder.requests, 1u);
    EXPECT_EQ(p.recorder.lastRequest.kind, 105u);
}

TEST(PerformanceMidi, WhileALoopIsExportedNotesAndTheRecordControlAreIgnored)
{
    Performance p;
    p.bind();
    // While an export runs, notes and the record control are dropped and auto-arming is left as it
    // was.
    p.recorder.exportingNow = true;
    auto on = note(true, 60);
    auto record = controller(118, 127);
    p.send(on);
    p.send(record);
    p.block();
    EXPECT_EQ(p.target.count(E::noteOn), 0u);
    EXPECT_EQ(p.recorder.starts, 0u);
    EXPECT_TRUE(p.midi->autoArmed()); // untouched: the export owns the take
    // The export ends when the sequencer stops.
    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    p.block();
    EXPECT_EQ(p.recorder.cancels, 1u);
}

TEST(PerformanceMidi, NotesPlayedWhileArmedAreRecordedIntoThePattern)
{
    Performance p([](host::PerformanceConfig& c) { c.length = 16; });
    p.bind();
    p.midi->panel(sequencerKind(NativeSequence::Command::Arm), 0, 1);
    p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0);
    p.block();
    // 5512 frames is about one sixteenth at 120 bpm (44100 * 0.125 = 5512.5), so after three of
    // them the playhead is in step 3 and the note lands in steps[3].
    while (p.target.rendered < 3 * 5512)
        p.block();
    auto on = note(true, 67, 80);
    p.send(on);
    p.block();
    const std::uint32_t w = p.capture->sequence.steps[3].load();
    EXPECT_TRUE(host::stepOn(w));
    EXPECT_EQ(host::stepNote(w), 67u);
    EXPECT_EQ(host::stepVelocity(w), 80u);
}

TEST(PerformanceMidi, TheHostClockLocksTheEngineTempoWithinItsRange)
{
    for (const double bpm : {120.0, 260.0}) {
        SCOPED_TRACE(bpm);
        Performance p([](host::PerformanceConfig& c) { c.tempo = 100; });
        p.block();
        // 2646000 is 44100 frames times 60 seconds, divided over 24 clocks per beat: at 120 bpm a
        // clock comes every 918.75 frames.
        const double period = 2646000.0 / (24 * bpm);
        MpcClockEvent start;
        start.type = clock_message::start;
        start.frame = p.target.accepted;
        p.midi->pushClock(start);
        for (unsigned k = 0; k < 30; ++k) {
            MpcClockEvent clock;
            clock.type = clock_message::clock;
            clock.frame = p.target.accepted + static_cast<std::uint64_t>(std::llround(k * period));
            p.midi->pushClock(clock);
        }
        p.block();
        // 120 bpm locks (status 3) and sets the engine tempo; 260 bpm gives status 6 and the
        // engine keeps the configured 100.
        if (bpm == 120.0) {
            EXPECT_EQ(p.capture->sequence.syncStatus.load(), 3u);
            EXPECT_NEAR(p.target.engine->tempo(), 120.0f, 0.01f);
            EXPECT_NEAR(p.capture->sequence.syncBpmMilli.load(), 120000.0, 10.0);
        } else {
            EXPECT_EQ(p.capture->sequence.syncStatus.load(), 6u);
            EXPECT_EQ(p.target.engine->tempo(), 100.0f);
        }
    }
}

TEST(PerformanceMidi, ADroppedClockMessageOrAnUnderrunLosesTheClock)
{
    for (const bool underrun : {false, true}) {
        Performance p;
        p.block();
        MpcClockEvent start;
        start.type = clock_message::start;
        p.midi->pushClock(start);
        p.block();
        // A start with no clocks yet leaves the follower at status 1.
        EXPECT_EQ(p.capture->sequence.syncStatus.load(), 1u); // waiting for clocks
        if (underrun)
            p.target.xruns = 1;
        else
            p.midi->clockDropped();
        p.block();
        // Either a dropped clock message or an underrun loses the clock (status 5), but only the
        // dropped message counts in syncDrops.
        EXPECT_EQ(p.capture->sequence.syncStatus.load(), 5u);
        EXPECT_EQ(p.capture->sequence.syncDrops.load(), underrun ? 0u : 1u);
    }
}

TEST(PerformanceMidi, TheSoundComesFromTheConfiguration)
{
    Performance p([](host::PerformanceConfig& c) {
        // Preset 0 falls back to the first sound, which state stores as 1.
        c.preset = 0; // out of range: the first sound
        c.parameters[static_cast<unsigned>(P::Cutoff)] = 0;
        c.padBase = 36;
        c.channel = 5;
        c.seconds = 30;
        c.exclusive = 0;
    });
    EXPECT_EQ(p.state.preset.load(), 1u);
    EXPECT_EQ(p.state.parameters[static_cast<unsigned>(P::Cutoff)].load(), 0u);
    EXPECT_EQ(p.state.padBase.load(), 36u);
    EXPECT_EQ(p.state.channel.load(), 5u);
    EXPECT_EQ(p.state.seconds.load(), 30u);
    EXPECT_EQ(p.state.exclusive.load(), 0u);
    EXPECT_EQ(p.state.sequence.load() % 2, 0u);
    // Cutoff parameter 0 gives a patch cutoff of 20.
    EXPECT_EQ(p.midi->patch().cutoff, 20.0f);
    p.state.masterVolume.store(8192);
    p.block();
    // A master volume of 8192 becomes a gain target of 0.25 at the next block.
    EXPECT_NEAR(p.target.master, 0.25f, 0.001f);
    EXPECT_TRUE(samePresetBytes(p.target.engine->preset(), p.midi->patch()));
}

} // namespace
} // namespace zolt
