// The snapshot the display worker takes of the shared regions: the sound
// rebuilt from the published values, the words every screen reads, each
// bounded whatever the region holds, and the choice of screen.
#include "zolt/factory_bank.h"
#include "zolt/granular_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/preset_sanitize.h"
#include "zolt/wavetable_bank.h"
#include "zolt/wavetable_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using zolt::OscSource;
using zolt::Preset;
using zolt::host::PerformanceCapture;
using zolt::host::PerformanceState;
using zolt::mpc::Area;
using zolt::mpc::Page;
using zolt::mpc::Parameter;
using zolt::mpc::ScreenFrame;
using zolt::mpc::ScreenRenderer;

// Owns one of each shared region on the heap, plus optional wavetable and granular banks. A test
// edits these fields directly and then calls take() again, which overwrites the same frame, so
// later expectations describe the latest snapshot.
struct Regions {
    std::unique_ptr<PerformanceState> state = std::make_unique<PerformanceState>();
    std::unique_ptr<PerformanceCapture> capture = std::make_unique<PerformanceCapture>();
    std::unique_ptr<ScreenFrame> frame = std::make_unique<ScreenFrame>();
    const zolt::WavetableBank* waves = nullptr;
    const zolt::GranularBank* grains = nullptr;
    // When false, take() hands the snapshot a null capture region. The renderer case for page 25
    // without a capture shows that the frame then draws the sound page instead of the picker.
    bool withCapture = true;

    // Publishes a preset as a row of 14-bit words: each parameter's normalized value is scaled by
    // 16383 and rounded, so 0.5 becomes lround(8191.5) = 8192 and 1.0 becomes 16383.
    void publish(std::uint64_t number, const Preset& preset)
    {
        // Index i is cast straight to Parameter, so the published word order is the enumeration
        // order of Parameter.
        std::uint16_t values[zolt::host::publishedParameterCount];
        for (unsigned i = 0; i < zolt::host::publishedParameterCount; ++i)
            values[i] = static_cast<std::uint16_t>(
                std::lround(zolt::mpc::parameterNormalized(preset, static_cast<Parameter>(i)) * 16383.0f));
        zolt::host::publishSound(*state, number, values);
    }
    // The regions are passed as state, capture, then the two banks. The result is false when the
    // frame was skipped, as the first test shows for a null state or an odd sequence.
    bool take()
    {
        return zolt::mpc::takeScreenFrame({state.get(), withCapture ? capture.get() : nullptr, waves, grains}, *frame);
    }
    zolt::host::PerformanceLibrary& library() { return capture->library; }
    zolt::host::NativeSequenceState& sequence() { return capture->sequence; }
};

// Builds a hybrid sound on factory preset 73, with the three oscillator sources replaced and every
// level set to 0.5, so each test chooses exactly which source sits in A, B and C.
Preset hybridSound(OscSource a, OscSource b, OscSource c)
{
    Preset p = zolt::mpc::factoryPreset(73);
    p.hybrid = true;
    p.osc[0].source = a;
    p.osc[1].source = b;
    p.osc[2].source = c;
    for (auto& osc : p.osc)
        osc.level = 0.5f;
    return p;
}

TEST(ScreenSnapshot, NoStateOrAnUnfinishedPublicationSkipsTheFrame)
{
    auto frame = std::make_unique<ScreenFrame>();
    // With no state region at all there is nothing to read, so no frame is produced.
    EXPECT_FALSE(zolt::mpc::takeScreenFrame({}, *frame));
    Regions r;
    r.publish(3, zolt::mpc::factoryPreset(2));
    EXPECT_TRUE(r.take());
    r.state->sequence.fetch_add(1); // odd: the audio thread is republishing
    EXPECT_FALSE(r.take());
    // A second increment makes the sequence even again, and the next snapshot succeeds.
    r.state->sequence.fetch_add(1);
    EXPECT_TRUE(r.take());
}

