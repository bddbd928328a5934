// Workflow navigation: the position type on its own, and the panel's
// workflow handlers as a table of control sequences with the positions and
// the words they publish.
#include "panel_cases.h"

#include "zolt/workflow_navigation.h"

namespace zolt::test {
namespace {

using namespace host::surface;
using mpc::Area;
using P = mpc::Page;

// ---- the position on its own -------------------------------------------------

mpc::SourceTypes types(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return {{a, b, c}}; }

// Each row names an area, an editor type and an oscillator slot, and the length and end pages
// areaPages must give. For example, Editor type 2 in slot 2 yields eight pages from CFM to CStart,
// and area value 12, past Library, yields the same single Library page.
TEST(WorkflowNavigation, AreaPagesFollowTheEditorTypeAndOscillator)
{
    struct Case {
        Area area;
        std::uint32_t type, slot, count;
        P first, last;
    };
    for (const Case c : {
             Case{Area::Editor, 0, 1, 1, P::BType, P::BType}, {Area::Editor, 1, 0, 4, P::AWave, P::AStart},
             {Area::Editor, 2, 2, 8, P::CFM, P::CStart}, {Area::Editor, 3, 1, 4, P::BWT, P::BStart},
             {Area::Editor, 4, 4, 5, P::BGranular, P::BStart}, {Area::Editor, 5, 2, 6, P::Noise, P::Sources},
             {Area::Assign, 1, 0, 1, P::HybridMixer, P::HybridMixer}, {Area::Global, 1, 0, 19, P::Filter, P::Info},
             {Area::Mixer, 1, 0, 2, P::MixerLevels, P::MixerMaster}, {Area::Effects, 1, 0, 2, P::Fx, P::FxSpace},
             {Area::Matrix, 1, 0, 4, P::Matrix1, P::Matrix4}, {Area::Sequencer, 1, 0, 1, P::HybridMixer, P::HybridMixer},
             {Area::Library, 1, 0, 1, P::Library, P::Library}, {static_cast<Area>(12), 1, 0, 1, P::Library, P::Library},
         }) {
        // The list depends on area, type and slot together. Type 1 in slot 0 opens on AWave, type
        // 2 in slot 2 on CFM and type 3 in slot 1 on BWT.
        const mpc::PageList list = mpc::areaPages(c.area, c.type, c.slot);
        // ASSERT on the count, so that a list of the wrong length stops the row before pages[count
        // - 1] is read. The message names the row's area and type.
        ASSERT_EQ(list.count, c.count) << mpc::areaName(static_cast<unsigned>(c.area)) << " type " << c.type;
        EXPECT_EQ(list.pages[0], c.first);
        EXPECT_EQ(list.pages[list.count - 1], c.last);
    }
    // This also checks a page between the ends. Sources is also index 1 of the wavetable editor in
    // the picker case below.
    EXPECT_EQ(mpc::areaPages(Area::Editor, 4, 0).pages[1], P::Sources);
    // areaName takes the area as a plain unsigned index. sequencePageName(1) names the page that
    // the SAVE WAV case publishes as sequence page 1.
    EXPECT_STREQ(mpc::areaName(static_cast<unsigned>(Area::Sequencer)), "SEQUENCER");
    EXPECT_STREQ(mpc::sequencePageName(1), "SAVE WAV");
}

// From the default position (type 1, slot 0, first analog page), two forward steps land on
// AAnalogColor, which is index 2 of the four-page list.
TEST(WorkflowNavigation, EachTypeAndOscillatorRemembersItsPage)
{
    mpc::WorkflowNavigation w;
    const mpc::SourceTypes sources = types(1, 2, 1); // A analog, B FM, C analog
    w.step(true);
    w.step(true);
    EXPECT_EQ(w.page(), P::AAnalogColor);
    // Setting slot alone changes nothing until validate reads that slot's source word. B holds 2,
    // so the type becomes 2.
    w.slot = 1;
    w.validate(sources);
    EXPECT_EQ(w.type, 2u);
    EXPECT_EQ(w.page(), P::BFM); // B's FM pages start at their own first page
    w.step(false);
    EXPECT_EQ(w.page(), P::BStart); // B1 on the first page wraps to the last
    // Back on slot 0, type 1 returns with the index 2 it kept, so the visit to B lost nothing.
    w.slot = 0;
    w.validate(sources);
    EXPECT_EQ(w.page(), P::AAnalogColor);
    EXPECT_EQ(w.editorSlot[0], 0u);
    EXPECT_EQ(w.editorSlot[1], 1u);
    // Stored indices are used reduced but kept as they are.
    w.editorPage[0][0] = 9;
    // The entry written above is the one the current position reads. index() reports the stored 9
    // unchanged, while page() reduces it over the four analog pages: 9 mod 4 = 1, which is
    // AUnison.
    EXPECT_EQ(w.index(), 9u);
    EXPECT_EQ(w.page(), P::AUnison);
    // Stepping forward from the reduced 1 gives 2, so the stored value is now 2 rather than 10.
    w.step(true);
    EXPECT_EQ(w.index(), 2u);
}

TEST(WorkflowNavigation, ChooseOscMovesToTheNextOscillatorOfTheSameTypeOnTheSamePage)
{
    mpc::WorkflowNavigation w;
    // Two steps put A's editor on AAnalogColor. With A and C both analog, a forward choice moves
    // to C and keeps that page.
    w.step(true);
    w.step(true);
    w.chooseOsc(true, types(1, 2, 1));
    EXPECT_EQ(w.slot, 2u);
    EXPECT_EQ(w.page(), P::CAnalogColor);
    EXPECT_EQ(w.editorSlot[0], 2u);
    // Forward from C wraps to A, and backward from A wraps to C.
    w.chooseOsc(true, types(1, 2, 1));
    EXPECT_EQ(w.slot, 0u);
    w.chooseOsc(false, types(1, 2, 1));
    EXPECT_EQ(w.slot, 2u);
    // The only oscillator of its type: nothing moves.
    w.chooseOsc(true, types(2, 2, 1));
    EXPECT_EQ(w.slot, 2u);
    EXPECT_EQ(w.page(), P::CAnalogColor);
    // Off and noise editors have nowhere to go.
    w.type = 0;
    w.chooseOsc(true, types(0, 0, 0));
    EXPECT_EQ(w.slot, 2u);
}

TEST(WorkflowNavigation, AssignedComparesTheEditorTypeWithTheRealSource)
{
    mpc::WorkflowNavigation w;
    // assigned compares the editor type, 1 by default, with the source word of the current slot. A
    // holding 1 matches; A holding 3 does not.
    EXPECT_TRUE(w.assigned(types(1, 0, 0)));
    EXPECT_FALSE(w.assigned(types(3, 0, 0)));
    // Type 0 is not assigned, even over a source word of 0.
    w.type = 0;
    EXPECT_FALSE(w.assigned(types(0, 0, 0)));
    // The noise editor counts as assigned with every source word at 0.
    w.type = mpc::noiseType;
    EXPECT_TRUE(w.assigned(types(0, 0, 0)));
    // A corrupted source word counts as Off.
    w.type = 1;
    w.slot = 4;
    // validate brings slot 4 back to 1, reads B's word 9 as Off and therefore sets type 0.
    w.validate(types(1, 9, 1));
    EXPECT_EQ(w.slot, 1u);
    EXPECT_EQ(w.type, 0u);
}

// ---- the panel's workflow handlers ---------------------------------------------

struct Published {
    // These are the expected values of the five words the panel publishes to the library, in this
    // order: workflowArea, workflowType, workflowSlot, workflowIndex and workflowSequencePage.
    std::uint32_t area, type, slot, index, sequencePage;
};

// Returns a check that loads each published word and compares the shown page by its name string,
// so a mismatch prints page names rather than enum values.
Action publishedIs(Published p, P page)
{
    return [p, page](Surface& s) {
        const host::PerformanceLibrary& lib = s.library();
        EXPECT_EQ(lib.workflowArea.load(), p.area);
        EXPECT_EQ(lib.workflowType.load(), p.type);
        EXPECT_EQ(lib.workflowSlot.load(), p.slot);
        EXPECT_EQ(lib.workflowIndex.load(), p.index);
        EXPECT_EQ(lib.workflowSequencePage.load(), p.sequencePage);
        EXPECT_STREQ(mpc::pageName(s.page()), mpc::pageName(page));
    };
}

Action sound(OscSource a, OscSource b, OscSource c)
{
    return [=](Surface& s) {
        // Hybrid is turned on first, then one source is set for each of oscillators A, B and C.
        s.hybrid(true);
        s.source(0, a);
        s.source(1, b);
        s.source(2, c);
    };
}

// Shown, and PAD FX pressed `areas` times from the editor.
Action inArea(unsigned areas, Action more = {})
{
    // After show the panel is in the editor, and each PAD FX tap moves one area on. Six taps reach
    // the sequencer and seven the library, and `more` then runs from that area.
    return [=](Surface& s) {
        s.show();
        for (unsigned i = 0; i < areas; ++i)
            s.feed(tap(padFx));
        if (more)
            more(s);
    };
}

// Sequencer requests reach the host as one code: SequencerCommand plus the request's value.
constexpr std::uint32_t seq(host::SequencerRequest c) { return host::SequencerCommand + c; }
const Call stopPreview = request(host::RequestStopPreview);

// Eight PAD FX taps from the editor visit areas 1 to 7 and then area 0 again, because i % 8 turns
// the eighth tap into 0. pages[i - 1] holds the page each area opens on, ending on AWave.
std::vector<Step> padFxRound()
{
    const P pages[8] = {P::HybridMixer, P::Filter, P::MixerLevels, P::Fx, P::Matrix1, P::HybridMixer, P::Library, P::AWave};
    std::vector<Step> steps;
    for (std::uint32_t i = 1; i <= 8; ++i) {
        const std::uint32_t area = i % 8;
        steps.push_back(hiddenStep(tap(padFx), [=](Surface& s) {
            publishedIs({area, 1, 0, 0, 0}, pages[i - 1])(s);
            // Only area 6, the sequencer, sets sequenceView to 1; every other area leaves it at 0.
            EXPECT_EQ(s.capture().sequenceView.load(), area == 6 ? 1u : 0u);
        }));
    }
    return steps;
}

// Each case gives a title, a setup action, the steps with their checks, the host calls expected, a
// final check and the sound action.
const Case workflowCases[] = {
    {"PAD FX eight times comes back; the sequencer area alone shows the sequencer",
     inArea(0), padFxRound(),
     {stopPreview, stopPreview, stopPreview, stopPreview, stopPreview, stopPreview, toggled(),
      pushed(seq(host::SeqSetSetting)), stopPreview, toggled(), stopPreview},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"KNOB FX walks A, B, C, the noise and A again",
     inArea(0),
     {hiddenStep(tap(knobFx), publishedIs({0, 2, 1, 0, 0}, P::BFM)),
      hiddenStep(tap(knobFx), publishedIs({0, 0, 2, 0, 0}, P::CType)),
      hiddenStep(tap(knobFx), publishedIs({0, 5, 2, 0, 0}, P::Noise)),
      hiddenStep(tap(knobFx), publishedIs({0, 1, 0, 0, 0}, P::AWave))},
     {stopPreview, stopPreview, stopPreview, stopPreview},
     [](Surface& s) { EXPECT_EQ(s.library().oscEditor.load(), 0u); },
     sound(OscSource::Analog, OscSource::FM, OscSource::Off)},

    {"the noise editor publishes oscillator 3 as the one being edited",
     inArea(0, [](Surface& s) {
         // With all three oscillators analog, two KNOB FX taps go from A to B to C, so the tap in
         // the step reaches the noise editor.
         s.feed(tap(knobFx));
         s.feed(tap(knobFx));
     }),
     {hiddenStep(tap(knobFx), [](Surface& s) { EXPECT_EQ(s.library().oscEditor.load(), 3u); })},
     {stopPreview},
     {}, sound(OscSource::Analog, OscSource::Analog, OscSource::Analog)},

    {"the encoder on the only FM oscillator leaves the position as it is",
     inArea(0, [](Surface& s) {
         // KNOB FX moves to B, the only FM oscillator, and B2 steps to its second page, BFmConfig,
         // index 1.
         s.feed(tap(knobFx));
         s.feed(tap(b2));
     }),
     {hiddenStep(turn(true), publishedIs({0, 2, 1, 1, 0}, P::BFmConfig)),
      hiddenStep(turn(false), publishedIs({0, 2, 1, 1, 0}, P::BFmConfig))},
     {},
     {}, sound(OscSource::Analog, OscSource::FM, OscSource::Analog)},

    {"the encoder moves between oscillators of one type on the same page",
     inArea(0, [](Surface& s) {
         // Two B2 taps move A's analog editor to index 2, AAnalogColor, a page that A and C share
         // because both are analog.
         s.feed(tap(b2));
         s.feed(tap(b2));
     }),
     {hiddenStep(turn(true), publishedIs({0, 1, 2, 2, 0}, P::CAnalogColor)),
      hiddenStep(turn(true), publishedIs({0, 1, 0, 2, 0}, P::AAnalogColor)),
      hiddenStep(turn(false), publishedIs({0, 1, 2, 2, 0}, P::CAnalogColor))},
     {},
     [](Surface& s) { EXPECT_EQ(s.library().oscEditor.load(), 2u); },
     sound(OscSource::Analog, OscSource::FM, OscSource::Analog)},

    {"B2 on an area's last page wraps to its first, B1 on its first to its last",
     inArea(5),
     {hiddenStep(tap(b1), publishedIs({5, 1, 0, 3, 0}, P::Matrix4)),
      hiddenStep(tap(b2), publishedIs({5, 1, 0, 0, 0}, P::Matrix1)),
      hiddenStep(tap(b2), publishedIs({5, 1, 0, 1, 0}, P::Matrix2))},
     {},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"the encoder press in SAVE WAV cancels an export being written and starts one when idle",
     inArea(6, [](Surface& s) { s.sequence().wavState.store(2); }),
     {hiddenStep(tap(b2), publishedIs({6, 1, 0, 0, 1}, P::HybridMixer)), hiddenStep(tap(encoderPress)),
      {tap(encoderPress), hiddenFromHost(tap(encoderPress)), [](Surface& s) { s.sequence().wavState.store(0); }}},
     {pushed(seq(host::SeqSetSetting), 0, 0, 1), pushed(seq(host::SeqStop)), pushed(host::RequestExportLoop)},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"sequencer pages select settings; STEP steps and toggles, SESSION saves, LIVE and SETUP record",
     inArea(6, [](Surface& s) { s.sequence().selected.store(21); }),
     {hiddenStep(tap(b1), publishedIs({6, 1, 0, 0, 4}, P::HybridMixer)), hiddenStep(tap(encoderPress)),
      hiddenStep(control(k1, 50)), hiddenStep(control(fader, 50)), hiddenStep(tap(b1)), hiddenStep(tap(b1)),
      hiddenStep(tap(encoderPress)), hiddenStep(turn(true)), hiddenStep(tap(b1)), hiddenStep(turn(true)),
      hiddenStep(tap(encoderPress)), hiddenStep(tap(b1)), hiddenStep(tap(encoderPress))},
     {pushed(seq(host::SeqSetSetting), 0, 0, 3),                                    // SESSION
      pushed(seq(host::SeqSetSetting), 0, 0, 3), pushed(seq(host::SeqSetSetting), 0, 0, 2), // SETUP, STEP
      pushed(seq(host::SeqToggleStep), 0, 5), pushed(seq(host::SeqSelect), 0, 0, 1),
      pushed(seq(host::SeqSetSetting), 0, 0, 1), // SAVE WAV: the encoder does nothing there
      pushed(host::RequestExportLoop), pushed(seq(host::SeqSetSetting), 0, 0, 0), pushed(host::RequestRecord)},
     [](Surface& s) {
         // The steps also leave one session save request and a save status of 1 in the library.
         EXPECT_EQ(s.library().sessionSaveRequest.load(), 1u);
         EXPECT_EQ(s.library().sessionSaveStatus.load(), 1u);
     },
     sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"in ASSIGN, K2 at 127 makes oscillator B granular",
     inArea(1),
     {hiddenStep(control(k2, 127)), hiddenStep(turn(true)), hiddenStep(control(fader, 30))},
     {request(host::RequestParameter, unsigned(mpc::Parameter::OscBSource), 127),
      request(host::RequestParameter, unsigned(mpc::Parameter::Cutoff), 30)},
     [](Surface& s) {
         // K2 at 127 sent OscBSource 127, and the panel's own position already treats B as
         // granular, type 4, although the test never changed B's source word.
         EXPECT_EQ(s.panel().workflow().type, 4u);
         EXPECT_EQ(s.panel().workflow().editorSlot[3], 1u);
         EXPECT_EQ(s.panel().workflow().slot, 2u); // the encoder moved on to C
         EXPECT_EQ(s.library().workflowSlot.load(), 2u);
         EXPECT_EQ(s.library().workflowType.load(), 1u); // not published until the editor
     },
     sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"KNOB FX from ASSIGN edits the chosen oscillator",
     inArea(1, [](Surface& s) { s.feed(turn(false)); }),
     {hiddenStep(tap(knobFx), publishedIs({0, 3, 2, 0, 0}, P::CWT))},
     {stopPreview},
     [](Surface& s) { EXPECT_EQ(s.library().oscEditor.load(), 2u); },
     sound(OscSource::Analog, OscSource::Off, OscSource::Wavetable)},

    {"B1 and B2 together bring the editor back from any area",
     inArea(3),
     {hiddenStep(press(b1)), hiddenStep(press(b2), publishedIs({0, 1, 0, 0, 0}, P::AWave)), hiddenStep(release(b1)),
      hiddenStep(release(b2), publishedIs({0, 1, 0, 0, 0}, P::AWave))},
     {stopPreview},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"transport buttons belong to the synth only while its screen is shown",
     [](Surface& s) { s.show(); },
     {hiddenStep(tap(rec)), hiddenStep(tap(play)), hiddenStep(tap(stop)),
      {tap(play), tap(play), [](Surface& s) { s.show(false); }}, hostStep(tap(stop)), hostStep(tap(encoderPress))},
     {pushed(host::RequestRecord), pushed(seq(host::SeqTogglePlay)), pushed(seq(host::SeqStop)),
      pushed(seq(host::SeqStop)), pushed(seq(host::SeqStop))},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"the wavetable editor's picker: knobs, pads, the encoder press and the fader",
     inArea(0, [](Surface& s) {
         // With three projects, K1 at 127 selects the last one, index 2. B2 then opens Sources,
         // the picker page at index 1.
         s.library().projectCount.store(3);
         s.feed(tap(b2));
     }),
     {hiddenStep(control(k1, 127), [](Surface& s) { EXPECT_EQ(s.library().sourceProject.load(), 2u); }),
      hiddenStep(control(k2, 64)), hiddenStep(control(k3, 100)), hiddenStep(control(k3, 101)),
      hiddenStep(control(fader, 127)), hiddenStep(padOn(padNote(4), 77)), hiddenStep(padOff(padNote(4))),
      hiddenStep(tap(encoderPress)), hiddenStep(turn(true), publishedIs({0, 3, 0, 1, 0}, P::Sources))},
     {stopPreview, request(host::RequestSourcePad, 3, 77), pushed(host::RequestSourcePad, 0, 3, 100), stopPreview},
     [](Surface& s) {
         // This is the picker state left by the knobs, fader, pad and encoder press in the steps.
         EXPECT_EQ(s.library().sourcePadBank.load(), 1u);
         EXPECT_EQ(s.library().sourceMode.load(), 1u);
         EXPECT_EQ(s.library().sourceScan.load(), 3u); // entering the picker, then the factory switch
         EXPECT_EQ(s.library().sourceLayer.load(), 7u);
     },
     sound(OscSource::Wavetable, OscSource::Off, OscSource::Off)},

    {"an oscillator whose source changed elsewhere takes no knob, fader or picker pad until published again",
     inArea(0, [](Surface& s) {
         // A's source changes to Analog after B2 opened the wavetable picker, so the editor no
         // longer matches A. With padBase 60, pad 1 then sends note 60 as a plain note-on.
         s.feed(tap(b2));
         s.source(0, OscSource::Analog);
         s.state().padBase.store(60);
     }),
     {hiddenStep(control(k1, 9)), hiddenStep(control(fader, 9)), hiddenStep(padOn(padNote(1))),
      hiddenStep(tap(encoderPress)), hiddenStep(tap(knobFx), publishedIs({0, 0, 1, 0, 0}, P::BType))},
     {request(host::RequestPadNoteOn, 60, 100), stopPreview, pushed(host::RequestStopPreview)},
     {}, sound(OscSource::Wavetable, OscSource::Off, OscSource::Off)},

    {"the FM editor's fader chooses the operator",
     inArea(0, [](Surface& s) { s.feed(tap(knobFx)); }),
     {hiddenStep(control(fader, 127), [](Surface& s) { EXPECT_EQ(s.library().fmOperator.load(), 3u); }),
      hiddenStep(control(k2, 127))},
     {request(host::RequestParameter, unsigned(mpc::Parameter::OscBRatio), 127)},
     {}, sound(OscSource::Analog, OscSource::FM, OscSource::Off)},

    {"global areas keep the encoder to themselves and pass the knobs to the page",
     inArea(2),
     {hiddenStep(turn(true), pageIs(P::Filter)), hiddenStep(control(k2, 40)), hiddenStep(tap(b1), pageIs(P::Info)),
      hiddenStep(control(k1, 40))},
     {request(host::RequestParameter, unsigned(mpc::Parameter::Resonance), 40)},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},

    {"the library area browses, loads with the encoder press and saves twice with B2",
     inArea(7, [](Surface& s) {
         // Five entries, with entry 2 displayed and its generation matching. The expected load
         // therefore carries 2 and 8.
         host::PerformanceLibrary& lib = s.library();
         lib.total.store(5);
         lib.slot.store(1);
         lib.displayed.store(2);
         lib.generation.store(8);
         lib.displayedGeneration.store(8);
     }),
     {hiddenStep(tap(encoderPress)), hiddenStep(turn(true)), hiddenStep(tap(encoderPress)), hiddenStep(tap(b2)),
      hiddenStep(tap(b2))},
     {pushed(host::RequestLoad, 0, 2, 8), request(host::RequestStore, 2)},
     {}, sound(OscSource::Analog, OscSource::Off, OscSource::Off)},
};

TEST(WorkflowPanel, Cases)
{
    for (const Case& c : workflowCases) {
        // A fresh Surface for each case keeps state from carrying over between rows.
        Surface s(true);
        runCase(c, s);
    }
}

// In hybrid mode the page follows A's source word: Granular gives type 4, and Off gives type 0 and
// AType. In classic mode the EngineType step chooses FM, wavetable or analog. pickup stays 0 in
// every row.
TEST(WorkflowPanel, TheConstructorPublishesTheEditorOfOscillatorA)
{
    struct Case {
        bool hybrid;
        std::uint16_t engine; // published EngineType
        OscSource a;
        std::uint32_t type;
        P page;
    };
    for (const Case c : {Case{true, 0, OscSource::Granular, 4, P::AGranular}, {true, 0, OscSource::Off, 0, P::AType},
                         {false, publishedStep(1, 2), OscSource::Off, 2, P::AFM},
                         {false, publishedStep(2, 2), OscSource::Off, 3, P::AWT},
                         {false, 0, OscSource::Off, 1, P::AWave}}) {
        Surface s(true);
        s.hybrid(c.hybrid);
        s.parameter(unsigned(mpc::Parameter::EngineType), c.engine);
        s.source(0, c.a);
        s.start();
        EXPECT_EQ(s.library().workflowType.load(), c.type);
        EXPECT_EQ(s.page(), c.page);
        EXPECT_EQ(s.state().pickup.load(), 0u);
    }
}

// With EngineType 0, a classic sound reports A and B as analog, and reports C as analog only while
// SubLevel is above 0.
TEST(WorkflowPanel, ClassicSoundsHaveAnAnalogPairAndASubOscillator)
{
    Surface s(true);
    s.parameter(unsigned(mpc::Parameter::SubLevel), 100);
    s.start();
    EXPECT_EQ(s.panel().oscSource(0), 1u);
    EXPECT_EQ(s.panel().oscSource(1), 1u);
    EXPECT_EQ(s.panel().oscSource(2), 1u);
    s.parameter(unsigned(mpc::Parameter::SubLevel), 0);
    EXPECT_EQ(s.panel().oscSource(2), 0u);
    // EngineType 16383 turns A to type 3 and B off.
    s.parameter(unsigned(mpc::Parameter::EngineType), 16383);
    EXPECT_EQ(s.panel().oscSource(0), 3u);
    EXPECT_EQ(s.panel().oscSource(1), 0u);
    // Page mode reads the oscillator words whatever the engine.
    s.library().workflowEnabled.store(0);
    s.source(1, OscSource::FM);
    EXPECT_EQ(s.panel().oscSource(1), 2u);
}

} // namespace
} // namespace zolt::test
