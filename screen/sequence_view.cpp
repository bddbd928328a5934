// The 64-step sequencer: transport line, sixteen steps of the shown bank,
// the knobs of the current setting, and the export and clock lines.
#include "view_draw.h"

#include <algorithm>
#include <iterator>

namespace zolt::mpc {

namespace {

// Settings are indexed in this order by settingNames and settingLines, and settingOf clamps any
// larger value to setupSetting, so an out-of-range setting draws as the setup page.
constexpr unsigned liveSetting = 0;
constexpr unsigned exportSetting = 1;
constexpr unsigned stepSetting = 2;
constexpr unsigned setupSetting = 3;
// In a step word, bits 0-6 hold the note, 7-13 the velocity, 14-20 the gate, and this bit marks
// that the step plays; stepCells and settingPanel decode the word with these same shifts and
// masks.
constexpr std::uint32_t noteFlag = 1u << 21;

constexpr const char* settingNames[] = {"LIVE", "SAVE WAV", "STEP", "SETUP"};
constexpr const char* settingLines[] = {"LIVE / PADS PLAY MELODIES", "SAVE WAV / ONE FULL LOOP",
                                        "STEP EDIT / PADS TOGGLE STEPS", "RECORD SETUP"};
// Indexed directly by wavState; exportLines shows the entry at exportUnknown for any state past
// the end of this table.
constexpr const char* exportTexts[] = {"B1: SAVE A COMPLETE LOOP", "WAIT MPC BAR / B2 CANCEL", "EXPORTING",
                                       "WRITING FILE",             "WAV READY",                "NO SOUND / SAVE ERROR",
                                       "EXPORT CANCELLED"};
constexpr unsigned exportUnknown = 5; // NO SOUND / SAVE ERROR
// Used only when the workflow is on, and only for wavState 0 to 2; higher states fall back to
// exportTexts.
constexpr const char* workflowExportTexts[] = {"PRESS ENCODER: EXPORT ONE LOOP", "PRESS ENCODER: CANCEL EXPORT",
                                               "PRESS ENCODER: CANCEL EXPORT"};
// Indexed by syncStatus; the empty first entry leaves only "MPC SYNC " on the line, and clockLines
// shows the entry at syncUnknown for any status past the end.
constexpr const char* syncTexts[] = {"", "WAIT CLOCK", "START MPC", "LOCKED", "MPC STOP", "CLOCK LOST",
                                     "40-240 BPM ONLY"};
constexpr unsigned syncUnknown = 1; // WAIT CLOCK
constexpr const char* metronomeTexts[] = {"OFF", "REC", "ON"};

unsigned settingOf(const NativeSequenceScreenState& state) { return std::min(state.setting, setupSetting); }

// The checks run from highest to lowest priority: a pending clock or bar wait hides a running
// count-in, and the count-in hides recording or playing.
const char* transportState(const NativeSequenceScreenState& state)
{
    if (state.syncWait == 1)
        return "WAIT CLK";
    if (state.syncWait == 2)
        return "WAIT BAR";
    if (state.countdown != 0)
        return "COUNT IN";
    if (state.playing && state.armed)
        return "LIVE REC";
    return state.playing ? "PLAY" : "STOP";
}

void stepCells(Screen& screen, const NativeSequenceScreenState& state)
{
    // Lays the shown bank out as a 4 by 4 grid with pad 0 at the bottom left, because y falls 25
    // pixels per row; pad 5, for example, is drawn at column 1, row 1, x 58, y 144.
    for (unsigned i = 0; i < padCount; ++i) {
        const int column = static_cast<int>(i % 4);
        const int row = static_cast<int>(i / 4);
        const int x = 10 + 48 * column;
        const int y = 169 - 25 * row;
        // steps and noteCounts hold only the shown bank and are indexed by pad, while the absolute
        // step is needed to compare with position, length and selected.
        const unsigned step = state.bank * padCount + i;
        const std::uint32_t word = state.steps[i];
        const bool playHere = state.playing && step == state.position;
        const bool inside = step < state.length;
        const bool note = (word & noteFlag) != 0;
        // The outer frame marks the selected step even while the playhead sits on it; the playhead
        // colour shows only on steps that are not selected.
        screen.rect(x, y, 44, 22,
                    step == state.selected ? Screen::fg : (playHere ? Screen::amber : view::stepFrame));
        screen.rect(x + 2, y + 2, 40, 18,
                    playHere ? Screen::amber : (note && inside ? view::cellReady : view::cellIdle));
        char line[24];
        // Step numbers are shown 1-based, and any step past the loop length reads XX whatever its
        // word holds.
        view::printTo(line, sizeof line, "%02u %s", step + 1, !inside ? "XX" : (note ? "ON" : "--"));
        screen.text(x + 4, y + 4, line, playHere ? Screen::bg : Screen::fg);
        view::printTo(line, sizeof line, "N%03u C%u", word & 0x7Fu, state.noteCounts[i]);
        screen.text(x + 4, y + 13, line, playHere ? Screen::bg : Screen::muted);
    }
}

void settingPanel(Screen& screen, const NativeSequenceScreenState& state)
{
    const unsigned setting = settingOf(state);
    const char* labels[3];
    char values[3][24];
    // w is the word of the selected step; the step page decodes note, velocity and gate from it
    // with the bit layout given at noteFlag.
    const std::uint32_t w = state.selectedStep;
    switch (setting) {
    case liveSetting:
        labels[0] = state.syncMode != 0 ? "MPC BPM" : "K1 BPM";
        labels[1] = "K2 GRID";
        labels[2] = "K3 LEN";
        view::printTo(values[0], sizeof values[0], "%u", state.tempo);
        view::printTo(values[1], sizeof values[1], "%s", state.grid);
        view::printTo(values[2], sizeof values[2], "%u", state.length);
        break;
    case exportSetting:
        labels[0] = "EXPORT";
        labels[1] = "LENGTH";
        labels[2] = "INCLUDES";
        view::printTo(values[0], sizeof values[0], "%s", state.workflow ? "PRESS ENC" : "B1 SAVE");
        view::printTo(values[1], sizeof values[1], "%u STEPS", state.length);
        view::printTo(values[2], sizeof values[2], "SYNTH+FX");
        break;
    case stepSetting:
        labels[0] = "K1 NOTE";
        labels[1] = "K2 VEL";
        labels[2] = "K3 GATE";
        view::printTo(values[0], sizeof values[0], "%u", w & 0x7Fu);
        view::printTo(values[1], sizeof values[1], "%u", (w >> 7) & 0x7Fu);
        view::printTo(values[2], sizeof values[2], "%u", (w >> 14) & 0x7Fu);
        break;
    default:
        labels[0] = "K1 REC MODE";
        labels[1] = "K2 COUNT IN";
        labels[2] = "K3 METRO";
        view::printTo(values[0], sizeof values[0], "%s", state.recordMode != 0 ? "REPLACE" : "OVERDUB");
        view::printTo(values[1], sizeof values[1], "%u BARS", state.countIn);
        // The index is clamped to the last entry, so any metronome value above 2 reads ON.
        view::printTo(values[2], sizeof values[2], "%s",
                      metronomeTexts[std::min<std::uint32_t>(state.metronome, std::size(metronomeTexts) - 1)]);
        break;
    }
    constexpr int labelTop[3] = {98, 131, 164};
    for (unsigned k = 0; k < 3; ++k) {
        screen.text(215, labelTop[k], labels[k], Screen::muted);
        screen.text(215, labelTop[k] + 12, values[k], Screen::amber, 2);
        // A P beside a knob shows that pickup is pending for that knob.
        if (state.pickup[k])
            screen.text(308, labelTop[k], "P", Screen::amber);
    }
}

void exportLines(Screen& screen, const NativeSequenceScreenState& state)
{
    const unsigned s = state.wavState;
    // The workflow texts take over only for states that have one; any other state uses the
    // standard list, and a state past the end of that list shows the save-error text.
    const char* line = state.workflow && s < std::size(workflowExportTexts)
                           ? workflowExportTexts[s]
                           : exportTexts[s < std::size(exportTexts) ? s : exportUnknown];
    screen.text(10, 201, line, Screen::amber);
    // State 4 shows the written file's name, drawn with at most the wavName buffer's length in
    // characters.
    screen.text(10, 214, s == 4 ? state.wavName : "FOLDER: TALVO-8/EXPORTS", Screen::muted, 1,
                sizeof state.wavName);
    // The bar needs a nonzero total, which also keeps the division defined; progress is capped at
    // 1 so the fill never passes the 94-pixel track, and 50 of 200, for example, fills a quarter
    // of it.
    if (s == 2 && state.wavTotal != 0) {
        const double done = std::min(1.0, static_cast<double>(state.wavProgress) / state.wavTotal);
        screen.rect(215, 187, 94, 4, Screen::trackColor);
        screen.rect(215, 187, view::truncScaled(94.0, done), 4, Screen::amber);
    }
}

void clockLines(Screen& screen, const NativeSequenceScreenState& state)
{
    // The first condition that holds chooses the line: a sync wait outranks the overflow warning,
    // and both outrank the recording and idle hints.
    const char* line = state.syncWait == 1     ? "WAITING FOR MPC CLOCK / START"
                       : state.syncWait == 2   ? "ARMED / NEXT 4-BEAT BAR"
                       : state.overflow        ? "STEP FULL / EXTRA NOTE SKIPPED"
                       : state.armed && state.workflow ? "RECORDING / REC TO END OVERDUB"
                       : state.armed           ? "RECORDING / B1 END OVERDUB"
                       : state.workflow        ? "REC / PLAY / STOP: TRANSPORT"
                                               : "B1 RECORD / B2 PLAY-STOP";
    screen.text(10, 201, line, state.armed ? Screen::amber : Screen::muted);
    const bool setup = settingOf(state) == setupSetting;
    if (state.syncMode != 0) {
        // Any status past the end of syncTexts shows the WAIT CLOCK text.
        const unsigned s = state.syncStatus < std::size(syncTexts) ? state.syncStatus : syncUnknown;
        char sync[48];
        view::printTo(sync, sizeof sync, "MPC SYNC %s%s", syncTexts[s], setup ? " / FADER FREE" : "");
        screen.text(10, 214, sync, Screen::amber);
        return;
    }
    // With free clock, the setup page shows the fader hint, and otherwise the line reports whether
    // the session still has unsaved changes.
    const char* free = setup ? "FREE CLOCK / FADER TO MPC"
                       : state.dirty ? "SESSION AUTO SAVING"
                       : state.workflow ? "SESSION SAVED / KNOB FX:EDITOR"
                                        : "SESSION SAVED / KNOB FX NEXT";
    screen.text(10, 214, free, Screen::muted);
}

} // namespace

void Screen::renderSequence(const NativeSequenceScreenState& state)
{
    view::chrome(*this, state.syncMode != 0 ? "SEQUENCER / MPC SYNC" : "SEQUENCER / FREE");
    char line[64];
    text(277, 12, view::printTo(line, sizeof line, "P%02u", state.preset), amber);
    if (state.playing && state.armed)
        rect(8, 31, 304, 22, view::recordBand);
    text(12, 35, view::printTo(line, sizeof line, "%u BPM %s %s", state.tempo, state.grid, transportState(state)), fg,
         2);
    // Shows the playhead while playing and the selected step otherwise, both 1-based.
    const unsigned shownStep = (state.playing ? state.position : state.selected) + 1;
    // The page count rounds up, so a length of 20 steps gives 2 pages and 16 gives 1.
    text(12, 56,
         view::printTo(line, sizeof line, "PAGE %u/%u  STEP %02u/%02u", state.bank + 1, (state.length + 15) / 16,
                       shownStep, state.length),
         amber);
    const unsigned setting = settingOf(state);
    text(12, 75, settingLines[setting], muted);
    stepCells(*this, state);
    // The count-in box is drawn after the step cells, so it stays on top of anything they drew
    // beneath it.
    if (state.countdown != 0) {
        rect(208, 48, 104, 40, amber);
        text(214, 63, view::printTo(line, sizeof line, "COUNT %u", state.countdown), bg, 2);
    }
    settingPanel(*this, state);
    // The export page uses the two bottom lines for export progress; every other setting uses them
    // for the transport and clock lines.
    if (setting == exportSetting)
        exportLines(*this, state);
    else
        clockLines(*this, state);

    const char* b1 = setting == exportSetting ? "SAVE WAV"
                     : setting == stepSetting ? "STEP BANK"
                     : state.armed            ? "END WRITE"
                                              : "RECORD";
    // CANCEL/STOP is shown only on the export page while the export waits for a bar or is running
    // (wavState 1 or 2).
    const bool cancel = setting == exportSetting && (state.wavState == 1 || state.wavState == 2);
    char primary[64];
    view::printTo(primary, sizeof primary, "B1:%s | B2:%s | KNOB FX:%s", b1, cancel ? "CANCEL/STOP" : "PLAY/STOP",
                  settingNames[(setting + 1) % std::size(settingNames)]);
    navigationBar(primary, "ENC:STEP B1+B2:HOME PAD FX:SOUND B3:MPC PAD+KNOB FX:MPC");
}

} // namespace zolt::mpc