TEST(ScreenSnapshot, TheSoundIsRebuiltFromThePublishedValues)
{
    Regions r;
    Preset published = hybridSound(OscSource::FM, OscSource::Granular, OscSource::Analog);
    published.cutoff = 1234.0f;
    published.osc[1].grainSize = 0.12f;
    published.noiseEnvelope = {0.2f, 0.5f, 0.6f, 0.8f};
    r.publish(12, published);
    ASSERT_TRUE(r.take());
    const Preset& shown = r.frame->sound.preset;
    EXPECT_TRUE(shown.hybrid);
    EXPECT_EQ(shown.osc[0].source, OscSource::FM);
    EXPECT_EQ(shown.osc[1].source, OscSource::Granular);
    // The tolerances allow for the 14-bit rounding done by publish: the cutoff comes back within
    // 0.1 percent and the grain size within 0.001.
    EXPECT_NEAR(shown.cutoff, 1234.0f, 1234.0f * 0.001f);
    EXPECT_NEAR(shown.osc[1].grainSize, 0.12f, 0.001f);
    EXPECT_NEAR(shown.noiseEnvelope.sustain, 0.6f, 0.0001f);
    // The name comes from the factory sound one below the published number, so number 12 shows
    // factoryName(11).
    EXPECT_STREQ(r.frame->sound.presetName, zolt::mpc::factoryName(11));
    EXPECT_EQ(r.frame->sound.presetNumber, 12u);
}

TEST(ScreenSnapshot, AClassicSoundKeepsItsLayoutExceptInWorkflowMode)
{
    Regions r;
    const Preset classic = zolt::mpc::legacyFactoryPreset(64); // the wavetable engine
    ASSERT_FALSE(classic.hybrid);
    // The classic preset is published as number 65. With no workflow the snapshot keeps its
    // classic layout and its wavetable synth type.
    r.publish(65, classic);
    ASSERT_TRUE(r.take());
    EXPECT_FALSE(r.frame->sound.preset.hybrid);
    EXPECT_EQ(r.frame->sound.preset.type, zolt::SynthType::Wavetable);

    // Workflow mode shows the oscillators the classic engine amounts to.
    r.library().workflowEnabled = 1;
    // Workflow type 3 rebuilds the classic wavetable engine as a hybrid sound with the wavetable
    // in oscillator A, and marks the editor as assigned.
    r.library().workflowType = 3;
    ASSERT_TRUE(r.take());
    EXPECT_TRUE(r.frame->sound.preset.hybrid);
    EXPECT_EQ(r.frame->sound.preset.osc[0].source, OscSource::Wavetable);
    EXPECT_TRUE(r.frame->sound.workflow.assigned);

    // In the noise editor the layout stays classic for the display.
    r.library().workflowType = 5;
    // Type 5 keeps hybrid off, yet osc[0] still reports the wavetable source.
    ASSERT_TRUE(r.take());
    EXPECT_FALSE(r.frame->sound.preset.hybrid);
    EXPECT_EQ(r.frame->sound.preset.osc[0].source, OscSource::Wavetable);
}

