// The synth channel's controller map and the parameter events' special
// cases.
#include "zolt/controller_map.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"

#include <gtest/gtest.h>

namespace zolt {
namespace {

using P = mpc::Parameter;
namespace K = event_kind;

// Turns a parameter enumerator into the number that mapController and applyParameterEvent use.
constexpr std::uint32_t n(P p) { return static_cast<std::uint32_t>(p); }

TEST(ControllerMap, ControllersBecomeParameterAndPerformanceEvents)
{
    struct Case {
        std::uint32_t controller, value, editor;
        std::uint32_t kind, note, eventValue;
    };
    // Each row gives a controller, its value and the selected editor, then the expected event.
    // Oscillator parameters follow the editor: 0 gives A, 1 gives B, 2 gives C.
    const Case cases[] = {
        {1, 90, 0, K::wheel, 0, 90},
        {7, 64, 0, K::parameter, n(P::Gain), 64},
        {16, 10, 0, K::parameter, n(P::Cutoff), 10},
        {61, 127, 0, K::parameter, n(P::WtLfo), 127},
        {71, 5, 0, K::parameter, n(P::Resonance), 5},
        {72, 5, 0, K::parameter, n(P::AmpRelease), 5},
        {73, 5, 0, K::parameter, n(P::AmpAttack), 5},
        {74, 5, 0, K::parameter, n(P::Cutoff), 5},
        {80, 3, 0, K::parameter, n(P::Drive), 3},
        {95, 3, 0, K::parameter, n(P::WtBank), 3},
        {97, 1, 0, K::parameter, n(P::OscASource), 1},
        {97, 1, 1, K::parameter, n(P::OscBSource), 1},
        {102, 2, 2, K::parameter, n(P::OscCPosition), 2},
        {103, 2, 0, K::parameter, n(P::OscADepth), 2},
        {104, 2, 1, K::parameter, n(P::OscBRatio), 2},
        {105, 2, 0, K::parameter, n(P::OscAAlgorithm), 2},
        {106, 2, 2, K::parameter, n(P::OscCBank), 2},
        {107, 2, 0, K::parameter, n(P::OscAFeedback), 2},
        {108, 2, 0, K::parameter, n(P::OscAScan), 2},
        {109, 2, 5, K::parameter, n(P::OscCWidth), 2}, // an editor beyond the third counts as the third
        {112, 9, 1, K::parameter, n(P::OscBFine), 9},
        {113, 9, 0, K::parameter, n(P::OscAGrainSize), 9},
        {114, 9, 1, K::parameter, n(P::OscBGrainDensity), 9},
        {115, 9, 2, K::parameter, n(P::OscCGrainSpray), 9},
        {110, 64, 0, K::stepSound, 0, 0},
        {111, 127, 0, K::stepSound, 0, 1},
        {118, 64, 0, K::record, 0, 1},
        {118, 63, 0, K::record, 0, 0},
        {120, 0, 0, K::allNotesOff, 0, 0},
        {123, 0, 0, K::allNotesOff, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        // The last argument is the channel. Parameter events carry channel 0 and all other events
        // carry it as given, here 4.
        const ControllerAction a = mapController(c.controller, c.value, c.editor, 4);
        ASSERT_TRUE(a.queue);
        EXPECT_FALSE(a.setsEditor);
        EXPECT_EQ(a.event.kind, c.kind);
        EXPECT_EQ(a.event.note, c.note);
        EXPECT_EQ(a.event.value, c.eventValue);
        EXPECT_EQ(a.event.ch, c.kind == K::parameter ? 0u : 4u);
    }
    // These controllers queue nothing. 110 and 111 with 63 stay quiet, while 64 or more queues a
    // step-sound event whose value is 0 for 110 and 1 for 111.
    for (const std::uint32_t quiet : {0u, 2u, 15u, 62u, 70u, 75u, 79u, 110u, 111u, 116u, 121u, 127u}) {
        const ControllerAction a = mapController(quiet, quiet == 110 || quiet == 111 ? 63 : 100, 0, 0);
        EXPECT_FALSE(a.queue) << quiet;
    }
    // Controller 96 only sets the editor. Values 0 and 63 give 0, 64 gives 1 and 127 gives 2.
    for (const auto& [value, editor] : {std::pair{0u, 0u}, std::pair{63u, 0u}, std::pair{64u, 1u}, std::pair{127u, 2u}}) {
        const ControllerAction a = mapController(96, value, 0, 0);
        EXPECT_FALSE(a.queue);
        EXPECT_TRUE(a.setsEditor);
        EXPECT_EQ(a.editor, editor) << value;
    }
}

TEST(ControllerMap, FmRatiosAreQuantisedToTheOperatorSteps)
{
    const float expected[] = {0.125f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (std::uint32_t v = 0; v < 5; ++v)
        EXPECT_EQ(fmPanelRatio(v), expected[v]);
    // Above 4 the value is scaled over the remaining 123 steps into 1..32 and rounded. 127 gives
    // 123 x 31 / 123 + 1 = 32, and any larger value stays at 32.
    EXPECT_EQ(fmPanelRatio(127), 32.0f);
    EXPECT_EQ(fmPanelRatio(66), 17.0f); // (62 x 31 / 123) + 1 = 16.6
    EXPECT_EQ(fmPanelRatio(500), 32.0f);
}

TEST(ControllerMap, BankParametersPickALoadedSlotWithACaptureRegion)
{
    Preset legacy = mpc::legacyFactoryPreset(0);
    ASSERT_FALSE(legacy.hybrid);
    Preset sound = legacy;
    // The last argument is the count of loaded slots. With 5, a value of 127 picks the last slot,
    // 4.
    ASSERT_TRUE(applyParameterEvent(sound, n(P::WtBank), 127, false, 5));
    EXPECT_EQ(sound.wtBank, 4u);
    ASSERT_TRUE(applyParameterEvent(sound, n(P::NoiseBank), 64, false, 5));
    EXPECT_EQ(sound.noiseBank, 2u); // round(64 x 4 / 127)
    // The fourth argument picks the panel mapping. Three slots make 127 map to slot 2.
    ASSERT_TRUE(applyParameterEvent(sound, n(P::OscBBank), 127, true, 3));
    EXPECT_TRUE(sound.hybrid); // an oscillator's bank turns the sound hybrid
    EXPECT_EQ(sound.osc[1].bank, 2u);
    // A count out of range is bounded (1..41).
    ASSERT_TRUE(applyParameterEvent(sound, n(P::OscABank), 127, false, 1000));
    // 1000 is bounded to 41, so 127 picks slot 40.
    EXPECT_EQ(sound.osc[0].bank, 40u);
    // Without a capture region the knob's whole range applies.
    Preset plain = legacy;
    // A count of 0 spreads the knob over the full 41 slots, so 127 again gives 40.
    ASSERT_TRUE(applyParameterEvent(plain, n(P::WtBank), 127, false, 0));
    EXPECT_EQ(plain.wtBank, 40u);
}

TEST(ControllerMap, OperatorParametersSwitchTheOscillatorToOperatorMode)
{
    Preset sound = mpc::factoryPreset(56);
    sound.osc[1].fmMode = 0.0f;
    // Value 2 gives the operator ratio 0.5, as fmPanelRatio(2) does, and sets fmMode to 1.
    ASSERT_TRUE(applyParameterEvent(sound, n(P::OscBOp2Ratio), 2, false, 0));
    EXPECT_EQ(sound.osc[1].operators[1].ratio, 0.5f);
    EXPECT_EQ(sound.osc[1].fmMode, 1.0f);
    sound.osc[2].fmMode = 0.0f;
    ASSERT_TRUE(applyParameterEvent(sound, n(P::OscCOp6Level), 127, false, 0));
    EXPECT_EQ(sound.osc[2].operators[5].level, 1.0f);
    EXPECT_EQ(sound.osc[2].fmMode, 1.0f);
    sound.osc[0].fmMode = 0.0f;
    // Setting the mode parameter itself to 0 leaves operator mode off.
    ASSERT_TRUE(applyParameterEvent(sound, n(P::OscAFmMode), 0, false, 0));
    EXPECT_EQ(sound.osc[0].fmMode, 0.0f);
    // The number 352 is not accepted as a parameter.
    EXPECT_FALSE(applyParameterEvent(sound, 352, 0, false, 0));
}

TEST(ControllerMap, ThePanelMovesAMatrixTargetThroughTheTargetsThatAct)
{
    Preset base = mpc::legacyFactoryPreset(0);
    Preset plain = base, panel = base;
    ASSERT_TRUE(applyParameterEvent(plain, n(P::M1Target), 127, false, 0));
    ASSERT_TRUE(applyParameterEvent(panel, n(P::M1Target), 127, true, 0));
    Preset expectPlain = base, expectPanel = base;
    // The expected targets come from the normalized setters: the plain path uses
    // setParameterNormalized and the panel path uses setPanelParameterNormalized.
    mpc::setParameterNormalized(expectPlain, P::M1Target, 1.0f);
    mpc::setPanelParameterNormalized(expectPanel, P::M1Target, 1.0f);
    EXPECT_EQ(plain.matrix[0].target, expectPlain.matrix[0].target);
    EXPECT_EQ(panel.matrix[0].target, expectPanel.matrix[0].target);
    EXPECT_NE(plain.matrix[0].target, panel.matrix[0].target); // a legacy sound has no oscillator targets
}

} // namespace
} // namespace zolt
