/*
 * Maps synth pages to the oscillators that own them and works out where page navigation goes next.
 * Each oscillator has four blocks of consecutive Page values: a five-page Type..Start row, two
 * granular pages, four FM pages and six extra pages. oscillatorOf and oscillatorPages convert
 * between a page and its oscillator using only arithmetic on these spans, so the Page enum's order
 * must match them. chainOf gives the page sequence for each source kind, which sourceNext walks.
 * sourceSibling jumps to the matching page of the neighbouring oscillator, and commonAdjacent
 * cycles through commonPages.
 */
#include "zolt/navigation.h"

namespace zolt::mpc {

namespace {

// number and pageAt convert between a Page and its underlying index; every offset below (row + 1,
// grain + 1 and so on) depends on pages being consecutive inside each block.
constexpr unsigned number(Page page) { return static_cast<unsigned>(page); }
constexpr Page pageAt(unsigned n) { return static_cast<Page>(n); }

// The first page of each per-oscillator block and how far apart the three
// oscillators' copies are.
constexpr unsigned rowFirst = number(Page::AType), rowSpan = 5;         // Type, Wave, WT, FM, Start
constexpr unsigned grainFirst = number(Page::AGranular), grainSpan = 2; // Granular, GrainMotion
constexpr unsigned fmFirst = number(Page::AFmMode), fmSpan = 4;         // FmMode, FmTone, FmEnv, FmTail
// For example, oscillator 2's extra block starts at extraFirst + 2 * 6 = extraFirst + 12.
constexpr unsigned extraFirst = number(Page::AUnison), extraSpan = 6;   // Unison .. FmFixed

// Position of a page within its oscillator's Type..Start row.
enum RowSection : unsigned { SectionType, SectionWave, SectionWavetable, SectionFm, SectionStart };

// True for all oscillators' Type..Start rows, which are rowSpan * oscillatorCount consecutive
// pages starting at AType.
bool inRow(Page page) { return number(page) >= rowFirst && number(page) < rowFirst + rowSpan * oscillatorCount; }

// Nine is the length of the longest chain, the FM one below.
constexpr unsigned chainMax = 9;
// A fixed-capacity page list: only the first `count` entries are meaningful.
struct Chain {
    Page pages[chainMax];
    unsigned count;
};

// Every chain starts at the oscillator's type page and ends at its start page; Off, and any other
// value that leaves the switch, gives just type then start.
Chain chainOf(const OscillatorPages& x, OscSource source)
{
    switch (source) {
    case OscSource::Analog:
        return {{x.type, x.wave, x.unison, x.analogColor, x.start}, 5};
    case OscSource::FM:
        return {{x.type, x.fm, x.fmConfig, x.fmMode, x.fmTone, x.fmEnv, x.fmTail, x.fmFixed, x.start}, 9};
    case OscSource::Wavetable:
        return {{x.type, x.wavetable, x.warp, x.start}, 4};
    case OscSource::Granular:
        return {{x.type, x.granular, x.grainMotion, x.grainColor, x.start}, 5};
    case OscSource::Off:
        break;
    }
    return {{x.type, x.start}, 2};
}

} // namespace

// The array order is the encoder's page cycle in commonAdjacent, and commonPageCount has to equal
// the number of entries.
const Page commonPages[commonPageCount] = {
    Page::Filter, Page::FilterColor, Page::Noise, Page::NoisePlay, Page::NoiseEnv, Page::NoiseTail,
    Page::NoiseWav, Page::AmpShape, Page::Envelope, Page::FilterEnvelope, Page::FilterTail, Page::Lfo,
    Page::Lfo1Clock, Page::Lfo2, Page::Lfo2Clock, Page::Lfo3, Page::Lfo3Clock, Page::Matrix1,
    Page::Matrix2, Page::Matrix3, Page::Matrix4, Page::Voice, Page::Motion, Page::Play,
    Page::Arp, Page::ArpTiming, Page::Fx, Page::FxSpace, Page::Performance, Page::FineTune,
    Page::Oscillator, Page::OscillatorTune, Page::OscMix, Page::Engine, Page::Digital, Page::WavetableBank,
    Page::Legacy, Page::Library, Page::Info,
};

// These are the pages commonAdjacent skips when `hybrid` is set.
bool classicOnlyPage(Page page)
{
    switch (page) {
    case Page::Oscillator:
    case Page::OscillatorTune:
    case Page::OscMix:
    case Page::Engine:
    case Page::Digital:
    case Page::WavetableBank:
    case Page::Legacy:
        return true;
    default:
        return false;
    }
}

// Tests each block in turn and divides the offset by that block's span; for example, rowFirst + 7
// gives 7 / 5 = oscillator 1. Pages in no block, such as every entry of commonPages, give -1.
int oscillatorOf(Page page)
{
    const unsigned n = number(page);
    if (inRow(page))
        return static_cast<int>((n - rowFirst) / rowSpan);
    if (n >= grainFirst && n < grainFirst + grainSpan * oscillatorCount)
        return static_cast<int>((n - grainFirst) / grainSpan);
    if (n >= fmFirst && n < fmFirst + fmSpan * oscillatorCount)
        return static_cast<int>((n - fmFirst) / fmSpan);
    if (n >= extraFirst && n < extraFirst + extraSpan * oscillatorCount)
        return static_cast<int>((n - extraFirst) / extraSpan);
    return -1;
}

OscillatorPages oscillatorPages(unsigned x)
{
    // An out-of-range index is clamped to the last oscillator rather than computing pages past the
    // blocks.
    x = x < oscillatorCount ? x : oscillatorCount - 1;
    const unsigned row = rowFirst + rowSpan * x, grain = grainFirst + grainSpan * x;
    const unsigned fm = fmFirst + fmSpan * x, extra = extraFirst + extraSpan * x;
    // The members are filled in aggregate order: the row's five pages, then the two granular
    // pages, the four FM pages and the six extra pages. OscillatorPages' member order must match
    // this.
    return {
        pageAt(row), pageAt(row + 1), pageAt(row + 2), pageAt(row + 3), pageAt(row + 4),
        pageAt(grain), pageAt(grain + 1),
        pageAt(fm), pageAt(fm + 1), pageAt(fm + 2), pageAt(fm + 3),
        pageAt(extra), pageAt(extra + 1), pageAt(extra + 2), pageAt(extra + 3), pageAt(extra + 4), pageAt(extra + 5),
    };
}

// False for every page in the four inclusive ranges; on those pages NativePanel::encoder sends a
// preset step instead of moving through commonPages.
bool encoderSelectsPages(Page page)
{
    const unsigned n = number(page);
    const auto within = [n](Page first, Page last) { return n >= number(first) && n <= number(last); };
    return !(within(Page::Sources, Page::CStart) || within(Page::AGranular, Page::CGrainMotion)
             || within(Page::AFmMode, Page::Info) || within(Page::AUnison, Page::CFmFixed));
}

// A page not in commonPages leaves `at` at 0, so the walk starts from Filter's slot. The loop
// tries at most commonPageCount neighbours with wraparound and skips classic-only pages when
// `hybrid` is set; Filter is the result only if every candidate was skipped.
Page commonAdjacent(Page page, bool forward, bool hybrid)
{
    unsigned at = 0;
    for (unsigned i = 0; i < commonPageCount; ++i)
        if (commonPages[i] == page)
            at = i;
    for (unsigned steps = 0; steps < commonPageCount; ++steps) {
        // Adding commonPageCount before subtracting 1 keeps the unsigned index from wrapping below
        // zero, so stepping backward from 0 lands on the last entry.
        at = forward ? (at + 1) % commonPageCount : (at + commonPageCount - 1) % commonPageCount;
        if (!hybrid || !classicOnlyPage(commonPages[at]))
            return commonPages[at];
    }
    return Page::Filter;
}

// `source` is a raw OscSource value, and anything above Granular is treated as Off. Pages that
// belong to no oscillator, and the last page of a chain, lead to HybridMixer.
Page sourceNext(Page page, unsigned source)
{
    const int osc = oscillatorOf(page);
    if (osc < 0)
        return Page::HybridMixer;
    const OscillatorPages x = oscillatorPages(static_cast<unsigned>(osc));
    const OscSource kind = source <= static_cast<unsigned>(OscSource::Granular) ? static_cast<OscSource>(source)
                                                                                : OscSource::Off;
    const Chain chain = chainOf(x, kind);
    for (unsigned i = 0; i < chain.count; ++i)
        if (chain.pages[i] == page)
            return i + 1 < chain.count ? chain.pages[i + 1] : Page::HybridMixer;
    // Not on the chain: the source changed while the page was shown.
    if (kind == OscSource::Granular)
        return Page::HybridMixer;
    // Reached only when the page is not on the current source's chain. For example, with the
    // Analog source on x.fm, x.fm is a row page, so the result is x.start.
    if (kind == OscSource::FM && (page == x.wave || page == x.wavetable))
        return x.fm;
    if (kind == OscSource::Wavetable && page == x.wave)
        return x.wavetable;
    if (kind != OscSource::FM && inRow(page))
        return x.start;
    return x.type;
}

// `sources` holds one raw OscSource value per oscillator. Adding oscillatorCount - 1 and taking
// the modulus steps backward without going negative, and non-row pages land on the target's type
// page.
Page sourceSibling(Page page, bool forward, const unsigned (&sources)[oscillatorCount])
{
    const int osc = oscillatorOf(page);
    if (osc < 0)
        return Page::HybridMixer;
    const unsigned target = (static_cast<unsigned>(osc) + (forward ? 1 : oscillatorCount - 1)) % oscillatorCount;
    if (!inRow(page))
        return oscillatorPages(target).type;
    // The section survives the jump only when the target can show it. For example, row page
    // rowFirst + 8 is oscillator 1's FM section; moving forward to oscillator 2 gives rowFirst +
    // 13 if oscillator 2's source is FM, and its type page rowFirst + 10 otherwise.
    unsigned section = (number(page) - rowFirst) % rowSpan;
    const unsigned has = sources[target];
    if ((section == SectionWave && has != static_cast<unsigned>(OscSource::Analog))
        || (section == SectionWavetable && has != static_cast<unsigned>(OscSource::Wavetable))
        || (section == SectionFm && has != static_cast<unsigned>(OscSource::FM)))
        section = SectionType;
    return pageAt(rowFirst + rowSpan * target + section);
}

} // namespace zolt::mpc