TEST(ScreenSnapshot, WordsOutOfRangeAreBounded)
{
    Regions r;
    Preset p = hybridSound(OscSource::Analog, OscSource::FM, OscSource::Wavetable);
    r.publish(500, p); // no such factory sound
    PerformanceState& s = *r.state;
    // The page word is reduced modulo 94, so 94 + 12 shows page 12, which is Voice. The renderer
    // cases below check the same reduction with 25 + 94.
    s.page = 94 + 12;
    // A base note past the MIDI range is held at 127.
    s.padBase = 1000;
    // Bits of keys and of padHeld both light pads, here pads 3 and 15. Bit 40 lies past the pads.
    s.keys = 1u << 3 | 1ull << 40;
    s.padHeld = 1u << 15;
    // The word is 0xFA. pickupRequired[0] reads the clear bit 0, while [1] and [3] read the set
    // bits 1 and 3.
    s.pickup = 0b1010 | 0xF0;
    s.channel = 7;
    s.voices = 12;
    s.masterSeen = 0;
    // Any non-zero recording word reads as true.
    s.recording = 5;
    // A morph word far above its range gives a wavetable position held at 1.0.
    s.oscillatorMorph[1] = 1ull << 40;
    r.library().oscEditor = 7;         // modulo 3: oscillator 2 (FM, four operators)
    r.library().fmOperator = 11;       // modulo 6, then modulo 4
    // While activeUser is set, the name comes from the library's activeName. Once it is cleared,
    // number 500 has no factory sound and the name falls back to Init.
    r.library().activeUser = 1;
    zolt::host::storeText(r.library().activeName, 96, "0123456789012345678901234567890123456789ABCDEF");
    ASSERT_TRUE(r.take());
    const zolt::mpc::ScreenState& sound = r.frame->sound;
    EXPECT_EQ(sound.page, Page::Voice);
    EXPECT_EQ(sound.baseNote, 127);
    EXPECT_TRUE(sound.pads[3]);
    EXPECT_TRUE(sound.pads[15]);
    EXPECT_FALSE(sound.pads[0]);
    EXPECT_FALSE(sound.pickupRequired[0]);
    EXPECT_TRUE(sound.pickupRequired[1]);
    EXPECT_TRUE(sound.pickupRequired[3]);
    EXPECT_EQ(sound.midiPorts, 7u);
    EXPECT_EQ(sound.voices, 12u);
    EXPECT_FALSE(sound.masterSeen);
    EXPECT_TRUE(sound.recording);
    EXPECT_EQ(sound.oscEditor, 1u);
    EXPECT_EQ(sound.fmOperator, 1u);
    EXPECT_FLOAT_EQ(sound.wavetablePosition, 1.0f);
    EXPECT_EQ(std::string(sound.presetName), "012345678901234567890123456789012345678"); // 39 bytes
    EXPECT_EQ(sound.presetNumber, 500u);
    r.library().activeUser = 0;
    ASSERT_TRUE(r.take());
    EXPECT_STREQ(r.frame->sound.presetName, "Init");

    auto& lib = r.library();
    lib.workflowEnabled = 1;
    // Each workflow word is bounded: area 99 shows 7, type 9 shows 5, slot 5 shows 2 and sequence
    // page 13 shows 3. The index passes through unchanged.
    lib.workflowArea = 99;
    lib.workflowType = 9;
    lib.workflowSlot = 5;
    lib.workflowSequencePage = 13;
    lib.workflowIndex = 4000000000u;
    ASSERT_TRUE(r.take());
    const zolt::mpc::WorkflowScreenState& w = r.frame->sound.workflow;
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.area, 7u);
    EXPECT_EQ(w.type, 5u);
    EXPECT_EQ(w.slot, 2u);
    EXPECT_EQ(w.sequencePage, 3u);
    EXPECT_EQ(w.index, 4000000000u); // kept: its use is reduced
    EXPECT_EQ(r.frame->sound.oscEditor, 2u); // the workflow's slot
}

TEST(ScreenSnapshot, TheEditorIsAssignedWhileTheOscillatorHasItsType)
{
    struct Case {
        bool hybrid;
        unsigned type;
        unsigned slot;
        bool assigned;
    };
    // In these cases, assigned follows whether the oscillator in the workflow slot has the source
    // the editor type needs. The noise editor (type 5) is assigned without one.
    const Case cases[] = {
        {true, 2, 1, true},   // B is FM
        {true, 1, 1, false},  // B is not analog
        {true, 0, 2, false},  // C is off: nothing to edit
        {true, 5, 0, true},   // the noise source
        {false, 2, 0, true},  // classic FM engine: A is FM
        {false, 1, 1, false}, // classic FM engine: B is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.slot));
        Regions r;
        Preset p = hybridSound(OscSource::Analog, OscSource::FM, OscSource::Off);
        if (!c.hybrid)
            p = zolt::mpc::legacyFactoryPreset(56); // the FM engine
        r.publish(1, p);
        r.library().workflowEnabled = 1;
        r.library().workflowType = c.type;
        r.library().workflowSlot = c.slot;
        ASSERT_TRUE(r.take());
        EXPECT_EQ(r.frame->sound.workflow.assigned, c.assigned);
        // The editor of an oscillator without its type draws the sound page.
        EXPECT_EQ(r.frame->renderer, ScreenRenderer::Sound);
    }
}

