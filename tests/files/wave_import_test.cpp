// WAV decoding and the wavetable import.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "support/wave_images.h"
#include "zolt/wave_import.h"

namespace zolt {
namespace {

using namespace zolt::test;

// An image paired with what decoding it must give. A rate of 0 means 44100 is expected.
struct DecodeCase {
    const char* what;
    Bytes bytes;
    const char* error;                    // nullptr: decodes
    std::vector<float> expected = {};     // first mono values, when given
    std::uint32_t rate = 0;               // when non-zero
};

// Gives -1000, -900, -800 and so on, so a 16-bit mono image decodes first to -1000, -900 and -800,
// each over 32768.
std::vector<int> ramp16(std::size_t n) {
    std::vector<int> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(static_cast<int>(i * 100) - 1000);
    return v;
}

// Holds frames x channels interleaved values. In stereo the first frame is (-1000, -900), whose
// mean is -950.
Bytes plain16(std::size_t frames, std::uint32_t channels = 1, std::uint32_t rate = 44100) {
    return riff({chunk("fmt ", fmtBody(1, channels, rate, 16)), chunk("data", pcm16(ramp16(frames * channels)))});
}

// Builds a file of exactly total bytes: the 44-byte plain layout plus total - 44 data bytes
// counting up from 0 modulo 256. The first two bytes therefore decode to -1 and -127/128.
Bytes sizedFile(std::size_t total) {
    // An 8-bit mono file of exactly `total` bytes.
    Bytes v(total - 44);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return riff({chunk("fmt ", fmtBody(1, 1, 44100, 8)), chunk("data", v)});
}

// Limits are tested at their edges: the file may be at most 8388608 bytes, the rate 8000 to
// 192000, and there must be at least 32 frames. Block align must match the frame size, so 4 is
// refused for 16-bit mono, and float samples may be at most 16 in size. A declared RIFF size of
// 0xFFFFFFF8 plus its 8-byte header wraps to 0 in 32 bits and must still be refused.
std::vector<DecodeCase> decodeCases() {
    // The format chunk is 8 + 16 = 24 bytes and the data chunk is 8 + 80 = 88 bytes. With the
    // 4-byte WAVE tag the true RIFF size is 116, so 4 + 24 + 88 + 1 is one byte past the file.
    const Bytes fmt16 = chunk("fmt ", fmtBody(1, 1, 44100, 16));
    const Bytes data16 = chunk("data", pcm16(ramp16(40)));
    const std::vector<float> ramp = {-1000 / 32768.0f, -900 / 32768.0f, -800 / 32768.0f};
    Bytes oddData = chunk("data", pcm8(repeatTo<int>({0, 255}, 33)), false);  // 33 bytes, no pad
    // An 8-bit value v decodes to (v - 128) / 128, so 255 gives 0.9921875. 24-bit and 32-bit
    // values are divided by 2^23 and 2^31, where 2147483647 / 2^31 rounds to 1.0f. Stereo frames
    // decode to the mean of their two values, so 32767 and -32768 give -0.5 / 32768. Constant
    // 8-bit 128, a float 9e-7 throughout and stereo pairs that cancel all count as silent.
    std::vector<DecodeCase> c = {
        {"43 bytes", Bytes(43, 0), "RIFF_WAVE_REQUIRED_MAX_8_MIB"},
        {"RIFX", [] { Bytes b = plain16(40); b[3] = 'X'; return b; }(), "RIFF_WAVE_REQUIRED_MAX_8_MIB"},
        {"WAVX", [] { Bytes b = plain16(40); b[11] = 'X'; return b; }(), "RIFF_WAVE_REQUIRED_MAX_8_MIB"},
        {"8 MiB + 1", sizedFile(8388609), "RIFF_WAVE_REQUIRED_MAX_8_MIB"},
        {"exactly 8 MiB", sizedFile(8388608), nullptr, {-1.0f, -127 / 128.0f}},
        {"RIFF size 3", riff({fmt16, data16}, 3), "TRUNCATED_RIFF"},
        {"RIFF size past the file", riff({fmt16, data16}, 4 + 24 + 88 + 1), "TRUNCATED_RIFF"},
        {"RIFF size 2^32-1", riff({fmt16, data16}, 0xFFFFFFFFll), "TRUNCATED_RIFF"},
        {"RIFF size 2^32-8 (size+8 wraps to 0)", riff({fmt16, data16}, 0xFFFFFFF8ll), "TRUNCATED_RIFF"},
        {"chunk past the RIFF end", riff({fmt16, rawChunk("data", 81, pcm16(ramp16(40)))}, -1),
         "TRUNCATED_CHUNK"},
        {"chunk size near 2^32", riff({fmt16, rawChunk("LIST", 0xFFFFFFF8u), data16}), "TRUNCATED_CHUNK"},
        {"partial chunk header at the RIFF end", riff({fmt16, data16, Bytes{'J', 'U', 'N', 'K'}}),
         "TRUNCATED_CHUNK"},
        {"bytes after the RIFF end are ignored",
         [&] { Bytes b = riff({fmt16, data16}); b.insert(b.end(), {'J', 'U', 'N', 'K', 1, 2}); return b; }(),
         nullptr, ramp},
        {"second fmt", riff({fmt16, fmt16, data16}), "INVALID_FORMAT_CHUNK"},
        {"fmt of 14 bytes", riff({chunk("fmt ", [] { Bytes b = fmtBody(1, 1, 44100, 16); b.resize(14); return b; }()), data16}),
         "INVALID_FORMAT_CHUNK"},
        {"extensible, foreign sub-format",
         riff({chunk("fmt ", extensibleBody(1, 1, 44100, 16, 22, Bytes(12, 0x42))), data16}),
         "UNSUPPORTED_EXTENSIBLE_FORMAT"},
        {"extensible PCM", riff({chunk("fmt ", extensibleBody(1, 1, 44100, 16)), data16}), nullptr, ramp},
        {"extensible float", riff({chunk("fmt ", extensibleBody(3, 1, 48000, 32)), chunk("data", float32(repeatTo<float>({0.25f, -3.0f}, 32)))}),
         nullptr, {0.25f, -3.0f}, 48000},
        {"extensible, extension size 20",
         riff({chunk("fmt ", extensibleBody(1, 1, 44100, 16, 20)), data16}), "PCM_OR_FLOAT32_REQUIRED"},
        {"extensible tag in an 18-byte chunk",
         riff({chunk("fmt ", [] { Bytes b = fmtBody(0xFFFE, 1, 44100, 16); put16(b, 0); return b; }()), data16}),
         "PCM_OR_FLOAT32_REQUIRED"},
        {"second data", riff({fmt16, data16, data16}), "DUPLICATE_DATA"},
        {"odd last chunk ends at the RIFF end without pad",
         riff({chunk("fmt ", fmtBody(1, 1, 44100, 8)), oddData}), nullptr, {-1.0f, 127 / 128.0f}},
        {"odd chunk padded before data", riff({fmt16, chunk("LIST", Bytes{1, 2, 3}), data16}), nullptr, ramp},
        {"no fmt", riff({data16}), "INVALID_WAVE_LAYOUT"},
        {"no data", riff({fmt16, chunk("LIST", Bytes(8, 1))}), "INVALID_WAVE_LAYOUT"},
        {"zero channels", riff({chunk("fmt ", fmtBody(1, 0, 44100, 16, 2)), data16}), "INVALID_WAVE_LAYOUT"},
        {"three channels", riff({chunk("fmt ", fmtBody(1, 3, 44100, 16)), chunk("data", pcm16(ramp16(96)))}),
         "INVALID_WAVE_LAYOUT"},
        {"rate 7999", plain16(40, 1, 7999), "INVALID_WAVE_LAYOUT"},
        {"rate 8000", plain16(40, 1, 8000), nullptr, ramp, 8000},
        {"rate 192000", plain16(40, 1, 192000), nullptr, ramp, 192000},
        {"rate 192001", plain16(40, 1, 192001), "INVALID_WAVE_LAYOUT"},
        {"block align 0", riff({chunk("fmt ", fmtBody(1, 1, 44100, 16, 0)), data16}), "INVALID_WAVE_LAYOUT"},
        {"block align 4 for 16-bit mono", riff({chunk("fmt ", fmtBody(1, 1, 44100, 16, 4)), data16}),
         "INVALID_WAVE_LAYOUT"},
        {"data not whole blocks", riff({fmt16, chunk("data", Bytes(81, 1))}), "INVALID_WAVE_LAYOUT"},
        {"empty data", riff({fmt16, chunk("data", {})}), "INVALID_WAVE_LAYOUT"},
        {"20-bit PCM", riff({chunk("fmt ", fmtBody(1, 2, 44100, 20)), chunk("data", Bytes(5 * 40, 1))}),
         "PCM_OR_FLOAT32_REQUIRED"},
        {"64-bit float", riff({chunk("fmt ", fmtBody(3, 1, 44100, 64)), chunk("data", Bytes(8 * 40, 0))}),
         "PCM_OR_FLOAT32_REQUIRED"},
        {"16-bit float tag", riff({chunk("fmt ", fmtBody(3, 1, 44100, 16)), data16}), "PCM_OR_FLOAT32_REQUIRED"},
        {"ADPCM tag", riff({chunk("fmt ", fmtBody(2, 1, 44100, 16)), data16}), "PCM_OR_FLOAT32_REQUIRED"},
        {"stereo 31 frames", plain16(31, 2), "AT_LEAST_32_SAMPLES_REQUIRED"},
        {"stereo 32 frames", plain16(32, 2), nullptr, {-950 / 32768.0f, -750 / 32768.0f}},
        {"float 20.0", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", float32(repeatTo<float>({0.1f, 20.0f}, 32)))}),
         "NONFINITE_OR_EXCESSIVE_FLOAT_AUDIO"},
        {"float NaN", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", float32(repeatTo<float>({0.1f, std::numeric_limits<float>::quiet_NaN()}, 32)))}),
         "NONFINITE_OR_EXCESSIVE_FLOAT_AUDIO"},
        {"float -infinity", riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), chunk("data", float32(repeatTo<float>({0.1f, -std::numeric_limits<float>::infinity()}, 64)))}),
         "NONFINITE_OR_EXCESSIVE_FLOAT_AUDIO"},
        {"float exactly 16", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", float32(repeatTo<float>({16.0f, -16.0f, 3.0f}, 32)))}),
         nullptr, {16.0f, -16.0f, 3.0f}},
        {"8-bit constant 128", riff({chunk("fmt ", fmtBody(1, 1, 44100, 8)), chunk("data", pcm8(std::vector<int>(64, 128)))}),
         "SILENT_AUDIO"},
        {"float below 1e-6", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", float32(std::vector<float>(32, 9e-7f)))}),
         "SILENT_AUDIO"},
        {"stereo cancelling to silence", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", pcm16(repeatTo<int>({1000, -1000}, 64)))}),
         "SILENT_AUDIO"},
        {"8-bit values", riff({chunk("fmt ", fmtBody(1, 1, 22050, 8)), chunk("data", pcm8(repeatTo<int>({0, 64, 128, 192, 255}, 35)))}),
         nullptr, {-1.0f, -0.5f, 0.0f, 0.5f, 0.9921875f}, 22050},
        {"24-bit extremes", riff({chunk("fmt ", fmtBody(1, 1, 44100, 24)), chunk("data", pcm24(repeatTo<int>({8388607, -8388608, -1, 1}, 32)))}),
         nullptr, {8388607 / 8388608.0f, -1.0f, -1 / 8388608.0f, 1 / 8388608.0f}},
        {"32-bit extremes", riff({chunk("fmt ", fmtBody(1, 1, 44100, 32)), chunk("data", pcm32(repeatTo<long long>({2147483647ll, -2147483648ll, 65536}, 32)))}),
         nullptr, {1.0f, -1.0f, 65536 / 2147483648.0f}},
        {"16-bit stereo averaged", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", pcm16(repeatTo<int>({32767, -32768, 16384, 0}, 64)))}),
         nullptr, {-0.5f / 32768.0f, 0.25f}},
    };
    return c;
}

