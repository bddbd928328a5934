// Workflow mode on the screen: the hints of the navigation bar and the
// overlay drawn over every screen (header with the edited oscillator, the
// area, and the area's own bottom hints and panels).
#include "view_draw.h"

#include <algorithm>

namespace zolt::mpc {

namespace {

using view::printTo;

// One entry per sequencer page, picked by the page number modulo sequencePages; it fills the PRESS
// field of the secondary hint, so pages 0 and 3 both read RECORD.
constexpr const char* sequencePressActions[sequencePages] = {"RECORD", "EXPORT/CANCEL", "TOGGLE STEP", "RECORD",
                                                            "SAVE SESSION"};
// Ends every secondary hint line, the library's included.
constexpr const char* tail = "B3:MPC PAD+KNOB:VIEW";

// Clamps the stored area, so any value at or past areaCount is shown and hinted as the last area
// instead of being cast to an enumerator with no name.
Area areaOf(const WorkflowScreenState& state)
{
    return static_cast<Area>(std::min(state.area, areaCount - 1));
}

bool editorArea(const WorkflowScreenState& state) { return areaOf(state) == Area::Editor; }

// The bottom hint of the areas with sound pages, or null.
const char* areaHint(const WorkflowScreenState& state, Page page)
{
    // Assign and Editor also name the encoder's job; every other area names only the fader, which
    // is SPACE on the performance page.
    switch (areaOf(state)) {
    case Area::Assign: return "K1/K2/K3: TYPE / ENC: OSC";
    case Area::Editor: return "FADER: CUTOFF / ENC: OSC";
    default: return page == Page::Performance ? "FADER: SPACE" : "FADER: CUTOFF";
    }
}

// A right-hand panel listing each hybrid oscillator and its source. The one state.slot picks,
// taken modulo the count, is amber. Rows are 25 pixels apart from y 131, so OSC 2 sits at 156 with
// its source at 167.
void assignPanel(Screen& screen, const WorkflowScreenState& state, const Preset& preset)
{
    screen.rect(219, 105, 93, 113, Screen::bg);
    screen.text(222, 112, "SOURCE TYPES", Screen::muted);
    for (unsigned o = 0; o < hybridOscillatorCount; ++o) {
        const bool selected = o == state.slot % hybridOscillatorCount;
        const int top = 131 + 25 * static_cast<int>(o);
        char label[8];
        screen.text(222, top, printTo(label, sizeof label, "OSC %u", o + 1), selected ? Screen::amber : Screen::fg);
        screen.text(222, top + 11, view::sourceName(static_cast<std::uint32_t>(preset.osc[o].source)),
                    selected ? Screen::amber : Screen::muted);
    }
}

// The overlay turns these four pages into a route index by subtracting Matrix1.
bool matrixPage(Page page)
{
    return page == Page::Matrix1 || page == Page::Matrix2 || page == Page::Matrix3 || page == Page::Matrix4;
}

} // namespace

NavigationHints workflowHints(const WorkflowScreenState& state, Page page, unsigned fmOperator)
{
    NavigationHints hints;
    const Area area = areaOf(state);
    // The area after the current one, wrapping from the last area back to area 0; it is what every
    // PAD FX field shows.
    const char* nextArea = areaName((static_cast<unsigned>(area) + 1) % areaCount);
    if (area == Area::Library) {
        printTo(hints.primary, sizeof hints.primary, "B1 LOAD | B2 SAVE 2X | PAD FX:%s", nextArea);
        printTo(hints.secondary, sizeof hints.secondary, "ENC:PRESETS PRESS:LOAD PAD FX:%s %s", nextArea, tail);
        return hints;
    }
    const char* encoder = "--";
    const char* press = "--";
    if (area == Area::Sequencer) {
        // Adding sequencePages before subtracting 1 keeps the unsigned previous-page index from
        // wrapping below zero, so on page 0 the B1 hint names the last page.
        const unsigned at = state.sequencePage % sequencePages;
        printTo(hints.primary, sizeof hints.primary, "B1:%s B2:%s | REC PLAY STOP:TRANSPORT PAD FX:%s",
                sequencePageName((at + sequencePages - 1) % sequencePages),
                sequencePageName((at + 1) % sequencePages), nextArea);
        press = sequencePressActions[at];
        // Only page 2, the step-toggling page, gives the encoder a job.
        encoder = at == 2 ? "STEP" : "--";
    } else {
        const PageList list = areaPages(area, state.type, state.slot);
        // Adding list.count before subtracting 1 names the previous page without unsigned
        // underflow when the index is 0.
        const std::uint32_t at = state.index % list.count;
        printTo(hints.primary, sizeof hints.primary, "B1:%s | B2:%s PAD FX:%s",
                view::workflowPageName(list.at(at + list.count - 1)), view::workflowPageName(list.at(at + 1)),
                nextArea);
        if (page == Page::Sources)
            press = "PREVIEW";
        // In the editor the encoder picks the oscillator, except in the noise editor.
        if (area == Area::Editor && state.type != noiseEditorType)
            encoder = "OSC";
    }
    // The FM editor swaps the PAD FX field for the fader's operator, shown 1-based, so fmOperator
    // 0 reads OP1.
    if (area == Area::Editor && state.type == static_cast<std::uint32_t>(OscSource::FM)) {
        printTo(hints.secondary, sizeof hints.secondary, "ENC:%s PRESS:%s FADER OP%u %s", encoder, press,
                fmOperator + 1, tail);
    } else {
        printTo(hints.secondary, sizeof hints.secondary, "ENC:%s PRESS:%s PAD FX:%s %s", encoder, press, nextArea,
                tail);
    }
    return hints;
}

void Screen::workflowOverlay(const WorkflowScreenState& state, const Preset& preset, Page page, unsigned fmOperator)
{
    if (!state.enabled)
        return;
    const Area area = areaOf(state);
    // In the noise editor the header shows NOISE and its color instead of an oscillator.
    const bool noiseEditor = editorArea(state) && state.type == noiseEditorType;

    // The header band is 31 pixels high with a 2-pixel amber stripe on top; it is cleared first so
    // nothing of the screen below shows through.
    rect(0, 0, width, 31, bg);
    rect(0, 0, width, 2, amber);
    emblem(8, 4, 23);
    text(40, 5, "TALVO-8", fg, 2);

    char label[16];
    const unsigned slot = state.slot % hybridOscillatorCount;
    if (noiseEditor) {
        text(231, 5, "NOISE", amber, 2);
        text(231, 23, parameterChoice(preset, Parameter::NoiseColor), fg);
    } else {
        text(231, 5, view::printTo(label, sizeof label, "OSC %u", slot + 1), amber, 2);
        text(231, 23, view::sourceName(static_cast<std::uint32_t>(preset.osc[slot].source)), fg);
    }
    char areaLine[32];
    // Only these four areas get the ALL OSC suffix on the area line, while the header's right side
    // still names the selected oscillator.
    const bool allOsc = area == Area::Global || area == Area::Mixer || area == Area::Effects || area == Area::Matrix;
    text(40, 23, view::printTo(areaLine, sizeof areaLine, "%s%s", areaName(static_cast<unsigned>(area)),
                               allOsc ? " / ALL OSC" : ""),
         muted);

    const NavigationHints hints = workflowHints(state, page, fmOperator);
    navigationBar(hints.primary, hints.secondary);

    // The picker keeps its own bottom lines, and so does the info page, where
    // the fader does nothing.
    if (page == Page::Sources || page == Page::Info || area > Area::Matrix)
        return;
    // Clears only the left 218 pixels of the bottom hint row, leaving the column from x 219 to the
    // assign panel, which reaches down into this row.
    rect(0, 207, 218, 12, bg);
    char faderLine[40];
    if (editorArea(state) && state.type == static_cast<std::uint32_t>(OscSource::FM)) {
        // The fader chooses the operator in the FM editor.
        text(10, 211, view::printTo(faderLine, sizeof faderLine, "FADER: OPERATOR %u / ENC: OSC", fmOperator + 1),
             amber);
    } else {
        text(10, 211, areaHint(state, page), muted);
    }
    if (area == Area::Assign)
        assignPanel(*this, state, preset);
    // A matrix page clears the whole row, hint from above included, and writes instead whether its
    // route's target fits the assigned oscillator types.
    if (area == Area::Matrix && matrixPage(page)) {
        rect(0, 207, width, 12, bg);
        // Matrix1 gives route 0 and Matrix4 route 3.
        const unsigned route = static_cast<unsigned>(page) - static_cast<unsigned>(Page::Matrix1);
        const bool active = matrixTargetAvailable(preset, preset.matrix[route].target);
        text(10, 211, active ? "K2: TARGETS MATCH ASSIGNED OSC TYPES" : "TARGET INACTIVE / TURN K2 TO REPLACE", amber);
    }
}

} // namespace zolt::mpc