TEST(ScreenSnapshot, DirtySessionAndTheRenderersChosenFromTheRegions)
{
    Regions r;
    r.publish(1, hybridSound(OscSource::Analog, OscSource::FM, OscSource::Wavetable));
    ASSERT_TRUE(r.take());
    // The sound was published (sequence 2) after the session was saved (0).
    EXPECT_TRUE(r.frame->sound.workflow.dirty);
    // Marking the current publication sequence as saved clears the dirty flag.
    r.sequence().savedPatchVersion = r.state->sequence.load();
    ASSERT_TRUE(r.take());
    EXPECT_FALSE(r.frame->sound.workflow.dirty);
    // Setting the sequence's version to 2 marks the session dirty again, although the sound is
    // unchanged.
    r.sequence().version = 2;
    ASSERT_TRUE(r.take());
    EXPECT_TRUE(r.frame->sound.workflow.dirty);

    struct Case {
        std::uint64_t page;
        std::uint64_t sequenceView;
        bool capture;
        ScreenRenderer renderer;
    };
    // A non-zero sequence view wins over any page. Without a capture region, page 25 falls back to
    // the sound renderer; otherwise page 25 opens the sources picker and page 26 the library.
    const Case cases[] = {
        {25, 0, true, ScreenRenderer::Sources},   {26, 0, true, ScreenRenderer::Library},
        {25, 1, true, ScreenRenderer::Sequence},  {64, 1, true, ScreenRenderer::Sequence},
        {25, 0, false, ScreenRenderer::Sound},    {25 + 94, 0, true, ScreenRenderer::Sources},
        {26, 7, true, ScreenRenderer::Sequence},
    };
    for (const Case& c : cases) {
        r.state->page = c.page;
        r.capture->sequenceView = c.sequenceView;
        r.withCapture = c.capture;
        ASSERT_TRUE(r.take());
        EXPECT_EQ(r.frame->renderer, c.renderer) << c.page << " " << c.sequenceView << " " << c.capture;
    }
    r.withCapture = true;
    r.capture->sequenceView = 1;
    r.library().workflowEnabled = 1;
    // With the workflow in the sequencer area on sequence page 4, the session renderer replaces
    // the sequence view, and the save status is copied into the frame.
    r.library().workflowArea = static_cast<std::uint32_t>(Area::Sequencer);
    r.library().workflowSequencePage = 4;
    r.library().sessionSaveStatus = 3;
    ASSERT_TRUE(r.take());
    EXPECT_EQ(r.frame->renderer, ScreenRenderer::Session);
    EXPECT_EQ(r.frame->sound.workflow.sessionStatus, 3u);
}

TEST(ScreenSnapshot, PickerWordsAreBounded)
{
    Regions r;
    r.publish(1, hybridSound(OscSource::Granular, OscSource::Wavetable, OscSource::Analog));
    r.state->page = static_cast<std::uint64_t>(Page::Sources);
    auto& lib = r.library();
    // Project 99 is held to 15, the last of projectNames. The pad bank word 3 shows bank 1, and
    // available[] is read from sourceAvailable at bank × 16, so available[4] comes from index 20.
    lib.sourceProject = 99;
    lib.sourcePadBank = 3; // bank B
    lib.sourceAvailable[16 + 4] = 1;
    lib.sourceAvailable[4] = 0;
    lib.factoryBanks[2] = 5;
    zolt::host::storeText(lib.projectNames[15], 24, "LAST PROJECT");
    zolt::host::storeText(lib.sourceName, 64, "VINYL KEYS");
    struct Case {
        std::uint32_t target;
        Page returnPage;
    };
    // Each target returns to the page of its oscillator's source: granular A, wavetable B, analog
    // C, and the noise page for 3. Target 9 returns to CType, yet s.oscillator keeps 9.
    const Case cases[] = {{0, Page::AGranular}, {1, Page::BWT}, {2, Page::CType}, {3, Page::NoiseWav}, {9, Page::CType}};
    for (const Case& c : cases) {
        lib.oscEditor = c.target;
        ASSERT_TRUE(r.take());
        ASSERT_EQ(r.frame->renderer, ScreenRenderer::Sources);
        const zolt::mpc::SourcesScreenState& s = r.frame->sources;
        EXPECT_EQ(s.returnPage, c.returnPage) << c.target;
        EXPECT_EQ(s.oscillator, c.target);
        EXPECT_EQ(s.project, 15u);
        EXPECT_EQ(s.bank, 1u);
        EXPECT_TRUE(s.available[4]);
        EXPECT_STREQ(s.projectName, "LAST PROJECT");
        EXPECT_STREQ(s.sampleName, "VINYL KEYS");
    }
    // In source mode 1 availability comes from factoryBanks instead, so entry 2 (set to 5) is
    // available and entry 4 is not.
    lib.sourceMode = 1;
    ASSERT_TRUE(r.take());
    EXPECT_TRUE(r.frame->sources.available[2]);
    EXPECT_FALSE(r.frame->sources.available[4]);
}

