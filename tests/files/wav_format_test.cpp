/*
 * Tests the writer of 16-bit stereo WAV files: the 44-byte header built for a given frame count,
 * the conversion of float samples to 16-bit values, and the writing of a whole file, which is then
 * checked with the external soxi and sox tools. writeStereoWav must leave no .part file behind and
 * must refuse an existing name unless Publish::Replace is given. When it fails, it must leave the
 * folder empty.
 */
#include "zolt/wav_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zolt;

namespace {

// mkdtemp fills in the X characters in place and returns null on failure. The empty string
// returned then fails each test's first ASSERT.
std::string tempDir()
{
    char name[] = "/tmp/zolt-wav-XXXXXX";
    const char* dir = ::mkdtemp(name);
    return dir ? dir : "";
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the command's standard output, or an empty string if the process cannot be started.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

} // namespace

TEST(WavFormat, HeaderMatchesTheFixedLayout)
{
    // 1000 stereo 16-bit frames are 4000 data bytes. That value sets the data size field, and 4000
    // plus 36 sets the RIFF size field.
    const auto h = wavHeader(1000);
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 0xC4, 0x0F, 0, 0,  // 36 + 4000
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x44, 0xAC, 0, 0,  // 44100
        0x10, 0xB1, 0x02, 0,  // 176400
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0xA0, 0x0F, 0, 0,  // 4000
    };
    for (int i = 0; i < 44; ++i) EXPECT_EQ(h[i], expected[i]) << "byte " << i;
    // The placeholder written while a take grows holds 36 and 0.
    const auto p = wavHeader(0);
    EXPECT_EQ(p[4], 36);
    // Bytes 40 to 43 hold the data size.
    EXPECT_EQ(p[40] | p[41] | p[42] | p[43], 0);
}

TEST(WavFormat, SamplesAreLimitedAndRoundedTowardZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Values are scaled by 32767 and lose their fraction, so 0.5 gives 16383.5 and then 16383.
    // Out-of-range and infinite inputs clamp to plus or minus 32767, never -32768, and NaN gives
    // 0.
    const struct { float in; int out; } rows[] = {
        {0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
        {3.0f, 32767}, {-3.0f, -32767}, {inf, 32767}, {-inf, -32767}, {std::nanf(""), 0},
        {1.0f / 32767.0f * 0.999f, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(wavSample(r.in), r.out) << r.in;
    const float stereo[4] = {1.0f, -1.0f, 0.25f, 0.0f};
    unsigned char bytes[8];
    // Two stereo frames give four little-endian 16-bit values: 32767 is FF 7F, -32767 is 01 80,
    // and 0.25 x 32767 = 8191.75 truncates to 8191, which is FF 1F.
    encodeWavFrames(stereo, 2, bytes);
    const unsigned char expected[8] = {0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x1F, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(WavFormat, WrittenFileOpensInSox)
{
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/tone.wav";
    // One second at 44100 Hz, with the left channel a sine of peak 0.5 and the right channel its
    // negation.
    std::vector<float> audio(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) {
        audio[2 * i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 44100.0f);
        audio[2 * i + 1] = -audio[2 * i];
    }
    ASSERT_TRUE(writeStereoWav(path.c_str(), audio.data(), 44100, 44100, Publish::NoReplace));
    // 44100 frames of 4 bytes each follow the 44-byte header.
    EXPECT_EQ(readFile(path).size(), 44u + 44100u * 4u);
    EXPECT_NE(::access((path + ".part").c_str(), F_OK), 0);

    const std::string info = run("soxi '" + path + "' 2>&1");
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    EXPECT_NE(info.find("44100 samples"), std::string::npos) << info;
    // sox reads the samples back: the peak of a 0.5 sine is about 0.5.
    const std::string stat = run("sox '" + path + "' -n stat 2>&1");
    const auto at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    // Adding 18 skips the label itself, which is 18 characters long.
    EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 0.5, 0.01) << stat;

    // A second file under the same name is refused without a replace; the
    // first stays as it was and no ".part" is left.
    const auto before = readFile(path);
    const std::vector<float> silence(2 * 100, 0.0f);
    EXPECT_FALSE(writeStereoWav(path.c_str(), silence.data(), 100, 44100, Publish::NoReplace));
    EXPECT_EQ(readFile(path), before);
    EXPECT_NE(::access((path + ".part").c_str(), F_OK), 0);
    EXPECT_TRUE(writeStereoWav(path.c_str(), silence.data(), 100, 44100, Publish::Replace));
    EXPECT_EQ(readFile(path).size(), 44u + 100u * 4u);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(WavFormat, FailedWriteLeavesNothingBehind)
{
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const float frame[2] = {0, 0};
    // A missing parent folder, a null path and null samples each make the write fail.
    EXPECT_FALSE(writeStereoWav((dir + "/missing/x.wav").c_str(), frame, 1, 44100, Publish::Replace));
    EXPECT_FALSE(writeStereoWav(nullptr, frame, 1, 44100, Publish::Replace));
    EXPECT_FALSE(writeStereoWav((dir + "/y.wav").c_str(), nullptr, 1, 44100, Publish::Replace));
    EXPECT_EQ(run("ls -A '" + dir + "'"), "");
    std::system(("rm -rf '" + dir + "'").c_str());
}
