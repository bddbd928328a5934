// The page order: common pages, oscillator chains, siblings, the knob a
// page gives each control, and the workflow areas' page lists.
#include "zolt/page_order.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using zolt::OscSource;
using zolt::mpc::Area;
using zolt::mpc::Page;
using zolt::mpc::Parameter;

// Checks commonAdjacent against single steps and full walks. With hybrid on, some pages are
// skipped: FineTune goes forward to Library, not to Oscillator as it does without hybrid. Filter
// going back to Info shows the wrap at the start of the list.
TEST(PageOrder, CommonPagesStepWithWrapAndSkipClassicPagesWhenHybrid)
{
    // One step: the page to start from, the direction, the hybrid flag, and the page
    // commonAdjacent is expected to return.
    struct Case {
        Page from;
        bool forward;
        bool hybrid;
        Page to;
    };
    const Case cases[] = {
        {Page::Filter, false, true, Page::Info},
        {Page::Info, true, true, Page::Filter},
        {Page::FineTune, true, true, Page::Library},
        {Page::FineTune, true, false, Page::Oscillator},
        {Page::Library, false, true, Page::FineTune},
        {Page::Legacy, false, false, Page::WavetableBank},
        {Page::NoiseWav, true, true, Page::AmpShape},
        {Page::AType, true, true, Page::FilterColor}, // not in the list: from Filter
        {Page::HybridMixer, false, true, Page::Info},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zolt::mpc::commonAdjacent(c.from, c.forward, c.hybrid), c.to)
            << zolt::mpc::pageName(c.from) << (c.forward ? " forward" : " back");
    }
    // Forward through the whole list returns to the start; hybrid visits 32 pages.
    for (bool hybrid : {false, true}) {
        // The walk counts distinct pages from Filter until it gets back to Filter. The limit of
        // 100 ends the loop if the chain never returns, and the count check below then fails.
        std::set<Page> seen;
        Page page = Page::Filter;
        do {
            seen.insert(page);
            page = zolt::mpc::commonAdjacent(page, true, hybrid);
        } while (page != Page::Filter && seen.size() < 100);
        EXPECT_EQ(seen.size(), hybrid ? 32u : 39u);
    }
}

// Counts every page index below pageCount for which the encoder selects pages. The expected
// expression comes to 39. The named checks show that Filter and MixerLevels select pages, and
// Library, Info and CFmFixed do not.
TEST(PageOrder, EncoderSelectsPagesOutsideTheOscillatorsAndOwnScreens)
{
    // Each bool result adds 1 when true, so the sum is the number of selecting pages.
    unsigned selecting = 0;
    for (unsigned p = 0; p < zolt::mpc::pageCount; ++p)
        selecting += zolt::mpc::encoderSelectsPages(static_cast<Page>(p));
    EXPECT_EQ(selecting, 94u - 18u - 6u - 13u - 18u);
    EXPECT_TRUE(zolt::mpc::encoderSelectsPages(Page::Filter));
    EXPECT_TRUE(zolt::mpc::encoderSelectsPages(Page::MixerLevels));
    EXPECT_FALSE(zolt::mpc::encoderSelectsPages(Page::Library));
    EXPECT_FALSE(zolt::mpc::encoderSelectsPages(Page::Info));
    EXPECT_FALSE(zolt::mpc::encoderSelectsPages(Page::CFmFixed));
}

// sourceContext is expected to return 0, 1 or 2 for the A, B and C oscillator pages, whatever
// their section. Every other page, including Noise and HybridMixer, gives -1.
TEST(PageOrder, SourceContextNamesThePagesOscillator)
{
    const std::pair<Page, int> cases[] = {
        {Page::AType, 0}, {Page::BStart, 1}, {Page::CWT, 2},       {Page::AGranular, 0}, {Page::CGrainMotion, 2},
        {Page::BFmTail, 1}, {Page::CFmMode, 2}, {Page::AUnison, 0}, {Page::BFmFixed, 1},  {Page::CFmConfig, 2},
        {Page::Filter, -1}, {Page::Legacy, -1}, {Page::Info, -1},   {Page::HybridMixer, -1}, {Page::Noise, -1},
    };
    for (const auto& [page, osc] : cases)
        EXPECT_EQ(zolt::mpc::sourceContext(page), osc) << zolt::mpc::pageName(page);
}