TEST(ScreenSnapshot, SequencerWordsAreBoundedAndTheShownBankFollowsPlay)
{
    Regions r;
    r.publish(9, hybridSound(OscSource::Analog, OscSource::Off, OscSource::Off));
    r.capture->sequenceView = 1;
    auto& s = r.sequence();
    s.playing = 1;
    s.position = 37;
    s.bank = 7;
    s.selected = 64 + 5;
    s.length = 0;
    s.grid = 15;
    s.steps[32] = 60 | 1u << 21;
    s.extra[32][0] = 1u << 21;
    s.extra[32][6] = 1u << 21;
    s.extra[32][3] = 64; // no note flag
    s.steps[5] = 0x1234;
    s.countdown = 1ull << 40;
    struct Case {
        std::uint64_t setting;
        std::uint32_t bank;
    };
    // Banks hold 16 steps. While playing, settings 0, 1 and 3 show the bank of position 37 (37 /
    // 16 = 2), while setting 2 shows the stored bank 7 bounded to 3.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{3, 2}, Case{2, 3}}) {
        s.setting = c.setting;
        ASSERT_TRUE(r.take());
        ASSERT_EQ(r.frame->renderer, ScreenRenderer::Sequence);
        EXPECT_EQ(r.frame->sequence.bank, c.bank) << c.setting;
    }
    s.setting = 0;
    ASSERT_TRUE(r.take());
    const zolt::mpc::NativeSequenceScreenState& q = r.frame->sequence;
    // Bank 2 starts at step 32, so q.steps[0] is steps[32].
    EXPECT_EQ(q.steps[0], 60u | 1u << 21);
    // The count takes each word of the step and of its extras that carries bit 21: steps[32],
    // extra[0] and extra[6] give 3. extra[3], without the flag, is not counted.
    EXPECT_EQ(q.noteCounts[0], 3u);
    // Selected 69 shows 5 (69 − 64), and selectedStep is steps[5], unchanged.
    EXPECT_EQ(q.selected, 5u);
    EXPECT_EQ(q.selectedStep, 0x1234u);
    // Length 0 shows 1, and 500 below shows 64. Grid 15 has no name and shows "?", while 14 has
    // one. A countdown past 32 bits saturates at 0xFFFFFFFF.
    EXPECT_EQ(q.length, 1u);
    EXPECT_STREQ(q.grid, "?");
    EXPECT_EQ(q.countdown, 0xFFFFFFFFu);
    // The preset field is the published sound number, 9.
    EXPECT_EQ(q.preset, 9u);
    s.length = 500;
    s.grid = 14;
    ASSERT_TRUE(r.take());
    EXPECT_EQ(r.frame->sequence.length, 64u);
    EXPECT_STREQ(r.frame->sequence.grid, "1/64D");
}

TEST(ScreenSnapshot, LibraryWords)
{
    Regions r;
    r.publish(1, hybridSound(OscSource::Analog, OscSource::Off, OscSource::Off));
    r.state->page = static_cast<std::uint64_t>(Page::Library);
    auto& lib = r.library();
    // The library words reach the frame unbounded. occupied follows selectedExists, and both names
    // are copied as stored.
    lib.slot = 3;
    lib.total = 9;
    lib.cursor = 200;
    lib.status = 77;
    lib.selectedExists = 1;
    zolt::host::storeText(lib.name, 96, "WARM KEYS");
    zolt::host::storeText(lib.selectedName, 96, "COLD KEYS");
    ASSERT_TRUE(r.take());
    ASSERT_EQ(r.frame->renderer, ScreenRenderer::Library);
    const zolt::mpc::LibraryScreenState& l = r.frame->library;
    EXPECT_EQ(l.slot, 3u);
    EXPECT_EQ(l.total, 9u);
    EXPECT_EQ(l.cursor, 200u); // the screen stops the underline at 94
    EXPECT_EQ(l.status, 77u);  // and shows SD ERROR
    EXPECT_TRUE(l.occupied);
    EXPECT_STREQ(l.name, "WARM KEYS");
    EXPECT_STREQ(l.stored, "COLD KEYS");
}

// A user wavetable bank of three entries whose second table is a constant.
std::unique_ptr<zolt::WavetableBank> constantBank(float value)
{
    auto bank = std::make_unique<zolt::WavetableBank>();
    bank->magic = zolt::wavetableBankMagic;
    bank->count = 3;
    for (auto& table : bank->tables) {
        zolt::setDefaultWavetableHeader(table);
        // Every sample of every table holds value, so any trace or mesh point reads it back
        // exactly, wherever it samples.
        std::fill(std::begin(table.data), std::end(table.data), value);
    }
    return bank;
}

