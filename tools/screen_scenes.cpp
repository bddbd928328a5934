/*
 * Builds the gallery of screen scenes used for pictures and golden images. Each Scene pairs a name
 * and caption with a setup function that writes words into a GalleryRegions. drawScene resets the
 * state and capture regions, runs the setup, takes a screen frame from the regions and draws it.
 * The wavetable and granular banks are filled once in the constructor and shared by every scene.
 * The scene list is built on first use, and goldenScenes selects a fixed subset of it by name.
 */
#include "screen_scenes.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/page_order.h"
#include "zolt/region.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zolt::tools {

namespace {

using host::PerformanceLibrary;
using host::storeText;
using mpc::Area;
using mpc::Page;
using mpc::Parameter;

// A normalised 1.0 maps to this value, so every published parameter lies between 0 and
// parameterValueMax.
constexpr std::uint64_t normalizedMax = host::parameterValueMax;
constexpr std::uint32_t sceneBanks = 3;
// These names go both into the library's bank names and into the wavetable bank's own names.
constexpr const char* userBankNames[sceneBanks] = {"FACTORY", "GLASS CYCLES", "VOX GRAIN"};

// ---- the regions ---------------------------------------------------------------

template <class T>
void reconstruct(T& object)
{
    // Destroying and then default-constructing in place returns every field, atomics included, to
    // its initial value without any assignment. The address stays the same, so pointers held by
    // the regions stay valid.
    std::destroy_at(&object);
    std::construct_at(&object);
}

// A user table whose eight frames fold a sine harder and harder (only the
// richest level is filled: the screen's pictures read no other).
void fillFoldingTable(Wavetable& table, float drive)
{
    setDefaultWavetableHeader(table);
    for (std::uint32_t f = 0; f < Wavetable::frames; ++f) {
        const float gain = 1.0f + drive * static_cast<float>(f);
        for (std::uint32_t s = 0; s < Wavetable::size; ++s) {
            const float x = std::sin(6.2831853f * static_cast<float>(s) / Wavetable::size);
            // Frames whose gain is at most 1.5 are divided by sin(gain) so they still peak at 1.
            // Frame 0 has gain 1, so sin(x) / sin(1) reaches 1 at its peak. Higher gains fold past
            // 1 and already reach full scale.
            table.data[f * Wavetable::size + s] = std::sin(gain * x) / (gain > 1.5f ? 1.0f : std::sin(gain));
        }
    }
}

std::uint16_t normalized(const Preset& preset, Parameter p)
{
    // For example, a parameter at 0.5 is stored as lround(0.5 * parameterValueMax).
    return static_cast<std::uint16_t>(std::lround(mpc::parameterNormalized(preset, p) * normalizedMax));
}

// Publishes a sound as the audio thread does: factory number and all
// parameters as normalised 14-bit values.
void publish(GalleryRegions& g, std::uint64_t number, const Preset& preset)
{
    std::uint16_t values[host::publishedParameterCount];
    // Slot i holds the value of the Parameter whose number is i.
    for (unsigned i = 0; i < host::publishedParameterCount; ++i)
        values[i] = normalized(preset, static_cast<Parameter>(i));
    host::publishSound(g.state(), number, values);
}

void text(std::atomic<std::uint8_t>* field, std::size_t size, const char* value) { storeText(field, size, value); }

// ---- sounds ----------------------------------------------------------------------

constexpr int hybridBase = 73; // a hybrid factory sound (number 74)

void setSource(Preset& p, unsigned osc, OscSource source)
{
    HybridOscillator& o = p.osc[osc];
    o.source = source;
    // A level the sound already has is kept; a silent oscillator gets 0.6.
    o.level = o.level > 0.0f ? o.level : 0.6f;
    switch (source) {
    case OscSource::FM:
        o.algorithm = 5; // BRANCH
        o.fmSix = 1.0f;
        o.fmMode = 1.0f;
        break;
    case OscSource::Wavetable:
        o.bank = 1;
        o.warpMode = 2.0f;
        o.warp = 0.25f;
        o.position = 0.35f;
        break;
    case OscSource::Granular:
        o.bank = 2;
        o.grainShape = 1.0f;
        break;
    default: break;
    }
}

Preset hybridSound(OscSource a, OscSource b, OscSource c)
{
    // The sound starts from factory sound 73, which is published as number 74.
    Preset p = mpc::factoryPreset(hybridBase);
    p.hybrid = true;
    setSource(p, 0, a);
    setSource(p, 1, b);
    setSource(p, 2, c);
    // These levels are set after setSource, so they replace whatever level setSource chose.
    p.osc[0].level = 0.9f;
    p.osc[1].level = 0.55f;
    p.osc[2].level = 0.3f;
    p.osc[0].wave = Wave::Pulse;
    p.osc[0].width = 0.3f;
    p.noiseLevel = 0.25f;
    p.noiseColor = 1;
    p.noiseEnvelope = {0.2f, 0.5f, 0.6f, 0.8f};
    p.lfo2Shape = 2;
    p.lfo3Shape = 10; // ORBIT
    p.lfo3Morph = 0.3f;
    p.space = 0.65f;
    p.matrix[0] = {ModSource::Lfo3, ModTarget::BFmDepth, 0.4f};
    p.matrix[1] = {ModSource::Velocity, ModTarget::CGrainSize, -0.25f};
    return p;
}

// The hybrid sound and the session words every sound scene starts from.
void baseSound(GalleryRegions& g, Page page, const Preset& preset, std::uint32_t editor)
{
    publish(g, hybridBase + 1, preset);
    host::PerformanceState& s = g.state();
    s.page = static_cast<std::uint64_t>(page);
    s.pickup = 0;
    s.voices = 3;
    s.keys = 0b0000'0100'0010'0001; // pads 1, 6 and 11 held
    // Each oscillator gets its own morph: 35%, 60% and 80% of full scale.
    s.oscillatorMorph[0] = normalizedMax * 35 / 100;
    s.oscillatorMorph[1] = normalizedMax * 60 / 100;
    s.oscillatorMorph[2] = normalizedMax * 80 / 100;
    s.wavetableMorph = normalizedMax / 2;
    s.wavetableStatus = 2;
    PerformanceLibrary& lib = g.library();
    lib.oscEditor = editor;
    lib.fmOperator = 2;
    lib.waveCount = sceneBanks;
    for (std::uint32_t b = 0; b < sceneBanks; ++b)
        text(lib.waveNames[b], host::bankNameBytes, userBankNames[b]);
}

// The source type an oscillator page belongs to (pages every type shows,
// the type and start pages, get one per oscillator).
OscSource pageSource(Page page, unsigned osc)
{
    for (unsigned type = 1; type <= 4; ++type) {
        const mpc::PageList list = mpc::areaPages(Area::Editor, type, osc);
        for (std::uint32_t i = 0; i + 1 < list.count; ++i) { // the last entry is the start page
            if (list.pages[i] == page)
                return static_cast<OscSource>(type);
        }
    }
    // Used when the page appears in none of the four type lists for this oscillator.
    static constexpr OscSource defaults[] = {OscSource::Analog, OscSource::FM, OscSource::Granular};
    return defaults[osc % 3];
}

std::string slug(const char* name)
{
    std::string s;
    for (const char* c = name; *c != '\0'; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(std::tolower(*c)) : '-';
    return s;
}

unsigned commonIndex(Page page)
{
    for (unsigned i = 0; i < mpc::commonPageCount; ++i) {
        if (mpc::commonPages[i] == page)
            return i;
    }
    // A page missing from the common list gets index 0.
    return 0;
}

// Every page as page mode shows it, with a sound that gives the page
// something to show: the page's oscillator of the page's type, the classic
// engine on the classic pages, and on the other pages an edited oscillator
// that changes with the page (so every right-hand picture appears).
void soundPage(GalleryRegions& g, Page page)
{
    const int context = mpc::sourceContext(page);
    if (mpc::classicOnlyPage(page)) {
        // The classic sound is published a second time after baseSound, so its number and
        // parameters replace the hybrid sound that baseSound publishes.
        const int legacy = page == Page::Engine ? 56 : (page == Page::Digital || page == Page::WavetableBank) ? 64 : 6;
        Preset p = mpc::legacyFactoryPreset(legacy);
        baseSound(g, page, p, 0);
        publish(g, static_cast<std::uint64_t>(legacy) + 1, p);
        return;
    }
    if (context >= 0) {
        const auto osc = static_cast<unsigned>(context);
        Preset p = hybridSound(OscSource::Analog, OscSource::FM, OscSource::Wavetable);
        setSource(p, osc, pageSource(page, osc));
        baseSound(g, page, p, osc);
        return;
    }
    static constexpr OscSource edited[] = {OscSource::FM, OscSource::Wavetable, OscSource::Analog, OscSource::Granular};
    // The common page's index, taken modulo 4, picks oscillator 1's type, so neighbouring pages
    // show different pictures.
    Preset p = hybridSound(edited[commonIndex(page) % 4], OscSource::FM, OscSource::Wavetable);
    baseSound(g, page, p, 0);
    if (page == Page::Play) {
        g.state().padBase = 60;
        g.sequence().armed = 1;
    }
}

// ---- workflow ----------------------------------------------------------------------

void workflow(GalleryRegions& g, Area area, unsigned type, unsigned slot, unsigned index)
{
    PerformanceLibrary& lib = g.library();
    lib.workflowEnabled = 1;
    lib.workflowArea = static_cast<std::uint32_t>(area);
    lib.workflowType = type;
    lib.workflowSlot = slot;
    lib.workflowIndex = index;
    if (area == Area::Editor)
        lib.oscEditor = type == mpc::noiseEditorType ? 3 : slot;
    // The shown page is the index-th entry of the area's page list for this type and slot.
    g.state().page = static_cast<std::uint64_t>(mpc::areaPages(area, type, slot).at(index));
    g.capture().sequenceView = area == Area::Sequencer ? 1 : 0;
}

void workflowSound(GalleryRegions& g, Area area, unsigned type, unsigned slot, unsigned index)
{
    Preset p = hybridSound(OscSource::Analog, OscSource::FM, OscSource::Wavetable);
    baseSound(g, Page::HybridMixer, p, slot);
    workflow(g, area, type, slot, index);
}

// ---- the other screens -------------------------------------------------------------

void pickerWords(GalleryRegions& g, bool factory)
{
    workflowSound(g, Area::Editor, 3, 2, 0);
    // workflowSound turns the workflow on, so it is turned off again here to show the Sources page
    // in page mode.
    g.library().workflowEnabled = 0;
    g.state().page = static_cast<std::uint64_t>(Page::Sources);
    PerformanceLibrary& lib = g.library();
    const char* projects[] = {"BEAT TAPE 04", "LATE SET", "DUB SKETCH"};
    for (unsigned i = 0; i < 3; ++i)
        text(lib.projectNames[i], host::bankNameBytes, projects[i]);
    lib.projectCount = 3;
    lib.sourceProject = 1;
    lib.sourcePad = factory ? 4 : 21;
    lib.sourceLayer = 1;
    lib.sourcePadBank = 1;
    lib.sourceMode = factory ? 1 : 0;
    lib.sourceStatus = factory ? 1 : 2;
    lib.sourcePreviewActive = factory ? 1 : 0;
    lib.oscEditor = factory ? 3 : 2;
    for (unsigned i = 0; i < 8; ++i)
        lib.factoryBanks[i] = i + 3;
    for (unsigned i = 16; i < 32; ++i)
        lib.sourceAvailable[i] = (i * 7) % 3 != 0 ? 1 : 0;
    text(lib.sourceName, sizeof lib.sourceName,
         factory ? "ORIGINAL WAV 05 / BRIGHT CHORD STAB" : "LATE SET / PAD B06 / LAYER 2 / VINYL KEYS CHOP 03.WAV");
}

void libraryWords(GalleryRegions& g, std::uint32_t status, bool occupied)
{
    workflowSound(g, Area::Library, 0, 0, 0);
    g.library().workflowEnabled = 0;
    g.state().page = static_cast<std::uint64_t>(Page::Library);
    PerformanceLibrary& lib = g.library();
    lib.total = 7;
    lib.slot = occupied ? 2 : 7;
    // load reads the atomic slot just set, so the displayed and selected positions match.
    lib.displayed = lib.slot.load();
    lib.selectedExists = occupied ? 1 : 0;
    lib.status = status;
    lib.cursor = 12;
    text(lib.name, host::libraryNameBytes, "NIGHT BUS CHORDS");
    // The new-preset position has no stored preset, so its selected name is left empty.
    text(lib.selectedName, host::libraryNameBytes, occupied ? "NIGHT BUS CHORDS" : "");
    if (occupied) {
        lib.activeUser = 1;
        text(lib.activeName, host::libraryNameBytes, "NIGHT BUS CHORDS");
    }
}

// A pattern: a note every third step, some steps with chords, length 48.
void sequenceWords(GalleryRegions& g, std::uint64_t setting, bool playing, bool armed)
{
    workflowSound(g, Area::Sequencer, 0, 0, 0);
    g.library().workflowEnabled = 0;
    g.capture().sequenceView = 1;
    host::NativeSequenceState& s = g.sequence();
    s.setting = setting;
    s.playing = playing ? 1 : 0;
    s.armed = armed ? 1 : 0;
    s.length = 48;
    s.tempo = 112;
    s.grid = 6;
    s.position = 21;
    s.selected = 9;
    s.savedVersion = 3;
    s.version = 4;
    // Each third step stores its note in the low seven bits, then 100 and 64 in the next two
    // seven-bit fields, with bit 21 set. Step 3 gets 48 + 15 = 63 and step 6 gets 48 + 30 % 24 =
    // 54.
    for (unsigned i = 0; i < host::sequenceStepCount; i += 3) {
        const std::uint32_t note = 48 + (i * 5) % 24;
        s.steps[i] = note | (100u << 7) | (64u << 14) | (1u << 21);
        // Steps 0, 9, 18 and so on add two extra lanes, 4 and 7 above the main note.
        if (i % 9 == 0) {
            s.extra[i][0] = (note + 4) | (1u << 21);
            s.extra[i][1] = (note + 7) | (1u << 21);
        }
    }
}

std::vector<Scene> makeScenes()
{
    std::vector<Scene> scenes;
    const auto add = [&scenes](std::string name, std::string caption, std::function<void(GalleryRegions&)> setup) {
        scenes.push_back({std::move(name), std::move(caption), std::move(setup)});
    };
    // The name buffer is reused for each scene, and add copies it into a std::string.
    char name[64];

    for (unsigned i = 0; i < mpc::pageCount; ++i) {
        const auto page = static_cast<Page>(i);
        // Page 0 gives "sound-00-", and the slug of the page name is appended, as in
        // "sound-00-filter".
        std::snprintf(name, sizeof name, "sound-%02u-", i);
        add(name + slug(mpc::pageName(page)), std::string("page ") + mpc::pageName(page),
            [page](GalleryRegions& g) { soundPage(g, page); });
    }
    add("sound-unmute", "main volume not yet reported: the information line asks to unmute", [](GalleryRegions& g) {
        soundPage(g, Page::Filter);
        // The setup runs after soundPage, so this field overrides what soundPage wrote.
        g.state().masterSeen = 0;
    });
    add("sound-pickup", "knobs and fader waiting for pickup", [](GalleryRegions& g) {
        soundPage(g, Page::AmpShape);
        g.state().pickup = 15;
    });
    add("sound-no-capture", "page mode without a capture region (no bank names)", [](GalleryRegions& g) {
        soundPage(g, Page::AWT);
        g.withCapture = false;
    });
    add("sound-user-name", "a sound from the user library with a name longer than the box", [](GalleryRegions& g) {
        soundPage(g, Page::HybridMixer);
        g.library().activeUser = 1;
        text(g.library().activeName, host::libraryNameBytes, "MIDNIGHT TRAIN STRINGS WITH A VERY LONG NAME");
    });

    add("picker-project", "source picker: project pads, bank B, assigned", [](GalleryRegions& g) { pickerWords(g, false); });
    add("picker-factory", "source picker: factory WAVs for the noise source, previewing",
        [](GalleryRegions& g) { pickerWords(g, true); });
    add("library-loaded", "preset library: a stored preset, loaded",
        [](GalleryRegions& g) { libraryWords(g, 2, true); });
    add("library-new", "preset library: the new-preset position", [](GalleryRegions& g) { libraryWords(g, 3, false); });
    add("library-confirm", "preset library: B2 pressed once, confirm save",
        [](GalleryRegions& g) { libraryWords(g, 7, true); });
    add("sequence-live", "sequencer: live setting, stopped", [](GalleryRegions& g) { sequenceWords(g, 0, false, false); });
    add("sequence-recording", "sequencer: playing and recording (the play position's bank)",
        [](GalleryRegions& g) { sequenceWords(g, 0, true, true); });
    add("sequence-step", "sequencer: step editing, step 10 selected",
        [](GalleryRegions& g) { sequenceWords(g, 2, false, false); });
    add("sequence-export", "sequencer: exporting one loop", [](GalleryRegions& g) {
        sequenceWords(g, 1, true, false);
        g.sequence().wavState = 2;
        g.sequence().wavProgress = 30;
        g.sequence().wavTotal = 48;
    });
    add("sequence-export-ready", "sequencer: the loop's WAV is written", [](GalleryRegions& g) {
        sequenceWords(g, 1, false, false);
        g.sequence().wavState = 4;
        text(g.sequence().wavName, sizeof g.sequence().wavName, "TALVO-8/EXPORTS/LOOP-0003.WAV");
    });
    add("sequence-setup", "sequencer: record setup, count-in running, following the MPC clock", [](GalleryRegions& g) {
        sequenceWords(g, 3, false, false);
        host::NativeSequenceState& s = g.sequence();
        s.countIn = 2;
        s.metronome = 1;
        s.countdown = 3;
        s.syncMode = 1;
        s.syncStatus = 3;
        g.state().pickup = 5;
    });
    // Scenes session-0 to session-3 each show one save status.
    for (std::uint32_t status = 0; status < 4; ++status) {
        static constexpr const char* captions[] = {"session page: unsaved changes", "session page: saving",
                                                   "session page: saved", "session page: save failed"};
        std::snprintf(name, sizeof name, "session-%u", status);
        // status is captured by value, so each scene keeps its own status after the loop ends.
        add(name, captions[status], [status](GalleryRegions& g) {
            workflowSound(g, Area::Sequencer, 0, 0, 0);
            g.library().workflowSequencePage = 4;
            g.library().sessionSaveStatus = status;
            g.sequence().version = 2;
        });
    }
    add("info", "info page", [](GalleryRegions& g) { soundPage(g, Page::Info); });

    struct Flow {
        const char* name;
        const char* caption;
        Area area;
        unsigned type;
        unsigned slot;
        unsigned index;
    };
    // Each entry's type, slot and index are passed to workflow for its area's page list.
    static constexpr Flow flows[] = {
        {"workflow-editor-analog", "workflow editor: oscillator 1 analog", Area::Editor, 1, 0, 0},
        {"workflow-editor-fm", "workflow editor: oscillator 2 FM, operator tone", Area::Editor, 2, 1, 3},
        {"workflow-editor-wavetable", "workflow editor: oscillator 3 wavetable", Area::Editor, 3, 2, 0},
        {"workflow-editor-sources", "workflow editor: the wavetable's sample picker", Area::Editor, 3, 2, 1},
        {"workflow-editor-noise", "workflow editor: the noise source", Area::Editor, 5, 0, 2},
        {"workflow-editor-off", "workflow editor: the oscillator lost its type", Area::Editor, 4, 0, 0},
        {"workflow-assign", "workflow: assigning source types", Area::Assign, 0, 1, 0},
        {"workflow-global", "workflow: global pages, filter", Area::Global, 0, 0, 0},
        {"workflow-global-lfo2", "workflow: global pages, LFO 2", Area::Global, 0, 0, 8},
        {"workflow-global-perform", "workflow: global pages, performance macros", Area::Global, 0, 0, 16},
        {"workflow-global-info", "workflow: global pages, info", Area::Global, 0, 0, 18},
        {"workflow-mixer", "workflow: oscillator mixer", Area::Mixer, 0, 0, 0},
        {"workflow-effects", "workflow: effects", Area::Effects, 0, 0, 1},
        {"workflow-matrix-active", "workflow: matrix route whose target is active", Area::Matrix, 0, 0, 0},
        {"workflow-matrix-inactive", "workflow: matrix route whose target is inactive", Area::Matrix, 0, 0, 1},
        {"workflow-sequencer-live", "workflow: sequencer, live", Area::Sequencer, 0, 0, 0},
        {"workflow-library", "workflow: preset library", Area::Library, 0, 0, 0},
    };
    for (const Flow& f : flows) {
        add(f.name, f.caption, [f](GalleryRegions& g) {
            workflowSound(g, f.area, f.type, f.slot, f.index);
            if (f.area == Area::Sequencer)
                sequenceWords(g, 0, true, false), workflow(g, f.area, f.type, f.slot, f.index);
            if (f.area == Area::Library)
                libraryWords(g, 2, true), workflow(g, f.area, f.type, f.slot, f.index);
            if (std::strcmp(f.name, "workflow-editor-sources") == 0)
                pickerWords(g, false), workflow(g, f.area, f.type, f.slot, f.index);
        });
    }
    return scenes;
}

} // namespace

// The bank regions are filled only here. reset never touches them, so every scene shares the same
// samples.
GalleryRegions::GalleryRegions()
    : state_(std::make_unique<host::PerformanceState>()), capture_(std::make_unique<host::PerformanceCapture>()),
      waves_(std::make_unique<WavetableBank>()), grains_(std::make_unique<GranularBank>())
{
    waves_->magic = wavetableBankMagic;
    waves_->count = sceneBanks;
    for (std::uint32_t b = 0; b < sceneBanks; ++b)
        std::snprintf(waves_->names[b], WavetableBank::nameBytes, "%s", userBankNames[b]);
    fillFoldingTable(waves_->tables[0], 0.6f);
    fillFoldingTable(waves_->tables[1], 1.4f);

    grains_->magic = granularBankMagic;
    grains_->count = sceneBanks;
    fillBuiltinGrainSample(grains_->samples);
    for (std::uint32_t b = 0; b < sceneBanks; ++b) {
        // Three windows of the built-in sample: the note, the sweep, the noise.
        grains_->offsets[b] = b * (builtinGrainFrames / 3);
        grains_->frames[b] = builtinGrainFrames / 3;
        grains_->rates[b] = builtinGrainRate;
    }
    reset();
}

void GalleryRegions::reset()
{
    reconstruct(*state_);
    reconstruct(*capture_);
    // Each scene starts with a ready capture region that is passed to the screen; a setup may
    // clear withCapture.
    capture_->ready = 1;
    withCapture = true;
}

mpc::ScreenRegions GalleryRegions::regions() const
{
    // With withCapture cleared, the screen gets a null capture, as the sound-no-capture scene
    // needs.
    return {state_.get(), withCapture ? capture_.get() : nullptr, waves_.get(), grains_.get()};
}

const std::vector<Scene>& galleryScenes()
{
    // The list is built once and never changed, so the Scene pointers handed out by goldenScenes
    // stay valid.
    static const std::vector<Scene> scenes = makeScenes();
    return scenes;
}

std::vector<const Scene*> goldenScenes()
{
    static constexpr const char* names[] = {
        "sound-00-filter",    "sound-30-osc-1-wt",  "sound-66-noise-ads", "sound-27-home",    "picker-project",
        "library-loaded",     "sequence-recording", "session-3",          "info",             "workflow-assign",
        "workflow-editor-fm", "workflow-editor-off",
    };
    std::vector<const Scene*> found;
    // Found scenes follow the order of the names list, and a name with no matching scene is
    // skipped.
    for (const char* n : names) {
        for (const Scene& s : galleryScenes()) {
            if (s.name == n)
                found.push_back(&s);
        }
    }
    return found;
}

bool drawScene(const Scene& scene, GalleryRegions& regions, mpc::Screen& screen)
{
    // Resetting first keeps words written by an earlier scene from leaking into this one.
    regions.reset();
    scene.setup(regions);
    // One frame object is reused by every call.
    static mpc::ScreenFrame frame;
    // When no frame can be taken, the screen is left as it was and false is returned.
    if (!mpc::takeScreenFrame(regions.regions(), frame))
        return false;
    mpc::drawScreenFrame(screen, frame);
    return true;
}

} // namespace zolt::tools
