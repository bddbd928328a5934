// Page order of the panel and the screen: common pages, oscillator chains,
// siblings and the workflow areas' page lists.
#include "zolt/page_order.h"

namespace zolt::mpc {

namespace {

using G = Page;

// The kinds of oscillator page; every kind exists once per oscillator.
enum class Kind : unsigned {
    // Values serve as row indexes into kindPages, so the enumerator order must match that table's
    // rows; Type through Start must stay first because inRow compares against Start.
    Type, Wave, WT, FM, Start, // the XType .. XStart row
    Granular, GrainMotion,
    FmMode, FmTone, FmEnv, FmTail,
    Unison, AnalogColor, Warp, GrainColor, FmConfig, FmFixed,
    Count,
};
constexpr unsigned kindCount = static_cast<unsigned>(Kind::Count);

// One row per Kind in enumerator order and one column per oscillator A, B, C; oscPage searches it
// and pageOf indexes it, so they stay inverse while no page appears twice.
constexpr Page kindPages[kindCount][hybridOscillatorCount] = {
    {G::AType, G::BType, G::CType},
    {G::AWave, G::BWave, G::CWave},
    {G::AWT, G::BWT, G::CWT},
    {G::AFM, G::BFM, G::CFM},
    {G::AStart, G::BStart, G::CStart},
    {G::AGranular, G::BGranular, G::CGranular},
    {G::AGrainMotion, G::BGrainMotion, G::CGrainMotion},
    {G::AFmMode, G::BFmMode, G::CFmMode},
    {G::AFmTone, G::BFmTone, G::CFmTone},
    {G::AFmEnv, G::BFmEnv, G::CFmEnv},
    {G::AFmTail, G::BFmTail, G::CFmTail},
    {G::AUnison, G::BUnison, G::CUnison},
    {G::AAnalogColor, G::BAnalogColor, G::CAnalogColor},
    {G::AWarp, G::BWarp, G::CWarp},
    {G::AGrainColor, G::BGrainColor, G::CGrainColor},
    {G::AFmConfig, G::BFmConfig, G::CFmConfig},
    {G::AFmFixed, G::BFmFixed, G::CFmFixed},
};

struct OscPage {
    Kind kind;
    unsigned osc; // 0..2
};

// The kind and oscillator of an oscillator page; false for any other page.
bool oscPage(Page page, OscPage& out)
{
    // Linear search over every kind and oscillator cell; the first match wins. out is left
    // untouched when false is returned, which is why callers value-initialise it.
    for (unsigned k = 0; k < kindCount; ++k) {
        for (unsigned o = 0; o < hybridOscillatorCount; ++o) {
            if (kindPages[k][o] == page) {
                out = {static_cast<Kind>(k), o};
                return true;
            }
        }
    }
    return false;
}

Page pageOf(Kind kind, unsigned osc)
{
    // The oscillator index wraps rather than failing: osc 4 gives column 1, the B page. kind must
    // be below Count.
    return kindPages[static_cast<unsigned>(kind)][osc % hybridOscillatorCount];
}

// True for the five kinds on the shared XType .. XStart row; this relies on Type..Start being the
// first enumerators.
bool inRow(Kind kind) { return kind <= Kind::Start; }

// Each source type's chain of pages for one oscillator.
struct Chain {
    // Nine slots fit the longest chain, the FM one; count says how many are used, and slots past
    // it are never read.
    Kind kinds[9];
    unsigned count;
};
// Indexed by source number, which sourceNext also casts to OscSource: 0 has only Type and Start, 1
// the analog pages, 2 FM, 3 wavetable and 4 granular. Every chain starts with Type and ends with
// Start.
constexpr Chain chains[5] = {
    {{Kind::Type, Kind::Start}, 2},
    {{Kind::Type, Kind::Wave, Kind::Unison, Kind::AnalogColor, Kind::Start}, 5},
    {{Kind::Type, Kind::FM, Kind::FmConfig, Kind::FmMode, Kind::FmTone, Kind::FmEnv, Kind::FmTail, Kind::FmFixed,
      Kind::Start},
     9},
    {{Kind::Type, Kind::WT, Kind::Warp, Kind::Start}, 4},
    {{Kind::Type, Kind::Granular, Kind::GrainMotion, Kind::GrainColor, Kind::Start}, 5},
};

// The Page's underlying value, used by encoderSelectsPages to test ranges.
unsigned pageNumber(Page page) { return static_cast<unsigned>(page); }

} // namespace

// The fixed cycling order for commonAdjacent; the classic-only pages sit together between FineTune
// and Library.
const std::array<Page, commonPageCount> commonPages = {
    G::Filter,   G::FilterColor, G::Noise,          G::NoisePlay,      G::NoiseEnv,   G::NoiseTail, G::NoiseWav,
    G::AmpShape, G::Envelope,    G::FilterEnvelope, G::FilterTail,     G::Lfo,        G::Lfo1Clock, G::Lfo2,
    G::Lfo2Clock, G::Lfo3,       G::Lfo3Clock,      G::Matrix1,        G::Matrix2,    G::Matrix3,   G::Matrix4,
    G::Voice,    G::Motion,      G::Play,           G::Arp,            G::ArpTiming,  G::Fx,        G::FxSpace,
    G::Performance, G::FineTune, G::Oscillator,     G::OscillatorTune, G::OscMix,     G::Engine,    G::Digital,
    G::WavetableBank, G::Legacy, G::Library,        G::Info,
};

OscillatorPages oscillatorPages(unsigned x)
{
    // An out-of-range oscillator clamps to the last one instead of wrapping: x = 7 gives the C
    // pages.
    const unsigned o = x < hybridOscillatorCount ? x : hybridOscillatorCount - 1;
    const auto at = [o](Kind kind) { return pageOf(kind, o); };
    // Filled in Kind enumerator order.
    return {
        at(Kind::Type),     at(Kind::Wave),        at(Kind::WT),     at(Kind::FM),         at(Kind::Start),
        at(Kind::Granular), at(Kind::GrainMotion), at(Kind::FmMode), at(Kind::FmTone),     at(Kind::FmEnv),
        at(Kind::FmTail),   at(Kind::Unison),      at(Kind::AnalogColor), at(Kind::Warp), at(Kind::GrainColor),
        at(Kind::FmConfig), at(Kind::FmFixed),
    };
}

// Pages that commonAdjacent steps over when hybrid is set.
bool classicOnlyPage(Page page)
{
    switch (page) {
    case G::Oscillator:
    case G::OscillatorTune:
    case G::OscMix:
    case G::Engine:
    case G::Digital:
    case G::WavetableBank:
    case G::Legacy: return true;
    default: return false;
    }
}

Page commonAdjacent(Page page, bool forward, bool hybrid)
{
    // If page is not in commonPages, at stays 0, so stepping starts from Filter: forward gives
    // FilterColor and backward gives Info.
    unsigned at = 0;
    for (unsigned i = 0; i < commonPageCount; ++i) {
        if (commonPages[i] == page)
            at = i;
    }
    // At most one full lap; Filter is the fallback if no page qualifies.
    for (unsigned step = 0; step < commonPageCount; ++step) {
        // Backward adds count - 1 instead of subtracting 1 to stay unsigned, so from index 0 it
        // wraps to the last index.
        at = forward ? (at + 1) % commonPageCount : (at + commonPageCount - 1) % commonPageCount;
        if (!hybrid || !classicOnlyPage(commonPages[at]))
            return commonPages[at];
    }
    return G::Filter;
}

bool encoderSelectsPages(Page page)
{
    const unsigned n = pageNumber(page);
    const auto within = [n](Page first, Page last) { return n >= pageNumber(first) && n <= pageNumber(last); };
    // True unless the page's enum value lies in one of four inclusive ranges, so the result
    // depends on the declaration order of Page.
    return !(within(G::Sources, G::CStart) || within(G::AGranular, G::CGrainMotion) || within(G::AFmMode, G::Info) ||
             within(G::AUnison, G::CFmFixed));
}

int sourceContext(Page page)
{
    OscPage at{};
    // -1 marks a page of no oscillator; otherwise 0, 1 or 2.
    return oscPage(page, at) ? static_cast<int>(at.osc) : -1;
}

Page sourceNext(Page page, unsigned source)
{
    OscPage at{};
    // Non-oscillator pages lead to the hybrid mixer.
    if (!oscPage(page, at))
        return G::HybridMixer;
    // Any source number above 4 uses chain 0, so the page after Type is Start.
    const unsigned s = source > 4 ? 0 : source;
    const Chain& chain = chains[s];
    for (unsigned i = 0; i < chain.count; ++i) {
        // The last chain entry, Start, leads out to the hybrid mixer; e.g. with source 3 on BWT
        // the next page is BWarp.
        if (chain.kinds[i] == at.kind)
            return i + 1 < chain.count ? pageOf(chain.kinds[i + 1], at.osc) : G::HybridMixer;
    }
    // The page is not on the chain: the source changed while it was shown.
    const auto type = static_cast<OscSource>(s);
    // With a granular source, any page off its chain goes straight to the mixer. With FM, an AWave
    // or AWT page goes to AFM, and with wavetable, an AWave page goes to AWT. Any other non-FM
    // source on a row page goes to Start, and everything else restarts at Type.
    if (type == OscSource::Granular)
        return G::HybridMixer;
    if (type == OscSource::FM && (at.kind == Kind::Wave || at.kind == Kind::WT))
        return pageOf(Kind::FM, at.osc);
    if (type == OscSource::Wavetable && at.kind == Kind::Wave)
        return pageOf(Kind::WT, at.osc);
    if (type != OscSource::FM && inRow(at.kind))
        return pageOf(Kind::Start, at.osc);
    return pageOf(Kind::Type, at.osc);
}

Page sourceSibling(Page page, bool forward, const OscillatorSources& sources)
{
    OscPage at{};
    if (!oscPage(page, at))
        return G::HybridMixer;
    // Adding count - 1 steps back without going negative: from A, backward gives C.
    const unsigned target = (at.osc + (forward ? 1 : hybridOscillatorCount - 1)) % hybridOscillatorCount;
    const OscSource source = sources[target];
    // Off-row pages such as Warp or FmTone land on the target's Type page; row pages keep their
    // kind.
    Kind kind = inRow(at.kind) ? at.kind : Kind::Type;
    // A source-specific row page is kept only if the target uses that source, while Type and Start
    // are always kept; e.g. AWave forward gives BWave if B is analog, else BType.
    if ((kind == Kind::Wave && source != OscSource::Analog) || (kind == Kind::WT && source != OscSource::Wavetable) ||
        (kind == Kind::FM && source != OscSource::FM))
        kind = Kind::Type;
    return pageOf(kind, target);
}

OscillatorSources oscillatorSources(const Preset& preset)
{
    return {preset.osc[0].source, preset.osc[1].source, preset.osc[2].source};
}

Parameter knobParameter(Page page, unsigned knob, unsigned fmOperator, bool fmMode, OscSource source)
{
    OscPage at{};
    // On a Start page knob 2 depends on the source: granular gets that oscillator's grain reverse
    // and other non-FM sources its fine tune. FM falls through to fmPageParameter, as every other
    // page and knob does.
    if (knob == 2 && oscPage(page, at) && at.kind == Kind::Start) {
        static constexpr Parameter reverse[] = {Parameter::OscAGrainReverse, Parameter::OscBGrainReverse,
                                                Parameter::OscCGrainReverse};
        static constexpr Parameter fine[] = {Parameter::OscAFine, Parameter::OscBFine, Parameter::OscCFine};
        if (source == OscSource::Granular)
            return reverse[at.osc];
        if (source != OscSource::FM)
            return fine[at.osc];
    }
    return fmPageParameter(page, knob, fmOperator, fmMode);
}

PageList areaPages(Area area, unsigned type, unsigned slot)
{
    PageList list;
    const auto add = [&list](Page page) { list.pages[list.count++] = page; };
    // The slot wraps: slot 4 edits oscillator B.
    const unsigned osc = slot % hybridOscillatorCount;
    switch (area) {
    case Area::Editor: {
        const auto x = [&](std::initializer_list<Kind> kinds) {
            for (Kind k : kinds)
                add(pageOf(k, osc));
        };
        // Types 3 and 4 put Sources second, after WT or Granular; the noise editor ends with it;
        // an unrecognised type shows only the Type page.
        switch (type) {
        case 1: x({Kind::Wave, Kind::Unison, Kind::AnalogColor, Kind::Start}); break;
        case 2:
            x({Kind::FM, Kind::FmConfig, Kind::FmMode, Kind::FmTone, Kind::FmEnv, Kind::FmTail, Kind::FmFixed,
               Kind::Start});
            break;
        case 3:
            x({Kind::WT});
            add(G::Sources);
            x({Kind::Warp, Kind::Start});
            break;
        case 4:
            x({Kind::Granular});
            add(G::Sources);
            x({Kind::GrainMotion, Kind::GrainColor, Kind::Start});
            break;
        case noiseEditorType:
            for (Page p : {G::Noise, G::NoisePlay, G::NoiseEnv, G::NoiseTail, G::NoiseWav, G::Sources})
                add(p);
            break;
        default: x({Kind::Type}); break;
        }
        break;
    }
    case Area::Assign:
    // Both areas get only the hybrid mixer page.
    case Area::Sequencer: add(G::HybridMixer); break;
    case Area::Global:
        for (Page p : {G::Filter, G::FilterColor, G::AmpShape, G::Envelope, G::FilterEnvelope, G::FilterTail, G::Lfo,
                       G::Lfo1Clock, G::Lfo2, G::Lfo2Clock, G::Lfo3, G::Lfo3Clock, G::Voice, G::Play, G::Arp,
                       G::ArpTiming, G::Performance, G::FineTune, G::Info})
            add(p);
        break;
    case Area::Mixer:
        add(G::MixerLevels);
        add(G::MixerMaster);
        break;
    case Area::Effects:
        add(G::Fx);
        add(G::FxSpace);
        break;
    case Area::Matrix:
        for (Page p : {G::Matrix1, G::Matrix2, G::Matrix3, G::Matrix4})
            add(p);
        break;
    // Any other area value gets the library page.
    default: add(G::Library); break;
    }
    return list;
}

const char* areaName(unsigned area)
{
    static constexpr const char* names[areaCount] = {"EDITOR",  "ASSIGN",  "GLOBAL",    "MIXER",
                                                     "EFFECTS", "MATRIX", "SEQUENCER", "LIBRARY"};
    // Out-of-range area numbers read as the last name.
    return names[area < areaCount ? area : areaCount - 1];
}

const char* sequencePageName(std::uint32_t page)
{
    static const char* const names[sequencePageCount] = {"LIVE", "SAVE WAV", "STEP", "SETUP", "SESSION"};
    // Out-of-range pages read as the first name, unlike areaName, which uses the last.
    return page < sequencePageCount ? names[page] : names[0];
}

} // namespace zolt::mpc