TEST(ScreenSnapshot, WavetablePicturesReadTheDrawnBank)
{
    Regions r;
    Preset p = hybridSound(OscSource::Wavetable, OscSource::Off, OscSource::Off);
    // Selects entry 1 of the three-entry user bank.
    p.osc[0].bank = 1;
    p.osc[0].warp = 0.0f;
    r.publish(1, p);
    // The shown wavetable name is waveNames at the bank number.
    zolt::host::storeText(r.library().waveNames[1], 24, "GLASS");
    const auto bank = constantBank(0.25f);
    r.waves = bank.get();
    ASSERT_TRUE(r.take());
    EXPECT_STREQ(r.frame->sound.wavetableName, "GLASS");
    EXPECT_TRUE(r.frame->sound.wavetableUser);
    EXPECT_FLOAT_EQ(r.frame->sound.wavetableTrace[17], 0.25f);
    EXPECT_FLOAT_EQ(r.frame->sound.wavetableMesh[7][31], 0.25f);

    // A bank number past the bank's count draws its last table; a count of
    // zero or beyond 41 is bounded; no bank at all draws the built-in table.
    for (std::uint32_t count : {0u, 1u, 1000u}) {
        // The bank is edited in place through const_cast; each take rereads count.
        const_cast<zolt::WavetableBank*>(r.waves)->count = count;
        ASSERT_TRUE(r.take());
        // Counts 0 and 1 leave no user table for bank 1, and the trace reverts to the built-in
        // table. Count 1000 still shows the user table.
        const bool user = count > 1;
        EXPECT_EQ(r.frame->sound.wavetableUser, user) << count;
        if (!user) {
            EXPECT_FLOAT_EQ(r.frame->sound.wavetableTrace[17],
                            zolt::sampleWavetable(*zolt::builtinWavetable(), 17.0f / 63.0f, 0.0f, 20.0f, 44100.0f));
        }
    }
    r.waves = nullptr;
    // With no bank mapped, the user flag comes from the status word, here 2.
    r.state->wavetableStatus = 2;
    ASSERT_TRUE(r.take());
    EXPECT_TRUE(r.frame->sound.wavetableUser);
}

TEST(ScreenSnapshot, GrainCloudReadsTheSampleOrFallsBackToTheBuiltInTable)
{
    Regions r;
    Preset p = hybridSound(OscSource::Granular, OscSource::Off, OscSource::Off);
    p.osc[0].bank = 1;
    r.publish(1, p);
    // Without a granular bank, the 64-point trace reads the built-in table at index i × 511 / 63,
    // so point 1 reads index 8 and point 63 reads index 511.
    ASSERT_TRUE(r.take());
    const float* builtin = zolt::builtinWavetable()->data;
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_EQ(r.frame->sound.wavetableTrace[i], builtin[i * 511 / 63]) << i;

    auto grains = std::make_unique<zolt::GranularBank>();
    grains->count = 2;
    // Entry 1 spans 1001 frames from offset 50, so point i reads samples[50 + i × 1000 / 63].
    // Point 63 reads the last frame, 1050. Each sample holds i / 4096, which identifies its index.
    grains->frames[1] = 1001;
    grains->offsets[1] = 50;
    for (unsigned i = 0; i < 2000; ++i)
        grains->samples[i] = static_cast<float>(i) / 4096.0f;
    r.grains = grains.get();
    ASSERT_TRUE(r.take());
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_EQ(r.frame->sound.wavetableTrace[i], static_cast<float>(50 + i * 1000 / 63) / 4096.0f) << i;

    // An entry that does not fit the pool is not read.
    grains->offsets[1] = zolt::GranularBank::poolCapacity - 10;
    // An offset ten frames before poolCapacity cannot hold 1001 frames, so the trace falls back to
    // the built-in table. The largest 32-bit offset falls back the same way.
    ASSERT_TRUE(r.take());
    EXPECT_EQ(r.frame->sound.wavetableTrace[63], builtin[511]);
    grains->offsets[1] = 0xFFFFFFFFu;
    ASSERT_TRUE(r.take());
    EXPECT_EQ(r.frame->sound.wavetableTrace[63], builtin[511]);
    // A bank number past the count reads entry 0.
    grains->count = 1;
    // With count 1, bank 1 reads entry 0. Its 64 frames map point i to sample i, so point 63 reads
    // 63 / 4096.
    grains->frames[0] = 64;
    grains->offsets[0] = 0;
    ASSERT_TRUE(r.take());
    EXPECT_EQ(r.frame->sound.wavetableTrace[63], 63.0f / 4096.0f);
}

} // namespace