// Each case decodes into fresh outputs. A success must give at least 32 mono values, the expected
// rate and, when listed, the expected leading values.
TEST(DecodeWave, TableOfImages) {
    for (const DecodeCase& c : decodeCases()) {
        std::vector<float> mono;
        std::uint32_t rate = 0;
        std::string error;
        const bool ok = decodeWave(c.bytes, mono, rate, error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what << ": " << error;
        EXPECT_GE(mono.size(), 32u) << c.what;
        EXPECT_EQ(rate, c.rate ? c.rate : 44100u) << c.what;
        ASSERT_GE(mono.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << c.what << " value " << i;
    }
}

TEST(DecodeWave, ExtensiblePcmDecodesLikePlainPcm) {
    // The same 24-bit data, 100 interleaved values or 50 stereo frames, placed under a plain
    // format chunk and under an extensible one.
    const Bytes data = chunk("data", pcm24(ramp16(2 * 50)));
    const Bytes plain = riff({chunk("fmt ", fmtBody(1, 2, 96000, 24)), data});
    const Bytes extensible = riff({chunk("fmt ", extensibleBody(1, 2, 96000, 24)), data});
    std::vector<float> a, b;
    std::uint32_t ra = 0, rb = 0;
    std::string e;
    ASSERT_TRUE(decodeWave(plain, a, ra, e)) << e;
    ASSERT_TRUE(decodeWave(extensible, b, rb, e)) << e;
    EXPECT_EQ(a, b);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a.size(), 50u);
}

TEST(ImportWavetable, SingleCycleBecomesEightIdenticalFrames) {
    // One cycle of a two-harmonic wave, 600 frames long.
    std::vector<float> cycle(600);
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * i / 600.0;
        cycle[i] = static_cast<float>(0.5 * std::sin(w) + 0.2 * std::sin(2 * w));
    }
    auto table = std::make_unique<Wavetable>();
    std::string error;
    // 600 source frames at 48000 Hz. The origin mark, the source frame count and the source rate
    // are all stored in the table.
    ASSERT_TRUE(importWavetable(mono16(cycle, 48000), *table, error)) << error;
    EXPECT_TRUE(validWavetable(*table));
    EXPECT_EQ(table->reserved[0], wavetableOriginSingleCycle);
    EXPECT_EQ(table->sourceFrames, 600u);
    EXPECT_EQ(table->sourceRate, 48000u);
    // Each level holds frames of 512 samples, 4096 floats per level. A single cycle must fill
    // every frame of a level with frame 0's samples.
    for (unsigned l = 0; l < Wavetable::levels; ++l)
        for (unsigned f = 1; f < Wavetable::frames; ++f)
            EXPECT_EQ(0, std::memcmp(&table->data[l * 4096 + f * 512], &table->data[l * 4096], 512 * sizeof(float)));
    // Both level 0's first frame and the whole table must peak at 0.9, so the cycle is scaled to
    // that peak and no level goes above it.
    float peak = 0, largest = 0;
    for (unsigned s = 0; s < 512; ++s)
        peak = std::max(peak, std::fabs(table->at(0, 0, s)));
    for (float v : table->data)
        largest = std::max(largest, std::fabs(v));
    EXPECT_NEAR(peak, 0.9f, 1e-4f);
    EXPECT_NEAR(largest, 0.9f, 1e-6f);
    // The cycle keeps its shape: the second harmonic is 0.4 of the first.
    double h1 = 0, h2 = 0, h2Level5 = 0;
    for (unsigned s = 0; s < 512; ++s) {
        h1 += table->at(0, 0, s) * std::sin(2 * std::numbers::pi * s / 512);
        h2 += table->at(0, 0, s) * std::sin(2 * std::numbers::pi * 2 * s / 512);
        h2Level5 += table->at(5, 0, s) * std::sin(2 * std::numbers::pi * 2 * s / 512);
    }
    EXPECT_NEAR(h2 / h1, 0.4, 2e-3);
    EXPECT_NEAR(h2Level5 / h1, 0.0, 1e-6);  // level 5 keeps the first harmonic only
}

