// The order of the pages: the common pages that B1, B2 and the encoder step
// through, each oscillator's chain of pages for its source type, the same
// page on another oscillator, the knob a page gives each control, and the
// page lists of the workflow areas. The panel moves by these rules and the
// screen names where B1, B2 and KNOB FX lead by the same rules. Pure
// functions over pages and a preset; out-of-range numbers fall back as
// stated, nothing allocates.
#pragma once

#include "zolt/mpc_parameters.h"
#include "zolt/preset.h"

#include <array>
#include <cstdint>

namespace zolt::mpc {

// ---- page mode ---------------------------------------------------------------

inline constexpr unsigned commonPageCount = 39;
// The pages outside the oscillators, in stepping order.
extern const std::array<Page, commonPageCount> commonPages;

// Pages of the legacy two-oscillator engine, skipped while the sound is hybrid.
bool classicOnlyPage(Page page);

// The common page before (forward false) or after `page`; a page not in the
// list starts from `Filter`. `Filter` when no page qualifies.
Page commonAdjacent(Page page, bool forward, bool hybrid);

// True where the encoder steps through the common pages: every page except
// the oscillator pages, `Sources`, `Library`, `HybridMixer` and `Info`.
bool encoderSelectsPages(Page page);

// The oscillator (0 = A, 1 = B, 2 = C) that an oscillator page belongs to,
// -1 for every other page.
int sourceContext(Page page);

// The next page of the oscillator's chain for its source type (a source
// above 4 counts as Off); `HybridMixer` after the end of every chain and for
// a page outside the oscillators.
Page sourceNext(Page page, unsigned source);

// The same kind of page on the next (forward) or previous oscillator; see
// page_order.cpp for the sections that fall back to the target's type page.
using OscillatorSources = std::array<OscSource, hybridOscillatorCount>;
Page sourceSibling(Page page, bool forward, const OscillatorSources& sources);

// The pages of one oscillator, by role.
struct OscillatorPages {
    Page type, wave, wavetable, fm, start;
    Page granular, grainMotion;
    Page fmMode, fmTone, fmEnv, fmTail;
    Page unison, analogColor, warp, grainColor, fmConfig, fmFixed;
};
// The pages of oscillator x (a larger x counts as the last).
OscillatorPages oscillatorPages(unsigned x);

// The source types of a preset's three oscillators.
OscillatorSources oscillatorSources(const Preset& preset);

// The parameter a knob (0..2) sets on a page: `fmPageParameter` with the
// page oscillator's FM mode (`fmMode`), except K3 on `AStart`, `BStart`,
// `CStart`, which sets the grain direction of a granular oscillator and the
// fine tune of any but an FM one (`source` is the page oscillator's type).
Parameter knobParameter(Page page, unsigned knob, unsigned fmOperator, bool fmMode, OscSource source);

// ---- workflow areas ----------------------------------------------------------

inline constexpr unsigned areaCount = static_cast<unsigned>(Area::Count);
inline constexpr unsigned maxAreaPages = 24;
// The editor type of the noise source (types 0..4 are OscSource values).
inline constexpr unsigned noiseEditorType = 5;

struct PageList {
    std::array<Page, maxAreaPages> pages{};
    std::uint32_t count = 0;

    // Entry `index` modulo the count (stored indices are never reduced).
    Page at(std::uint32_t index) const { return pages[index % count]; }
};

// The pages of a workflow area; in the editor they depend on the editor type
// (0..5, larger counts as 0) and the oscillator (slot mod 3). Any area above
// `Sequencer` gives the library's list.
PageList areaPages(Area area, unsigned type, unsigned slot);

// "EDITOR", "ASSIGN", ... "LIBRARY"; an area above 7 is named "LIBRARY".
const char* areaName(unsigned area);

// The pages of the sequencer area: "LIVE", "SAVE WAV", "STEP", "SETUP", "SESSION".
inline constexpr std::uint32_t sequencePageCount = 5;
enum SequencePage : std::uint32_t { SequenceLive, SequenceSaveWav, SequenceStep, SequenceSetup, SequenceSession };

// "LIVE", "SAVE WAV", "STEP", "SETUP", "SESSION"; out of range gives "LIVE".
const char* sequencePageName(std::uint32_t page);

} // namespace zolt::mpc
