// Where B1, B2, KNOB FX and the encoder lead from a sound page: the
// navigation bar's hints and the side tabs.
#include "sound_page.h"
#include "view_draw.h"

#include "zolt/page_order.h"

namespace zolt::mpc {

namespace view {

namespace {

// Page order comes from the numeric value of the Page enumeration, so between only matches the
// intended pages if they sit contiguously in that order.
unsigned number(Page page) { return static_cast<unsigned>(page); }

bool between(Page page, Page first, Page last) { return number(page) >= number(first) && number(page) <= number(last); }

bool granularPage(Page page) { return between(page, Page::AGranular, Page::CGrainMotion); }
bool wavetablePage(Page page) { return page == Page::AWT || page == Page::BWT || page == Page::CWT; }
bool rowPage(Page page) { return between(page, Page::AType, Page::CStart); }

// The modulo lets callers pass osc + 1 or osc + count - 1 to get the next or previous oscillator
// without running off either end; with three oscillators, osc 0 minus one gives CType.
Page typePage(unsigned osc)
{
    static constexpr Page types[] = {Page::AType, Page::BType, Page::CType};
    return types[osc % hybridOscillatorCount];
}

struct Moves {
    const char* b1;
    const char* b2;
    const char* knobFx;
    const char* encoder;
};

// The hint texts of `soundHints`; operator names are written into `ops`.
Moves soundMoves(Page page, const Preset& preset, unsigned fmOperator, char (&ops)[2][8])
{
    // The library, info and mixer pages have fixed hints and are checked before the source
    // context.
    if (page == Page::Library)
        return {"LOAD", "SAVE (2X)", "HOME", "PRESETS"};
    if (page == Page::Info)
        return {"HOME", "FILTER", "HOME", "--"};
    if (page == Page::HybridMixer)
        return {"LIBRARY", "FILTER", "A MAIN", "FACTORY"};
    const int context = sourceContext(page);
    // A negative context means a common page; B1 and B2 step through the common pages, and KNOB FX
    // also goes to the next one.
    if (context < 0) {
        const char* previous = pageName(commonAdjacent(page, false, preset.hybrid));
        const char* next = pageName(commonAdjacent(page, true, preset.hybrid));
        return {previous, page == Page::NoiseWav ? "SAMPLES" : next, next, "PAGES"};
    }
    const auto osc = static_cast<unsigned>(context);
    const char* chainNext = pageName(sourceNext(page, static_cast<unsigned>(preset.osc[osc].source)));
    const char* previousType = pageName(typePage(osc + hybridOscillatorCount - 1));
    if (fmOperatorPage(page, true)) {
        const unsigned count = operatorCount(preset, osc);
        // Neighbours wrap around the operator count; with four operators and operator 0 current,
        // B1 reads OP4 and B2 reads OP2.
        const unsigned op = fmOperator % count;
        printTo(ops[0], sizeof ops[0], "OP%u", (op + count - 1) % count + 1);
        printTo(ops[1], sizeof ops[1], "OP%u", (op + 1) % count + 1);
        return {ops[0], ops[1], chainNext, "FACTORY"};
    }
    // Granular pages send B1 to the previous oscillator's type page and B2 to the sample pages.
    if (granularPage(page))
        return {previousType, "SAMPLES", chainNext, "FACTORY"};
    if (rowPage(page)) {
        const OscillatorSources sources = oscillatorSources(preset);
        const char* back = pageName(sourceSibling(page, false, sources));
        // The wavetable pages replace the forward sibling with the sample pages.
        const char* forward = wavetablePage(page) ? "SAMPLES" : pageName(sourceSibling(page, true, sources));
        return {back, forward, chainNext, "FACTORY"};
    }
    return {previousType, pageName(typePage(osc + 1)), chainNext, "FACTORY"};
}

} // namespace

bool fmOperatorPage(Page page, bool withFixed)
{
    return between(page, Page::AFmMode, Page::CFmTail) ||
           (withFixed && (page == Page::AFmFixed || page == Page::BFmFixed || page == Page::CFmFixed));
}

unsigned operatorCount(const Preset& preset, unsigned osc)
{
    // A fmSix value of 0.5 or more selects six operators; anything lower, including 0, gives four.
    return preset.osc[osc % hybridOscillatorCount].fmSix >= 0.5f ? 6 : 4;
}

bool noisePage(Page page)
{
    return between(page, Page::Noise, Page::NoiseWav) || page == Page::NoisePlay;
}

TabLabels tabLabels(const ScreenState& state)
{
    const Page page = state.page;
    // In the workflow, the tabs show the pages on either side of the current index in the area's
    // page list, and adding count keeps the left index from going below zero at index 0.
    if (state.workflow.enabled) {
        const auto area = static_cast<Area>(state.workflow.area);
        if (area == Area::Assign)
            return {"--", "ASSIGN", "--"};
        const PageList list = areaPages(area, state.workflow.type, state.workflow.slot);
        const std::uint32_t at = state.workflow.index % list.count;
        return {workflowPageName(list.at(at + list.count - 1)), workflowPageName(page), workflowPageName(list.at(at + 1))};
    }
    // Outside the workflow, the side tabs follow the same B1 and B2 moves that soundMoves gives
    // for the page.
    const char* middle = pageName(page);
    if (page == Page::HybridMixer)
        return {"B1 LIBRARY", middle, "B2 FILTER"};
    if (fmOperatorPage(page, true))
        return {"B1 OP-", middle, "B2 OP+"};
    if (granularPage(page) || wavetablePage(page))
        return {"B1 OSC-", middle, "B2 SAMPLES"};
    if (sourceContext(page) >= 0)
        return {"B1 OSC-", middle, "B2 OSC+"};
    const char* previous = pageName(commonAdjacent(page, false, state.preset.hybrid));
    if (page == Page::NoiseWav)
        return {previous, middle, "B2 SAMPLES"};
    return {previous, middle, pageName(commonAdjacent(page, true, state.preset.hybrid))};
}

} // namespace view

NavigationHints soundHints(Page page, const Preset& preset, unsigned fmOperator)
{
    // soundMoves may point the B1 and B2 hints into ops, so ops must still be alive when both
    // lines are formatted below.
    char ops[2][8];
    const view::Moves moves = view::soundMoves(page, preset, fmOperator, ops);
    NavigationHints hints;
    view::printTo(hints.primary, sizeof hints.primary, "B1:%s | B2:%s | KNOB FX:%s", moves.b1, moves.b2, moves.knobFx);
    view::printTo(hints.secondary, sizeof hints.secondary, "ENC:%s B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC",
                  moves.encoder);
    return hints;
}

} // namespace zolt::mpc
