// The sound pages drawn from a snapshot: probes at the coordinates the
// pages are laid out by, the pictures of the right-hand panel, the tabs, the
// parameter rows and the hints.
#include "screen_probe.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/page_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace screen_probe;
using zolt::OscSource;
using zolt::Preset;
using zolt::mpc::Area;
using zolt::mpc::Page;
using zolt::mpc::ScreenState;

// Sound-page rendering is tested by building a ScreenState, rendering it into a Screen and probing
// fixed pixel coordinates with the screen_probe helpers (drawsText, readText, columnsOf, at).
// hybridState gives every test the same baseline, and each test changes only the fields under test
// before draw renders a fresh Screen. The checks cover the preset box, the mixer bars, the
// right-panel pictures, the tabs, the parameter rows, the bottom lines, the navigation bar and the
// header. The hint strings are also checked directly through soundHints, without rendering.
// infoInk is the ink of the information line drawn at (55, 62) under the preset name.
constexpr Color infoInk = 0x53574F;

// A hybrid factory sound with oscillator 1 analog, 2 FM and 3 wavetable,
// edited oscillator 1, in page mode.
std::unique_ptr<ScreenState> hybridState(Page page)
{
    auto state = std::make_unique<ScreenState>();
    // Starting from a factory preset and then overriding every source, the type and hybrid keeps
    // the expected texts tied to these fields, not to whatever factory preset 73 holds.
    state->preset = zolt::mpc::factoryPreset(73);
    state->preset.hybrid = true;
    state->preset.osc[0].source = OscSource::Analog;
    state->preset.osc[1].source = OscSource::FM;
    state->preset.osc[2].source = OscSource::Wavetable;
    state->preset.type = zolt::SynthType::Analog;
    // Zeroing fine on all three oscillators makes the fine-tune rows read "0" by default, so tests
    // that want other values set them explicitly.
    for (auto& osc : state->preset.osc)
        osc.fine = 0.0f;
    state->page = page;
    // strcpy gives no bounds check, so presetName must hold this 11-character name plus its
    // terminator.
    std::strcpy(state->presetName, "GLASS BRASS");
    state->presetNumber = 74;
    // voices = 2 is what the info lines expect as "V 2/8".
    state->voices = 2;
    return state;
}

std::unique_ptr<Screen> draw(const ScreenState& state)
{
    // Each call makes a new Screen, so no pixel from an earlier render can satisfy a later probe.
    auto screen = std::make_unique<Screen>();
    screen->render(state);
    return screen;
}

TEST(SoundPage, EveryPageAsksToUnmuteWhileTheMainVolumeIsUnknown)
{
    for (unsigned p = 0; p < zolt::mpc::pageCount; ++p) {
        const auto page = static_cast<Page>(p);
        // Info is skipped, so only the other pages are held to the unmute prompt.
        if (page == Page::Info)
            continue;
        SCOPED_TRACE(zolt::mpc::pageName(page));
        auto state = hybridState(page);
        // The same state is drawn twice with only masterSeen flipped, which ties the prompt to
        // that flag alone.
        state->masterSeen = false;
        EXPECT_TRUE(drawsText(*draw(*state), 55, 62, infoInk, "TURN MAIN VOLUME TO UNMUTE"));
        state->masterSeen = true;
        EXPECT_FALSE(drawsText(*draw(*state), 55, 62, infoInk, "TURN MAIN VOLUME TO UNMUTE"));
    }
}

