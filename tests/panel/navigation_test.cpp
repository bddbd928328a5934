// The page order: common pages, oscillator chains, siblings and the
// encoder's page ranges.
#include "zolt/page_order.h"

#include <gtest/gtest.h>

#include <set>

namespace zolt::mpc {
namespace {

using P = Page;
// Source numbers as plain unsigned values, the form sourceNext takes, so a case can also pass a
// number outside the named sources.
constexpr unsigned Off = 0, Analog = 1, FM = 2, Wavetable = 3, Granular = 4;

// Taking commonPageCount steps from Filter in either direction must land on Filter again, and the
// set holding that many pages proves no page came twice on the way.
TEST(PageOrder, CommonPagesWrapBothWaysAndVisitEveryPageOnce)
{
    for (const bool forward : {true, false}) {
        std::set<Page> seen;
        Page p = Page::Filter;
        for (unsigned i = 0; i < commonPageCount; ++i) {
            p = commonAdjacent(p, forward, false);
            seen.insert(p);
        }
        EXPECT_EQ(p, Page::Filter);
        EXPECT_EQ(seen.size(), commonPageCount);
    }
    // Filter and Info are the two ends of the wrap: back from Filter gives Info, forward from Info
    // gives Filter.
    EXPECT_EQ(commonAdjacent(Page::Filter, false, false), Page::Info);
    EXPECT_EQ(commonAdjacent(Page::Info, true, false), Page::Filter);
    // Without the hybrid flag, FineTune leads on to the classic Oscillator page.
    EXPECT_EQ(commonAdjacent(Page::FineTune, true, false), Page::Oscillator);
}

TEST(PageOrder, HybridSoundsSkipTheClassicPages)
{
    EXPECT_EQ(commonAdjacent(Page::Filter, false, true), Page::Info);
    // With the hybrid flag, FineTune goes straight to Library, so the classic pages between them
    // are passed over.
    EXPECT_EQ(commonAdjacent(Page::FineTune, true, true), Page::Library);
    EXPECT_EQ(commonAdjacent(Page::Library, false, true), Page::FineTune);
    // A classic page shown when the sound turned hybrid still steps on.
    EXPECT_EQ(commonAdjacent(Page::Engine, true, true), Page::Library);
    EXPECT_EQ(commonAdjacent(Page::Engine, false, true), Page::FineTune);
    // Steps forward until Filter comes round again; the cap of 100 ends the loop if the cycle
    // never closes.
    unsigned steps = 0;
    Page p = Page::Filter;
    do {
        p = commonAdjacent(p, true, true);
        EXPECT_FALSE(classicOnlyPage(p)) << pageName(p);
        ++steps;
    } while (p != Page::Filter && steps < 100);
    // The hybrid cycle is seven pages shorter than the full list, one for each classic-only page
    // skipped.
    EXPECT_EQ(steps, commonPageCount - 7);
}

TEST(PageOrder, PagesOutsideTheListStartAtFilter)
{
    // A page outside the list behaves as if it were Filter: forward gives FilterColor, the page
    // after Filter, and backward gives Info, the page before it, whether or not the sound is
    // hybrid.
    EXPECT_EQ(commonAdjacent(Page::MixerLevels, true, false), Page::FilterColor);
    EXPECT_EQ(commonAdjacent(Page::AType, false, true), Page::Info);
}

TEST(PageOrder, OscillatorOfEachPage)
{
    struct Case {
        Page page;
        int osc;
    };
    // Pages of oscillators A, B and C map to 0, 1 and 2; pages of no oscillator, and the Count end
    // marker, give -1.
    for (const Case c : {Case{P::AType, 0}, {P::AStart, 0}, {P::BType, 1}, {P::CStart, 2}, {P::AGranular, 0},
                         {P::BGrainMotion, 1}, {P::CGranular, 2}, {P::AFmMode, 0}, {P::BFmTail, 1}, {P::CFmMode, 2},
                         {P::CFmTail, 2}, {P::AUnison, 0}, {P::AFmFixed, 0}, {P::BUnison, 1}, {P::CFmFixed, 2},
                         {P::Legacy, -1}, {P::Info, -1}, {P::Lfo2, -1}, {P::Sources, -1}, {P::HybridMixer, -1},
                         {P::MixerLevels, -1}, {P::Count, -1}})
        EXPECT_EQ(sourceContext(c.page), c.osc) << static_cast<unsigned>(c.page);
}

TEST(PageOrder, EncoderSelectsPagesOutsideTheSpecialRanges)
{
    for (unsigned n = 0; n < pageCount; ++n) {
        // Only page numbers inside these four ranges turn the encoder away from page selection;
        // gaps such as 43, 50 and 51 still select pages.
        const bool special = (n >= 25 && n <= 42) || (n >= 44 && n <= 49) || (n >= 52 && n <= 64)
                             || (n >= 74 && n <= 91);
        EXPECT_EQ(encoderSelectsPages(static_cast<Page>(n)), !special) << n;
    }
}

TEST(PageOrder, EachSourceWalksItsChainToTheHomePage)
{
    struct Case {
        unsigned source;
        std::vector<Page> chain;
    };
    const Case cases[] = {
        {Off, {P::BType, P::BStart}},
        {Analog, {P::BType, P::BWave, P::BUnison, P::BAnalogColor, P::BStart}},
        {FM, {P::BType, P::BFM, P::BFmConfig, P::BFmMode, P::BFmTone, P::BFmEnv, P::BFmTail, P::BFmFixed, P::BStart}},
        {Wavetable, {P::BType, P::BWT, P::BWarp, P::BStart}},
        {Granular, {P::BType, P::BGranular, P::BGrainMotion, P::BGrainColor, P::BStart}},
        {9, {P::BType, P::BStart}}, // an unknown source counts as Off
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            // The last page of each chain, always the Start page, must lead to HybridMixer; for
            // Analog the walk is BType, BWave, BUnison, BAnalogColor, BStart, then HybridMixer.
            const Page next = i + 1 < c.chain.size() ? c.chain[i + 1] : Page::HybridMixer;
            EXPECT_EQ(sourceNext(c.chain[i], c.source), next) << "source " << c.source << " step " << i;
        }
    }
}

TEST(PageOrder, APageOffTheChainFindsItsWayBack)
{
    struct Case {
        Page page;
        unsigned source;
        Page next;
    };
    for (const Case c : {
             // A page not on the source's chain jumps into it: with FM, CWave and CWT go to CFM
             // and CUnison to CType, while a Granular C with CWave, or a page of no oscillator,
             // goes to HybridMixer.
             Case{P::CWave, Granular, P::HybridMixer}, {P::CFmTone, Granular, P::HybridMixer},
             {P::CWave, FM, P::CFM}, {P::CWT, FM, P::CFM}, {P::CUnison, FM, P::CType},
             {P::CWave, Wavetable, P::CWT}, {P::CFM, Wavetable, P::CStart}, {P::CGranular, Wavetable, P::CType},
             {P::CWave, Off, P::CStart}, {P::CWT, Analog, P::CStart}, {P::CFM, Analog, P::CStart},
             {P::CFmMode, Analog, P::CType}, {P::CGrainColor, Off, P::CType},
             {P::Filter, Analog, P::HybridMixer}, {P::Sources, FM, P::HybridMixer},
         })
        EXPECT_EQ(sourceNext(c.page, c.source), c.next) << pageName(c.page) << " source " << c.source;
}

TEST(PageOrder, SiblingsKeepTheSectionWhereTheTargetHasTheSource)
{
    // A is analog, B is FM and C is wavetable, so a move keeps its section only where the target
    // oscillator has that source.
    const OscillatorSources sources = {OscSource::Analog, OscSource::FM, OscSource::Wavetable};
    struct Case {
        Page page;
        bool forward;
        Page sibling;
    };
    for (const Case c : {
             // Moves wrap from C to A; when the target lacks the section, as with AWave forward
             // onto FM oscillator B, the move lands on the target's Type page instead.
             Case{P::AType, true, P::BType}, {P::CType, true, P::AType}, {P::AType, false, P::CType},
             {P::AStart, true, P::BStart}, {P::BStart, false, P::AStart},
             {P::AWave, true, P::BType},  // B is FM: no analog page
             {P::BWave, false, P::AWave}, // A is analog
             {P::AFM, true, P::BFM}, {P::BFM, true, P::CType}, {P::BWT, true, P::CWT}, {P::CWT, true, P::AType},
             {P::AUnison, true, P::BType}, {P::BFmTone, false, P::AType}, {P::CGranular, true, P::AType},
             {P::Filter, true, P::HybridMixer}, {P::Library, false, P::HybridMixer},
         })
        EXPECT_EQ(sourceSibling(c.page, c.forward, sources), c.sibling) << pageName(c.page);
}

TEST(PageOrder, OscillatorPagesByRole)
{
    const OscillatorPages b = oscillatorPages(1);
    EXPECT_EQ(b.type, P::BType);
    EXPECT_EQ(b.wavetable, P::BWT);
    EXPECT_EQ(b.grainMotion, P::BGrainMotion);
    EXPECT_EQ(b.fmTail, P::BFmTail);
    EXPECT_EQ(b.fmFixed, P::BFmFixed);
    // An index past 2, here 7, still gives oscillator C's pages.
    EXPECT_EQ(oscillatorPages(7).start, P::CStart);
}

} // namespace
} // namespace zolt::mpc
