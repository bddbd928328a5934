// Whatever the shared regions and the mapped banks hold, the snapshot reads
// only inside them and every screen draws a frame of the screens' own
// colours: regions filled with random bytes, as another process could leave
// them, drawn by every renderer (run it under the address and undefined
// behaviour sanitizers too).
#include "zolt/granular_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/numeric.h"
#include "zolt/performance.h"
#include "zolt/wavetable_bank.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace {

using zolt::mpc::Page;
using zolt::mpc::ScreenRenderer;

// Raw memory standing in for a mapped file.
template <class T>
struct Mapped {
    struct Free {
        void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{alignof(T)}); }
    };
    std::unique_ptr<unsigned char[], Free> bytes{
        static_cast<unsigned char*>(::operator new[](sizeof(T), std::align_val_t{alignof(T)}))};
    T* get() { return reinterpret_cast<T*>(bytes.get()); }
};

void fillRandom(unsigned char* p, std::size_t n, std::uint32_t& seed)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        seed = zolt::xorshift32(seed);
        std::memcpy(p + i, &seed, 4);
    }
    for (; i < n; ++i) {
        seed = zolt::xorshift32(seed);
        p[i] = static_cast<unsigned char>(seed);
    }
}

// Every colour the screens draw with.
const std::set<zolt::mpc::Color> palette = {
    zolt::mpc::Screen::bg, zolt::mpc::Screen::fg, zolt::mpc::Screen::muted, zolt::mpc::Screen::amber,
    zolt::mpc::Screen::panelColor, zolt::mpc::Screen::trackColor, zolt::mpc::Screen::flameLight,
    0xE8DFCB, 0x53574F, 0x252B2E, 0x282E32, 0xFFD38B, 0x505960, 0x43535B, 0x64777F, 0x39464C,
    0x36564A, 0x20292E, 0x29343B, 0x7F2424, 0xFF6666,
};

TEST(ScreenRandomRegions, EveryRendererDrawsFromAnyRegionContent)
{
    Mapped<zolt::host::PerformanceState> state;
    Mapped<zolt::host::PerformanceCapture> capture;
    Mapped<zolt::WavetableBank> waves;
    Mapped<zolt::GranularBank> grains;
    std::uint32_t seed = 0x5EED1234u;
    fillRandom(waves.bytes.get(), sizeof(zolt::WavetableBank), seed);
    fillRandom(grains.bytes.get(), sizeof(zolt::GranularBank), seed);
    // The words before the chunk queue are the ones the screens read.
    constexpr std::size_t captureWords = offsetof(zolt::host::PerformanceCapture, queue);

    auto frame = std::make_unique<zolt::mpc::ScreenFrame>();
    auto screen = std::make_unique<zolt::mpc::Screen>();
    constexpr int rounds = 80;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        fillRandom(state.bytes.get(), sizeof(zolt::host::PerformanceState), seed);
        fillRandom(capture.bytes.get(), captureWords, seed);
        // The indices of the banks change every round; their samples stay random.
        fillRandom(waves.bytes.get(), offsetof(zolt::WavetableBank, names), seed);
        fillRandom(grains.bytes.get(), offsetof(zolt::GranularBank, samples), seed);
        zolt::host::PerformanceState& s = *state.get();
        zolt::host::PerformanceCapture& c = *capture.get();

        // A publication in progress is never drawn.
        s.sequence.store(s.sequence.load() | 1u);
        const zolt::mpc::ScreenRegions regions{&s, &c, round % 3 == 0 ? nullptr : waves.get(),
                                               round % 3 == 1 ? nullptr : grains.get()};
        EXPECT_FALSE(zolt::mpc::takeScreenFrame(regions, *frame));
        s.sequence.store(s.sequence.load() & ~std::uint64_t{1});

        struct Choice {
            ScreenRenderer renderer;
            std::uint64_t page;
            std::uint64_t sequenceView;
            std::uint32_t workflow;
        };
        const std::uint64_t anyPage = s.page.load() % zolt::mpc::pageCount;
        const std::uint64_t soundPage = anyPage == 25 || anyPage == 26 ? 27 : anyPage;
        const Choice choices[] = {
            {ScreenRenderer::Sound, soundPage, 0, 0},
            {ScreenRenderer::Sound, 64, 0, 0},
            {ScreenRenderer::Sources, 25 + 94 * (s.page.load() & 7), 0, 0},
            {ScreenRenderer::Library, 26, 0, 0},
            {ScreenRenderer::Sequence, s.page.load(), 1 + (s.voices.load() >> 1), 0},
            {ScreenRenderer::Session, s.page.load(), 1, 1},
        };
        for (const Choice& choice : choices) {
            s.page.store(choice.page);
            c.sequenceView.store(choice.sequenceView);
            if (choice.workflow) {
                c.library.workflowEnabled.store(1);
                c.library.workflowArea.store(6);
                c.library.workflowSequencePage.store(4 + 5 * (c.library.workflowSequencePage.load() & 0xFF));
            } else {
                c.library.workflowEnabled.store(0);
            }
            ASSERT_TRUE(zolt::mpc::takeScreenFrame(regions, *frame));
            ASSERT_EQ(frame->renderer, choice.renderer);
            zolt::mpc::drawScreenFrame(*screen, *frame);
            for (zolt::mpc::Color pixel : screen->pixels())
                ASSERT_TRUE(palette.count(pixel) == 1) << std::hex << pixel;
        }

        // Workflow mode over the sound pages, in whatever area and editor the
        // words name.
        c.library.workflowEnabled.store(1 + (seed & 0xFF));
        c.sequenceView.store(0);
        s.page.store(soundPage);
        ASSERT_TRUE(zolt::mpc::takeScreenFrame(regions, *frame));
        zolt::mpc::drawScreenFrame(*screen, *frame);
        for (zolt::mpc::Color pixel : screen->pixels())
            ASSERT_TRUE(palette.count(pixel) == 1) << std::hex << pixel;
    }
}