TEST(SoundPage, PresetBoxShowsNumberUpTo99NameAndInformationLine)
{
    struct Case {
        Page page;
        unsigned number;
        bool hybrid;
        const char* shownNumber;
        const char* info;
    };
    // Numbers above 99 are clamped on screen (123 shows "99") and smaller ones are zero-padded to
    // two digits (7 shows "07", 0 shows "00"). The info line depends on the page and on hybrid;
    // the non-hybrid Filter case shows the base note instead of the oscillator text.
    const Case cases[] = {
        {Page::Filter, 123, true, "99", "V 2/8 / COMMON CONTROLS"},
        {Page::HybridMixer, 7, true, "07", "V 2/8 / THREE OSCILLATORS"},
        {Page::BWave, 99, true, "99", "V 2/8 / OSC 2 / FM"},
        {Page::CFmTone, 0, true, "00", "OSC 3 / OP 3 / FM OPERATORS"},
        {Page::Filter, 5, false, "05", "V 2/8  BASE 36  PAGE 1/94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zolt::mpc::pageName(c.page));
        auto state = hybridState(c.page);
        state->presetNumber = c.number;
        state->preset.hybrid = c.hybrid;
        // fmOperator is zero-based but shown one-based: 2 gives "OP 3" in the CFmTone info line.
        // baseNote 36 gives "BASE 36".
        state->fmOperator = 2;
        state->baseNote = 36;
        const auto screen = draw(*state);
        // The number and the name are both drawn in Screen::bg ink at scale 2, 16 rows apart from
        // the info line below.
        EXPECT_TRUE(drawsText(*screen, 19, 50, Screen::bg, c.shownNumber, 2));
        EXPECT_TRUE(drawsText(*screen, 55, 46, Screen::bg, "GLASS BRASS", 2));
        EXPECT_TRUE(drawsText(*screen, 55, 62, infoInk, c.info));
    }
}

TEST(SoundPage, LongPresetNamesRunToTheFrameEdge)
{
    auto state = hybridState(Page::Filter);
    // A 39-character name; presetName must hold at least 40 bytes for this strcpy.
    std::strcpy(state->presetName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABC");
    const auto screen = draw(*state);
    // Cell 31 of the name (at 55 + 8 x 31 = 303) ends on the box's last
    // columns; the later cells are drawn on, background on background.
    EXPECT_EQ(readText(*screen, 55, 46, Screen::bg, 32, 2), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

TEST(SoundPage, MixerBarsFollowTheLevelsAndPassTheTrackUpTo98Pixels)
{
    struct Case {
        float level;
        int amber;
        const char* text;
    };
    // The bar width is the level times 85, truncated and capped at 98. So 0.5 gives 42.5, which
    // truncates to 42, and 1.2 gives 102, which is capped to 98 (columns 222 to 319). The text
    // shows the level times 100 as three digits.
    const Case cases[] = {{1.2f, 98, "OSC 1 120"}, {1.0f, 85, "OSC 1 100"}, {0.5f, 42, "OSC 1 050"}, {0.0f, 0, "OSC 1 000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto state = hybridState(Page::HybridMixer);
        state->preset.osc[0].level = c.level;
        const auto screen = draw(*state);
        EXPECT_TRUE(drawsText(*screen, 224, 138, Screen::fg, c.text));
        // The bar is three rows thick, and each of rows 148 to 150 must match.
        for (int row = 148; row <= 150; ++row) {
            const std::vector<int> lit = columnsOf(*screen, row, 222, 319, Screen::amber);
            // ASSERT_EQ returns from the test on failure, so front and back are never read from a
            // list of the wrong size.
            ASSERT_EQ(static_cast<int>(lit.size()), c.amber);
            if (c.amber > 0) {
                EXPECT_EQ(lit.front(), 222);
                EXPECT_EQ(lit.back(), 222 + c.amber - 1);
            }
        }
        // The 85-pixel track shows where the bar stops short of it.
        if (c.amber < 85) {
            // Column 306 is 222 + 84, the last column of the 85-pixel track, so it only shows
            // track colour when the bar ends before it.
            EXPECT_EQ(at(*screen, 306, 149), Screen::trackColor);
        }
    }
}

TEST(SoundPage, Lfo2ReplacesTheThirdRowWithItsHints)
{
    // On Lfo2 the third row's place holds two muted hint lines instead of a label, value and
    // track.
    const auto screen = draw(*hybridState(Page::Lfo2));
    EXPECT_TRUE(drawsText(*screen, 20, 183, Screen::muted, "ASSIGN LFO 2 IN MATRIX"));
    EXPECT_TRUE(drawsText(*screen, 20, 196, Screen::muted, "K3 UNUSED"));
    // No third row: no accent bar, no panel, no track.
    EXPECT_EQ(at(*screen, 10, 180), Screen::bg);
    EXPECT_EQ(at(*screen, 150, 178), Screen::bg);
    EXPECT_EQ(at(*screen, 150, 197), Screen::bg);
    // The first two rows are there.
    EXPECT_EQ(at(*screen, 10, 111), Screen::amber);
    // The K2 label confirms the second row's text still draws, alongside the amber accent checked
    // at (10, 111).
    EXPECT_TRUE(drawsText(*screen, 20, 149, Screen::fg, "K2 LFO2 SHAPE"));
}

TEST(SoundPage, TheEditedOscillatorsPictureTakesTheRightPanelOnCommonPages)
{
    struct Case {
        Page page;
        unsigned editor;
        bool hybrid;
        int x;
        Color ink;
        const char* caption;
    };
    // Editor 1 (the FM oscillator in hybridState) draws the amber "FM / 4 OPS" picture and editor
    // 2 (wavetable) the muted table. Editor 0 (analog) on a common page, or any editor with hybrid
    // off, falls back to "PAD KEYS". Some pages, such as Noise, Lfo3, HybridMixer and Performance,
    // show their own picture whatever the editor.
    const Case cases[] = {
        {Page::Filter, 1, true, 222, Screen::amber, "FM / 4 OPS"},
        {Page::Voice, 1, true, 222, Screen::amber, "FM / 4 OPS"},
        {Page::Filter, 2, true, 221, Screen::muted, "WAVETABLE 3D"},
        {Page::AmpShape, 2, true, 221, Screen::muted, "WAVETABLE 3D"},
        {Page::Filter, 0, true, 223, Screen::muted, "PAD KEYS"},
        {Page::Filter, 1, false, 223, Screen::muted, "PAD KEYS"}, // classic analog engine
        {Page::AWave, 1, true, 222, Screen::amber, "FM / 4 OPS"}, // the edited oscillator wins
        {Page::Noise, 1, true, 222, Screen::amber, "NOISE / VOICE"},
        {Page::Lfo3, 1, true, 222, Screen::amber, "MOTION LFO 3"},
        {Page::HybridMixer, 1, true, 220, Screen::muted, "FACTORY SOUNDS"},
        {Page::Performance, 1, true, 223, Screen::amber, "SPACE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(zolt::mpc::pageName(c.page)) + " " + c.caption);
        auto state = hybridState(c.page);
        state->oscEditor = c.editor;
        state->preset.hybrid = c.hybrid;
        // Only the Performance caption is drawn at scale 2.
        const int scale = c.page == Page::Performance ? 2 : 1;
        // The caption row is 108 on HybridMixer, 111 on Noise and Lfo3, and 112 on every other
        // case.
        EXPECT_TRUE(drawsText(*draw(*state), c.x, c.page == Page::HybridMixer ? 108 : (c.page == Page::Noise || c.page == Page::Lfo3) ? 111 : 112,
                              c.ink, c.caption, scale));
    }
    // The classic wavetable engine shows the table, and the analog picture
    // belongs to the page's own oscillator.
    auto classic = hybridState(Page::Filter);
    classic->preset.hybrid = false;
    // With hybrid off, the engine type rather than oscEditor chooses the picture.
    classic->preset.type = zolt::SynthType::Wavetable;
    EXPECT_TRUE(drawsText(*draw(*classic), 221, 112, Screen::muted, "WAVETABLE 3D"));
    auto analog = hybridState(Page::AWave);
    // On AWave with editor 0, the analog oscillator gets its own "ANALOG WAVE" picture instead of
    // "PAD KEYS".
    analog->oscEditor = 0;
    EXPECT_TRUE(drawsText(*draw(*analog), 222, 112, Screen::amber, "ANALOG WAVE"));
}

TEST(SoundPage, OperatorGraphDrawsCarriersModulationsAndTheSelectedOperator)
{
    auto state = hybridState(Page::Filter);
    state->oscEditor = 1;
    // fmSix at 1.0 switches the picture to six operators, as the "FM / 6 OPS" caption shows.
    state->preset.osc[1].fmSix = 1.0f;
    state->preset.osc[1].algorithm = 9; // modulo 8: 1, PAIRS: 2 -> 1, 4 -> 3, 6 -> 5; carriers 1, 3, 5
    state->fmOperator = 3;
    const auto screen = draw(*state);
    EXPECT_TRUE(drawsText(*screen, 222, 112, Screen::amber, "FM / 6 OPS"));
    EXPECT_TRUE(drawsText(*screen, 222, 122, Screen::muted, "PAIRS"));
    for (unsigned op = 0; op < 6; ++op) {
        SCOPED_TRACE(op + 1);
        // The operators sit in two columns 48 pixels apart and three rows 24 apart from (222,
        // 131). Operator index 3 is therefore at x = 222 + 48 = 270 and y = 131 + 24 = 155.
        const int x = 222 + 48 * static_cast<int>(op % 2);
        const int y = 131 + 24 * static_cast<int>(op / 2);
        // Even indices are carriers under the pairs layout, which are operators 1, 3 and 5.
        const bool carrier = op % 2 == 0;
        // Opposite box corners, (x, y) and (x + 38, y + 15), are amber for a carrier and track
        // colour otherwise. The label inside is inverted to bg ink on carriers.
        EXPECT_EQ(at(*screen, x, y), carrier ? Screen::amber : Screen::trackColor);
        EXPECT_EQ(at(*screen, x + 38, y + 15), carrier ? Screen::amber : Screen::trackColor);
        EXPECT_TRUE(drawsText(*screen, x + 7, y + 6, carrier ? Screen::bg : Screen::fg, "OP" + std::to_string(op + 1)));
        // The link between each pair shows in the gap between the boxes.
        EXPECT_EQ(at(*screen, 265, y + 8), Screen::muted);
    }
    // Operator 4 (column 1, row 1) is underlined from x to x + 39.
    EXPECT_EQ(columnsOf(*screen, 172, 260, 319, 0xFFD38B), (std::vector<int>{270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309}));
    // Row 148 is 17 below the first row of boxes, where an underline would be if operator 1 were
    // selected. It is empty, so only the selected operator's row gets one, at row 172 = 155 + 17.
    EXPECT_TRUE(columnsOf(*screen, 148, 220, 319, 0xFFD38B).empty());
}

TEST(SoundPage, NoiseEnvelopeCorners)
{
    auto state = hybridState(Page::NoiseEnv);
    // The sustain of 0.6 puts its line at row 191 - trunc(50 x 0.6) = 161, and the peak sits at
    // 191 - 50 = 141.
    state->preset.noiseEnvelope = {0.2f, 0.5f, 0.6f, 0.8f}; // T = 1.85
    const auto screen = draw(*state);
    // The five corners are the start, peak, end of decay, start of release and end of the
    // envelope.
    for (auto [x, y] : {std::pair{222, 191}, {231, 141}, {253, 161}, {266, 161}, {306, 191}})
        EXPECT_EQ(at(*screen, x, y), Screen::amber) << x << "," << y;
    // The peak is the only lit pixel of its row, the sustain runs from the
    // end of the decay to the start of the release, and nothing passes the end.
    EXPECT_EQ(columnsOf(*screen, 141, 220, 308, Screen::amber), std::vector<int>{231});
    const std::vector<int> sustain = columnsOf(*screen, 161, 232, 308, Screen::amber); // right of the attack
    ASSERT_FALSE(sustain.empty());
    EXPECT_EQ(sustain.front(), 253);
    EXPECT_EQ(sustain.back(), 266);
    // 253 to 266 inclusive is 14 columns, so the sustain line has no gaps.
    EXPECT_EQ(sustain.size(), 14u);
    // Column 307 is one past the envelope's end at 306, and it must still show the panel colour.
    EXPECT_EQ(at(*screen, 307, 191), Screen::panelColor);
    EXPECT_TRUE(drawsText(*screen, 222, 111, Screen::amber, "NOISE / VOICE"));
    EXPECT_TRUE(drawsText(*screen, 222, 202, Screen::muted, "OWN ADSR"));
}

TEST(SoundPage, PictureOffsetsTruncateTheExactProduct)
{
    // 50 x 0.58f is 28.9999992 exactly; rounded to float it is 29.0. The
    // sustain level sits trunc(50 S) above row 191 by the exact product,
    // whatever the compiler does with float steps.
    struct Case {
        float sustain;
        int row;
    };
    // 0.58 truncates 28.9999992 to 28, giving row 163. NaN lands on row 191 like zero. 7.0 lands
    // on the peak row 141, so the level never rises above the full 50 pixels.
    const Case cases[] = {{0.58f, 163}, {0.6f, 161}, {1.0f, 141}, {0.0f, 191}, {std::nanf(""), 191}, {7.0f, 141}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sustain);
        auto state = hybridState(Page::NoiseEnv);
        state->preset.noiseEnvelope = {0.2f, 0.5f, c.sustain, 0.8f};
        const auto screen = draw(*state);
        const std::vector<int> level = columnsOf(*screen, c.row, 250, 270, Screen::amber);
        // At least ten lit pixels on the expected row shows the sustain line is there without
        // fixing its exact ends.
        EXPECT_GE(level.size(), 10u);
    }
}

TEST(SoundPage, TabsNameWhereB1AndB2LeadWithShortLabelsLarger)
{
    struct Case {
        Page page;
        const char* left;
        const char* middle;
        const char* right;
    };
    // When a tab has no B1 or B2 destination, it names the neighbouring page instead (for example
    // "INFO" and "FILTER COLOR" around Filter). With hybrid on, the FineTune neighbours skip the
    // classic pages.
    const Case cases[] = {
        {Page::AWave, "B1 OSC-", "OSC 1 ANALOG", "B2 OSC+"},
        {Page::HybridMixer, "B1 LIBRARY", "HOME", "B2 FILTER"},
        {Page::BFmTone, "B1 OP-", "OSC 2 FM TONE", "B2 OP+"},
        {Page::CWT, "B1 OSC-", "OSC 3 WT", "B2 SAMPLES"},
        {Page::AGrainMotion, "B1 OSC-", "OSC 1 GRAIN MOVE", "B2 SAMPLES"},
        {Page::NoiseWav, "NOISE REL", "NOISE WAV", "B2 SAMPLES"},
        {Page::Filter, "INFO", "FILTER", "FILTER COLOR"},
        {Page::FineTune, "PERFORM", "FINE TUNE", "LIBRARY"}, // hybrid skips the classic pages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zolt::mpc::pageName(c.page));
        const auto screen = draw(*hybridState(c.page));
        const struct {
            int x;
            const char* label;
            Color ink;
        } tabs[] = {{20, c.left, Screen::muted}, {120, c.middle, Screen::bg}, {220, c.right, Screen::muted}};
        for (const auto& t : tabs) {
            // Labels shorter than 9 characters draw at scale 2 on row 87, and longer ones at scale
            // 1 on row 90. So "B1 OSC-" (7 characters) is large and "OSC 1 ANALOG" (12) is small.
            const bool large = std::strlen(t.label) < 9;
            EXPECT_TRUE(drawsText(*screen, t.x, large ? 87 : 90, t.ink, t.label, large ? 2 : 1)) << t.label;
        }
        // The row-82 probes show the middle tab's area in amber and the left tab's in a different
        // fixed colour on every case.
        EXPECT_EQ(at(*screen, 110, 82), Screen::amber);
        EXPECT_EQ(at(*screen, 10, 82), 0x282E32u);
    }
}

TEST(SoundPage, RowsShowLabelsValuesAndPickup)
{
    auto state = hybridState(Page::AStart);
    // Granular makes the AStart page offer the start-offset and start-random rows checked below.
    state->preset.osc[0].source = OscSource::Granular;
    // pickupRequired[1] belongs to K2, so the "P" marker appears at x 194 on K2's row (149) and
    // not on K1's (116).
    state->pickupRequired[1] = true;
    auto screen = draw(*state);
    EXPECT_TRUE(drawsText(*screen, 20, 116, Screen::fg, "K1 START OFFSET"));
    EXPECT_TRUE(drawsText(*screen, 20, 149, Screen::fg, "K2 START RANDOM"));
    EXPECT_TRUE(drawsText(*screen, 20, 182, Screen::fg, "K3 OSC 1 REVERSE"));
    EXPECT_TRUE(drawsText(*screen, 139, 182, Screen::amber, "FORWARD"));
    EXPECT_TRUE(drawsText(*screen, 194, 149, Screen::amber, "P"));
    EXPECT_FALSE(drawsText(*screen, 194, 116, Screen::amber, "P"));

    state->preset.osc[0].source = OscSource::Analog; // fine tune unless FM
    screen = draw(*state);
    EXPECT_TRUE(drawsText(*screen, 20, 182, Screen::fg, "K3 OSC 1 FINE CT"));
    EXPECT_TRUE(drawsText(*screen, 139, 182, Screen::amber, "0"));

    auto play = hybridState(Page::Play);
    play->baseNote = 54;
    play->stepArmed = true;
    screen = draw(*play);
    EXPECT_TRUE(drawsText(*screen, 20, 116, Screen::fg, "K1 PAD BASE"));
    EXPECT_TRUE(drawsText(*screen, 139, 116, Screen::amber, "NOTE 54"));
    // The value track runs under each row, 14 pixels below its text.
    EXPECT_EQ(columnsOf(*screen, 130, 20, 195, Screen::amber).size(), 88u); // 54 / 108 of 176
    EXPECT_TRUE(drawsText(*screen, 139, 149, Screen::amber, "ON"));
    EXPECT_TRUE(drawsText(*screen, 139, 182, Screen::amber, "OFF"));

    auto mode = hybridState(Page::BFmMode);
    mode->fmOperator = 2;
    screen = draw(*mode);
    EXPECT_TRUE(drawsText(*screen, 20, 149, Screen::fg, "K2 OPERATOR"));
    EXPECT_TRUE(drawsText(*screen, 139, 149, Screen::amber, "OP 3"));
    // Operator index 2 out of a maximum of 3 fills 2/3 x 176 = 117.33, which truncates to 117
    // columns.
    EXPECT_EQ(columnsOf(*screen, 163, 20, 195, Screen::amber).size(), 117u); // 2 / 3 of 176

    auto bank = hybridState(Page::CWT);
    bank->preset.osc[2].bank = 4;
    std::strcpy(bank->wavetableName, "VOX GRAIN");
    screen = draw(*bank);
    EXPECT_TRUE(drawsText(*screen, 139, 116, Screen::amber, "VOX GRAIN"));
    // With an empty wavetable name, the bank number "4" is shown instead.
    bank->wavetableName[0] = '\0';
    EXPECT_TRUE(drawsText(*draw(*bank), 139, 116, Screen::amber, "4"));
}

TEST(SoundPage, BipolarValuesAtRestReadZero)
{
    auto state = hybridState(Page::FineTune);
    // 200 x 8192 / 16383 is about 100.006, so fine is about 0.006 and displays as "0". The
    // explicit 0.5 keeps one decimal.
    state->preset.osc[0].fine = -100.0f + 200.0f * 8192.0f / 16383.0f; // the published middle
    state->preset.osc[1].fine = 0.5f;
    const auto screen = draw(*state);
    EXPECT_TRUE(drawsText(*screen, 139, 116, Screen::amber, "0"));
    EXPECT_TRUE(drawsText(*screen, 139, 149, Screen::amber, "0.5"));
}

TEST(SoundPage, BottomLinesTellWhatTheFaderDoes)
{
    struct Case {
        Page page;
        unsigned editor;
        bool faderPickup;
        bool user;
        Color ink;
        const char* left;
        const char* right;
    };
    // pickupRequired[3] is the fader: with it set, the left line marks the cutoff with "P" and
    // explains the marker. The right line shows the wavetable source (USER WAV or FACTORY) when
    // editor 2 is open, and "MIDI" with the port count otherwise. Performance draws its left line
    // in amber with the space value 0.4 as "040".
    const Case cases[] = {
        {Page::Filter, 0, false, false, Screen::muted, "FADER CUTOFF / B1+B2 HOME", "MIDI 3"},
        {Page::Filter, 2, false, true, Screen::muted, "WT USER / FADER CUTOFF", "USER WAV"},
        {Page::Filter, 2, false, false, Screen::muted, "WT FACTORY / FADER CUTOFF", "FACTORY"},
        {Page::Filter, 2, true, false, Screen::muted, "FADER CUTOFF P / P=PICKUP", "FACTORY"},
        {Page::Performance, 0, true, false, Screen::amber, "FADER SPACE 040 / FOUR MACROS", "MIDI 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        auto state = hybridState(c.page);
        state->oscEditor = c.editor;
        state->pickupRequired[3] = c.faderPickup;
        state->wavetableUser = c.user;
        state->midiPorts = 3;
        state->preset.space = 0.4f;
        const auto screen = draw(*state);
        EXPECT_TRUE(drawsText(*screen, 10, 213, c.ink, c.left));
        EXPECT_TRUE(drawsText(*screen, 222, 211, Screen::muted, c.right));
    }
}

TEST(SoundHints, EachPageNamesWhereItsControlsLead)
{
    struct Case {
        Page page;
        const char* primary;
        const char* encoder;
    };
    const Case cases[] = {
        {Page::Library, "B1:LOAD | B2:SAVE (2X) | KNOB FX:HOME", "PRESETS"},
        {Page::Info, "B1:HOME | B2:FILTER | KNOB FX:HOME", "--"},
        {Page::HybridMixer, "B1:LIBRARY | B2:FILTER | KNOB FX:A MAIN", "FACTORY"},
        {Page::BFmTone, "B1:OP2 | B2:OP4 | KNOB FX:OSC 2 FM ENV", "FACTORY"},
        {Page::AFmFixed, "B1:OP2 | B2:OP4 | KNOB FX:OSC 1 MAIN", "FACTORY"}, // A is analog now
        {Page::AUnison, "B1:OSC 3 MAIN | B2:OSC 2 MAIN | KNOB FX:OSC 1 ANALOG FX", "FACTORY"},
        {Page::CGranular, "B1:OSC 2 MAIN | B2:SAMPLES | KNOB FX:OSC 3 MAIN", "FACTORY"}, // C is a wavetable
        {Page::AWave, "B1:OSC 3 MAIN | B2:OSC 2 MAIN | KNOB FX:OSC 1 UNISON", "FACTORY"},
        {Page::BWT, "B1:OSC 1 MAIN | B2:SAMPLES | KNOB FX:OSC 2 FM", "FACTORY"}, // B is FM
        {Page::CWT, "B1:OSC 2 MAIN | B2:SAMPLES | KNOB FX:OSC 3 WT WARP", "FACTORY"},
        {Page::NoiseWav, "B1:NOISE REL | B2:SAMPLES | KNOB FX:AMP ADS", "PAGES"},
        {Page::Filter, "B1:INFO | B2:FILTER COLOR | KNOB FX:FILTER COLOR", "PAGES"},
    };
    auto state = hybridState(Page::Filter);
    Preset& preset = state->preset;
    preset.osc[0].source = OscSource::Analog;
    preset.osc[1].source = OscSource::FM;
    preset.osc[2].source = OscSource::Wavetable;
    for (const Case& c : cases) {
        SCOPED_TRACE(zolt::mpc::pageName(c.page));
        // soundHints is called with operator 2, so on four-operator FM pages B1 and B2 step to OP2
        // and OP4.
        const zolt::mpc::NavigationHints hints = zolt::mpc::soundHints(c.page, preset, 2);
        EXPECT_STREQ(hints.primary, c.primary);
        // Only the encoder target varies in the secondary line, and the rest is the same fixed
        // tail for every case.
        EXPECT_EQ(std::string(hints.secondary), std::string("ENC:") + c.encoder + " B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC");
    }
    // Six operators count to six; the operator wraps.
    preset.osc[1].fmSix = 1.0f;
    // With six operators, stepping wraps at both ends: index 5 (OP6) leads forward to OP1, and
    // index 0 (OP1) leads back to OP6.
    EXPECT_STREQ(zolt::mpc::soundHints(Page::BFmEnv, preset, 5).primary, "B1:OP5 | B2:OP1 | KNOB FX:OSC 2 FM TAIL");
    EXPECT_STREQ(zolt::mpc::soundHints(Page::BFmEnv, preset, 0).primary, "B1:OP6 | B2:OP2 | KNOB FX:OSC 2 FM TAIL");
}

TEST(SoundPage, NavigationBarCarriesTheHints)
{
    const auto screen = draw(*hybridState(Page::Filter));
    EXPECT_TRUE(drawsText(*screen, 6, 223, Screen::fg, "B1:INFO | B2:FILTER COLOR | KNOB FX:FILTER COLOR"));
    // The primary hints line is at row 223 in fg ink, and the secondary one is at row 233 in muted
    // ink.
    EXPECT_TRUE(drawsText(*screen, 6, 233, Screen::muted, "ENC:PAGES B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC"));
    // Row 220 is an amber rule across all 320 columns above the hints.
    EXPECT_EQ(columnsOf(*screen, 220, 0, 319, Screen::amber).size(), 320u);
    EXPECT_EQ(at(*screen, 319, 239), 0x252B2Eu);
}

TEST(SoundPage, HeaderNamesTheEngine)
{
    struct Case {
        bool hybrid;
        zolt::SynthType type;
        const char* subtitle;
        const char* engine;
    };
    const Case cases[] = {
        {true, zolt::SynthType::Analog, "HYBRID / THREE SOURCES", "3 OSC / 8"},
        {false, zolt::SynthType::Analog, "VIRTUAL ANALOG", "ANALOG / 8"},
        {false, zolt::SynthType::FM, "FM / 2 OPERATORS", "FM / 8"},
        {false, zolt::SynthType::Wavetable, "WAVETABLE SYNTH", "WT / 8"},
        {false, static_cast<zolt::SynthType>(9), "VIRTUAL ANALOG", "ANALOG / 8"}, // out of range: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle);
        auto state = hybridState(Page::Filter);
        state->preset.hybrid = c.hybrid;
        state->preset.type = c.type;
        // recording is set only on the non-hybrid cases, which switches the status text from
        // "LIVE" to "REC WAV".
        state->recording = !c.hybrid;
        const auto screen = draw(*state);
        EXPECT_TRUE(drawsText(*screen, 50, 27, Screen::muted, c.subtitle));
        EXPECT_TRUE(drawsText(*screen, 239, 12, Screen::muted, "ENGINE"));
        EXPECT_TRUE(drawsText(*screen, 239, 21, Screen::amber, c.engine));
        EXPECT_TRUE(drawsText(*screen, 239, 32, Screen::amber, c.hybrid ? "LIVE" : "REC WAV"));
    }
}

} // namespace
