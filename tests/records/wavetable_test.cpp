// The wavetable record, the built-in table, table reads and the acceptance
// rules of waves.bin and grains.bin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

#include "builtin_wavetable_gen.h"
#include "zolt/granular_bank.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_read.h"
#include "zolt/wavetable_bank.h"

namespace zolt {
namespace {

// Views any object as raw bytes, the form the acceptance functions and memcmp checks take.
const unsigned char* bytesOf(const void* p) {
    return static_cast<const unsigned char*>(p);
}

// Builds a table on the heap with the default header, writing fn(level, frame, sample) at level ×
// levelStride + frame × size + sample for every stored value.
std::unique_ptr<Wavetable> tableFrom(const std::function<float(unsigned level, unsigned frame, unsigned s)>& fn) {
    auto t = std::make_unique<Wavetable>();
    setDefaultWavetableHeader(*t);
    for (unsigned l = 0; l < Wavetable::levels; ++l)
        for (unsigned f = 0; f < Wavetable::frames; ++f)
            for (unsigned s = 0; s < Wavetable::size; ++s)
                t->data[l * Wavetable::levelStride + f * Wavetable::size + s] = fn(l, f, s);
    return t;
}

TEST(WavetableRecord, MagicsAppearReversedInTheFile) {
    auto t = std::make_unique<Wavetable>();
    setDefaultWavetableHeader(*t);
    // setDefaultWavetableHeader must put the table magic in the first eight bytes; the two bank
    // magics are compared through their in-memory bytes, so these expectations assume a
    // little-endian host.
    EXPECT_EQ(0, std::memcmp(bytesOf(t.get()), "1TWOVLAT", 8));
    std::uint64_t bank = wavetableBankMagic, grains = granularBankMagic;
    EXPECT_EQ(0, std::memcmp(&bank, "1KBOVLAT", 8));
    EXPECT_EQ(0, std::memcmp(&grains, "2NARGLAT", 8));
}

// The built-in table must pass the same validity check as a loaded one and keep its source fields
// and every reserved word as listed.
TEST(BuiltinWavetable, HeaderIsValidAndBuiltin) {
    const Wavetable& t = *builtinWavetable();
    EXPECT_TRUE(validWavetable(t));
    EXPECT_EQ(t.sourceFrames, 512u);
    EXPECT_EQ(t.sourceRate, 44100u);
    for (std::uint32_t r : t.reserved)
        EXPECT_EQ(r, 0u);
}

TEST(BuiltinWavetable, CompiledDataMatchesTheGeneratorAndTheCommittedSource) {
    auto fresh = std::make_unique<Wavetable>();
    // Pre-filling with 0xA5 makes any byte the generator leaves unwritten differ from the compiled
    // table.
    std::memset(fresh.get(), 0xA5, sizeof(Wavetable));
    tools::synthesizeBuiltinWavetable(*fresh);
    EXPECT_EQ(0, std::memcmp(fresh.get(), builtinWavetable(), sizeof(Wavetable)));

    // ZOLT_SOURCE_DIR must expand to a string literal, which is joined with the relative path at
    // compile time.
    std::ifstream in(ZOLT_SOURCE_DIR "/records/builtin_wavetable/builtin_wavetable_data.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream committed;
    committed << in.rdbuf();
    // The whole file text must equal what the generator emits for the fresh table, so editing
    // either the generator or the committed file alone fails here.
    EXPECT_TRUE(committed.str() == tools::builtinWavetableSource(*fresh))
        << "regenerate with zolt_make_builtin_wavetable records/builtin_wavetable/builtin_wavetable_data.cpp";
}

// Cosine and sine amplitude of harmonic h of one stored cycle.
std::pair<double, double> harmonic(const Wavetable& t, unsigned level, unsigned frame, unsigned h) {
    double a = 0, b = 0;
    for (unsigned n = 0; n < Wavetable::size; ++n) {
        const double y = t.at(level, frame, n);
        // Projects one cycle onto cos and sin of harmonic h; the 2 / size scale turns the sums
        // into amplitudes, so A·sin of harmonic h gives (0, A).
        const double w = 2.0 * std::numbers::pi * h * n / Wavetable::size;
        a += y * std::cos(w);
        b += y * std::sin(w);
    }
    return {a * 2.0 / Wavetable::size, b * 2.0 / Wavetable::size};
}

TEST(BuiltinWavetable, FramesCarryTheListedHarmonics) {
    const Wavetable& t = *builtinWavetable();
    struct Case {
        unsigned frame, h;
        double cosine, sine;
    };
    // Each case gives frame, harmonic and expected cosine and sine amplitude, rounded to at most
    // four places, hence the 6e-5 tolerance; zero entries check harmonics a frame must lack.
    const Case cases[] = {
        {0, 1, 0, 0.9},       {0, 2, 0, 0},         {1, 1, 0, 0.7389},    {1, 3, 0, -0.7389 / 9},
        {1, 2, 0, 0},         {2, 1, 0, -0.4993},   {2, 7, 0, -0.4993 / 7}, {3, 1, 0, 0.9717},
        {3, 4, 0, 0},         {4, 1, 0, 0.1112},    {4, 3, 0, 0.2739},    {4, 9, 0, 0.0002},
        {5, 1, 0, 0.532},     {5, 2, 0, 0.3724},    {5, 3, 0, 0.2128},    {5, 4, 0, 0},
        {6, 1, 0.3094, 0.2248}, {6, 2, 0.0956, 0.2943}, {6, 5, 0, 0},     {6, 10, 0, 0},
        {7, 1, 0, 0.2101},    {7, 2, 0, 0.0286},    {7, 8, 0, 0.1358},    {7, 18, 0, 0.0002},
    };
    for (const Case& c : cases) {
        const auto [a, b] = harmonic(t, 0, c.frame, c.h);
        EXPECT_NEAR(a, c.cosine, 6e-5) << "frame " << c.frame << " harmonic " << c.h;
        EXPECT_NEAR(b, c.sine, 6e-5) << "frame " << c.frame << " harmonic " << c.h;
    }
    for (unsigned f = 0; f < Wavetable::frames; ++f) {
        // Every frame of level 0 is expected to peak at exactly 0.9 in absolute value.
        float peak = 0;
        for (unsigned s = 0; s < Wavetable::size; ++s)
            peak = std::max(peak, std::fabs(t.at(0, f, s)));
        EXPECT_NEAR(peak, 0.9f, 1e-6f) << "frame " << f;
        // Each level keeps exactly harmonics 1 .. 32 >> L, at level 0's amplitude.
        for (unsigned l = 1; l < Wavetable::levels; ++l) {
            // Level 2, for example, keeps harmonics up to 32 >> 2 = 8, so harmonic 8 must match
            // level 0 and harmonic 9 must be absent.
            const unsigned top = Wavetable::maxHarmonic >> l;
            for (unsigned h : {top, top + 1}) {
                const auto [a0, b0] = harmonic(t, 0, f, h);
                const auto [a, b] = harmonic(t, l, f, h);
                // Comparing against level 0 rather than fixed numbers checks every frame with the
                // tight 1e-6 tolerance.
                const double expectA = h <= top ? a0 : 0.0, expectB = h <= top ? b0 : 0.0;
                EXPECT_NEAR(a, expectA, 1e-6) << "frame " << f << " level " << l << " h " << h;
                EXPECT_NEAR(b, expectB, 1e-6) << "frame " << f << " level " << l << " h " << h;
            }
        }
    }
}

TEST(SampleWavetable, LevelChoiceAndBlendAt48k) {
    // Every level holds its own constant: (L + 1) / 10.
    auto t = tableFrom([](unsigned l, unsigned, unsigned) { return 0.1f * static_cast<float>(l + 1); });
    struct Case {
        float hz, expected;
    };
    // The expected values follow weight = 2·hz / edge − 1 between adjacent levels, with level 0's
    // edge at 675 Hz and doubling per level: 500 Hz gives 1000 / 675 − 1 ≈ 0.481, so 0.1 + 0.1 ·
    // 0.481 ≈ 0.148, while 300 Hz gives a negative weight that stays on level 0, and NaN also
    // reads level 0.
    const Case cases[] = {
        {300.0f, 0.1f},                         // level 0 only: edge 675, t = 0
        {500.0f, 0.1f + 0.1f * (1000.0f / 675.0f - 1.0f)},   // levels 0 and 1, t = 0.48
        {1000.0f, 0.2f + 0.1f * (2000.0f / 1350.0f - 1.0f)}, // levels 1 and 2, t = 0.48
        {675.0f, 0.2f},                         // top of level 0's octave: all level 1
        {20000.0f, 0.6f},                       // level 5
        {std::numeric_limits<float>::quiet_NaN(), 0.1f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sampleWavetable(*t, 0.3f, 0.2f, c.hz, 48000.0f), c.expected, 1e-6f) << c.hz << " Hz";
}

TEST(SampleWavetable, FrameAndSampleInterpolation) {
    // Level 0 value encodes frame and sample: frame x 1000 + sample, scaled.
    auto t = tableFrom([](unsigned l, unsigned f, unsigned s) {
        // Dividing by 8192 keeps every value below 1, since the largest is 7 × 1000 + 511 = 7511,
        // and the at helper multiplies it back.
        return l == 0 ? (static_cast<float>(f) * 1000.0f + static_cast<float>(s)) / 8192.0f : 0.0f;
    });
    // At 100 Hz only level 0 is read, so the encoded values come back unblended across levels.
    auto at = [&](float phase, float position) { return 8192.0f * sampleWavetable(*t, phase, position, 100.0f, 48000.0f); };
    EXPECT_NEAR(at(0.0f, 1.0f), 7000.0f, 1e-3f);          // frame 7 alone
    EXPECT_NEAR(at(0.0f, 2.0f), 7000.0f, 1e-3f);          // clamped
    EXPECT_NEAR(at(0.0f, -1.0f), 0.0f, 1e-3f);
    // Position spreads over frames 0 to 7, so 0.5 lands on frame 3.5 and averages 3000 and 4000.
    EXPECT_NEAR(at(0.0f, 0.5f), 3500.0f, 1e-3f);          // frames 3 and 4 equally
    EXPECT_NEAR(at(10.5f / 512.0f, 0.0f), 10.5f, 1e-3f);   // half way between samples 10 and 11
    // Phase 0.999: x = 511.488, between sample 511 and sample 0 of the same frame.
    const float sp = 0.999f * 512.0f - 511.0f;
    EXPECT_NEAR(at(0.999f, 1.0f), 7000.0f + 511.0f * (1.0f - sp), 2e-2f);
    EXPECT_NEAR(at(1.25f, 0.0f), at(0.25f, 0.0f), 1e-3f);  // the cycle repeats
}

TEST(ValidWavetable, RejectsEachBrokenField) {
    // One sample at −1.0005 shows values just past ±1 are accepted, while the ±1.01 breakers below
    // are refused.
    auto good = tableFrom([](unsigned, unsigned, unsigned s) { return s == 7 ? -1.0005f : 0.5f; });
    EXPECT_TRUE(validWavetable(*good));
    const std::function<void(Wavetable&)> breakers[] = {
        [](Wavetable& t) { t.magic ^= 1; },
        [](Wavetable& t) { t.version = 2; },
        [](Wavetable& t) { t.frameCount = 7; },
        [](Wavetable& t) { t.data[100] = 1.01f; },
        [](Wavetable& t) { t.data[Wavetable::count - 1] = -1.01f; },
        [](Wavetable& t) { t.data[5000] = std::numeric_limits<float>::quiet_NaN(); },
        [](Wavetable& t) { t.data[0] = std::numeric_limits<float>::infinity(); },
    };
    for (std::size_t i = 0; i < std::size(breakers); ++i) {
        // Each breaker works on a fresh copy of the good table so exactly one field is wrong per
        // check.
        auto t = std::make_unique<Wavetable>(*good);
        breakers[i](*t);
        EXPECT_FALSE(validWavetable(*t)) << "breaker " << i;
    }
    auto other = std::make_unique<Wavetable>(*good);
    other->sourceFrames = 99;
    other->sourceRate = 0;
    other->reserved[3] = 7;
    EXPECT_TRUE(validWavetable(*other));  // other header fields are not checked
}

// Builds a bank image with count slots in use: slot 0 has only a name, and each slot i from 1 is
// stored in tables[i − 1] under a name of nameBytes − 1 characters, the longest that keeps the
// terminating zero the earlier memset left.
std::unique_ptr<WavetableBank> goodWaves(std::uint32_t count) {
    auto b = std::make_unique<WavetableBank>();
    std::memset(b.get(), 0, sizeof(WavetableBank));
    b->magic = wavetableBankMagic;
    b->count = count;
    std::strcpy(b->names[0], "FACTORY");
    // Every table, used or not, gets a valid header, while unused tables keep all-zero data.
    for (auto& t : b->tables)
        setDefaultWavetableHeader(t);
    for (std::uint32_t i = 1; i < count; ++i) {
        std::memset(b->names[i], 'x', WavetableBank::nameBytes - 1);
        std::memcpy(&b->tables[i - 1], builtinWavetable(), sizeof(Wavetable));
    }
    return b;
}

TEST(WavetableBankAcceptance, AcceptsGoodImagesAndRejectsEachBadField) {
    auto base = goodWaves(3);
    EXPECT_TRUE(acceptWavetableBank(bytesOf(base.get()), sizeof(WavetableBank)));
    EXPECT_EQ(wavetableBankCount(bytesOf(base.get())), 3u);
    EXPECT_TRUE(acceptWavetableBank(bytesOf(goodWaves(1).get()), sizeof(WavetableBank)));
    // Counts 1 and 41 pass while 42 is refused below, so 41 is the largest accepted count.
    EXPECT_TRUE(acceptWavetableBank(bytesOf(goodWaves(41).get()), sizeof(WavetableBank)));

    // Unused slots are not looked at.
    auto unused = goodWaves(3);
    // tables[5] holds slot 6 and names[6] is slot 6, both past count 3.
    unused->tables[5].data[0] = 5.0f;
    unused->tables[5].magic = 0;
    unused->names[6][23] = 'x';
    EXPECT_TRUE(acceptWavetableBank(bytesOf(unused.get()), sizeof(WavetableBank)));

    // Alignment is not assumed.
    std::vector<unsigned char> shifted(sizeof(WavetableBank) + 1);
    // Copying to an odd address makes every multi-byte field misaligned.
    std::memcpy(shifted.data() + 1, base.get(), sizeof(WavetableBank));
    EXPECT_TRUE(acceptWavetableBank(shifted.data() + 1, sizeof(WavetableBank)));

    // The size must be exactly sizeof(WavetableBank); one byte short is refused, as is a null
    // image.
    EXPECT_FALSE(acceptWavetableBank(bytesOf(base.get()), sizeof(WavetableBank) - 1));
    EXPECT_FALSE(acceptWavetableBank(nullptr, sizeof(WavetableBank)));
    // Name slots 1 and 2 are counted, so the same stray byte that slot 6 got above is refused
    // here; tables[0] and tables[1] are the stored tables of slots 1 and 2.
    const std::function<void(WavetableBank&)> breakers[] = {
        [](WavetableBank& b) { b.magic = wavetableMagic; },
        [](WavetableBank& b) { b.count = 0; },
        [](WavetableBank& b) { b.count = 42; },
        [](WavetableBank& b) { b.names[2][23] = 'x'; },
        [](WavetableBank& b) { b.names[1][23] = 'x'; },
        [](WavetableBank& b) { b.tables[1].data[4096 * 5 + 3] = 1.01f; },  // slot 2, level 5
        [](WavetableBank& b) { b.tables[0].version = 0; },
        [](WavetableBank& b) { b.tables[1].frameCount = 0; },
        [](WavetableBank& b) { b.tables[1].magic = 0; },
    };
    for (std::size_t i = 0; i < std::size(breakers); ++i) {
        auto b = goodWaves(3);
        breakers[i](*b);
        EXPECT_FALSE(acceptWavetableBank(bytesOf(b.get()), sizeof(WavetableBank))) << "breaker " << i;
    }
}

// Packs count samples back to back in one pool: slot i has 1000 + i frames at 44100 Hz starting
// where slot i − 1 ended, so slot 1 starts at 1000 and slot 2 at 2001; samples alternate −1 and
// 1.0005, both accepted.
std::unique_ptr<GranularBank> goodGrains(std::uint32_t count) {
    auto g = std::make_unique<GranularBank>();
    std::memset(g.get(), 0, sizeof(GranularBank));
    g->magic = granularBankMagic;
    g->count = count;
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        g->frames[i] = 1000 + i;
        g->rates[i] = 44100;
        g->offsets[i] = offset;
        for (std::uint32_t k = 0; k < g->frames[i]; ++k)
            g->samples[offset + k] = k % 2 ? 1.0005f : -1.0f;
        offset += g->frames[i];
    }
    return g;
}

TEST(GranularBankAcceptance, AcceptsGoodImagesAndRejectsEachBadField) {
    auto base = goodGrains(3);
    EXPECT_TRUE(acceptGranularBank(bytesOf(base.get()), sizeof(GranularBank), 3));
    // The third argument is the count the granular image must match.
    EXPECT_FALSE(acceptGranularBank(bytesOf(base.get()), sizeof(GranularBank), 4));  // waves.bin disagrees
    // The size must match exactly; one extra byte is refused.
    EXPECT_FALSE(acceptGranularBank(bytesOf(base.get()), sizeof(GranularBank) + 1, 3));

    auto edges = goodGrains(2);
    // These edges must pass: a slot of capacity frames ending exactly at the pool end, 2 frames,
    // and rates of exactly 8000 and 192000 Hz; the breakers below refuse 1 frame, capacity + 1,
    // 7999 and 192001.
    edges->frames[1] = GranularBank::capacity;
    edges->offsets[1] = GranularBank::poolCapacity - GranularBank::capacity;  // ends exactly at the pool end
    edges->rates[0] = 8000;
    edges->rates[1] = 192000;
    edges->frames[0] = 2;
    edges->count = 2;
    EXPECT_TRUE(acceptGranularBank(bytesOf(edges.get()), sizeof(GranularBank), 2));

    // sample() points into the pool at the slot's offset and converts its integer rate to float.
    const GrainSample s = base->sample(1);
    EXPECT_EQ(s.data, base->samples + 1000);
    EXPECT_EQ(s.frames, 1001u);
    EXPECT_EQ(s.rate, 44100.0f);

    // offsets[2] = poolCapacity − 1000 leaves room for only 1000 of slot 2's 1002 frames.
    const std::function<void(GranularBank&)> breakers[] = {
        [](GranularBank& g) { g.magic = wavetableBankMagic; },
        [](GranularBank& g) { g.count = 0; },
        [](GranularBank& g) { g.count = 42; },
        [](GranularBank& g) { g.frames[2] = 1; },
        [](GranularBank& g) { g.frames[0] = GranularBank::capacity + 1; },
        [](GranularBank& g) { g.rates[1] = 7999; },
        [](GranularBank& g) { g.rates[2] = 192001; },
        [](GranularBank& g) { g.offsets[2] = GranularBank::poolCapacity - 1000; },
        [](GranularBank& g) { g.offsets[1] = 0xFFFFFFFFu; },  // offset + frames wraps in 32 bits
        [](GranularBank& g) { g.samples[g.offsets[2] + 500] = 1.01f; },
        [](GranularBank& g) { g.samples[g.offsets[0]] = std::numeric_limits<float>::quiet_NaN(); },
        [](GranularBank& g) { g.samples[g.offsets[1] + 1000] = -std::numeric_limits<float>::infinity(); },
    };
    for (std::size_t i = 0; i < std::size(breakers); ++i) {
        auto g = goodGrains(3);
        breakers[i](*g);
        // The image's own count is passed, so the count 0 and 42 breakers are refused by the
        // bank's range check, not by a mismatch.
        EXPECT_FALSE(acceptGranularBank(bytesOf(g.get()), sizeof(GranularBank), g->count)) << "breaker " << i;
    }
    // Slots beyond count are not looked at.
    auto unused = goodGrains(3);
    // frames[3] and offsets[4] belong to slots 3 and 4, past count 3.
    unused->frames[3] = 0;
    unused->offsets[4] = 0xFFFFFFFFu;
    EXPECT_TRUE(acceptGranularBank(bytesOf(unused.get()), sizeof(GranularBank), 3));
}

// A slot the watcher appends while the host runs is checked on its own,
// through the same rule as the whole file, and handed over as read.
TEST(GranularBankAcceptance, AnAppendedSlotIsTakenOnlyOnceCountedAndWhenItPasses) {
    auto g = goodGrains(4);
    // Four slots are written but only three counted, as when a slot is appended before count is
    // raised.
    g->count = 3;
    GrainSample taken{};
    EXPECT_TRUE(checkedGrainSlot(*g, 2, taken));
    EXPECT_EQ(taken.data, g->samples + g->offsets[2]);
    EXPECT_EQ(taken.frames, g->frames[2]);
    EXPECT_EQ(taken.rate, static_cast<float>(g->rates[2]));
    EXPECT_FALSE(checkedGrainSlot(*g, 3, taken)) << "written but not yet counted";
    g->count = 4;
    EXPECT_TRUE(checkedGrainSlot(*g, 3, taken));
    g->count = 45;
    EXPECT_FALSE(checkedGrainSlot(*g, 41, taken)) << "beyond the bank whatever the count says";

    const std::function<void(GranularBank&)> breakers[] = {
        [](GranularBank& b) { b.frames[3] = 1; },
        [](GranularBank& b) { b.frames[3] = GranularBank::capacity + 1; },
        [](GranularBank& b) { b.rates[3] = 0; },
        [](GranularBank& b) { b.rates[3] = 192001; },
        [](GranularBank& b) { b.offsets[3] = GranularBank::poolCapacity - 1000; },
        [](GranularBank& b) { b.offsets[3] = 0xFFFFFFFFu; },  // wraps in 32 bits
        [](GranularBank& b) { b.samples[b.offsets[3] + 7] = std::numeric_limits<float>::quiet_NaN(); },
        [](GranularBank& b) { b.samples[b.offsets[3] + b.frames[3] - 1] = -1.01f; },
    };
    for (std::size_t i = 0; i < std::size(breakers); ++i) {
        auto b = goodGrains(4);
        breakers[i](*b);
        // Starts with a null pointer, so any write by a refused check would show.
        GrainSample untouched{nullptr, 0, 1.0f};
        EXPECT_FALSE(checkedGrainSlot(*b, 3, untouched)) << "breaker " << i;
        EXPECT_EQ(untouched.data, nullptr) << "a refused slot hands nothing over";
        // Slot 2 is untouched by every breaker, so it must still pass on the same broken bank.
        EXPECT_TRUE(checkedGrainSlot(*b, 2, untouched)) << "the other slots stay usable";
    }

    // The engine's copy: every counted slot, and slot 0 for one beyond.
    const GrainSlotTable table = grainSlotsOf(*goodGrains(3));
    EXPECT_EQ(table.count, 3u);
    EXPECT_EQ(table.sample(2).frames, table.slots[2].frames);
    EXPECT_EQ(table.sample(3).data, table.slots[0].data);
}

// The same for a table slot of waves.bin.
TEST(WavetableBankAcceptance, AnAppendedTableIsTakenOnlyOnceCountedAndWhenItPasses) {
    auto bank = std::make_unique<WavetableBank>();
    auto grains = std::make_unique<GranularBank>();
    // startBanks initialises both images before the slots are filled by hand.
    startBanks(*bank, *grains);
    // Slots 1 to 3 are written but count stays 3, so slot 3 is present yet uncounted; slot n lives
    // in tables[n − 1].
    for (std::uint32_t slot = 1; slot <= 3; ++slot) {
        std::snprintf(bank->names[slot], WavetableBank::nameBytes, "ENTRY-%u", slot);
        std::memcpy(&bank->tables[slot - 1], builtinWavetable(), sizeof(Wavetable));
    }
    bank->count = 3;
    EXPECT_EQ(checkedWavetableSlot(*bank, 2), &bank->tables[1]);
    EXPECT_EQ(checkedWavetableSlot(*bank, 0), nullptr) << "slot 0 is the built-in table, never stored";
    EXPECT_EQ(checkedWavetableSlot(*bank, 3), nullptr) << "written but not yet counted";
    bank->count = 4;
    EXPECT_EQ(checkedWavetableSlot(*bank, 3), &bank->tables[2]);
    bank->count = 45;
    EXPECT_EQ(checkedWavetableSlot(*bank, 41), nullptr);
    // Restoring count 4 makes slot 3 counted in every copy the breakers take.
    bank->count = 4;

    const std::function<void(WavetableBank&)> breakers[] = {
        [](WavetableBank& b) { std::memset(b.names[3], 'A', WavetableBank::nameBytes); },
        [](WavetableBank& b) { b.tables[2].magic = 0; },
        [](WavetableBank& b) { b.tables[2].version = 2; },
        [](WavetableBank& b) { b.tables[2].data[Wavetable::count - 1] = std::numeric_limits<float>::infinity(); },
    };
    for (std::size_t i = 0; i < std::size(breakers); ++i) {
        auto broken = std::make_unique<WavetableBank>(*bank);
        breakers[i](*broken);
        EXPECT_EQ(checkedWavetableSlot(*broken, 3), nullptr) << "breaker " << i;
        // Slot 2 shares none of the broken fields, so it must still be returned.
        EXPECT_NE(checkedWavetableSlot(*broken, 2), nullptr) << "the other slots stay usable";
    }
}

} // namespace
} // namespace zolt
