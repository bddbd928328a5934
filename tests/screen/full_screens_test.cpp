// The screens of their own (picker, library, sequencer, session, info) and
// the workflow overlay and hints: probes at the coordinates they are laid out
// by, and status words out of range falling back to their default texts.
#include "screen_probe.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace screen_probe;
using zolt::OscSource;
using zolt::mpc::Area;
using zolt::mpc::LibraryScreenState;
using zolt::mpc::NativeSequenceScreenState;
using zolt::mpc::Page;
using zolt::mpc::ScreenState;
using zolt::mpc::SourcesScreenState;
using zolt::mpc::WorkflowScreenState;

// The red ink the session page uses only for a failed save. SessionPage counts its pixels to prove
// no other status draws in it.
constexpr Color failureRed = 0xFF6666;

// Each case renders onto a screen of its own, so pixels left by an earlier render cannot satisfy a
// later probe.
std::unique_ptr<Screen> blank() { return std::make_unique<Screen>(); }

// ---- source picker -----------------------------------------------------------

TEST(SourcePicker, FactoryModeLabelsCellsWavAndOffersProjectPads)
{
    // Factory mode with oscillator 1, layer 2 and only the first cell available. The header and
    // hint lines show these zero-based fields one-based ("OSC 2", "LAYER 3").
    SourcesScreenState state;
    state.mode = 1;
    state.oscillator = 1;
    state.layer = 2;
    state.pad = 17; // modulo 16: pad 2
    state.available[0] = true;
    state.returnPage = Page::BWT;
    auto screen = blank();
    screen->renderSources(state);
    // Cells are laid out four to a row, 48 px apart, with rows 25 px apart going up from y 172.
    // For example, cell 5 is at x = 15 + 48 = 63 and y = 172 - 25 = 147. Cell 1 is the selected
    // pad, so its label is drawn in background ink on an amber fill.
    for (unsigned i = 0; i < 16; ++i) {
        const int x = 15 + 48 * static_cast<int>(i % 4);
        const int y = 172 - 25 * static_cast<int>(i / 4);
        char name[8];
        std::snprintf(name, sizeof name, "WAV %02u", i + 1);
        EXPECT_TRUE(drawsText(*screen, x, y, i == 1 ? Screen::bg : Screen::fg, name)) << name;
    }
    // x 58 lies in cell 1, just left of its label at 63. x 10 and x 106 are the left edges of
    // cells 0 and 2, so they read the available and unavailable fills.
    EXPECT_EQ(at(*screen, 58, 167), Screen::amber);  // the selected cell
    EXPECT_EQ(at(*screen, 10, 167), 0x36564Au);      // available
    EXPECT_EQ(at(*screen, 106, 167), 0x20292Eu);     // not available
    EXPECT_TRUE(drawsText(*screen, 15, 180, Screen::muted, "READY"));
    EXPECT_TRUE(drawsText(*screen, 10, 43, Screen::fg, "FACTORY WAVS / OSC 2 / LAYER 3"));
    EXPECT_TRUE(drawsText(*screen, 10, 72, Screen::amber, "8 ORIGINAL WAVS / PADS 1-8"));
    EXPECT_TRUE(drawsText(*screen, 6, 223, Screen::fg, "B1:PAD BANK | B2:PROJECT PADS | KNOB FX:OSC 2 WT"));
}

