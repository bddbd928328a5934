// The panel's control mapping in page mode, as a table of control sequences:
// the bytes the host receives, the requests made and the published words.
#include "panel_cases.h"

#include <algorithm>

namespace zolt::test {
namespace {

using namespace host::surface;
using host::LibraryStatus;
using P = mpc::Page;

// Packs a sequencer step word with the note in bits 0–6, the velocity from bit 7 and the gate from
// bit 14; nothing is masked, so each argument has to stay below 128 to leave its neighbours
// intact. For example, stepWord(60, 100, 96) is 60 + 12800 + 1572864 = 1585724.
constexpr std::uint32_t stepWord(unsigned note, unsigned velocity, unsigned gate)
{
    return note | velocity << 7 | gate << 14;
}

// Each row is run on a fresh Surface by runCase, which clears the recorder after `arrange`, so a
// row's call list holds only what its steps caused, in order. Steps built with hiddenStep expect
// every data byte to reach the host as 0xFE, and those built with hostStep expect the bytes
// unchanged.
const Case pageModeCases[] = {
    {"knob messages under running status are the synth's",
     [](Surface& s) {
         // With the synth's screen shown on HOME, both controller pairs are taken: the second pair
         // arrives under the running status 0xB0 and still maps, to parameter 79 against the first
         // pair's 63.
         s.show();
         s.goTo(P::HybridMixer);
     },
     {{{0xB0, 0x10, 0x40, 0x11, 0x20}, {0xB0, 0xFE, 0xFE, 0xFE, 0xFE}}},
     {request(host::RequestParameter, 63, 0x40), request(host::RequestParameter, 79, 0x20)}},

    {"a clock byte inside B3's note-on does not break it; B3 gives the display back",
     [](Surface& s) { s.show(); },
     {{{0x90, b3, 0xF8, 0x7F}, {0x90, 0xFE, 0xF8, 0xFE}}},
     {request(host::RequestStopPreview), request(host::RequestView, 0, 0)},
     [](Surface& s) { EXPECT_EQ(s.state().viewRequested.load(), 0u); }},

    {"PAD FX while KNOB FX is held on the MPC's screen asks for the synth; the releases do nothing",
     [](Surface& s) { s.state().viewRequested.store(0); },
     {hostStep(press(knobFx)), hiddenStep(press(padFx)), {release(knobFx), release(knobFx), [](Surface& s) { s.show(); }},
      hiddenStep(release(padFx)), hiddenStep(tap(padFx))},
     {request(host::RequestView, 0, 1), toggled()}, // the last, lone tap is PAD FX's own action
     [](Surface& s) { EXPECT_EQ(s.state().viewRequested.load(), 1u); }},

    {"the FX chord on the synth's screen gives the display back",
     [](Surface& s) { s.show(); },
     {hiddenStep(press(padFx)), hiddenStep(press(knobFx)), hiddenStep(release(padFx)), hiddenStep(release(knobFx))},
     {request(host::RequestView, 0, 0)}},

    {"B1 and B2 together go HOME and neither release acts",
     [](Surface& s) {
         // Starting on FILTER separates the two moments: B1's press alone leaves the page where it
         // is, and the chord's HOME happens at B2's press. After both releases do nothing, the
         // trailing lone tap of B2 is back to its single action, HOME to FILTER.
         s.show();
         s.goTo(P::Filter);
     },
     {hiddenStep(press(b1), pageIs(P::Filter)), hiddenStep(press(b2), pageIs(P::HybridMixer)),
      hiddenStep(release(b1)), hiddenStep(release(b2)), hiddenStep(tap(b2))},
     {request(host::RequestStopPreview)},
     pageIs(P::Filter)}, // the lone B2 afterwards acts again: HOME to FILTER

    {"HOME leaves the sequencer screen first",
     [](Surface& s) {
         // The chord is pressed in the other order here, with the sequencer screen open; the
         // expected calls show the screen being left through the toggle before the preview stop.
         s.show();
         s.goTo(P::Lfo);
         s.sequenceView(true);
     },
     {hiddenStep(press(b2)), hiddenStep(press(b1)), hiddenStep(release(b2)), hiddenStep(release(b1))},
     {toggled(), request(host::RequestStopPreview)},
     [](Surface& s) {
         // The toggle reaches RecordingRequests::toggleSequenceView, which flips the region's word
         // from 1 to 0, so this read confirms that HOME left the sequencer screen.
         EXPECT_EQ(s.capture().sequenceView.load(), 0u);
         EXPECT_EQ(s.page(), P::HybridMixer);
     }},

    {"a pad pressed on the MPC's screen stays the host's until its release",
     {},
     {hostStep(padOn(padNote(1))), {padOff(padNote(1)), padOff(padNote(1)), [](Surface& s) { s.show(); }}},
     {},
     [](Surface& s) { EXPECT_EQ(s.state().padHeld.load(), 0u); }},

    {"a pad's release stops the note it started although K1 moved the pads meanwhile",
     [](Surface& s) {
         // Pad 1 plays note 48 in the last test of this file, so pad 3 plays 50. K1 at 127 then
         // sets the base to 127 * 9 / 127 * 12 = 108, but the note-off still names 50, the note
         // this pad started.
         s.show();
         s.goTo(P::Play);
     },
     {hiddenStep(padOn(padNote(3), 90), [](Surface& s) { EXPECT_EQ(s.state().padHeld.load(), 4u); }),
      hiddenStep(control(k1, 127), [](Surface& s) { EXPECT_EQ(s.state().padBase.load(), 108u); }),
      hiddenStep(padOff(padNote(3)))},
     {request(host::RequestPadNoteOn, 50, 90), pushed(host::eventNoteOff, host::padChannel, 50, 0)},
     [](Surface& s) { EXPECT_EQ(s.state().padHeld.load(), 0u); }},

    {"STOP on the MPC's screen still stops the synth's sequencer",
     {},
     {hostStep(press(stop)), hostStep(release(stop))},
     {pushed(host::SequencerCommand + host::SeqStop)}},

    {"main volume always reaches the host and is always recorded",
     [](Surface& s) { s.state().masterSeen.store(0); },
     {hostStep(control(mainVolume, 0),
               [](Surface& s) {
                   // The value 0 is stored as 0, and masterSeen counts the message although the
                   // host's screen is shown. In the next step, 127 becomes (127 * 16383 + 63) /
                   // 127 = 16383, the full 14-bit scale.
                   EXPECT_EQ(s.state().masterVolume.load(), 0u);
                   EXPECT_EQ(s.state().masterSeen.load(), 1u);
               }),
      {control(mainVolume, 127), control(mainVolume, 127), [](Surface& s) { s.show(); },
       [](Surface& s) { EXPECT_EQ(s.state().masterVolume.load(), 16383u); }}},
     {}},

    {"the encoder: 64 steps forward, 65 back, 0 not at all",
     [](Surface& s) {
         // On FILTER the values show where the direction changes: 1 and 64 step forward to FILTER
         // COLOR, 65 and 127 step back, and 0 leaves the page alone.
         s.show();
         s.goTo(P::Filter);
     },
     {hiddenStep(control(encoder, 64), pageIs(P::FilterColor)), hiddenStep(control(encoder, 65), pageIs(P::Filter)),
      hiddenStep(control(encoder, 0), pageIs(P::Filter)), hiddenStep(control(encoder, 1), pageIs(P::FilterColor)),
      hiddenStep(control(encoder, 127), pageIs(P::Filter))},
     {}},

    {"library browsing wraps through the new-preset slot",
     [](Surface& s) {
         // With three presets, slot 3 is the new-preset slot, one past the last preset. A forward
         // turn wraps from it to 0 and marks the library Working; turning back wraps 0 to 3 and
         // then steps 3 to 2.
         s.show();
         s.goTo(P::Library);
         s.library().total.store(3);
         s.library().slot.store(3);
         s.library().displayed.store(3);
     },
     {hiddenStep(turn(true),
                 [](Surface& s) {
                     EXPECT_EQ(s.library().slot.load(), 0u);
                     EXPECT_EQ(s.library().status.load(), unsigned(LibraryStatus::Working));
                 }),
      hiddenStep(turn(false), [](Surface& s) { EXPECT_EQ(s.library().slot.load(), 3u); }),
      hiddenStep(turn(false), [](Surface& s) { EXPECT_EQ(s.library().slot.load(), 2u); })},
     {}},

    {"a sequencer knob picks up: 40 and 57 are too far from note 60, 58 is near enough, then it follows",
     [](Surface& s) {
         // Setting 2 is step editing with step 5 selected, and that step holds note 60. Here the
         // knob value is taken as the note itself: 40 and 57 are ignored, 58 is within two of 60
         // and catches, so pickup drops from 7 to 6 with its low bit cleared. From then on 20 is
         // sent directly.
         s.show();
         s.sequenceView(true);
         s.sequence().setting.store(2);
         s.sequence().selected.store(5);
         s.sequence().steps[5].store(stepWord(60, 100, 96));
     },
     {hiddenStep(control(k1, 10), [](Surface& s) { EXPECT_EQ(s.state().pickup.load(), 7u); }),
      hiddenStep(control(k1, 40)), hiddenStep(control(k1, 57)), // 3 away: still waiting
      hiddenStep(control(k1, 58), [](Surface& s) { EXPECT_EQ(s.state().pickup.load(), 6u); }),
      hiddenStep(control(k1, 20))},
     {request(host::SequencerCommand + host::SeqNote, 0, 58), request(host::SequencerCommand + host::SeqNote, 0, 20)}},

    {"a sequencer knob crossing the current value takes effect at once",
     [](Surface& s) {
         // Tempo 120 puts K1 at position 50. Moving from 30 to 70 passes 50, so 70 is sent at once
         // as 40 + 70 * 200 / 127 = 150. K3 at 127 already sits on length 64 and is sent as 64,
         // and 64 then gives 32.
         s.show();
         s.sequenceView(true);
         s.sequence().setting.store(0);
         s.sequence().tempo.store(120); // knob position 50
         s.sequence().length.store(64);
     },
     {hiddenStep(control(k1, 30)), hiddenStep(control(k1, 70)), hiddenStep(control(k3, 127)),
      hiddenStep(control(k3, 64))},
     {request(host::SequencerCommand + host::SeqTempo, 0, 40 + 70 * 200 / 127),
      request(host::SequencerCommand + host::SeqLength, 0, 64), // K3 at 127 sits on length 64
      request(host::SequencerCommand + host::SeqLength, 0, 32)}},

    {"KNOB FX walks oscillator A's analog pages to HOME and back to A",
     [](Surface& s) {
         // Each KNOB FX tap moves one page in a cycle: from A START to HOME, then to oscillator
         // A's type page, then to its wave page, because A's source is analog.
         s.hybrid(true);
         s.source(0, OscSource::Analog);
         s.show();
         s.goTo(P::AStart);
     },
     {hiddenStep(tap(knobFx), pageIs(P::HybridMixer)), hiddenStep(tap(knobFx), pageIs(P::AType)),
      hiddenStep(tap(knobFx), pageIs(P::AWave))},
     {}},

    {"with a hybrid sound the encoder skips the classic pages",
     [](Surface& s) {
         // In a hybrid sound, turning back from FILTER lands on INFO. From FINE TUNE, one turn
         // forward reaches LIBRARY with no classic page in between.
         s.hybrid(true);
         s.show();
         s.goTo(P::Filter);
     },
     {hiddenStep(turn(false), pageIs(P::Info)),
      {turn(true), hiddenFromHost(turn(true)), [](Surface& s) { s.goTo(P::FineTune); }, pageIs(P::Library)}},
     {}},

    {"saving asks twice; loading and saving need the shown slot",
     [](Surface& s) {
         // Slot 2 is both selected and displayed, and generation equals displayedGeneration, so
         // the library counts as showing slot 2. The first B2 only arms the save, the second
         // stores it, and the first B1 loads it. The last B1 comes after generation moved to 6
         // while displayedGeneration stayed 5: the library turns Working and no second load is
         // requested.
         s.show();
         s.goTo(P::Library);
         s.library().total.store(4);
         s.library().slot.store(2);
         s.library().displayed.store(2);
         s.library().generation.store(5);
         s.library().displayedGeneration.store(5);
     },
     {hiddenStep(tap(b2),
                 [](Surface& s) {
                     // One B2 arms the save: confirm is set and the status reads ConfirmSave, but
                     // nothing is requested yet.
                     EXPECT_EQ(s.library().confirm.load(), 1u);
                     EXPECT_EQ(s.library().status.load(), unsigned(LibraryStatus::ConfirmSave));
                 }),
      hiddenStep(tap(b2), [](Surface& s) { EXPECT_EQ(s.library().confirm.load(), 0u); }), hiddenStep(tap(b1)),
      {tap(b1), hiddenFromHost(tap(b1)), [](Surface& s) { s.library().generation.store(6); },
       [](Surface& s) { EXPECT_EQ(s.library().status.load(), unsigned(LibraryStatus::Working)); }}},
     {request(host::RequestStore, 2), request(host::RequestLoad, 2)}},

    {"an armed save is disarmed by KNOB FX, which leaves the library for HOME",
     [](Surface& s) {
         // No request is expected, so the RecordingRequests side effects that clear `confirm` on a
         // view request never run here. The disarming checked below must therefore come from the
         // panel's own KNOB FX handling.
         s.show();
         s.goTo(P::Library);
         s.library().confirm.store(1);
         s.library().status.store(unsigned(LibraryStatus::ConfirmSave));
     },
     {hiddenStep(tap(knobFx), pageIs(P::HybridMixer))},
     {},
     [](Surface& s) {
         // The armed save is dropped all the way back to Ready, not to Working.
         EXPECT_EQ(s.library().confirm.load(), 0u);
         EXPECT_EQ(s.library().status.load(), unsigned(LibraryStatus::Ready));
     }},

    {"library knobs browse, move the cursor and write a character",
     [](Surface& s) {
         // K1 at full scale selects slot 10, the new-preset slot of ten presets. K3 then edits
         // nothing because slot 0 is the one displayed. K1 at 0 returns to slot 0, K2 at 14 puts
         // the cursor on position 10, and the two K3 values write a character there and then
         // overwrite it with a space.
         s.show();
         s.goTo(P::Library);
         s.library().total.store(10);
         s.library().displayed.store(0);
     },
     {hiddenStep(control(k1, 127), [](Surface& s) { EXPECT_EQ(s.library().slot.load(), 10u); }),
      hiddenStep(control(k3, 127), // slot 10 is not on display: no edit
                 [](Surface& s) { EXPECT_EQ(s.library().nameEdited.load(), 0u); }),
      hiddenStep(control(k1, 0)), hiddenStep(control(k2, 14), [](Surface& s) { EXPECT_EQ(s.library().cursor.load(), 10u); }),
      hiddenStep(control(k3, 127)), hiddenStep(control(k3, 0))}, // '+', then a space over it
     {},
     [](Surface& s) {
         // loadText copies the region's name into a local buffer of libraryNameBytes so it can be
         // compared as a C string.
         char name[host::libraryNameBytes];
         host::loadText(s.library().name, host::libraryNameBytes, name, sizeof name);
         EXPECT_STREQ(name, "MY SOUND   ");
         EXPECT_EQ(s.library().nameEdited.load(), 4u);
         // 2 * 127 / 68 + 1 evaluates to 4, the K3 value this test expects to write 'B' at the
         // cursor, which is still at position 10.
         s.feed(control(k3, 2 * 127 / 68 + 1)); // 'B'
         host::loadText(s.library().name, host::libraryNameBytes, name, sizeof name);
         EXPECT_STREQ(name, "MY SOUND  B");
     }},

    {"pads on the sources page audition bank B's project pads",
     [](Surface& s) {
         // Pad 3 is index 2 within a bank of 16, so with bank B selected it auditions project pad
         // 16 + 2 = 18. After B2, the same pad auditions 2, and sourceMode reads 1.
         s.show();
         s.goTo(P::Sources);
         s.library().sourcePadBank.store(1);
     },
     {hiddenStep(padOn(padNote(3), 90), [](Surface& s) { EXPECT_EQ(s.library().sourcePad.load(), 18u); }),
      hiddenStep(padOff(padNote(3))), hiddenStep(tap(b2)),
      hiddenStep(padOn(padNote(3), 91), [](Surface& s) { EXPECT_EQ(s.library().sourcePad.load(), 2u); })},
     {request(host::RequestSourcePad, 18, 90), request(host::RequestStopPreview), request(host::RequestSourcePad, 2, 91)},
     [](Surface& s) { EXPECT_EQ(s.library().sourceMode.load(), 1u); }},

    {"the picker's controls choose project, bank, target, layer and pad",
     [](Surface& s) {
         // With five projects, K1 at full scale reaches the last one, 4. The other controls each
         // set one picker field, and the final B1 flips the bank that K2 at 64 had set.
         s.show();
         s.goTo(P::Sources);
         s.library().projectCount.store(5);
     },
     {hiddenStep(control(k1, 127)), hiddenStep(control(k2, 64)), hiddenStep(control(k3, 127)),
      hiddenStep(control(fader, 127)), hiddenStep(turn(false)), hiddenStep(tap(b1))},
     {},
     [](Surface& s) {
         // Each expected value is the field's end of range after a full-scale control, or after
         // the single backward turn for the pad.
         EXPECT_EQ(s.library().sourceProject.load(), 4u);
         EXPECT_EQ(s.library().sourcePadBank.load(), 0u); // K2 set bank B, B1 flipped it back
         EXPECT_EQ(s.library().oscEditor.load(), 3u);
         EXPECT_EQ(s.library().sourceLayer.load(), 7u);
         EXPECT_EQ(s.library().sourcePad.load(), 31u);
     }},

    {"KNOB FX on the picker returns to the page it belongs to",
     [](Surface& s) {
         // selectPage is called on the panel directly rather than written through goTo. B2 opens
         // the picker for oscillator B, which oscEditor 1 confirms, and KNOB FX returns to BWT,
         // pushing the preview stop instead of requesting it.
         s.hybrid(true);
         s.source(1, OscSource::Wavetable);
         s.show();
         s.panel().selectPage(P::BWT);
     },
     {hiddenStep(tap(b2), pageIs(P::Sources)), hiddenStep(tap(knobFx), pageIs(P::BWT))},
     {pushed(host::RequestStopPreview)},
     [](Surface& s) {
         EXPECT_EQ(s.library().sourceStatus.load(), 1u);
         EXPECT_EQ(s.library().sourceScan.load(), 2u);
         EXPECT_EQ(s.library().oscEditor.load(), 1u);
     }},

    {"B2 on the noise sample page opens the picker for the noise",
     [](Surface& s) {
         // The noise sample page opens the same picker with oscEditor 3, the value K3 at full
         // scale set in the earlier picker case.
         s.show();
         s.goTo(P::NoiseWav);
     },
     {hiddenStep(tap(b2), pageIs(P::Sources)), hiddenStep(tap(knobFx), pageIs(P::NoiseWav))},
     {pushed(host::RequestStopPreview)},
     [](Surface& s) { EXPECT_EQ(s.library().oscEditor.load(), 3u); }},

    {"pads in step editing toggle steps",
     [](Surface& s) {
         // In step editing, pad 5 toggles step index 4 (pad number minus one) on its press. Its
         // release adds no call.
         s.show();
         s.sequenceView(true);
         s.sequence().setting.store(2);
     },
     {hiddenStep(padOn(padNote(5))), hiddenStep(padOff(padNote(5)))},
     {request(host::SequencerCommand + host::SeqToggleStep, 4, 0)}},

    {"PAD FX opens the sequencer, where KNOB FX steps the setting and B1/B2 follow it",
     [](Surface& s) { s.show(); },
     {hiddenStep(tap(padFx)), hiddenStep(tap(knobFx)), hiddenStep(tap(b2)), hiddenStep(tap(b1)),
      {tap(b1), hiddenFromHost(tap(b1)), [](Surface& s) { s.sequence().setting.store(1); }},
      {tap(b1), hiddenFromHost(tap(b1)), [](Surface& s) { s.sequence().setting.store(2); }},
      {concat({control(fader, 100)}), hiddenFromHost(control(fader, 100)),
       [](Surface& s) { s.sequence().setting.store(3); }}},
     {toggled(), pushed(host::SequencerCommand + host::SeqSetting),
      request(host::SequencerCommand + host::SeqTogglePlay), request(host::RequestRecord),
      request(host::RequestExportLoop), request(host::SequencerCommand + host::SeqBank),
      request(host::SequencerCommand + host::SeqSetSync, 0, 1)}},

    {"K2 on an FM mode page chooses the operator; B1/B2 step it around",
     [](Surface& s) {
         // With the six-operator word at full scale, K2 at 127 picks operator 5, and B2 and B1
         // wrap between 5 and 0. Once the word reads 0, B2 from operator 5 lands on 2 instead.
         s.show();
         s.goTo(P::BFmMode);
         s.parameter(unsigned(mpc::Parameter::OscBFmSix), 16383);
     },
     {hiddenStep(control(k2, 127), [](Surface& s) { EXPECT_EQ(s.library().fmOperator.load(), 5u); }),
      hiddenStep(tap(b2), [](Surface& s) { EXPECT_EQ(s.library().fmOperator.load(), 0u); }),
      hiddenStep(tap(b1), [](Surface& s) { EXPECT_EQ(s.library().fmOperator.load(), 5u); }),
      {tap(b2), hiddenFromHost(tap(b2)), [](Surface& s) { s.parameter(unsigned(mpc::Parameter::OscBFmSix), 0); },
       [](Surface& s) { EXPECT_EQ(s.library().fmOperator.load(), 2u); }}},
     {}},

    {"operator pages address the chosen operator",
     [](Surface& s) {
         // Operator index 4 addresses the Op5 parameters, and K2's value 99 is passed unchanged.
         s.show();
         s.goTo(P::CFmTone);
         s.library().fmOperator.store(4);
     },
     {hiddenStep(control(k2, 99))},
     {request(host::RequestParameter, unsigned(mpc::Parameter::OscCOp5Level), 99)}},

    {"K3 on a start page is reverse for granular, fine tune for others, feedback for FM",
     [](Surface& s) {
         // Each step moves to the next start page before K3 is read, so every request is tied to
         // the source of the oscillator being shown.
         s.hybrid(true);
         s.source(0, OscSource::Granular);
         s.source(1, OscSource::Analog);
         s.source(2, OscSource::FM);
         s.show();
     },
     {{control(k3, 5), hiddenFromHost(control(k3, 5)), [](Surface& s) { s.goTo(P::AStart); }},
      {control(k3, 6), hiddenFromHost(control(k3, 6)), [](Surface& s) { s.goTo(P::BStart); }},
      {control(k3, 7), hiddenFromHost(control(k3, 7)), [](Surface& s) { s.goTo(P::CStart); }}},
     {request(host::RequestParameter, unsigned(mpc::Parameter::OscAGrainReverse), 5),
      request(host::RequestParameter, unsigned(mpc::Parameter::OscBFine), 6),
      request(host::RequestParameter, unsigned(mpc::Parameter::OscCFeedback), 7)}},

    {"the fader is the cutoff, or SPACE on the performance page; K3 on LFO 2 does nothing",
     [](Surface& s) { s.show(); },
     {{control(fader, 9), hiddenFromHost(control(fader, 9)), [](Surface& s) { s.goTo(P::Lfo2); }},
      hiddenStep(control(k3, 9)), hiddenStep(control(k2, 9)),
      {control(fader, 10), hiddenFromHost(control(fader, 10)), [](Surface& s) { s.goTo(P::Performance); }},
      hiddenStep(control(k1, 11))},
     {request(host::RequestParameter, unsigned(mpc::Parameter::Cutoff), 9),
      request(host::RequestParameter, unsigned(mpc::Parameter::Lfo2Shape), 9),
      request(host::RequestParameter, unsigned(mpc::Parameter::MacroSpace), 10),
      request(host::RequestParameter, unsigned(mpc::Parameter::MacroBright), 11)}},

    {"the play page moves the pads, arms the sequencer and records takes",
     [](Surface& s) {
         // K1 at 64 gives 64 * 9 / 127 = 4 octaves, so the pad base becomes 4 * 12 = 48. K2 at 64
         // arms the sequencer and K3 at 63 records a take.
         s.show();
         s.goTo(P::Play);
     },
     {hiddenStep(control(k1, 64)), hiddenStep(control(k2, 64)), hiddenStep(control(k3, 63))},
     {request(host::SequencerCommand + host::SeqArm, 0, 1), request(host::RequestTake, 0, 0)},
     [](Surface& s) { EXPECT_EQ(s.state().padBase.load(), 64u * 9 / 127 * 12); }},

    {"the info page takes no knob, fader or encoder; KNOB FX leaves it for HOME",
     [](Surface& s) {
         // No call is expected from the knob, the fader or the encoder on INFO. The page check
         // after the turn shows the encoder does not move away from it.
         s.show();
         s.goTo(P::Info);
     },
     {hiddenStep(control(k1, 3)), hiddenStep(control(fader, 3)), hiddenStep(turn(true), pageIs(P::Info)),
      hiddenStep(tap(knobFx), pageIs(P::HybridMixer))},
     {}},

    {"B1 and B2 on HOME open the library and the filter; on oscillator pages they change oscillator",
     [](Surface& s) {
         // On HOME, B1 opens LIBRARY and B2 opens FILTER. On oscillator pages they move to the
         // next or previous oscillator: from A's wave page to B's wave page, on to C's type page,
         // and back to B's type page.
         s.hybrid(true);
         s.source(0, OscSource::Analog);
         s.source(1, OscSource::Analog);
         s.show();
         s.goTo(P::HybridMixer);
     },
     {hiddenStep(tap(b1), pageIs(P::Library)),
      {tap(b2), hiddenFromHost(tap(b2)), [](Surface& s) { s.goTo(P::HybridMixer); }, pageIs(P::Filter)},
      {tap(b2), hiddenFromHost(tap(b2)), [](Surface& s) { s.goTo(P::AWave); }, pageIs(P::BWave)},
      hiddenStep(tap(b2), pageIs(P::CType)), hiddenStep(tap(b1), pageIs(P::BType))},
     {}},

    {"the controllers that reach the panel leave their diagnostics",
     [](Surface& s) {
         // No show() is called before the first step, so the host's screen is up and K2's message
         // passes through untouched while reserved[2] stays 0. The second step shows the synth's
         // screen first, and the fader then sets the cutoff.
         s.goTo(P::Filter);
     },
     {hostStep(control(k2, 33), [](Surface& s) { EXPECT_EQ(s.stats().reserved[2].load(), 0u); }),
      {control(fader, 7), hiddenFromHost(control(fader, 7)), [](Surface& s) { s.show(); }}},
     {request(host::RequestParameter, unsigned(mpc::Parameter::Cutoff), 7)},
     [](Surface& s) {
         // Both controller messages are counted even though only the second was acted on;
         // reserved[1] packs a value 7 in its low seven bits with 20 above them.
         EXPECT_EQ(s.stats().reserved[0].load(), 2u);
         EXPECT_EQ(s.stats().reserved[1].load(), 7u | 20u << 7);
         EXPECT_EQ(s.stats().reserved[2].load(), 1u);
     }},
};

// Every case gets a new Surface, so no shared words or recorded calls carry over between rows.
TEST(PanelControls, PageMode)
{
    for (const Case& c : pageModeCases) {
        Surface s;
        runCase(c, s);
    }
}

// The encoder walks the common pages until the library, where it browses
// presets instead; back from FILTER it reaches INFO, where it does nothing.
TEST(PanelControls, TheEncoderStepsThroughTheCommonPages)
{
    // The walk is repeated for a classic and a hybrid sound; for the hybrid one, the classic-only
    // pages are removed from the expected order.
    for (const bool hybrid : {false, true}) {
        SCOPED_TRACE(hybrid ? "hybrid" : "classic");
        Surface s;
        s.hybrid(hybrid);
        s.start();
        s.show();
        std::vector<P> order;
        for (const P p : mpc::commonPages)
            if (!hybrid || !mpc::classicOnlyPage(p))
                order.push_back(p);
        // The expected forward walk starts at order's first page, so FILTER is taken to head the
        // common pages and LIBRARY has to appear among them.
        const auto library = std::find(order.begin(), order.end(), P::Library);
        ASSERT_NE(library, order.end());

        s.goTo(P::Filter);
        std::vector<P> visited{P::Filter};
        // The size bound ends the loop if the encoder never reaches LIBRARY, so the comparison
        // reports the wrong path instead of the test hanging.
        while (s.page() != P::Library && visited.size() <= order.size()) {
            s.feed(turn(true));
            visited.push_back(s.page());
        }
        EXPECT_EQ(visited, std::vector<P>(order.begin(), library + 1));
        // One more forward turn on LIBRARY browses presets and leaves the page unchanged.
        s.feed(turn(true));
        EXPECT_EQ(s.page(), P::Library);

        // The backward walk starts from the page just before LIBRARY and expects the same pages in
        // reverse down to FILTER, then INFO, where a further turn does nothing.
        s.goTo(*(library - 1));
        std::vector<P> back{s.page()};
        while (s.page() != P::Info && back.size() <= order.size()) {
            s.feed(turn(false));
            back.push_back(s.page());
        }
        std::vector<P> expected(order.begin(), library);
        std::reverse(expected.begin(), expected.end());
        expected.push_back(P::Info);
        EXPECT_EQ(back, expected);
        s.feed(turn(false));
        EXPECT_EQ(s.page(), P::Info);
    }
}

TEST(PanelControls, WithoutACaptureRegionPadsPlayAndPagesMoveButLibraryControlsDoNothing)
{
    // Without a capture region, both the recorder and the panel get a null capture pointer. Pads
    // still play from base 48, and K1 on HOME still sets parameter 63.
    Surface s(false, false);
    s.start();
    s.show();
    s.goTo(P::Sources);
    s.feed(padOn(padNote(1)));
    s.feed(tap(padFx));                 // no sequencer screen without the region
    s.feed(control(k1, 100));           // picker controls: nothing
    s.goTo(P::Library);
    s.feed(turn(true));                 // browsing: nothing
    // B1 on LIBRARY requests no load here, but it still leaves the page for HOME, which the next
    // check confirms.
    s.feed(tap(b1));                    // load: nothing; B1 leaves the library
    EXPECT_EQ(s.page(), P::HybridMixer);
    s.feed(control(k1, 5));
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestPadNoteOn, 48, 100),
                                            request(host::RequestParameter, 63, 5)}));
}

} // namespace
} // namespace zolt::test
