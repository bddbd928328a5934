// The source picker: the pads of a device project (or the factory WAVs) to
// audition and assign to an oscillator or the noise source.
#include "view_draw.h"

#include <algorithm>

namespace zolt::mpc {

namespace {

// Oscillator index 3 means the noise source, which takes its own caption.
constexpr unsigned noiseTarget = 3;
// Indexed by state.status. Any status past the end shows "READ ERROR".
constexpr const char* statusTexts[] = {
    "PRESS A PAD", "SCANNING",  "ASSIGNED",   "LOADING",             "EMPTY PAD / LAYER",
    "READ ERROR",  "BANKS FULL", "QUEUE FULL", "ASSIGNED / NO CACHE", "NO SAVED PROJECT",
};
constexpr unsigned unknownStatus = 5;        // READ ERROR
// The sample name is wrapped over four lines of 18, 18, 18 and 9 cells, so at most 63 characters
// are shown and the rest is dropped.
constexpr unsigned sampleLines[] = {18, 18, 18, 9};

} // namespace

void Screen::renderSources(const SourcesScreenState& state)
{
    view::chrome(*this, "SAMPLE PICKER / PRESS A PAD");
    const bool factory = state.mode != 0;
    const char bankLetter = state.bank != 0 ? 'B' : 'A';
    const char* source = factory ? "FACTORY WAVS" : state.projectName;

    char line[96];
    if (state.oscillator == noiseTarget)
        view::printTo(line, sizeof line, "%s / NOISE / LAYER %u", source, state.layer + 1);
    else
        view::printTo(line, sizeof line, "%s / OSC %u / LAYER %u", source,
                      std::min(state.oscillator, hybridOscillatorCount - 1) + 1, state.layer + 1);
    text(10, 43, line, fg);
    text(10, 58, state.workflow ? "K1 PROJECT / K2 BANK / K3 FACTORY" : "K1 PROJECT / K2 BANK / K3 TARGET", muted);
    text(10, 72,
         factory ? "8 ORIGINAL WAVS / PADS 1-8"
                 : (bankLetter == 'B' ? "MPC BANK B / PADS B01-B16" : "MPC BANK A / PADS A01-A16"),
         amber);

    // Pads fill rows of four from the bottom up: pad 1 is at (10, 167), and pad 13 is in the top
    // row at y 92.
    for (unsigned i = 0; i < padCount; ++i) {
        const int column = static_cast<int>(i % 4);
        const int row = static_cast<int>(i / 4);
        const int x = 10 + 48 * column;
        const int y = 167 - 25 * row;
        // The modulo keeps any stored pad number on the grid.
        const bool selected = i == state.pad % padCount;
        rect(x, y, 44, 22, selected ? amber : (state.available[i] ? view::cellReady : view::cellIdle));
        char name[8];
        if (factory)
            view::printTo(name, sizeof name, "WAV %02u", i + 1);
        else
            view::printTo(name, sizeof name, "%c%02u", bankLetter, i + 1);
        text(x + 5, y + 5, name, selected ? bg : fg);
        text(x + 5, y + 13, state.available[i] ? "READY" : "EMPTY", selected ? bg : muted);
    }

    text(213, 93, state.preview ? "PREVIEW" : "SELECTED", state.preview ? amber : muted);
    const char* rest = state.sampleName;
    int y = 109;
    // Each line takes up to its cell count, or stops at the terminator. Once the terminator is
    // reached, the later lines get length 0 and stay blank.
    for (unsigned cells : sampleLines) {
        unsigned length = 0;
        while (length < cells && rest[length] != '\0')
            ++length;
        text(213, y, rest, fg, 1, length);
        rest += length;
        y += 13;
    }

    text(10, 200, statusTexts[state.status < std::size(statusTexts) ? state.status : unknownStatus], amber);
    text(10, 213, "PAD = HEAR + USE / FADER = LAYER", muted);

    char primary[96];
    // The B2 hint names the other mode: factory WAVs while project pads are shown, and project
    // pads otherwise.
    view::printTo(primary, sizeof primary, "B1:PAD BANK | B2:%s | KNOB FX:%s", factory ? "PROJECT PADS" : "FACTORY WAVS",
                  pageName(state.returnPage));
    navigationBar(primary, "ENC:PADS B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC");
}

} // namespace zolt::mpc
