/*
 * Maps a screen area to the ordered list of pages it shows, and gives the display names of areas
 * and sequencer pages. For the editor area, the list also depends on the oscillator source type
 * and slot. areaPages dispatches on the area and hands the editor case to editorPages, which
 * fetches the slot's page set through oscillatorPages and picks pages by source type. Every list
 * is built by listOf into a fixed PageList.
 */
#include "zolt/workflow_navigation.h"

#include <initializer_list>

namespace zolt::mpc {

namespace {

// Appends the pages in order, one count step per page. The caller keeps the number of pages within
// what PageList::pages holds.
PageList listOf(std::initializer_list<Page> pages)
{
    PageList list;
    for (const Page p : pages)
        list.pages[list.count++] = p;
    return list;
}

PageList editorPages(std::uint32_t type, std::uint32_t slot)
{
    // Any slot value selects some oscillator: if oscillatorCount were 3, slot 4 would give
    // oscillator 1.
    const OscillatorPages x = oscillatorPages(slot % oscillatorCount);
    switch (type) {
    case static_cast<std::uint32_t>(OscSource::Analog):
        return listOf({x.wave, x.unison, x.analogColor, x.start});
    case static_cast<std::uint32_t>(OscSource::FM):
        return listOf({x.fm, x.fmConfig, x.fmMode, x.fmTone, x.fmEnv, x.fmTail, x.fmFixed, x.start});
    case static_cast<std::uint32_t>(OscSource::Wavetable):
        return listOf({x.wavetable, Page::Sources, x.warp, x.start});
    case static_cast<std::uint32_t>(OscSource::Granular):
        return listOf({x.granular, Page::Sources, x.grainMotion, x.grainColor, x.start});
    // The noise pages are shared by all slots, so x plays no part here.
    case noiseType:
        return listOf({Page::Noise, Page::NoisePlay, Page::NoiseEnv, Page::NoiseTail, Page::NoiseWav, Page::Sources});
    default:
        // An unknown type value shows only the slot's type page.
        return listOf({x.type});
    }
}

} // namespace

const char* areaName(Area area)
{
    static const char* const names[areaCount] = {"EDITOR", "ASSIGN", "GLOBAL", "MIXER",
                                                 "EFFECTS", "MATRIX", "SEQUENCER", "LIBRARY"};
    const auto n = static_cast<unsigned>(area);
    // An out-of-range area falls back to the first name, EDITOR, instead of reading past the
    // table.
    return n < areaCount ? names[n] : names[0];
}

const char* sequencePageName(std::uint32_t page)
{
    static const char* const names[sequencePageCount] = {"LIVE", "SAVE WAV", "STEP", "SETUP", "SESSION"};
    // The same fallback applies here, so page 9 is named LIVE.
    return page < sequencePageCount ? names[page] : names[0];
}

PageList areaPages(Area area, std::uint32_t type, std::uint32_t slot)
{
    switch (area) {
    case Area::Editor:
        return editorPages(type, slot);
    case Area::Assign:
    // Assign and Sequencer both show only the hybrid mixer page.
    case Area::Sequencer:
        return listOf({Page::HybridMixer});
    case Area::Global:
        return listOf({Page::Filter, Page::FilterColor, Page::AmpShape, Page::Envelope, Page::FilterEnvelope,
                       Page::FilterTail, Page::Lfo, Page::Lfo1Clock, Page::Lfo2, Page::Lfo2Clock, Page::Lfo3,
                       Page::Lfo3Clock, Page::Voice, Page::Play, Page::Arp, Page::ArpTiming, Page::Performance,
                       Page::FineTune, Page::Info});
    case Area::Mixer:
        return listOf({Page::MixerLevels, Page::MixerMaster});
    case Area::Effects:
        return listOf({Page::Fx, Page::FxSpace});
    case Area::Matrix:
        return listOf({Page::Matrix1, Page::Matrix2, Page::Matrix3, Page::Matrix4});
    // This case covers Library and any area value not listed above.
    default:
        return listOf({Page::Library});
    }
}

} // namespace zolt::mpc
