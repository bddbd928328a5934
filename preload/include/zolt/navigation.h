// The order in which the panel walks the sound pages: the common pages that
// the encoder steps through, the chain of pages each oscillator shows for its
// source type, and the same page on a neighbouring oscillator. Pure
// functions over page numbers; nothing here allocates.
#pragma once

#include "zolt/mpc_parameters.h"

#include <cstdint>

namespace zolt::mpc {

inline constexpr unsigned oscillatorCount = 3;

// The pages every sound shows, in encoder order. The classic-only ones are
// skipped when the sound uses the hybrid oscillators.
inline constexpr unsigned commonPageCount = 39;
extern const Page commonPages[commonPageCount];
// Oscillator, OscillatorTune, OscMix, Engine, Digital, WavetableBank, Legacy.
bool classicOnlyPage(Page page);

// The oscillator (0 = A, 1 = B, 2 = C) an oscillator page belongs to; -1 for
// every other page.
int oscillatorOf(Page page);

// The pages of one oscillator, by role.
struct OscillatorPages {
    Page type, wave, wavetable, fm, start;
    Page granular, grainMotion;
    Page fmMode, fmTone, fmEnv, fmTail;
    Page unison, analogColor, warp, grainColor, fmConfig, fmFixed;
};
// The pages of oscillator x (a larger x counts as 2).
OscillatorPages oscillatorPages(unsigned x);

// True for every page outside the source picker, library, oscillator, FM and
// info ranges: there the encoder moves between pages.
bool encoderSelectsPages(Page page);

// The next (forward) or previous common page, wrapping; a page not in the
// list starts at Filter's position. When hybrid, classic-only pages are
// passed over; when no page qualifies the result is Filter.
Page commonAdjacent(Page page, bool forward, bool hybrid);

// The successor of an oscillator page on the chain of its oscillator's
// source type (an OscSource value; unknown values count as Off); the end of
// every chain, and any non-oscillator page, give HybridMixer. A page that is
// not on the chain (the source changed while it was shown) goes to the
// chain's nearest sensible page.
Page sourceNext(Page page, unsigned source);

// The same kind of page on the next (forward) or previous oscillator, A to B
// to C to A. `sources` holds the source types of oscillators A, B and C: a
// source-specific page of the Type..Start row becomes the target's Type page
// unless the target has that source. Non-oscillator pages give HybridMixer.
Page sourceSibling(Page page, bool forward, const unsigned (&sources)[oscillatorCount]);

} // namespace zolt::mpc
