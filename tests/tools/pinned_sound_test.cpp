// The pinned sound: the digests of every factory and showcase sound must be
// those checked in (tests/tools/pinned_sound.txt). Only the build the file
// was made with can hold it to the bit: the optimised g++ build on x86-64.
// Other compilers, the sanitizer builds and AArch64 may round differently in
// the last bit and skip the comparison. After a change that is meant to
// alter the sound, scripts/pin-sound.sh rewrites the file.
#include "sound_digest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr bool pinnedBuild()
{
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

std::string readPinned()
{
    std::ifstream in(ZOLT_SOURCE_DIR "/tests/tools/pinned_sound.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(PinnedSound, EverySoundRendersTheCheckedInSamples)
{
    if (!pinnedBuild())
        GTEST_SKIP() << "the pinned digests hold only for the optimised g++ build on x86-64";
    const std::string pinned = readPinned();
    ASSERT_FALSE(pinned.empty()) << "tests/tools/pinned_sound.txt is missing";
    const auto digests = zolt::tools::pinnedSoundDigests();
    std::istringstream lines(pinned);
    std::size_t i = 0;
    for (std::string name, hex; lines >> name >> hex; ++i) {
        ASSERT_LT(i, digests.size()) << "more pinned sounds than rendered ones";
        EXPECT_EQ(digests[i].name, name);
        EXPECT_EQ(zolt::tools::formatDigests({digests[i]}), name + " " + hex + "\n")
            << name << " no longer renders the pinned samples (scripts/pin-sound.sh re-pins on purpose)";
    }
    EXPECT_EQ(i, digests.size()) << "rendered sounds without a pinned digest";
}

TEST(PinnedSound, DigestSeesOneBitOfOneSample)
{
    std::vector<float> audio(4096, 0.25f);
    const auto before = zolt::tools::digestSamples(audio);
    audio[1234] = std::nextafter(audio[1234], 1.0f);
    EXPECT_NE(zolt::tools::digestSamples(audio), before);
    audio[1234] = -0.0f;
    const auto negativeZero = zolt::tools::digestSamples(audio);
    audio[1234] = 0.0f;
    EXPECT_NE(zolt::tools::digestSamples(audio), negativeZero);
}