TEST(ImportWavetable, SteadySineGivesItsPeriodInEveryFrame) {
    const std::vector<float> tone = sine(220.0, 44100.0, 5 * 44100);
    std::vector<float> mono;
    std::uint32_t rate = 0;
    std::string error;
    // The periods are measured on the decoded mono values, the same input the importer works from.
    ASSERT_TRUE(decodeWave(mono16(tone), mono, rate, error)) << error;
    double periods[Wavetable::frames];
    wavetablePeriods(mono, rate, periods);
    for (unsigned k = 0; k < Wavetable::frames; ++k)
        EXPECT_DOUBLE_EQ(periods[k], 200.0) << "frame " << k;  // lag 50 at 11025 Hz, times 4

    auto table = std::make_unique<Wavetable>();
    ASSERT_TRUE(importWavetable(mono16(tone), *table, error)) << error;
    // A sound of many cycles is marked as built from cycles, not as a single cycle.
    EXPECT_EQ(table->reserved[0], wavetableOriginCycles);
    EXPECT_EQ(table->sourceFrames, 5u * 44100u);
    // Each frame is one cycle of a sine.
    for (unsigned f = 0; f < Wavetable::frames; ++f) {
        double a = 0, b = 0;
        for (unsigned s = 0; s < 512; ++s) {
            a += table->at(0, f, s) * std::cos(2 * std::numbers::pi * s / 512) / 256;
            b += table->at(0, f, s) * std::sin(2 * std::numbers::pi * s / 512) / 256;
        }
        EXPECT_NEAR(std::hypot(a, b), 0.9, 0.02) << "frame " << f;
    }
}