TEST(ScreenRandomRegions, SoundPagesDrawAnyPresetRecord)
{
    // The renderers also take snapshots filled by others (tools, tests): a
    // preset of random bytes (booleans kept valid) draws on every page.
    std::uint32_t seed = 0xC0FFEEu;
    auto state = std::make_unique<zolt::mpc::ScreenState>();
    auto screen = std::make_unique<zolt::mpc::Screen>();
    for (int round = 0; round < 40; ++round) {
        fillRandom(reinterpret_cast<unsigned char*>(&state->preset), sizeof(zolt::Preset), seed);
        state->preset.hardSync = (seed & 1) != 0;
        state->preset.arpEnabled = (seed & 2) != 0;
        state->preset.arpLatch = (seed & 4) != 0;
        state->preset.hybrid = (seed & 8) != 0;
        fillRandom(reinterpret_cast<unsigned char*>(state->wavetableMesh), sizeof state->wavetableMesh, seed);
        fillRandom(reinterpret_cast<unsigned char*>(state->wavetableTrace), sizeof state->wavetableTrace, seed);
        fillRandom(reinterpret_cast<unsigned char*>(&state->wavetablePosition), sizeof(float), seed);
        state->fmOperator = seed;
        state->oscEditor = seed >> 7;
        state->voices = seed >> 3;
        state->baseNote = static_cast<int>(seed);
        state->workflow.enabled = (seed & 16) != 0;
        state->workflow.area = seed % 11;
        state->workflow.type = seed % 7;
        state->workflow.slot = seed % 5;
        state->workflow.index = seed;
        state->workflow.assigned = (seed & 32) != 0;
        for (unsigned p = 0; p < zolt::mpc::pageCount; ++p) {
            state->page = static_cast<Page>(p);
            screen->render(*state);
            for (zolt::mpc::Color pixel : screen->pixels())
                ASSERT_TRUE(palette.count(pixel) == 1) << std::hex << pixel << " page " << p << " round " << round;
        }
    }
}

} // namespace