TEST(SourcePicker, ProjectModeTargetsStatusAndSampleName)
{
    // Project mode, bank B, oscillator 3. The header shows oscillator 3 as "NOISE", and layer
    // stays at its default, shown as LAYER 1.
    SourcesScreenState state;
    state.bank = 1;
    state.oscillator = 3;
    std::strcpy(state.projectName, "LATE SET");
    // The sample name is 63 characters and is wrapped into 18-character lines: 18 + 18 + 18 + 9.
    // The fourth line therefore ends at "0".
    std::strcpy(state.sampleName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
    state.preview = true;
    state.workflow = true;
    struct Status {
        unsigned value;
        const char* text;
    };
    // Status 10 and a status far out of range both read "READ ERROR". An unknown status word falls
    // back to that text instead of indexing past the table.
    const Status statuses[] = {{0, "PRESS A PAD"}, {8, "ASSIGNED / NO CACHE"}, {9, "NO SAVED PROJECT"},
                               {10, "READ ERROR"}, {0xFFFFFFFF, "READ ERROR"}};
    // Every status is rendered afresh, and all the other lines are checked again to show that the
    // status alone changes only its own line.
    for (const Status& s : statuses) {
        state.status = s.value;
        auto screen = blank();
        screen->renderSources(state);
        EXPECT_TRUE(drawsText(*screen, 10, 200, Screen::amber, s.text)) << s.value;
        EXPECT_TRUE(drawsText(*screen, 10, 43, Screen::fg, "LATE SET / NOISE / LAYER 1"));
        EXPECT_TRUE(drawsText(*screen, 10, 58, Screen::muted, "K1 PROJECT / K2 BANK / K3 FACTORY"));
        EXPECT_TRUE(drawsText(*screen, 10, 72, Screen::amber, "MPC BANK B / PADS B01-B16"));
        EXPECT_TRUE(drawsText(*screen, 15, 172, Screen::bg, "B01"));
        EXPECT_TRUE(drawsText(*screen, 213, 93, Screen::amber, "PREVIEW"));
        EXPECT_TRUE(drawsText(*screen, 213, 109, Screen::fg, "ABCDEFGHIJKLMNOPQR"));
        EXPECT_TRUE(drawsText(*screen, 213, 122, Screen::fg, "STUVWXYZ0123456789"));
        EXPECT_TRUE(drawsText(*screen, 213, 135, Screen::fg, "ABCDEFGHIJKLMNOPQR"));
        EXPECT_TRUE(drawsText(*screen, 213, 148, Screen::fg, "STUVWXYZ0"));
    }
}

// ---- preset library ------------------------------------------------------------

TEST(PresetLibrary, CursorStopsUnderPosition94)
{
    // The cursor is clamped to 94, so 95 and a huge value land on the same cell. The cell is at
    // column c % 32 and row c / 32. For c = 94 that is x = 17 + 8·30 = 257 and y = 98 + 14·2 =
    // 126.
    for (unsigned cursor : {0u, 33u, 94u, 95u, 4000000000u}) {
        SCOPED_TRACE(cursor);
        LibraryScreenState state;
        state.cursor = cursor;
        auto screen = blank();
        screen->renderLibrary(state);
        const unsigned c = cursor < 94 ? cursor : 94;
        const int x = 17 + 8 * static_cast<int>(c % 32);
        const int y = 98 + 14 * static_cast<int>(c / 32);
        // The cursor is a bar 7 amber columns wide and two pixel rows tall. Both rows must hold
        // exactly those columns and no other amber.
        for (int dy = 0; dy < 2; ++dy)
            EXPECT_EQ(columnsOf(*screen, y + dy, 0, 319, Screen::amber), (std::vector<int>{x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6}));
    }
}

TEST(PresetLibrary, HeadingNameStatusAndNavigation)
{
    LibraryScreenState state;
    // Slot 2 of 7 is shown one-based as "PRESET 3 / 7".
    state.slot = 2;
    state.total = 7;
    state.occupied = true;
    std::strcpy(state.stored, "NIGHT BUS CHORDS");
    // The name fills 96 characters with 'B' and 'C' at 32 and 64. With 32 characters to a text
    // row, those letters must start rows 1 and 2 if the wrap is right.
    std::memset(state.name, 'A', 96);
    state.name[32] = 'B';
    state.name[64] = 'C';
    struct Case {
        unsigned status;
        const char* text;
        const char* primary;
    };
    // Only status 7 changes the B2 hint, to the confirm prompt. The other statuses keep "SAVE
    // (2X)".
    const Case cases[] = {
        {7, "B2 CONFIRM SAVE", "B1:LOAD | B2:CONFIRM SAVE | KNOB FX:HOME"},
        {0, "READY", "B1:LOAD | B2:SAVE (2X) | KNOB FX:HOME"},
        {11, "INVALID NAME", "B1:LOAD | B2:SAVE (2X) | KNOB FX:HOME"},
        {12, "SD ERROR", "B1:LOAD | B2:SAVE (2X) | KNOB FX:HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        state.status = c.status;
        auto screen = blank();
        screen->renderLibrary(state);
        EXPECT_TRUE(drawsText(*screen, 12, 42, Screen::amber, "PRESET 3 / 7", 2));
        EXPECT_TRUE(drawsText(*screen, 12, 58, Screen::muted, "NIGHT BUS CHORDS"));
        EXPECT_TRUE(drawsText(*screen, 12, 177, Screen::amber, c.text, 2));
        EXPECT_TRUE(drawsText(*screen, 6, 223, Screen::fg, c.primary));
        EXPECT_EQ(readText(*screen, 17, 101, Screen::fg, 2, 2), "BA");
        EXPECT_EQ(readText(*screen, 17, 115, Screen::fg, 2, 2), "CA");
        // The last column of row 0, x = 17 + 8·31, must still hold an 'A'. This shows the row
        // breaks after 32 characters, not earlier.
        EXPECT_EQ(readText(*screen, 17 + 8 * 31, 87, Screen::fg, 1, 2), "A");
    }
    // An empty slot replaces the heading with "NEW PRESET" and the file count.
    state.occupied = false;
    auto screen = blank();
    screen->renderLibrary(state);
    EXPECT_TRUE(drawsText(*screen, 12, 42, Screen::amber, "NEW PRESET / 7 FILES", 2));
}

// ---- sequencer ---------------------------------------------------------------

NativeSequenceScreenState sequence()
{
    // This is the shared sequencer fixture: bank 1 shows steps 17 to 32, the length is 40, and
    // play position 21 is step 22. The steps array fills the 16 shown cells with notes 60 and up.
    // Step 3 also gets bit 21, which the cell shows as "ON", and a note count of 3.
    NativeSequenceScreenState s;
    s.preset = 5;
    s.tempo = 112;
    s.length = 40;
    s.selected = 9;
    s.position = 21;
    s.bank = 1;
    for (unsigned i = 0; i < 16; ++i)
        s.steps[i] = 60 + i;
    s.steps[3] |= 1u << 21;
    s.noteCounts[3] = 3;
    return s;
}

TEST(Sequencer, StepCellsShowNotesLengthSelectionAndPlayPosition)
{
    auto s = sequence();
    s.playing = true;
    auto screen = blank();
    screen->renderSequence(s);
    // Shown bank 1: cells hold steps 17 .. 32; 21 + 1 = 22 is the play position (cell 5).
    EXPECT_TRUE(drawsText(*screen, 14, 173, Screen::fg, "17 --"));
    // Cell 3 shows step 20 = 17 + 3. Its note word 63 is shown as "N063 C3" on the line below.
    EXPECT_TRUE(drawsText(*screen, 14 + 48 * 3, 173, Screen::fg, "20 ON"));
    EXPECT_TRUE(drawsText(*screen, 14 + 48 * 3, 182, Screen::muted, "N063 C3"));
    // Step 22 is cell 5: second column, second row up. It is the play position, so its label is
    // drawn in background ink on the amber fill probed below.
    EXPECT_TRUE(drawsText(*screen, 14 + 48, 173 - 25, Screen::bg, "22 --"));
    EXPECT_EQ(at(*screen, 58, 144), Screen::amber);
    EXPECT_EQ(at(*screen, 154, 144 - 25 * 2 + 25), 0x29343Bu);
    // Steps past the length (40) read XX.
    EXPECT_TRUE(drawsText(*screen, 14, 173 - 75, Screen::fg, "29 --"));
    EXPECT_TRUE(drawsText(*screen, 14 + 48 * 3, 173 - 75, Screen::fg, "32 --"));
    // Cutting the length to 30 puts steps 31 and 32 past the end, so cell 15 now reads "32 XX".
    s.length = 30;
    screen->renderSequence(s);
    EXPECT_TRUE(drawsText(*screen, 14 + 48 * 3, 173 - 75, Screen::fg, "32 XX"));
    // 30 steps at 16 to a page give 2 pages, and the play step is still shown as 22.
    EXPECT_TRUE(drawsText(*screen, 12, 56, Screen::amber, "PAGE 2/2  STEP 22/30"));
    EXPECT_TRUE(drawsText(*screen, 12, 35, Screen::fg, "112 BPM 1/16 PLAY", 2));
    // The preset number 5 is shown zero-padded.
    EXPECT_TRUE(drawsText(*screen, 277, 12, Screen::amber, "P05"));
}

TEST(Sequencer, SettingPanelsAndTheirTexts)
{
    struct Case {
        unsigned setting;
        std::uint32_t recordMode;
        std::uint32_t metronome;
        const char* line;
        const char* k1;
        const char* v1;
        const char* v3;
        const char* knobFx;
    };
    // The panel text follows the setting: 0 live, 1 save WAV, 2 step edit, 3 record setup. KNOB FX
    // names the next panel in that cycle, with setup going back to live. The metronome shows 0 as
    // OFF, 1 as REC and 2 as ON.
    const Case cases[] = {
        {0, 0, 1, "LIVE / PADS PLAY MELODIES", "K1 BPM", "112", "40", "SAVE WAV"},
        {1, 0, 1, "SAVE WAV / ONE FULL LOOP", "EXPORT", "B1 SAVE", "SYNTH+FX", "STEP"},
        {2, 0, 1, "STEP EDIT / PADS TOGGLE STEPS", "K1 NOTE", "69", "64", "SETUP"},
        {3, 0, 1, "RECORD SETUP", "K1 REC MODE", "OVERDUB", "REC", "LIVE"},
        {3, 1, 2, "RECORD SETUP", "K1 REC MODE", "REPLACE", "ON", "LIVE"},
        {3, 1, 0, "RECORD SETUP", "K1 REC MODE", "REPLACE", "OFF", "LIVE"},
        {9, 0, 7, "RECORD SETUP", "K1 REC MODE", "OVERDUB", "ON", "LIVE"}, // out of range: setup, last metronome
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " " + c.v1);
        auto s = sequence();
        s.setting = c.setting;
        s.recordMode = c.recordMode;
        s.metronome = c.metronome;
        // The selected step packs three 7-bit fields. The step-edit panel shows the low field (69)
        // as the K1 value and the field at bit 14 (64) as the third value.
        s.selectedStep = 69 | (100u << 7) | (64u << 14);
        auto screen = blank();
        screen->renderSequence(s);
        EXPECT_TRUE(drawsText(*screen, 12, 75, Screen::muted, c.line));
        EXPECT_TRUE(drawsText(*screen, 215, 98, Screen::muted, c.k1));
        EXPECT_TRUE(drawsText(*screen, 215, 110, Screen::amber, c.v1, 2));
        EXPECT_TRUE(drawsText(*screen, 215, 176, Screen::amber, c.v3, 2));
        // Only a slice of the hint line is read, and only the KNOB FX part is matched, so the rest
        // of the line is not pinned here.
        EXPECT_NE(readText(*screen, 6, 223, Screen::fg, 60).find(std::string("KNOB FX:") + c.knobFx), std::string::npos);
    }
}

TEST(Sequencer, ExportLinesAndProgress)
{
    struct Case {
        std::uint32_t wavState;
        bool workflow;
        const char* line;
        const char* b2;
    };
    // The wavState selects the export line. Workflow mode swaps the idle and exporting lines for
    // encoder prompts. Only waiting (1) and exporting (2) turn B2 into cancel.
    const Case cases[] = {
        {0, false, "B1: SAVE A COMPLETE LOOP", "PLAY/STOP"},
        {1, false, "WAIT MPC BAR / B2 CANCEL", "CANCEL/STOP"},
        {2, false, "EXPORTING", "CANCEL/STOP"},
        {4, false, "WAV READY", "PLAY/STOP"},
        {7, false, "NO SOUND / SAVE ERROR", "PLAY/STOP"},
        {0, true, "PRESS ENCODER: EXPORT ONE LOOP", "PLAY/STOP"},
        {2, true, "PRESS ENCODER: CANCEL EXPORT", "CANCEL/STOP"},
        {6, true, "EXPORT CANCELLED", "PLAY/STOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto s = sequence();
        s.setting = 1;
        s.wavState = c.wavState;
        s.workflow = c.workflow;
        // Progress 3 of 4 over 94 pixels is 70.5. The check expects a bar exactly 70 columns wide,
        // so the fraction rounds down. No amber is expected on that row in any other state.
        s.wavProgress = 3;
        s.wavTotal = 4;
        std::strcpy(s.wavName, "TALVO-8/EXPORTS/LOOP-0001.WAV");
        auto screen = blank();
        screen->renderSequence(s);
        EXPECT_TRUE(drawsText(*screen, 10, 201, Screen::amber, c.line));
        // A finished export (state 4) shows the full file path. Every other state shows only the
        // folder.
        EXPECT_TRUE(drawsText(*screen, 10, 214, Screen::muted,
                              c.wavState == 4 ? "TALVO-8/EXPORTS/LOOP-0001.WAV" : "FOLDER: TALVO-8/EXPORTS"));
        EXPECT_NE(readText(*screen, 6, 223, Screen::fg, 60).find(std::string("B2:") + c.b2), std::string::npos);
        // The progress bar: 3 / 4 of 94 pixels while exporting.
        EXPECT_EQ(columnsOf(*screen, 188, 215, 319, Screen::amber).size(), c.wavState == 2 ? 70u : 0u);
    }
}

TEST(Sequencer, TransportAndClockLines)
{
    struct Case {
        bool playing;
        bool armed;
        std::uint32_t syncMode;
        std::uint32_t syncStatus;
        std::uint32_t syncWait;
        std::uint32_t countdown;
        bool dirty;
        const char* state;
        const char* line;
        Color lineInk;
        const char* clock;
        Color clockInk;
    };
    // The cases are: free-running stop; live overdub with unsaved changes; MPC sync waiting for
    // the clock; MPC sync armed for the next bar once locked; and a count-in. In the count-in, the
    // out-of-range sync status falls back to the wait-clock line.
    const Case cases[] = {
        {false, false, 0, 0, 0, 0, false, "STOP", "B1 RECORD / B2 PLAY-STOP", Screen::muted, "SESSION SAVED / KNOB FX NEXT", Screen::muted},
        {true, true, 0, 0, 0, 0, true, "LIVE REC", "RECORDING / B1 END OVERDUB", Screen::amber, "SESSION AUTO SAVING", Screen::muted},
        {false, true, 1, 1, 1, 0, false, "WAIT CLK", "WAITING FOR MPC CLOCK / START", Screen::amber, "MPC SYNC WAIT CLOCK", Screen::amber},
        {false, false, 1, 3, 2, 0, false, "WAIT BAR", "ARMED / NEXT 4-BEAT BAR", Screen::muted, "MPC SYNC LOCKED", Screen::amber},
        {false, false, 1, 99, 0, 2, false, "COUNT IN", "B1 RECORD / B2 PLAY-STOP", Screen::muted, "MPC SYNC WAIT CLOCK", Screen::amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto s = sequence();
        s.playing = c.playing;
        s.armed = c.armed;
        s.syncMode = c.syncMode;
        s.syncStatus = c.syncStatus;
        s.syncWait = c.syncWait;
        s.countdown = c.countdown;
        s.dirty = c.dirty;
        auto screen = blank();
        screen->renderSequence(s);
        const std::string heading = std::string("112 BPM 1/16 ") + c.state;
        EXPECT_TRUE(drawsText(*screen, 12, 35, Screen::fg, heading, 2));
        EXPECT_TRUE(drawsText(*screen, 10, 201, c.lineInk, c.line));
        EXPECT_TRUE(drawsText(*screen, 10, 214, c.clockInk, c.clock));
        EXPECT_TRUE(drawsText(*screen, 42, 23, Screen::amber, c.syncMode ? "SEQUENCER / MPC SYNC" : "SEQUENCER / FREE"));
        // The pixel at (8, 31) is red only while playing and armed. No other case may draw it.
        EXPECT_EQ(at(*screen, 8, 31) == 0x7F2424u, c.playing && c.armed);
        if (c.countdown != 0) {
            // A running count-in draws "COUNT 2" in background ink on an amber panel. (311, 87)
            // falls in that panel.
            EXPECT_TRUE(drawsText(*screen, 214, 63, Screen::bg, "COUNT 2", 2));
            EXPECT_EQ(at(*screen, 311, 87), Screen::amber);
        }
    }
}

// ---- session and info ----------------------------------------------------------

TEST(SessionPage, OnlyAFailedSaveIsRed)
{
    struct Case {
        unsigned status;
        bool dirty;
        const char* text;
    };
    // Statuses 4 and 99 are out of range and fall back to the text chosen by the dirty flag alone,
    // like status 0.
    const Case cases[] = {{0, true, "UNSAVED CHANGES"}, {0, false, "SESSION UP TO DATE"}, {1, true, "SAVING..."},
                          {2, true, "SESSION SAVED"},   {3, false, "SAVE ERROR / RETRY"},  {4, true, "UNSAVED CHANGES"},
                          {99, false, "SESSION UP TO DATE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto screen = blank();
        screen->renderSession(c.status, c.dirty);
        const Color ink = c.status == 3 ? failureRed : Screen::amber;
        EXPECT_TRUE(drawsText(*screen, 16, 83, ink, c.text, 2));
        // Red must appear somewhere on the screen for status 3 and nowhere for any other status.
        EXPECT_EQ(countOf(*screen, failureRed) > 0, c.status == 3);
        EXPECT_TRUE(drawsText(*screen, 18, 48, Screen::bg, "SESSION", 2));
        EXPECT_TRUE(drawsText(*screen, 16, 172, Screen::fg, "FILE: SESSION.CFG"));
    }
}

TEST(InfoPage, RenderHandsTheInfoPageToItsOwnScreen)
{
    ScreenState state;
    // render() with the Info page must hand over to the info screen's own layout, not the sound
    // page.
    state.page = Page::Info;
    auto screen = blank();
    screen->render(state);
    EXPECT_TRUE(drawsText(*screen, 240, 15, Screen::amber, "INFO", 2));
    EXPECT_TRUE(drawsText(*screen, 20, 53, Screen::fg, "HYBRID SYNTH", 3));
    EXPECT_TRUE(drawsText(*screen, 16, 137, Screen::fg, "VERSION 0.15.2 / FREE BETA"));
    EXPECT_TRUE(drawsText(*screen, 6, 223, Screen::fg, "B1:HOME | B2:FILTER | KNOB FX:HOME"));
    // In workflow mode the overlay is drawn over it and keeps its lines.
    state.workflow.enabled = true;
    state.workflow.area = static_cast<std::uint32_t>(Area::Global);
    state.workflow.index = 18;
    screen->render(state);
    EXPECT_TRUE(drawsText(*screen, 40, 5, Screen::fg, "TALVO-8", 2));
    EXPECT_TRUE(drawsText(*screen, 40, 23, Screen::muted, "GLOBAL / ALL OSC"));
    EXPECT_TRUE(drawsText(*screen, 16, 207, Screen::muted, "NOT AFFILIATED WITH AKAI"));
}

// ---- the choice of screen ---------------------------------------------------------

TEST(ScreenChoice, FollowsWorkflowPageAndSequenceView)
{
    using zolt::mpc::ScreenRenderer;
    struct Case {
        bool workflow;
        Area area;
        bool assigned;
        std::uint32_t sequencePage;
        bool capture;
        bool sequenceView;
        Page page;
        ScreenRenderer renderer;
    };
    // The table reads as follows. Without workflow, the sources, library and sequence screens all
    // need capture, and the Info page falls to the sound screen unless the sequence view is on.
    // With workflow, an unassigned slot gives the sound screen, and the sequencer area picks the
    // session screen at sequence page 4. Without workflow, the sequence page is ignored.
    const Case cases[] = {
        {false, Area::Editor, true, 0, true, false, Page::Filter, ScreenRenderer::Sound},
        {false, Area::Editor, true, 0, true, false, Page::Info, ScreenRenderer::Sound},
        {false, Area::Editor, true, 0, true, true, Page::Info, ScreenRenderer::Sequence},
        {false, Area::Editor, true, 0, true, false, Page::Sources, ScreenRenderer::Sources},
        {false, Area::Editor, true, 0, true, false, Page::Library, ScreenRenderer::Library},
        {false, Area::Editor, true, 0, false, false, Page::Library, ScreenRenderer::Sound},
        {false, Area::Editor, true, 0, false, true, Page::Sources, ScreenRenderer::Sound},
        {true, Area::Editor, false, 0, true, false, Page::Sources, ScreenRenderer::Sound},
        {true, Area::Editor, true, 0, true, false, Page::Sources, ScreenRenderer::Sources},
        {true, Area::Sequencer, true, 4, true, true, Page::HybridMixer, ScreenRenderer::Session},
        {true, Area::Sequencer, true, 3, true, true, Page::HybridMixer, ScreenRenderer::Sequence},
        {false, Area::Sequencer, true, 4, true, true, Page::HybridMixer, ScreenRenderer::Sequence},
    };
    for (const Case& c : cases) {
        WorkflowScreenState w;
        w.enabled = c.workflow;
        w.area = static_cast<std::uint32_t>(c.area);
        w.assigned = c.assigned;
        w.sequencePage = c.sequencePage;
        EXPECT_EQ(zolt::mpc::chooseRenderer(w, c.capture, c.sequenceView, c.page), c.renderer)
            << zolt::mpc::pageName(c.page) << " workflow " << c.workflow << " capture " << c.capture;
    }
}

// ---- workflow overlay and hints -----------------------------------------------------

std::unique_ptr<ScreenState> workflowState(Area area, unsigned type, unsigned slot, unsigned index)
{
    // This builds a hybrid preset from factory preset 73 with the three oscillators set to analog,
    // FM and granular. The oscillator editor follows the workflow slot, and the page is the one
    // the area lists at that index.
    auto state = std::make_unique<ScreenState>();
    state->preset = zolt::mpc::factoryPreset(73);
    state->preset.hybrid = true;
    state->preset.osc[0].source = OscSource::Analog;
    state->preset.osc[1].source = OscSource::FM;
    state->preset.osc[2].source = OscSource::Granular;
    state->workflow.enabled = true;
    state->workflow.area = static_cast<std::uint32_t>(area);
    state->workflow.type = type;
    state->workflow.slot = slot;
    state->workflow.index = index;
    state->oscEditor = slot;
    state->page = zolt::mpc::areaPages(area, type, slot).at(index);
    return state;
}

TEST(WorkflowOverlay, AssignHighlightsTheSelectedOscillator)
{
    // Assign area, slot 1: OSC 2 and its type FM are drawn in amber, and the other two oscillators
    // in normal and muted inks.
    auto state = workflowState(Area::Assign, 0, 1, 0);
    auto screen = blank();
    screen->render(*state);
    EXPECT_TRUE(drawsText(*screen, 222, 112, Screen::muted, "SOURCE TYPES"));
    EXPECT_TRUE(drawsText(*screen, 222, 131, Screen::fg, "OSC 1"));
    EXPECT_TRUE(drawsText(*screen, 222, 142, Screen::muted, "ANALOG"));
    EXPECT_TRUE(drawsText(*screen, 222, 156, Screen::amber, "OSC 2"));
    EXPECT_TRUE(drawsText(*screen, 222, 167, Screen::amber, "FM"));
    EXPECT_TRUE(drawsText(*screen, 222, 181, Screen::fg, "OSC 3"));
    EXPECT_TRUE(drawsText(*screen, 222, 192, Screen::muted, "GRANULAR"));
    EXPECT_TRUE(drawsText(*screen, 10, 211, Screen::muted, "K1/K2/K3: TYPE / ENC: OSC"));
    // Tabs and labels of the area.
    EXPECT_TRUE(drawsText(*screen, 20, 87, Screen::muted, "--", 2));
    EXPECT_TRUE(drawsText(*screen, 120, 87, Screen::bg, "ASSIGN", 2));
    EXPECT_TRUE(drawsText(*screen, 20, 116, Screen::fg, "K1 OSC 1 TYPE"));
    EXPECT_TRUE(drawsText(*screen, 20, 182, Screen::fg, "K3 OSC 3 TYPE"));
    // Header: the slot and its source, the area.
    EXPECT_TRUE(drawsText(*screen, 231, 5, Screen::amber, "OSC 2", 2));
    EXPECT_TRUE(drawsText(*screen, 231, 23, Screen::fg, "FM"));
    EXPECT_TRUE(drawsText(*screen, 40, 23, Screen::muted, "ASSIGN"));
    // Nothing of the sound page's larger header is left under the overlay's.
    EXPECT_TRUE(columnsOf(*screen, 31, 0, 229, Screen::muted).empty());
    EXPECT_TRUE(columnsOf(*screen, 33, 0, 229, Screen::amber).empty());
}

TEST(WorkflowOverlay, AreaHintsEditorLabelsAndMatrixTargets)
{
    struct Case {
        Area area;
        unsigned type;
        unsigned slot;
        unsigned index;
        const char* hint;
        Color ink;
    };
    // In the editor with type 2 and fmOperator 2, the fader hint names operator 3 in amber. In the
    // matrix area the hint depends on whether the selected row's target belongs to an oscillator
    // of the type that drives it.
    const Case cases[] = {
        {Area::Editor, 1, 0, 0, "FADER: CUTOFF / ENC: OSC", Screen::muted},
        {Area::Editor, 2, 1, 3, "FADER: OPERATOR 3 / ENC: OSC", Screen::amber},
        {Area::Global, 0, 0, 16, "FADER: SPACE", Screen::muted},
        {Area::Global, 0, 0, 0, "FADER: CUTOFF", Screen::muted},
        {Area::Matrix, 0, 0, 0, "K2: TARGETS MATCH ASSIGNED OSC TYPES", Screen::amber},
        {Area::Matrix, 0, 0, 1, "TARGET INACTIVE / TURN K2 TO REPLACE", Screen::amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        auto state = workflowState(c.area, c.type, c.slot, c.index);
        // fmOperator is zero-based, so 2 shows as OPERATOR 3 in the FM editor case.
        state->fmOperator = 2;
        state->preset.matrix[0].target = zolt::ModTarget::BFmDepth; // oscillator 2 is FM: active
        state->preset.matrix[1].target = zolt::ModTarget::AWarp;    // oscillator 1 is analog: inactive
        auto screen = blank();
        screen->render(*state);
        EXPECT_TRUE(drawsText(*screen, 10, 211, c.ink, c.hint));
        // No other hint is left on the line.
        EXPECT_TRUE(columnsOf(*screen, 213, 0, 9, Screen::muted).empty());
    }
    // Labels without the oscillator prefix, tabs naming the neighbours.
    auto editor = workflowState(Area::Editor, 1, 0, 0);
    auto screen = blank();
    screen->render(*editor);
    EXPECT_TRUE(drawsText(*screen, 20, 116, Screen::fg, "K1 WAVE"));
    EXPECT_TRUE(drawsText(*screen, 20, 87, Screen::muted, "START", 2));
    EXPECT_TRUE(drawsText(*screen, 120, 87, Screen::bg, "ANALOG", 2));
    EXPECT_TRUE(drawsText(*screen, 220, 87, Screen::muted, "UNISON", 2));
}

TEST(WorkflowOverlay, OscillatorWithoutTheEditorsTypeShowsOscIsOff)
{
    // Editor type 4 (granular) on a slot that is not assigned to it shows only the off notice.
    // Panel colour at both probes means no tabs, rows or pictures were drawn.
    auto state = workflowState(Area::Editor, 4, 0, 0);
    state->workflow.assigned = false;
    auto screen = blank();
    screen->render(*state);
    EXPECT_TRUE(drawsText(*screen, 20, 94, Screen::amber, "GRANULAR", 2));
    EXPECT_TRUE(drawsText(*screen, 20, 120, Screen::fg, "OSC IS OFF", 2));
    EXPECT_TRUE(drawsText(*screen, 20, 146, Screen::muted, "PAD FX: ASSIGN OSC 1 / 2 / 3"));
    EXPECT_EQ(at(*screen, 309, 206), Screen::panelColor);
    EXPECT_EQ(at(*screen, 110, 90), Screen::panelColor); // no tabs, rows or pictures
    EXPECT_TRUE(drawsText(*screen, 6, 223, Screen::fg, "B1:START | B2:SOURCES PAD FX:ASSIGN"));
}

TEST(WorkflowOverlay, NoiseEditorHeader)
{
    // noiseColor 2 is shown as BROWN in the noise editor header.
    auto state = workflowState(Area::Editor, zolt::mpc::noiseEditorType, 2, 0);
    state->preset.noiseColor = 2;
    auto screen = blank();
    screen->render(*state);
    EXPECT_TRUE(drawsText(*screen, 231, 5, Screen::amber, "NOISE", 2));
    EXPECT_TRUE(drawsText(*screen, 231, 23, Screen::fg, "BROWN"));
}

TEST(WorkflowHints, EveryAreaNamesItsMovesAndTheNextArea)
{
    struct Case {
        Area area;
        unsigned type;
        unsigned index;
        std::uint32_t sequencePage;
        Page page;
        const char* primary;
        const char* secondary;
    };
    // Each area's secondary hint names the area that PAD FX moves to. For the sequencer, the
    // sequence page is taken modulo 5, so page 9 acts as page 4. The matrix at slot 7 wraps,
    // naming MATRIX1 as the next page after MATRIX4.
    const Case cases[] = {
        {Area::Library, 0, 0, 0, Page::Library, "B1 LOAD | B2 SAVE 2X | PAD FX:EDITOR",
         "ENC:PRESETS PRESS:LOAD PAD FX:EDITOR B3:MPC PAD+KNOB:VIEW"},
        {Area::Sequencer, 0, 0, 0, Page::HybridMixer, "B1:SESSION B2:SAVE WAV | REC PLAY STOP:TRANSPORT PAD FX:LIBRARY",
         "ENC:-- PRESS:RECORD PAD FX:LIBRARY B3:MPC PAD+KNOB:VIEW"},
        {Area::Sequencer, 0, 0, 2, Page::HybridMixer, "B1:SAVE WAV B2:SETUP | REC PLAY STOP:TRANSPORT PAD FX:LIBRARY",
         "ENC:STEP PRESS:TOGGLE STEP PAD FX:LIBRARY B3:MPC PAD+KNOB:VIEW"},
        {Area::Sequencer, 0, 0, 9, Page::HybridMixer, "B1:SETUP B2:LIVE | REC PLAY STOP:TRANSPORT PAD FX:LIBRARY",
         "ENC:-- PRESS:SAVE SESSION PAD FX:LIBRARY B3:MPC PAD+KNOB:VIEW"}, // 9 modulo 5
        {Area::Editor, 1, 0, 0, Page::AWave, "B1:START | B2:UNISON PAD FX:ASSIGN",
         "ENC:OSC PRESS:-- PAD FX:ASSIGN B3:MPC PAD+KNOB:VIEW"},
        {Area::Editor, 2, 3, 0, Page::AFmTone, "B1:FM MODE | B2:FM ENV PAD FX:ASSIGN",
         "ENC:OSC PRESS:-- FADER OP3 B3:MPC PAD+KNOB:VIEW"},
        {Area::Editor, 3, 1, 0, Page::Sources, "B1:WT | B2:WT WARP PAD FX:ASSIGN",
         "ENC:OSC PRESS:PREVIEW PAD FX:ASSIGN B3:MPC PAD+KNOB:VIEW"},
        {Area::Editor, zolt::mpc::noiseEditorType, 0, 0, Page::Noise, "B1:SOURCES | B2:NOISE PLAY PAD FX:ASSIGN",
         "ENC:-- PRESS:-- PAD FX:ASSIGN B3:MPC PAD+KNOB:VIEW"},
        {Area::Assign, 0, 0, 0, Page::HybridMixer, "B1:ASSIGN | B2:ASSIGN PAD FX:GLOBAL",
         "ENC:-- PRESS:-- PAD FX:GLOBAL B3:MPC PAD+KNOB:VIEW"},
        {Area::Global, 0, 0, 0, Page::Filter, "B1:INFO | B2:FILTER COLOR PAD FX:MIXER",
         "ENC:-- PRESS:-- PAD FX:MIXER B3:MPC PAD+KNOB:VIEW"},
        {Area::Matrix, 0, 7, 0, Page::Matrix4, "B1:MATRIX3 | B2:MATRIX1 PAD FX:SEQUENCER",
         "ENC:-- PRESS:-- PAD FX:SEQUENCER B3:MPC PAD+KNOB:VIEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primary);
        WorkflowScreenState w;
        w.enabled = true;
        w.area = static_cast<std::uint32_t>(c.area);
        w.type = c.type;
        w.index = c.index;
        w.sequencePage = c.sequencePage;
        const zolt::mpc::NavigationHints hints = zolt::mpc::workflowHints(w, c.page, 2);
        // The hints are compared as C strings, so the whole text must match, not just a prefix.
        EXPECT_STREQ(hints.primary, c.primary);
        EXPECT_STREQ(hints.secondary, c.secondary);
    }
}

} // namespace