// sourceNext takes a page and a source number and gives the next page in that source's chain.
// After a chain's last page it goes to HybridMixer. A page that does not belong to the given
// source jumps into that source's chain: AWave with 4 goes to HybridMixer, and AGranular with 1
// goes back to AType.
TEST(PageOrder, SourceChainsLeadToTheNextPageAndHomeAfterTheEnd)
{
    struct Case {
        Page from;
        unsigned source;
        Page to;
    };
    const Case cases[] = {
        {Page::AType, 0, Page::AStart},         {Page::AStart, 1, Page::HybridMixer},
        {Page::BType, 1, Page::BWave},          {Page::BAnalogColor, 1, Page::BStart},
        {Page::CType, 2, Page::CFM},            {Page::CFmConfig, 2, Page::CFmMode},
        {Page::CFmFixed, 2, Page::CStart},      {Page::AWT, 3, Page::AWarp},
        {Page::AGranular, 4, Page::AGrainMotion}, {Page::AGrainColor, 4, Page::AStart},
        // Pages left behind by a change of source.
        {Page::AWave, 4, Page::HybridMixer},    {Page::BWave, 2, Page::BFM},
        {Page::BWT, 2, Page::BFM},              {Page::CWave, 3, Page::CWT},
        {Page::AFM, 1, Page::AStart},           {Page::AFM, 0, Page::AStart},
        {Page::AGranular, 1, Page::AType},      {Page::AUnison, 2, Page::AType},
        {Page::AFmTone, 7, Page::AType},        // a source above 4 counts as off
        {Page::Filter, 1, Page::HybridMixer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zolt::mpc::sourceNext(c.from, c.source), c.to) << zolt::mpc::pageName(c.from) << " " << c.source;
}

// sourceSibling moves to the same section on the next or previous oscillator, wrapping from A back
// to C. Here B is FM and C is Wavetable, so BWT forward finds CWT. AWave forward falls back to
// BType because B has no matching section.
TEST(PageOrder, SiblingsKeepTheSectionWhereTheTargetHasIt)
{
    const zolt::mpc::OscillatorSources sources = {OscSource::Analog, OscSource::FM, OscSource::Wavetable};
    struct Case {
        Page from;
        bool forward;
        Page to;
    };
    const Case cases[] = {
        {Page::AWave, true, Page::BType},   {Page::AWave, false, Page::CType}, {Page::BFM, true, Page::CType},
        {Page::CWT, true, Page::AType},     {Page::AFM, true, Page::BFM},      {Page::BWT, true, Page::CWT},
        {Page::AStart, false, Page::CStart}, {Page::CType, true, Page::AType}, {Page::AUnison, true, Page::BType},
        {Page::BFmEnv, false, Page::AType}, {Page::Filter, true, Page::HybridMixer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zolt::mpc::sourceSibling(c.from, c.forward, sources), c.to) << zolt::mpc::pageName(c.from);
}

// On start pages the parameter for a knob depends on the oscillator's source. Knob 2 on BStart is
// grain reverse for Granular but fine tune for Analog. Knob 2 on CStart is feedback for FM but
// fine tune when the source is Off.
TEST(PageOrder, KnobParameterOnStartPagesAndFmPages)
{
    using zolt::mpc::knobParameter;
    EXPECT_EQ(knobParameter(Page::BStart, 2, 0, false, OscSource::Granular), Parameter::OscBGrainReverse);
    EXPECT_EQ(knobParameter(Page::BStart, 2, 0, false, OscSource::Analog), Parameter::OscBFine);
    EXPECT_EQ(knobParameter(Page::CStart, 2, 0, false, OscSource::Off), Parameter::OscCFine);
    EXPECT_EQ(knobParameter(Page::CStart, 2, 0, false, OscSource::FM), Parameter::OscCFeedback);
    EXPECT_EQ(knobParameter(Page::CStart, 0, 0, false, OscSource::Granular), Parameter::OscCPhase);
    EXPECT_EQ(knobParameter(Page::AFmTone, 1, 2, false, OscSource::FM), Parameter::OscAOp3Level);
    EXPECT_EQ(knobParameter(Page::AFM, 1, 0, true, OscSource::FM), Parameter::OscAFeedback);
    EXPECT_EQ(knobParameter(Page::Filter, 0, 0, false, OscSource::Off), Parameter::Cutoff);
}

// areaPages gives a PageList for an area, an editor source type and an oscillator slot. Unknown
// areas, such as 42, fall back to the Library list, and areaName(99) likewise returns LIBRARY.
TEST(PageOrder, WorkflowAreasListTheirPages)
{
    // count is the expected list length; first and last are the pages expected at index 0 and at
    // count - 1.
    struct Case {
        Area area;
        unsigned type;
        unsigned slot;
        unsigned count;
        Page first;
        Page last;
    };
    const Case cases[] = {
        {Area::Editor, 0, 1, 1, Page::BType, Page::BType},
        {Area::Editor, 1, 0, 4, Page::AWave, Page::AStart},
        {Area::Editor, 2, 2, 8, Page::CFM, Page::CStart},
        {Area::Editor, 3, 4, 4, Page::BWT, Page::BStart}, // slot modulo 3
        {Area::Editor, 4, 0, 5, Page::AGranular, Page::AStart},
        {Area::Editor, 5, 2, 6, Page::Noise, Page::Sources},
        {Area::Editor, 9, 0, 1, Page::AType, Page::AType}, // an unknown type: off
        {Area::Assign, 0, 0, 1, Page::HybridMixer, Page::HybridMixer},
        {Area::Global, 0, 0, 19, Page::Filter, Page::Info},
        {Area::Mixer, 0, 0, 2, Page::MixerLevels, Page::MixerMaster},
        {Area::Effects, 0, 0, 2, Page::Fx, Page::FxSpace},
        {Area::Matrix, 0, 0, 4, Page::Matrix1, Page::Matrix4},
        {Area::Sequencer, 0, 0, 1, Page::HybridMixer, Page::HybridMixer},
        {Area::Library, 0, 0, 1, Page::Library, Page::Library},
        {static_cast<Area>(42), 0, 0, 1, Page::Library, Page::Library},
    };
    for (const Case& c : cases) {
        const zolt::mpc::PageList list = zolt::mpc::areaPages(c.area, c.type, c.slot);
        SCOPED_TRACE(std::string(zolt::mpc::areaName(static_cast<unsigned>(c.area))) + " " + std::to_string(c.type));
        // ASSERT stops the case before pages[count - 1] is read, so a wrong count, including 0,
        // never indexes out of range.
        ASSERT_EQ(list.count, c.count);
        EXPECT_EQ(list.pages[0], c.first);
        EXPECT_EQ(list.pages[list.count - 1], c.last);
        EXPECT_EQ(list.at(list.count), c.first); // indices are used modulo the count
    }
    // For editor type 3 the second page is Sources, between BWT-style first and start pages.
    EXPECT_EQ(zolt::mpc::areaPages(Area::Editor, 3, 0).pages[1], Page::Sources);
    EXPECT_STREQ(zolt::mpc::areaName(6), "SEQUENCER");
    EXPECT_STREQ(zolt::mpc::areaName(99), "LIBRARY");
}

} // namespace
