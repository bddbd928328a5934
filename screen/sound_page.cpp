// A sound page: header, preset box, tabs, parameter rows, the right-hand
// picture, the bottom lines and the navigation bar.
#include "sound_page.h"
#include "view_draw.h"

#include <algorithm>
#include <cstring>

namespace zolt::mpc {

namespace view {

namespace {

constexpr int boxTop = 38;
constexpr int boxHeight = 36; // rows 38 .. 73
constexpr int tabTop = 82;
constexpr int tabHeight = 20; // rows 82 .. 101
constexpr int tabWidth = 96;
// With largeTabLabel at 9, a label of eight characters is drawn at scale 2 and a label of nine at
// scale 1.
constexpr unsigned largeTabLabel = 9; // labels shorter than this are drawn at scale 2
constexpr unsigned maxVoices = 8;

// Turns a 0..1 value into a percentage; negative results are shown as 0.
unsigned percent(float x)
{
    const int p = truncScaled(100.0, static_cast<double>(x));
    return p < 0 ? 0u : static_cast<unsigned>(p);
}

void header(Screen& screen, const ScreenState& state)
{
    static constexpr const char* subtitles[] = {"VIRTUAL ANALOG", "FM / 2 OPERATORS", "WAVETABLE SYNTH"};
    static constexpr const char* engines[] = {"ANALOG / 8", "FM / 8", "WT / 8"};
    const auto raw = static_cast<unsigned>(state.preset.type);
    // Any type value of 3 or more uses the first subtitle and engine text.
    const unsigned type = raw < 3 ? raw : 0; // an unknown engine reads as the first
    const bool hybrid = state.preset.hybrid;
    screen.text(50, 27, hybrid ? "HYBRID / THREE SOURCES" : subtitles[type], Screen::muted);
    screen.text(239, 12, "ENGINE", Screen::muted);
    screen.text(239, 21, hybrid ? "3 OSC / 8" : engines[type], Screen::amber);
    screen.text(239, 32, state.recording ? "REC WAV" : "LIVE", Screen::amber);
}

void presetSection(Screen& screen, const ScreenState& state)
{
    screen.rect(10, boxTop, 300, boxHeight, presetBox);
    screen.rect(10, boxTop, 35, boxHeight, Screen::amber);
    char number[12];
    // The number is capped at 99 so it always fits in two digits.
    screen.text(19, 50, printTo(number, sizeof number, "%02u", std::min(state.presetNumber, 99u)), Screen::bg, 2);
    screen.text(55, 46, state.presetName, Screen::bg, 2, sizeof state.presetName);

    char line[64];
    // The voice count is capped at maxVoices so the line never shows more than 8 of 8.
    const unsigned voices = std::min(state.voices, maxVoices);
    const int context = sourceContext(state.page);
    // The first matching case chooses the line: the unmute prompt outranks all others, and FM
    // operator pages, where fixed pages are excluded, come before other source pages.
    if (!state.masterSeen)
        printTo(line, sizeof line, "TURN MAIN VOLUME TO UNMUTE");
    else if (fmOperatorPage(state.page, false))
        printTo(line, sizeof line, "OSC %d / OP %u / FM OPERATORS", context + 1, state.fmOperator + 1);
    else if (context >= 0)
        printTo(line, sizeof line, "V %u/8 / OSC %d / %s", voices, context + 1,
                sourceName(static_cast<std::uint32_t>(state.preset.osc[static_cast<unsigned>(context)].source)));
    else if (state.preset.hybrid)
        printTo(line, sizeof line, "V %u/8 / %s", voices,
                state.page == Page::HybridMixer ? "THREE OSCILLATORS" : "COMMON CONTROLS");
    else
        printTo(line, sizeof line, "V %u/8  BASE %d  PAGE %u/%u", voices, state.baseNote,
                static_cast<unsigned>(state.page) + 1, pageCount);
    screen.text(55, 62, line, presetInfo);
}

// The editor's oscillator no longer has the editor's source type.
void oscillatorOff(Screen& screen, const ScreenState& state)
{
    screen.rect(10, 81, 300, 126, Screen::panelColor);
    screen.text(20, 94, sourceName(state.workflow.type), Screen::amber, 2);
    screen.text(20, 120, "OSC IS OFF", Screen::fg, 2);
    screen.text(20, 146, "PAD FX: ASSIGN OSC 1 / 2 / 3", Screen::muted);
    screen.text(20, 166, "K1 / K2 / K3: SOURCE TYPE", Screen::muted);
    screen.text(20, 189, "BROWSING DOES NOT CHANGE YOUR SOUND", Screen::muted);
}

// Tabs start at x 10, 110 and 210 and are 96 wide, which leaves 4-pixel gaps between them.
void tab(Screen& screen, int x, const char* label, bool current)
{
    screen.rect(x, tabTop, tabWidth, tabHeight, current ? Screen::amber : tabIdle);
    const Color ink = current ? Screen::bg : Screen::muted;
    // Long labels are drawn at scale 1 and moved down 3 pixels so they stay vertically centred in
    // the tab.
    if (std::strlen(label) < largeTabLabel)
        screen.text(x + 10, 87, label, ink, 2);
    else
        screen.text(x + 10, 90, label, ink);
}

void tabs(Screen& screen, const ScreenState& state)
{
    const TabLabels labels = tabLabels(state);
    tab(screen, 10, labels.left, false);
    tab(screen, 110, labels.middle, true);
    tab(screen, 210, labels.right, false);
}

void bottomLines(Screen& screen, const ScreenState& state)
{
    char text[48];
    const bool wave = wavetableShown(state);
    // The spot at x 222 shows the wavetable source when a wavetable is shown and the MIDI port
    // count otherwise; its colour follows MIDI activity in both cases.
    const char* midi = wave ? (state.wavetableUser ? "USER WAV" : "FACTORY")
                            : printTo(text, sizeof text, "MIDI %u", state.midiPorts);
    screen.text(222, 211, midi, state.midiActivity ? Screen::amber : Screen::muted);
    // The performance page shows the space macro value instead of the fader hint and returns
    // before that hint is drawn.
    if (state.page == Page::Performance) {
        printTo(text, sizeof text, "FADER SPACE %03u / FOUR MACROS", percent(state.preset.space));
        screen.text(10, 213, text, Screen::amber);
        return;
    }
    // Index 3 is the fader; a pending pickup there outranks the wavetable and default hints.
    const char* fader = state.pickupRequired[3] ? "FADER CUTOFF P / P=PICKUP"
                        : wave ? (state.wavetableUser ? "WT USER / FADER CUTOFF" : "WT FACTORY / FADER CUTOFF")
                               : "FADER CUTOFF / B1+B2 HOME";
    screen.text(10, 213, fader, Screen::muted);
}

} // namespace

bool wavetableShown(const ScreenState& state)
{
    // For a hybrid preset, the answer depends on the source of the oscillator being edited, and
    // the modulo keeps that index in range.
    if (state.preset.hybrid)
        return state.preset.osc[state.oscEditor % hybridOscillatorCount].source == OscSource::Wavetable;
    return state.preset.type == SynthType::Wavetable;
}

} // namespace view

void Screen::render(const ScreenState& state)
{
    // The info page draws its own chrome and navigation bar, so none of the sound page sections
    // are drawn for it.
    if (state.page == Page::Info) {
        renderInfo();
    } else {
        view::largeChrome(*this);
        view::header(*this, state);
        view::presetSection(*this, state);
        const WorkflowScreenState& flow = state.workflow;
        // When the workflow editor's oscillator is not assigned, the off panel replaces the tabs,
        // rows, picture, bottom lines and navigation bar.
        if (flow.enabled && flow.area == static_cast<std::uint32_t>(Area::Editor) && !flow.assigned) {
            view::oscillatorOff(*this, state);
        } else {
            view::tabs(*this, state);
            view::parameterRows(*this, state);
            view::rightPanel(*this, state);
            view::bottomLines(*this, state);
            const NavigationHints hints = soundHints(state.page, state.preset, state.fmOperator);
            navigationBar(hints.primary, hints.secondary);
        }
    }
    if (state.workflow.enabled) {
        // The overlay's smaller header covers rows 0 .. 30; the large emblem
        // and the subtitle reach row 33 (the LIVE line at x = 239 stays).
        rect(0, 31, 230, 3, bg);
    }
    // The overlay is drawn last so it sits on top of the page, and it is called whether or not the
    // workflow is enabled.
    workflowOverlay(state.workflow, state.preset, state.page, state.fmOperator);
}

} // namespace zolt::mpc
