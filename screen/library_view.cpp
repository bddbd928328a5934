// The named preset library: browse, load, and save under an edited name.
#include "view_draw.h"

#include <algorithm>
#include <iterator>

namespace zolt::mpc {

namespace {

// The published status word indexes this table directly.
constexpr const char* statusTexts[] = {
    "READY",   "SAVED",           "LOADED",     "NEW PRESET",          "SD ERROR",     "QUEUE FULL",
    "WORKING", "B2 CONFIRM SAVE", "MISSING WT", "LIBRARY CHANGED",     "NAME EXISTS",  "INVALID NAME",
};
constexpr unsigned unknownStatus = 4; // SD ERROR
constexpr unsigned confirmSave = 7;
constexpr unsigned nameLineCells = 32;
constexpr unsigned lastCursor = 94;

} // namespace

void Screen::renderLibrary(const LibraryScreenState& state)
{
    view::chrome(*this, "NAMED PRESET LIBRARY");
    char line[48];
    if (state.occupied)
        view::printTo(line, sizeof line, "PRESET %u / %u", state.slot + 1, state.total);
    else
        view::printTo(line, sizeof line, "NEW PRESET / %u FILES", state.total);
    text(12, 42, line, amber, 2);
    text(12, 58, state.stored, muted, 1, 38);
    text(12, 73, "NAME / SAVE AS", fg);

    rect(10, 84, 300, 48, panelColor);
    const char* rest = state.name;
    // The edited name wraps over three rows of 32 cells. Each row draws up to 32 characters or up
    // to the NUL, then moves `rest` past what it drew, so rows after the end of the name draw
    // nothing.
    for (int row = 0; row < 3; ++row) {
        unsigned length = 0;
        while (length < nameLineCells && rest[length] != '\0')
            ++length;
        text(17, 87 + 14 * row, rest, fg, 2, length);
        rest += length;
    }
    // Cells are 8 pixels wide at scale 2. The cursor is bounded to the last cell and underlined at
    // row c / 32, column c % 32. For example, cursor 40 puts the bar at x = 17 + 8 × 8 = 81 and y
    // = 98 + 14 = 112.
    const unsigned c = std::min(state.cursor, lastCursor);
    rect(17 + 8 * static_cast<int>(c % nameLineCells), 98 + 14 * static_cast<int>(c / nameLineCells), 7, 2, amber);

    text(12, 143, "K1 BROWSE / K2 CURSOR / K3 CHARACTER", fg);
    text(12, 158, "ENC BROWSE / NEW AT END", muted);
    // A status word past the end of the table shows SD ERROR instead of reading past the array.
    text(12, 177, statusTexts[state.status < std::size(statusTexts) ? state.status : unknownStatus], amber, 2);
    text(12, 204, "B2 TWICE: SAVE OR SAVE AS", muted);

    // While the status is the confirm-save state, the bar shows that the next B2 press confirms
    // the save.
    const char* primary = state.status == confirmSave ? "B1:LOAD | B2:CONFIRM SAVE | KNOB FX:HOME"
                                                      : "B1:LOAD | B2:SAVE (2X) | KNOB FX:HOME";
    navigationBar(primary, "ENC:PRESETS B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC");
}

} // namespace zolt::mpc