TEST(ImportWavetable, FramesFollowAPitchChangeAndSkipSilence) {
    // Half a second of silence, 2 s at 220 Hz, 2 s at 441 Hz at 48 kHz.
    std::vector<float> sound(24000, 0.0f);
    const auto low = sine(220.0, 48000.0, 96000), high = sine(441.0, 48000.0, 96000);
    sound.insert(sound.end(), low.begin(), low.end());
    sound.insert(sound.end(), high.begin(), high.end());
    double periods[Wavetable::frames];
    wavetablePeriods(sound, 48000, periods);
    // One lag step of the 11025 Hz analysis measured in 48 kHz frames, about 4.35, used as the
    // tolerance. The true periods are about 218.2 and 108.8 frames.
    const double g = 48000.0 / 11025.0;
    // With the silence skipped, the first four frames must fall in the 220 Hz stretch and the last
    // four in the 441 Hz stretch.
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_NEAR(periods[k], 48000.0 / 220.0, g) << "frame " << k;
    for (unsigned k = 4; k < 8; ++k)
        EXPECT_NEAR(periods[k], 48000.0 / 441.0, g) << "frame " << k;
}

TEST(ImportWavetable, FailuresLeaveTheOutputUntouched) {
    auto table = std::make_unique<Wavetable>();
    // Fills the table with the byte 0x5A and keeps a copy, so any write made by a failing import
    // shows up in the final byte comparison.
    std::memset(table.get(), 0x5A, sizeof(Wavetable));
    auto before = std::make_unique<Wavetable>(*table);
    std::string error;
    // A constant sound decodes (it is not silent) but has no cycle.
    EXPECT_FALSE(importWavetable(mono16(std::vector<float>(100, 0.5f)), *table, error));
    EXPECT_EQ(error, "NO_PERIODIC_CONTENT");
    EXPECT_FALSE(importWavetable(mono16(std::vector<float>(10000, -0.5f)), *table, error));
    EXPECT_EQ(error, "NO_PERIODIC_CONTENT");
    // A decode failure is passed through with the decoder's own error.
    EXPECT_FALSE(importWavetable(Bytes(10, 0), *table, error));
    EXPECT_EQ(error, "RIFF_WAVE_REQUIRED_MAX_8_MIB");
    EXPECT_EQ(0, std::memcmp(table.get(), before.get(), sizeof(Wavetable)));
}

TEST(ImportWavetable, NoiseFallsBackToTheDefaultCycleLength) {
    std::vector<float> noise(20000);
    // A linear congruential generator with a fixed seed makes the noise identical on every run.
    // The top 24 bits divided by 2^23, minus 1, give values from -1 up to but not including 1.
    std::uint32_t x = 1;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
    }
    double periods[Wavetable::frames];
    // With no pitch found, every frame gets the default cycle length, scaled to the source rate.
    wavetablePeriods(noise, 22050, periods);
    for (double p : periods)
        EXPECT_DOUBLE_EQ(p, 256.0);  // 512 x 22050 / 44100
    auto table = std::make_unique<Wavetable>();
    std::string error;
    // Unlike a constant sound, noise still imports, using that default length.
    EXPECT_TRUE(importWavetable(mono16(noise, 22050), *table, error)) << error;
    EXPECT_TRUE(validWavetable(*table));
}

} // namespace
} // namespace zolt
